/*
 * Reads a table's column types from the Firebird system catalogue into a hash keyed by column
 * name. It also tells why a value would not fit a column: ReadColumnTypes fills the ColumnType
 * entries that misfit checks for integer range, date year and text length.
 */
#include "data/ColumnTypes.h"

#include "data/Statements.h"

#include <QDate>
#include <QDateTime>

#include <limits>

namespace firebird {

bool ReadColumnTypes(const QSqlDatabase& db, const QString& table, QHash<QString, ColumnType>* types,
                     QString* error) {
  Statement meta(db);
  // Names are trimmed so the keys match column names without the catalogue's padding. Coalesce
  // gives non-text columns length 0 and charset -1.
  if (!meta.tryPrepare(QStringLiteral(
      "select trim(rf.rdb$field_name), f.rdb$field_type, coalesce(f.rdb$character_length, 0), "
      "coalesce(f.rdb$character_set_id, -1) "
      "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
      "where rf.rdb$relation_name = :t"), error))
    return false;
  meta.bind(QStringLiteral(":t"), table);
  if (!meta.tryExec(error)) return false;
  // Entries already in *types stay; a repeated name replaces its entry.
  while (meta.next())
    types->insert(meta.value(0).toString(), ColumnType{short(meta.value(1).toInt()), meta.value(2).toInt(),
                                                      short(meta.value(3).toInt())});
  return true;
}

QString misfit(const ColumnType& c, const QVariant& v) {
  if (v.isNull()) return {};
  switch (c.type) {
    case kSmallint:
    case kInteger: {
      const qint64 i = v.toLongLong();
      // For SMALLINT, lim is 32767, so values from -32768 to 32767 fit and 40000 does not.
      const qint64 lim = c.type == kSmallint ? 32767 : std::numeric_limits<qint32>::max();
      if (i > lim || i < -lim - 1) return QStringLiteral("вне допустимых значений");
      return {};
    }
    case kDate:
    case kTimestamp: {
      const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
      if (!d.isValid() || d.year() < 1 || d.year() > 9999) return QStringLiteral("вне допустимых дат");
      return {};
    }
    case kChar:
    case kVarchar: {
      const qsizetype n = v.toString().size();
      // A length of 0 skips the check.
      if (c.chars > 0 && n > c.chars) return QStringLiteral("длиннее %1 знаков").arg(c.chars);
      return {};
    }
    default:
      return {};
  }
}

}  // namespace firebird
