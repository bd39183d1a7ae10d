/*
 * Sets a named savepoint through a run callback when made, tracks whether it is still set, and in
 * the destructor rolls back to it and releases it if it was neither released nor undone.
 */
#include "data/Savepoint.h"

#include "data/StatementCache.h"

Savepoint::Savepoint(Run run, const QString& name) : run_(std::move(run)), name_(name) {
  // If run raises here, set_ stays false and the object is never made.
  run_(QStringLiteral("SAVEPOINT ") + name_);
  set_ = true;
}

// The SQL text serves as its own cache key.
Savepoint::Savepoint(StatementCache& statements, const QString& name)
    : Savepoint([&statements](const QString& sql) { statements.get(sql, sql).exec(); }, name) {}

Savepoint::~Savepoint() {
  try {
    undo();
  } catch (...) {  // a failure is being raised already
  }
}

void Savepoint::release() {
  if (!set_) return;
  run_(QStringLiteral("RELEASE SAVEPOINT ") + name_);
  set_ = false;
}

bool Savepoint::tryRelease() noexcept {
  try {
    release();
    return true;
  } catch (...) {
    // Cleared so the destructor does not try the savepoint again.
    set_ = false;
    return false;
  }
}

void Savepoint::rollBack() {
  if (set_) run_(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name_);
}

void Savepoint::undo() {
  if (!set_) return;
  rollBack();
  release();
}
