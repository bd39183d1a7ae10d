/*
 * Passes SQL to the run context's LocalSql over the report folder, so each call uses the folder
 * the run inputs currently name.
 */
#include "run/ReportSql.h"

#include "run/RunContext.h"

namespace reception {

dbf::Params PeriodParams(const RunContext& ctx) {
  // The hospital type comes from the run's inputs and the period bounds from its state, bound as
  // tip_stac, ps and pp.
  return {{QStringLiteral("tip_stac"), ctx.in.HospitalType},
          {QStringLiteral("ps"), ctx.st.PeriodBeg},
          {QStringLiteral("pp"), ctx.st.PeriodEnd}};
}

dbf::RowSet SelectDbf(RunContext& ctx, const QString& sql, const dbf::Params& params) {
  return ctx.reportSql().select(sql, params);
}

bool SelectsDbfRows(RunContext& ctx, const QString& sql, const dbf::Params& params) {
  return ctx.reportSql().selectsAny(sql, params);
}

int ExecDbf(RunContext& ctx, const QString& sql, const dbf::Params& params) { return ctx.reportSql().exec(sql, params); }

QStringList DbfColumns(RunContext& ctx, const QString& table) { return ctx.reportSql().columns(table); }

}  // namespace reception
