#include "run/RunContext.h"

#include <malloc.h>

#include "platform/dbf/LocalSql.h"
#include "run/ScratchLock.h"

RunContext::RunContext(AppState& a, TDM& d, Operator& o, QSqlDatabase fund)
    : app(a), dm(d), op(o), db(std::move(fund)), tx(db) {}

RunContext::~RunContext() = default;

void RunContext::freeLater(std::shared_ptr<void> held) {
  auto freeing = std::make_unique<background::Thread>(
      [held = std::move(held)]() mutable {
        held.reset();
        // Freed memory that other threads allocated stays with their allocator arenas, which the
        // run's own thread does not use: it goes back to the system.
        malloc_trim(0);
      },
      "освобождение памяти");
  if (freeing->started()) freeing_.push_back(std::move(freeing));
}

void RunContext::stopBackground() { freeing_.clear(); }

dbf::LocalSql& RunContext::reportSql() {
  if (!reportSql_ || reportSql_->folder() != in.ReportFolder) reportSql_ = std::make_unique<dbf::LocalSql>(in.ReportFolder);
  return *reportSql_;
}
