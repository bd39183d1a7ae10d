#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/ColumnTypes.h"

// Inserts into the fund's database by prepared statements, with the values checked against their
// columns, and the new keys the database's key procedures give.
namespace firebird {

// A prepared insert of fixed columns, bound by position; the column types come from the database.
// Failures raise RunError "Ошибка записи в таблицу ...".
class TableInsert {
 public:
  TableInsert(const QSqlDatabase& db, const QString& table, const QStringList& columns);

  int size() const { return int(types_.size()); }
  // The position of a column; a column the insert lacks raises RunError.
  int at(const char* column) const;
  const ColumnType& type(int i) const { return types_[size_t(i)]; }
  // Makes the value ready for column i (an empty text is written as an empty text, not as null)
  // and says why it does not fit the column; empty when it fits.
  QString check(int i, QVariant& value) const;

  void exec(const QVariantList& values);

 private:
  [[noreturn]] void fail(const QString& why) const;

  QString table_;
  std::vector<std::string> names_;
  std::unordered_map<std::string_view, int> index_;
  mutable std::unordered_map<const char*, int> byAddress_;  // names asked for, by where their text is
  std::vector<ColumnType> types_;
  QStringList holders_;
  QSqlQuery q_;
  std::vector<QVariant> bound_;  // the values bound for the last row
  bool primed_ = false;
};

// A key procedure of the fund's database, executed once per new row.
class KeyProcedure {
 public:
  KeyProcedure(const QSqlDatabase& db, const QString& name);
  int next();

 private:
  [[noreturn]] void fail() const;
  QString name_;
  QSqlQuery q_;
};

// New keys of a table. Where the database has the key procedure's range procedure (GETID_ILL_RANGE
// for GETID_ILL: the first of n new keys in one call), the keys of the rows about to be written
// are reserved at once; else each key is one call of the key procedure. The keys come out the
// same either way.
class Keys {
 public:
  Keys(const QSqlDatabase& db, const QString& procedure, bool ranges);
  // The next n calls of next() take reserved keys.
  void reserve(int n);
  int next();

 private:
  [[noreturn]] void fail() const;
  KeyProcedure one_;
  QString name_;
  std::optional<QSqlQuery> range_;
  qint64 next_ = 0;
  int left_ = 0;
};

// Whether the database has the range procedures of the stay and record keys.
bool HasKeyRanges(const QSqlDatabase& db);

}  // namespace firebird
