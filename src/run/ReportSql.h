#pragma once

#include "platform/dbf/LocalSql.h"

#include <QString>
#include <QStringList>

struct RunContext;

namespace reception {

// Local SQL over the run's report folder.
dbf::RowSet SelectDbf(RunContext& ctx, const QString& sql, const dbf::Params& params = {});
// Whether the statement selects a row (read up to the first).
bool SelectsDbfRows(RunContext& ctx, const QString& sql, const dbf::Params& params = {});
int ExecDbf(RunContext& ctx, const QString& sql, const dbf::Params& params = {});
QStringList DbfColumns(RunContext& ctx, const QString& table);

// Parameters of the period filter: tip_stac, ps, pp.
dbf::Params PeriodParams(const RunContext& ctx);

}  // namespace reception
