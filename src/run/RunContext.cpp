#include "run/RunContext.h"

#include <malloc.h>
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
    freeing_.emplace_back([held = std::move(held)]() mutable {
      held.reset();
      // Freed memory that other threads allocated stays with their allocator arenas, which the
      // run's own thread does not use: it goes back to the system.
      malloc_trim(0);
    });
  } catch (const std::system_error&) {
    // No thread to be had: freed here, as the lambda goes.
  }
}

dbf::LocalSql& RunContext::reportSql() {
  if (!reportSql_ || reportSql_->folder() != in.ReportFolder) reportSql_ = std::make_unique<dbf::LocalSql>(in.ReportFolder);
  return *reportSql_;
}
