/*
 * Gets new table keys by executing the database's key procedures. KeyProcedure runs one procedure
 * call per key. Keys, when ranges are on, asks the range procedure for the first of n keys and
 * hands them out counting up, then goes back to single calls once they are used.
 */
#include "data/BoundInsert.h"

namespace firebird {

namespace {

Refusal procedureRefusal(const QString& name) { return Refusal::Captioned(QStringLiteral("Ошибка процедуры ") + name); }

}  // namespace

KeyProcedure::KeyProcedure(const QSqlDatabase& db, const QString& name)
    : q_(db, QStringLiteral("execute procedure ") + name, procedureRefusal(name)) {}

int KeyProcedure::next() {
  if (!q_.first()) q_.fail();
  const int v = q_.value(0).toInt();
  q_.finish();
  return v;
}

Keys::Keys(const QSqlDatabase& db, const QString& procedure, bool ranges)
    : one_(db, procedure), name_(procedure + QStringLiteral("_RANGE")) {
  if (!ranges) return;
  range_.emplace(db, QStringLiteral("execute procedure ") + name_ + QStringLiteral(" :n"), procedureRefusal(name_));
}

void Keys::reserve(int n) {
  if (!range_ || n <= 0) return;
  range_->bind(QStringLiteral(":n"), n);
  if (!range_->first()) range_->fail();
  // The procedure gives only the first key, so n = 3 with a result of 500 makes next() return 500,
  // 501 and 502 before calling the single procedure again.
  next_ = range_->value(0).toLongLong();
  left_ = n;
  range_->finish();
}

int Keys::next() {
  if (left_ == 0) return one_.next();
  --left_;
  return int(next_++);
}

bool HasKeyRanges(const QSqlDatabase& db) {
  Statement q(db,
              QStringLiteral("select count(*) from rdb$procedures where rdb$procedure_name in "
                             "('GETID_ILL_RANGE', 'GETMTL_ID_RANGE')"),
              Refusal::Captioned(QStringLiteral("Ошибка чтения процедур ключей")));
  q.exec();
  // Both range procedures must be present: a count of 1 gives false.
  return q.next() && q.value(0).toInt() == 2;
}

}  // namespace firebird
