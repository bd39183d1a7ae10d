/*
 * Implements the run's transaction. tryBegin opens it through the Firebird client; commit,
 * commitAtEnd and rollback end it through the connection. Each end calls ended, which runs the
 * callbacks whenNoRowsHeld queued while uncommitted writes were held.
 */
#include "run/RunTransaction.h"

#include "common/RunError.h"

#include <QSqlError>

RunTransaction::~RunTransaction() {
  try {
    rollback();
  } catch (...) {  // what waited for the end shows nothing more
  }
}

bool RunTransaction::tryBegin(QString* error) {
  if (isOpen()) return true;
  firebird::ApiHandle* handle = nullptr;
  if (!db_.isOpen() || !firebird::beginTransaction(db_, &handle)) {
    if (error) *error = db_.isOpen() ? db_.lastError().text() : QStringLiteral("нет соединения с базой данных");
    return false;
  }
  handle_ = handle;
  ++generation_;
  return true;
}

bool RunTransaction::begin() {
  QString error;
  if (!tryBegin(&error)) throw RunError(QStringLiteral("Ошибка начала транзакции: ") + error);
  return true;
}

void RunTransaction::commit(const QString& failure) {
  // While commits are held this returns, so the work stays in one transaction that the run's end
  // commits or rolls back.
  if (!isOpen() || held_) return;
  if (!db_.commit()) throw RunError(failure + db_.lastError().text());
  // The next transaction is opened before the waiting callbacks run, so the run can go on writing
  // at once.
  begin();
  ended();
}

void RunTransaction::commitAtEnd(const QString& failure) {
  if (!isOpen()) return;
  if (!db_.commit()) throw RunError(failure + db_.lastError().text());
  ended();
}

void RunTransaction::rollback() {
  if (isOpen()) db_.rollback();
  ended();
}

QString RunTransaction::failureReason(const QString& engineText) {
  if (!firebird::isLockConflict(engineText)) return engineText;
  return QStringLiteral("Данные, нужные этому приему, заняты приемом на другом рабочем месте. "
                        "Повторите прием, когда тот прием закончится.\n\nСообщение сервера баз данных: ") +
         engineText;
}

void RunTransaction::whenNoRowsHeld(std::function<void()> f) {
  if (written())
    waiting_.push_back(std::move(f));
  else
    f();
}

void RunTransaction::ended() {
  std::vector<std::function<void()>> waiting;
  // Swapping first lets a callback queue another without altering the list being walked.
  waiting.swap(waiting_);
  for (const auto& f : waiting) f();
}
