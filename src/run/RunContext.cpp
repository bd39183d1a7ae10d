/*
 * Builds a run's context and opens local SQL over its report folder lazily.
 */
#include "run/RunContext.h"

#include "common/AppState.h"
#include "platform/dbf/LocalSql.h"
#include "run/ScratchLock.h"

RunContext::RunContext(AppState& a, TDM& d, Operator& o, QSqlDatabase fund)
    : app(a), dm(d), op(o), db(std::move(fund)), tx(db, a.config.LockTimeout) {}

RunContext::~RunContext() = default;

dbf::LocalSql& RunContext::reportSql() {
  // A new LocalSql is made whenever the report folder has changed since the last call.
  if (!reportSql_ || reportSql_->folder() != in.ReportFolder) reportSql_ = std::make_unique<dbf::LocalSql>(in.ReportFolder);
  return *reportSql_;
}
