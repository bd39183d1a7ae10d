#pragma once

#include <QString>

struct RunContext;

// Pre-tests of a received report (the licence test on every route, the table tests on the
// dBase route). False after a fatal end: the act is closed and shown.
bool RunPreTests(RunContext& ctx);

namespace reception {

// Reason a record fails the identification checksum, empty when it passes.
QString UnidentifiedReason(int hospitalType, const QString& id, const QString& mcod, const QString& polis,
                           const QString& hash, const QString& polObl);

// The end of a run for missing files of the institution: the act's closing lines, the act shown.
void FatalD(RunContext& ctx);

// "Фамилия И.О." of the act's tables.
QString ShortFullName(const QString& family, const QString& name, const QString& father);

}  // namespace reception
