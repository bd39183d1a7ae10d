/*
 * Typed conversion of QVariant values under the blank rule, and the read side of RowSet. Cells are
 * stored row-major in one flat vector. Text cells hold an offset and a byte size into a shared
 * UTF-8 store, and date cells hold a Julian day. Row accessors answer Null, Int, Bool and Real
 * cells directly, and send the other kinds through value() to the free conversion functions, which
 * parse text and reject dates.
 */
#include "platform/dbf/RowSet.h"

#include <QDateTime>

#include <cmath>

namespace dbf {

QDate zeroDate() { return QDate(1899, 12, 30); }

namespace {

// The last try accepts a YYYY-MM-DD date followed by more text, such as a time, by reading only
// its first 10 characters.
QDate parseDateText(const QString& t) {
  QDate d = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
  if (!d.isValid()) d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
  if (!d.isValid() && t.size() > 10) d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
  return d;
}

bool parseNumberText(const QString& text, double& out) {
  const QString t = text.trimmed();
  if (t.isEmpty()) {
    out = 0;
    return true;
  }
  bool ok = false;
  out = t.toDouble(&ok);
  return ok;
}

// With the default rounding mode, halves go to the even integer: 2.5 gives 2 and 3.5 gives 4.
qint64 roundToInt(double d) { return qint64(std::nearbyint(d)); }

}  // namespace

qint64 toInt(const QVariant& v) {
  if (v.isNull()) return 0;
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
      return roundToInt(v.toDouble());
    case QMetaType::Bool:
      return v.toBool() ? 1 : 0;
    // Text is tried as an integer first, so long integers keep every digit. It then falls back to
    // a double rounded half to even, so " 2.5 " gives 2.
    case QMetaType::QString: {
      const QString t = v.toString().trimmed();
      bool ok = false;
      const qint64 i = t.toLongLong(&ok);
      if (ok) return i;
      double d;
      if (parseNumberText(t, d)) return roundToInt(d);
      throw Error(QStringLiteral("Значение \"%1\" не является числом.").arg(v.toString()));
    }
    case QMetaType::QDate:
    case QMetaType::QDateTime:
      throw Error(QStringLiteral("Дата %1 не может быть прочитана как число.").arg(toText(v)));
    default:
      return v.toLongLong();
  }
}

double toDouble(const QVariant& v) {
  if (v.isNull()) return 0;
  switch (v.typeId()) {
    case QMetaType::QString: {
      double d;
      if (parseNumberText(v.toString(), d)) return d;
      throw Error(QStringLiteral("Значение \"%1\" не является числом.").arg(v.toString()));
    }
    case QMetaType::QDate:
    case QMetaType::QDateTime:
      throw Error(QStringLiteral("Дата %1 не может быть прочитана как число.").arg(toText(v)));
    case QMetaType::Bool:
      return v.toBool() ? 1 : 0;
    default:
      return v.toDouble();
  }
}

QString toText(const QVariant& v) {
  if (v.isNull()) return QString();
  switch (v.typeId()) {
    case QMetaType::QDate:
      return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QDateTime:
      return v.toDateTime().date().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::Double:
    case QMetaType::Float:
      // Uses 15 significant digits, so 0.1 gives "0.1" and 1e20 gives "1e+20".
      return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::Bool:
      return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
      return v.toString();
  }
}

// Null and blank text give zeroDate(). Numbers and other non-text, non-date types raise Error.
QDate toDate(const QVariant& v) {
  if (v.isNull()) return zeroDate();
  switch (v.typeId()) {
    case QMetaType::QDate:
      return v.toDate();
    case QMetaType::QDateTime:
      return v.toDateTime().date();
    case QMetaType::QString: {
      const QString t = v.toString().trimmed();
      if (t.isEmpty()) return zeroDate();
      const QDate d = parseDateText(t);
      if (d.isValid()) return d;
      throw Error(QStringLiteral("Значение \"%1\" не является датой.").arg(v.toString()));
    }
    default:
      throw Error(QStringLiteral("Значение \"%1\" не является датой.").arg(v.toString()));
  }
}

bool toBool(const QVariant& v) {
  if (v.isNull()) return false;
  // Letters are compared after trimming and upper-casing, so " true " reads as true. Values of
  // other types go to QVariant::toBool.
  if (v.typeId() == QMetaType::QString) {
    const QString t = v.toString().trimmed().toUpper();
    if (t.isEmpty() || t == u"F" || t == u"N" || t == u"0" || t == u"FALSE") return false;
    if (t == u"T" || t == u"Y" || t == u"1" || t == u"TRUE") return true;
    throw Error(QStringLiteral("Значение \"%1\" не является логическим.").arg(v.toString()));
  }
  return v.toBool();
}

void RowSet::setColumns(const QStringList& names) {
  names_ = names;
  // Names from a previous call must not stay findable.
  index_.clear();
  // The first of equal names wins.
  for (int i = names.size() - 1; i >= 0; --i) index_[names[i].toUpper()] = i;
}

int RowSet::column(const QString& name) const { return index_.value(name.toUpper(), -1); }

int RowSet::requireColumn(const QString& name) const {
  const int c = column(name);
  if (c < 0)
    throw Error(source_.isEmpty() ? QStringLiteral("Поле %1 не найдено.").arg(name)
                                  : QStringLiteral("Поле %1 не найдено в %2.").arg(name, source_));
  return c;
}

const RowSet::Cell& RowSet::cell(int row, int col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= names_.size())
    throw Error(QStringLiteral("Нет значения в строке %1, столбце %2.").arg(row + 1).arg(col + 1));
  // Cell (row, col) lies at row*columnCount+col. The size_t product keeps large tables from
  // overflowing int.
  return cells_[size_t(row) * names_.size() + col];
}

QVariant RowSet::Row::value(int col) const {
  const Cell& c = set_->cell(row_, col);
  switch (c.kind) {
    case Kind::Null:
      return QVariant();
    case Kind::Int:
      return QVariant(qlonglong(c.i));
    case Kind::Real:
      return QVariant(c.d);
    case Kind::Bool:
      return QVariant(c.i != 0);
    case Kind::Date:
      return QVariant(QDate::fromJulianDay(c.i));
    case Kind::Text:
      // i is the byte offset of the text in text_, and size is its length in bytes.
      return QVariant(QString::fromUtf8(set_->text_.constData() + c.i, c.size));
  }
  return QVariant();
}

bool RowSet::Row::isNull(int col) const { return set_->cell(row_, col).kind == Kind::Null; }

qint64 RowSet::Row::toInt(int col) const {
  const Cell& c = set_->cell(row_, col);
  switch (c.kind) {
    case Kind::Null:
      return 0;
    case Kind::Int:
    case Kind::Bool:
      return c.i;
    case Kind::Real:
      return roundToInt(c.d);
    default:
      // Text and Date cells reach dbf::toInt through value(), so numeric text is parsed and a date
      // raises Error.
      return dbf::toInt(value(col));
  }
}

double RowSet::Row::toDouble(int col) const {
  const Cell& c = set_->cell(row_, col);
  switch (c.kind) {
    case Kind::Null:
      return 0;
    case Kind::Int:
    case Kind::Bool:
      return double(c.i);
    case Kind::Real:
      return c.d;
    default:
      return dbf::toDouble(value(col));
  }
}

QDate RowSet::Row::toDate(int col) const {
  const Cell& c = set_->cell(row_, col);
  if (c.kind == Kind::Date) return QDate::fromJulianDay(c.i);
  // Any kind other than Date goes through dbf::toDate, so a Null cell gives zeroDate().
  return dbf::toDate(value(col));
}

QVariantList RowSet::Row::values() const {
  QVariantList out;
  out.reserve(set_->columnCount());
  for (int c = 0; c < set_->columnCount(); ++c) out.append(value(c));
  return out;
}

}  // namespace dbf
