#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// Column types of the fund's database as the catalogue gives them, and the check that a value
// fits its column before it is bound.
namespace firebird {

// Firebird column types (RDB$FIELD_TYPE) that the checks tell apart.
enum FbType : short { kSmallint = 7, kInteger = 8, kFloat = 10, kDate = 12, kChar = 14, kBigint = 16, kDouble = 27,
                      kTimestamp = 35, kVarchar = 37 };

struct ColumnType {
  short type = 0;
  int chars = 0;
  short charset = -1;  // RDB$CHARACTER_SET_ID of a text column; -1 for other columns
};

// The character set id of WIN1251.
constexpr short kWin1251 = 52;

// The columns of a table (names as the catalogue keeps them) with their types and character
// lengths; false with *error when the catalogue cannot be read.
bool ReadColumnTypes(const QSqlDatabase& db, const QString& table, QHash<QString, ColumnType>* types,
                     QString* error);

// Why a value does not fit a column; empty when it does.
QString misfit(const ColumnType& c, const QVariant& v);

}  // namespace firebird
