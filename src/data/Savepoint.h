#pragma once

#include <QString>
#include <functional>

class StatementCache;

// A savepoint as a scope, set when it is made: release() keeps what was written since, undo()
// undoes it and releases it, and one left set when its object ends (a failure) is undone.
class Savepoint {
 public:
  // Runs one statement of the savepoint; a failure raises.
  using Run = std::function<void(const QString& sql)>;

  Savepoint(Run run, const QString& name);
  // Its statements prepared once in the cache.
  Savepoint(StatementCache& statements, const QString& name);
  ~Savepoint();
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;

  bool isSet() const { return set_; }
  // Keeps what was written since it was set; a failure raises and leaves it set.
  void release();
  // As release(), for a caller already failing: false when the release failed, and nothing more
  // is done with it.
  bool tryRelease() noexcept;
  // Undoes what was written since it was set; it stays set.
  void rollBack();
  // Undoes what was written since it was set, and releases it; nothing when it is not set.
  void undo();

 private:
  Run run_;
  QString name_;
  bool set_ = false;
};
