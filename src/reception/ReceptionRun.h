#pragma once

#include <QDate>
#include <QString>

struct RunContext;

// The reception run of one institution, period, hospital type and payment kind. One fund-database
// transaction: committed where the run commits; on an unexpected error rolled back, a closing
// line written into the act and the error shown.
void ProcessLpuReport(RunContext& ctx);

namespace reception {

// Run set-up: price-writer form, required files, totals, report numbers, time stamp.
void SetUpRun(RunContext& ctx);
// Creates the act under its route's name and writes the header.
void CreateAct(RunContext& ctx);
QString ActFileNameFor(const QString& prefix, const QDate& receptionDate, const QString& timeStamp);

}  // namespace reception
