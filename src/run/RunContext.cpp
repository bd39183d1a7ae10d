#include "run/RunContext.h"

#include <system_error>

#include "platform/dbf/LocalSql.h"
#include "run/ScratchLock.h"

RunContext::RunContext(AppState& a, TDM& d, Operator& o, QSqlDatabase fund)
    : app(a), dm(d), op(o), db(std::move(fund)) {}

RunContext::~RunContext() {
  for (std::thread& t : freeing_) t.join();
}

void RunContext::freeLater(std::shared_ptr<void> held) {
  try {
    freeing_.emplace_back([held = std::move(held)]() mutable { held.reset(); });
  } catch (const std::system_error&) {
    // No thread to be had: freed here, as the lambda goes.
  }
}

dbf::LocalSql& RunContext::reportSql() {
  if (!reportSql_ || reportSql_->folder() != in.ReportFolder) reportSql_ = std::make_unique<dbf::LocalSql>(in.ReportFolder);
  return *reportSql_;
}
