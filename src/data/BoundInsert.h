#pragma once

#include "data/Statements.h"

#include <QSqlDatabase>
#include <QString>
#include <optional>

// The new keys the fund database's key procedures give.
namespace firebird {

// A key procedure of the fund's database, executed once per new row.
class KeyProcedure {
 public:
  KeyProcedure(const QSqlDatabase& db, const QString& name);
  int next();

 private:
  Statement q_;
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
  KeyProcedure one_;
  QString name_;
  std::optional<Statement> range_;
  qint64 next_ = 0;
  int left_ = 0;
};

// Whether the database has the range procedures of the stay and record keys.
bool HasKeyRanges(const QSqlDatabase& db);

}  // namespace firebird
