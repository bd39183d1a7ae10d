#include "run/RunTransaction.h"

#include "common/RunError.h"

#include <QSqlError>

bool RunTransaction::begin() {
  if (isOpen()) return true;
  firebird::ApiHandle* handle = nullptr;
  if (!db_.isOpen() || !firebird::beginTransaction(db_, &handle)) return false;
  handle_ = handle;
  return true;
}

void RunTransaction::commit(const QString& failure) {
  if (!isOpen() || held_) return;
  commitAtEnd(failure);
  if (!begin()) throw RunError(QStringLiteral("Ошибка начала транзакции: ") + db_.lastError().text());
}

void RunTransaction::commitAtEnd(const QString& failure) {
  if (!isOpen()) return;
  if (!db_.commit()) throw RunError(failure + db_.lastError().text());
}

void RunTransaction::rollback() {
  if (isOpen()) db_.rollback();
}
