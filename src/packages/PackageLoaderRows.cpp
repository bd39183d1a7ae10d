/*
 * Converts package values to the types of a table's columns and writes them as insert or update
 * statements. ConvertForColumn turns each raw value into a QVariant of the column's Qt type.
 * TypedRowInsert reads the table's record and column catalogue once, then checks every converted
 * value with firebird::misfit before binding it to a prepared insert. When the database refuses a
 * whole row, WriteStayFieldByField and WriteMtlFieldByField fall back to a key-only insert
 * followed by one cached per-column update, which needs insertKeys to run before any update.
 * Failing columns are reported through Tell and the remaining columns are still written.
 */
#include "packages/PackageLoaderRows.h"
#include "data/Statements.h"

#include "common/Dates.h"
#include "common/Operator.h"
#include "common/RunError.h"
#include "data/ColumnTypes.h"

#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

namespace packages {

namespace {

// Target types that ConvertForColumn treats as integers; each of them receives a qlonglong value,
// whatever its width.
bool isIntegerType(QMetaType::Type t) {
  switch (t) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return true;
    default:
      return false;
  }
}

bool isRealType(QMetaType::Type t) { return t == QMetaType::Double || t == QMetaType::Float; }

// Only the first ten characters are parsed, first as DD.MM.YYYY and then as YYYY-MM-DD. Anything
// after them must begin with a space or 'T', so a value with a time part such as
// "YYYY-MM-DDThh:mm" keeps its date, while a longer run of digits is rejected.
QDate dateOfText(const QString& text) {
  const QString t = text.trimmed();
  QDate d = QDate::fromString(t.left(10), QStringLiteral("dd.MM.yyyy"));
  if (!d.isValid()) d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
  if (!d.isValid() || (t.size() > 10 && t.at(10) != QLatin1Char(' ') && t.at(10) != QLatin1Char('T'))) return {};
  return d;
}

}  // namespace

// A null input becomes a null of the target type, so the bound parameter still carries the
// column's type. The branches are tried in order: integer, real, date or datetime, and finally
// anything else, which is turned into text.
bool ConvertForColumn(const QVariant& value, QMetaType::Type type, QVariant* out) {
  if (value.isNull()) {
    *out = QVariant(QMetaType(type));
    return true;
  }
  const bool isText = value.typeId() == QMetaType::QString;
  const QString text = isText ? value.toString().trimmed() : QString();
  if (isIntegerType(type)) {
    if (isText) {
      if (text.isEmpty()) {
        *out = QVariant(QMetaType(type));
        return true;
      }
      bool ok = false;
      // toLongLong accepts only a whole decimal number, so "12.5" or "1e3" fails here and the
      // caller reports the column.
      const qlonglong n = text.toLongLong(&ok);
      if (!ok) return false;
      *out = QVariant(n);
      return true;
    }
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
      const double d = value.toDouble();
      // A double is accepted only if it is exact: 3.0 gives 3, while 2.5 round-trips to 2 and is
      // refused.
      if (d != double(qlonglong(d))) return false;
      *out = QVariant(qlonglong(d));
      return true;
    }
    bool ok = false;
    const qlonglong n = value.toLongLong(&ok);
    if (!ok) return false;
    *out = QVariant(n);
    return true;
  }
  if (isRealType(type)) {
    if (isText && text.isEmpty()) {
      *out = QVariant(QMetaType(type));
      return true;
    }
    bool ok = false;
    const double d = isText ? text.toDouble(&ok) : value.toDouble(&ok);
    if (!ok) return false;
    *out = QVariant(d);
    return true;
  }
  if (type == QMetaType::QDate || type == QMetaType::QDateTime) {
    QDate d;
    if (value.typeId() == QMetaType::QDate) {
      d = value.toDate();
    } else if (value.typeId() == QMetaType::QDateTime) {
      // A datetime bound for a datetime column is passed through with its time part; it succeeds
      // only if it is valid.
      if (type == QMetaType::QDateTime) {
        *out = value;
        return value.toDateTime().isValid();
      }
      // For a date column the time part of a datetime is dropped.
      d = value.toDateTime().date();
    } else if (isText) {
      if (text.isEmpty()) {
        *out = QVariant(QMetaType(type));
        return true;
      }
      d = dateOfText(text);
    }
    // A source of any other type, such as an int for a date column, leaves d invalid and is
    // refused.
    if (!d.isValid()) return false;
    *out = type == QMetaType::QDate ? QVariant(d) : QVariant(QDateTime(d, QTime(0, 0)));
    return true;
  }
  // Text (and anything else): the value's text.
  if (value.typeId() == QMetaType::QDate) {
    *out = DateText(value.toDate());
    return true;
  }
  *out = isText ? value : QVariant(ValueText(value));
  return true;
}

// Feeds the error texts. The null check comes first, so a typed null shows as an empty string
// rather than as a zero or an invalid date.
QString ValueText(const QVariant& value) {
  if (value.isNull()) return {};
  switch (value.typeId()) {
    case QMetaType::QDate:
      return DateText(value.toDate());
    case QMetaType::QDateTime: {
      const QDateTime dt = value.toDateTime();
      // A datetime at exactly midnight is shown as a bare date, the same way a date column's value
      // is shown.
      return dt.time() == QTime(0, 0) ? DateText(dt.date())
                                      : dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    case QMetaType::Double:
    case QMetaType::Float:
      // Fifteen significant digits with 'g' keep 0.1 as "0.1" rather than its full binary
      // expansion.
      return QString::number(value.toDouble(), 'g', 15);
    default:
      return value.toString();
  }
}

QString ClippedValue(const QString& text) {
  constexpr qsizetype kShown = 100;
  // A 150-character value is shown as its first 100 characters followed by "...", so the result is
  // 103 characters long.
  return text.size() <= kShown ? text : text.left(kShown) + QStringLiteral("...");
}

// Throws RunError if the table has no record or the catalogue cannot be read, so a constructed
// object always has one type in types_ and one in columnTypes_ per column.
TypedRowInsert::TypedRowInsert(const QSqlDatabase& db, const QString& table, const QStringList& columns)
    : db_(db), table_(table), columns_(columns), insert_(db) {
  const QSqlRecord rec = db.record(table);
  if (rec.isEmpty()) throw RunError(QStringLiteral("Нет таблицы ") + table);
  QHash<QString, firebird::ColumnType> catalogue;
  QString error;
  // The catalogue is keyed by upper-case names, matching the upper-cased lookups below.
  if (!firebird::ReadColumnTypes(db, table.toUpper(), &catalogue, &error)) throw RunError(error);
  types_.reserve(columns.size());
  columnTypes_.reserve(columns.size());
  QStringList params;
  for (const QString& c : columns) {
    // Columns are looked up in upper case. An unknown column aborts construction instead of
    // failing later at the first insert.
    const int i = rec.indexOf(c.toUpper());
    if (i < 0) throw RunError(QStringLiteral("Нет поля %1 в таблице %2").arg(c, table));
    types_.push_back(QMetaType::Type(rec.field(i).metaType().id()));
    // A column missing from the catalogue gets a default-constructed ColumnType.
    columnTypes_.push_back(catalogue.value(c.toUpper()));
    params << QLatin1Char(':') + c;
  }
  // The parameters follow the order of columns, which is what lets insert() bind by position i.
  insert_.prepare(QStringLiteral("insert into %1 (%2)\rvalues (%3)")
                              .arg(table, columns.join(QLatin1Char(',')), params.join(QLatin1Char(','))));
}

int TypedRowInsert::indexOf(const QString& column) const {
  for (int i = 0; i < columns_.size(); ++i)
    if (columns_[i].compare(column, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

bool TypedRowInsert::insert(const QVariantList& values, QString* error) {
  for (int i = 0; i < columns_.size(); ++i) {
    QVariant v;
    // values.value(i) is an invalid QVariant when the list is short, and ConvertForColumn turns
    // that into a typed null.
    if (!ConvertForColumn(values.value(i), types_[i], &v)) {
      if (error)
        *error = QStringLiteral("Неверное значение поля %1: %2").arg(columns_[i], ClippedValue(ValueText(values.value(i))));
      return false;
    }
    // A misfit throws CaseError instead of returning false. Execution only happens after the loop,
    // so no part of the row has been written yet.
    const QString why = firebird::misfit(columnTypes_[size_t(i)], v);
    if (!why.isEmpty())
      throw CaseError(QStringLiteral("поле %1.%2 = \"%3\" - %4")
                          .arg(table_.toUpper(), columns_[i].toUpper(), ClippedValue(ValueText(values.value(i))), why));
    insert_.bind(i, v);
  }
  return insert_.tryExec(error);
}

bool TypedRowInsert::update(int i, const QVariant& value, const QString& keyColumn, const QVariant& key,
                            QString* error) {
  QVariant v;
  if (!ConvertForColumn(value, types_[i], &v)) {
    if (error) *error = QStringLiteral("Неверное значение поля %1").arg(columns_[i]);
    return false;
  }
  // Keeps one prepared update per column index, built on first use and reused for every later row.
  std::shared_ptr<Statement>& q = updates_[i];
  if (!q) {
    q = std::make_shared<Statement>(db_);
    // Table and column names are the loader's own, never taken from a package.
    if (!q->tryPrepare(QStringLiteral("update %1 t set t.%2=:par where t.%3=:key").arg(table_, columns_[i], keyColumn),
                       error)) {
      // A failed prepare is not cached, so the next call for this column prepares it again.
      q.reset();
      return false;
    }
  }
  q->bind(QStringLiteral(":par"), v);
  q->bind(QStringLiteral(":key"), key);
  return q->tryExec(error);
}

bool TypedRowInsert::insertKeys(const QStringList& keys, const QVariantList& values, QString* error) {
  // The key insert is prepared again only when the key list differs from the previous call's.
  if (!keyInsert_ || keyColumns_ != keys) {
    keyColumns_ = keys;
    QStringList params;
    for (const QString& k : keys) params << QLatin1Char(':') + k;
    keyInsert_ = std::make_shared<Statement>(db_);
    if (!keyInsert_->tryPrepare(QStringLiteral("insert into %1 (%2) values(%3)")
                                    .arg(table_, keys.join(QLatin1Char(',')), params.join(QLatin1Char(','))),
                                error)) {
      keyInsert_.reset();
      return false;
    }
  }
  for (int k = 0; k < keys.size(); ++k) {
    // The key's value comes from its position among the insert's columns, not from its position k
    // in keys.
    const int i = indexOf(keys[k]);
    QVariant v;
    if (i < 0 || !ConvertForColumn(values.value(i), types_[i], &v)) {
      if (error) *error = QStringLiteral("Неверное значение поля ") + keys[k];
      return false;
    }
    keyInsert_->bind(k, v);
  }
  return keyInsert_->tryExec(error);
}

void WriteStayFieldByField(TypedRowInsert& stay, const QVariantList& values, const Tell& tell) {
  static const QStringList keys{QStringLiteral("ID_ILL"), QStringLiteral("REPN")};
  QString error;
  if (!stay.insertKeys(keys, values, &error)) throw CaseError(error);
  // The ID_ILL value written by the key insert is the match key of every update below.
  const QVariant id = values.value(stay.indexOf(keys[0]));
  for (int i = 0; i < stay.size(); ++i) {
    if (keys.contains(stay.columns()[i], Qt::CaseInsensitive)) continue;
    const QMetaType::Type type = stay.type(i);
    const bool isDate = type == QMetaType::QDate || type == QMetaType::QDateTime;
    QVariant v = values.value(i);
    const QString text = ValueText(v).trimmed();
    // An empty date is not updated, so the column keeps the null left by the key-only insert.
    if (isDate && text.isEmpty()) continue;
    // Text columns get the trimmed text, so a null value is written as an empty string rather than
    // null.
    if (type == QMetaType::QString) v = text;  // a text column gets '' for an empty value
    // A failed column is only reported; the loop goes on to the remaining columns.
    if (!stay.update(i, v, keys[0], id, &error))
      tell(QStringLiteral("Вылет на поле: ") + stay.columns()[i] + QStringLiteral(" = ") + ClippedValue(text));
  }
}

void WriteMtlFieldByField(TypedRowInsert& mtl, const QVariantList& values, const Tell& tell) {
  // The record's stay and report go in with its id: a record always belongs to a stay, and to
  // that stay's report.
  static const QStringList keys{QStringLiteral("ID"), QStringLiteral("ID_ILL"), QStringLiteral("REPN")};
  QString error;
  if (!mtl.insertKeys(keys, values, &error)) throw CaseError(error);
  // The updates match on ID alone; ID_ILL and REPN are already set by the key insert.
  const QVariant id = values.value(mtl.indexOf(keys[0]));
  for (int i = 0; i < mtl.size(); ++i) {
    if (keys.contains(mtl.columns()[i], Qt::CaseInsensitive)) continue;
    const QVariant v = values.value(i);
    // The value is passed as given, so a null reaches the column as a null of its type.
    if (!mtl.update(i, v, keys[0], id, &error))
      tell(QStringLiteral("Ошибка записи поля - \"") + mtl.columns()[i] + QStringLiteral("\" = \"") +
                 ClippedValue(ValueText(v)) + QStringLiteral("\""));
  }
}

}  // namespace packages
