#pragma once

#include "common/Config.h"
#include "data/Firebird.h"
#include "data/Transaction.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <vector>

// The transaction of a run on the fund's connection, a scope: every commit and rollback of a run
// (reception, budget, joint report, batch upload) goes through it, and what it holds uncommitted
// when it ends is rolled back. A run begins it when it starts, commits where its work is to be kept,
// and ends it: between runs the connection holds no transaction, so the next run and the window see
// what other desks committed meanwhile. While it lives, every transaction started on its thread waits
// for a row another desk holds at most the lock timeout; then the statement fails (a lock conflict,
// firebird::isLockConflict) and with it the run.
class RunTransaction : public Transaction {
 public:
  explicit RunTransaction(QSqlDatabase db, int lockTimeoutSeconds = Config::kDefaultLockTimeout)
      : Transaction(std::move(db)), lockWait_(lockTimeoutSeconds) {}
  ~RunTransaction();
  RunTransaction(const RunTransaction&) = delete;
  RunTransaction& operator=(const RunTransaction&) = delete;

  // Opens the run's transaction unless it is open; raises RunError when the connection cannot (true
  // otherwise, for callers that test it).
  bool begin();
  // As begin(), for a caller that reports the failure itself: false with the driver's text in *error.
  bool tryBegin(QString* error);
  bool isOpen() const { return handle_ && *handle_ != 0; }

  // Commits what the run has written and goes on in a new transaction; a failed commit raises
  // RunError(failure + the engine's text). Nothing without an open transaction, and nothing while
  // commits are held.
  void commit(const QString& failure = QStringLiteral("Не удалось сохранить данные приема: "));
  // The run's last commit, held or not; no transaction is open afterwards.
  void commitAtEnd(const QString& failure = QStringLiteral("Не удалось сохранить данные приема: "));
  // Undoes what the run has not committed; no transaction is open afterwards.
  void rollback();

  // While it lives, a run undone whole by a rollback (forming in work mode 2 and above: no report of
  // its own) commits nothing before its end: commit() keeps the transaction going.
  class HeldCommits {
   public:
    HeldCommits(RunTransaction& tx, bool hold) : tx_(tx), before_(tx.held_) { tx.held_ = before_ || hold; }
    ~HeldCommits() { tx_.held_ = before_; }
    HeldCommits(const HeldCommits&) = delete;
    HeldCommits& operator=(const HeldCommits&) = delete;

   private:
    RunTransaction& tx_;
    bool before_;
  };
  bool commitsHeld() const { return held_; }

  // Runs what waits for the operator (a message) when the run holds no row another desk's run can
  // need: at once when it has written nothing uncommitted, else right after its transaction ends
  // (committed or rolled back).
  void whenNoRowsHeld(std::function<void()> f);

  // The reason a run failed on engineText gives the operator: for a row held by another desk's run
  // (firebird::isLockConflict), what happened and what to do, with the engine's text after it.
  static QString failureReason(const QString& engineText);

  // Whether the run has written since its transaction began or last committed (a statement other
  // than a select ran in it).
  bool written() const { return isOpen() && firebird::hasWritten(*handle_); }

  // The client library's handle of the open transaction (for statements run through it), nullptr
  // when none is open.
  firebird::ApiHandle* handle() const { return isOpen() ? handle_ : nullptr; }

 private:
  firebird::LockWaitBound lockWait_;
  firebird::ApiHandle* handle_ = nullptr;  // where the driver keeps the transaction's handle
  bool held_ = false;
  std::vector<std::function<void()>> waiting_;  // for the end of the transaction

  void ended();
};
