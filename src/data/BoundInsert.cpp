#include "data/BoundInsert.h"

#include <QHash>
#include <QSqlError>

#include <bit>

#include "common/RunError.h"

namespace firebird {

TableInsert::TableInsert(const QSqlDatabase& db, const QString& table, const QStringList& columns)
    : table_(table), q_(db) {
  QHash<QString, ColumnType> types;
  QString error;
  if (!ReadColumnTypes(db, table, &types, &error)) fail(error);
  QStringList holders;
  for (int i = 0; i < columns.size(); ++i) {
    const QString& c = columns[i];
    if (!types.contains(c)) fail(QStringLiteral("нет столбца %1").arg(c));
    names_.push_back(c.toStdString());
    types_.push_back(types.value(c));
    holders << QStringLiteral(":") + c;
  }
  holders_ = holders;
  for (size_t i = 0; i < names_.size(); ++i) index_.emplace(names_[i], int(i));
  if (!q_.prepare(QStringLiteral("insert into %1 (%2) values (%3)")
                      .arg(table, columns.join(QStringLiteral(", ")), holders.join(QStringLiteral(", ")))))
    fail(q_.lastError().text());
}

int TableInsert::at(const char* column) const {
  // Callers name columns by literals: the address finds a name asked for before; the name is
  // compared all the same, so a text reused at the same address is not taken for another column.
  const auto known = byAddress_.find(column);
  if (known != byAddress_.end() && names_[size_t(known->second)] == column) return known->second;
  const auto it = index_.find(std::string_view(column));
  if (it == index_.end()) fail(QStringLiteral("нет столбца %1").arg(QLatin1String(column)));
  byAddress_.insert_or_assign(column, it->second);
  return it->second;
}

QString TableInsert::check(int i, QVariant& value) const {
  if (value.typeId() == QMetaType::QString && !value.isNull() && value.toString().isNull())
    value = QVariant(QStringLiteral(""));
  return misfit(type(i), value);
}

namespace {

// Whether the two values are written alike: of one type, both null or neither, a null text
// apart from an empty one, a double to the bit.
bool sameValue(const QVariant& a, const QVariant& b) {
  if (a.typeId() != b.typeId() || a.isNull() != b.isNull()) return false;
  if (a.isNull()) return true;
  switch (a.typeId()) {
    case QMetaType::QString: {
      const QString x = a.toString(), y = b.toString();
      return x.isNull() == y.isNull() && x == y;
    }
    case QMetaType::Double: return std::bit_cast<quint64>(a.toDouble()) == std::bit_cast<quint64>(b.toDouble());
    default: return a == b;
  }
}

}  // namespace

void TableInsert::exec(const QVariantList& values) {
  // QtSql keeps the bound values from one execution to the next: only those that differ from the
  // last row's are bound again. By name: QtSql makes a name of every position it is given.
  if (!primed_) bound_.assign(size_t(values.size()), QVariant());
  for (int i = 0; i < values.size(); ++i) {
    QVariant& last = bound_[size_t(i)];
    if (primed_ && sameValue(last, values[i])) continue;
    q_.bindValue(holders_[i], values[i]);
    last = values[i];
  }
  primed_ = true;
  if (!q_.exec()) fail(q_.lastError().text());
}

void TableInsert::fail(const QString& why) const {
  throw RunError(QStringLiteral("Ошибка записи в таблицу %1: %2").arg(table_, why));
}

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
