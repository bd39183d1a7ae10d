#include "data/BoundInsert.h"

#include <QSqlError>

#include "common/RunError.h"

namespace firebird {

KeyProcedure::KeyProcedure(const QSqlDatabase& db, const QString& name) : name_(name), q_(db) {
  if (!q_.prepare(QStringLiteral("execute procedure ") + name)) fail();
}

int KeyProcedure::next() {
  if (!q_.exec() || !q_.next()) fail();
  const int v = q_.value(0).toInt();
  q_.finish();
  return v;
}

void KeyProcedure::fail() const {
  throw RunError(QStringLiteral("Ошибка процедуры %1: %2").arg(name_, q_.lastError().text()));
}

Keys::Keys(const QSqlDatabase& db, const QString& procedure, bool ranges)
    : one_(db, procedure), name_(procedure + QStringLiteral("_RANGE")) {
  if (!ranges) return;
  range_.emplace(db);
  if (!range_->prepare(QStringLiteral("execute procedure ") + name_ + QStringLiteral(" :n"))) fail();
}

void Keys::reserve(int n) {
  if (!range_ || n <= 0) return;
  range_->bindValue(QStringLiteral(":n"), n);
  if (!range_->exec() || !range_->next()) fail();
  next_ = range_->value(0).toLongLong();
  left_ = n;
  range_->finish();
}

int Keys::next() {
  if (left_ == 0) return one_.next();
  --left_;
  return int(next_++);
}

void Keys::fail() const {
  throw RunError(QStringLiteral("Ошибка процедуры %1: %2").arg(name_, range_->lastError().text()));
}

bool HasKeyRanges(const QSqlDatabase& db) {
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.exec(QStringLiteral("select count(*) from rdb$procedures where rdb$procedure_name in "
                             "('GETID_ILL_RANGE', 'GETMTL_ID_RANGE')")))
    throw RunError(QStringLiteral("Ошибка чтения процедур ключей: ") + q.lastError().text());
  return q.next() && q.value(0).toInt() == 2;
}

}  // namespace firebird
