#pragma once

#include "data/Firebird.h"

#include <QSqlDatabase>
#include <QString>

// The transaction of a run on the fund's connection. Every commit and rollback of a run (reception,
// budget, joint report, batch upload) goes through it. A run begins it when it starts, commits where
// its work is to be kept, and ends it: between runs the connection holds no transaction, so the
// next run and the window see what other desks committed meanwhile.
class RunTransaction {
 public:
  explicit RunTransaction(QSqlDatabase db) : db_(std::move(db)) {}
  RunTransaction(const RunTransaction&) = delete;
  RunTransaction& operator=(const RunTransaction&) = delete;

  // Opens the run's transaction unless it is open; false when the connection cannot.
  bool begin();
  bool isOpen() const { return handle_ && *handle_ != 0; }

  // Commits what the run has written and goes on in a new transaction; a failed commit raises
  // RunError(failure + the engine's text). Nothing without an open transaction, and nothing while
  // commits are held.
  void commit(const QString& failure = QStringLiteral("Не удалось сохранить данные приема: "));
  // The run's last commit, held or not; no transaction is open afterwards.
  void commitAtEnd(const QString& failure = QStringLiteral("Не удалось сохранить данные приема: "));
  // Undoes what the run has not committed; no transaction is open afterwards.
  void rollback();

  // A run undone whole by a rollback (forming in work mode 2 and above: no report of its own)
  // commits nothing before its end.
  void holdCommits(bool hold) { held_ = hold; }
  bool commitsHeld() const { return held_; }

  // Whether the run has written since its transaction began or last committed (a statement other
  // than a select ran in it).
  bool written() const { return isOpen() && firebird::hasWritten(*handle_); }

  // The client library's handle of the open transaction (for statements run through it), nullptr
  // when none is open.
  firebird::ApiHandle* handle() const { return isOpen() ? handle_ : nullptr; }

 private:
  QSqlDatabase db_;
  firebird::ApiHandle* handle_ = nullptr;  // where the driver keeps the transaction's handle
  bool held_ = false;
};
