#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <memory>

#include "data/Firebird.h"

namespace firebird {

struct InputFormat;
struct PreparedInput;

// A statement of input values only (an EXECUTE BLOCK of writes), prepared once through the client
// library and executed in the transaction of a QtSql connection, its values written into its
// message as QtSql's driver writes them bound to the same inputs.
class BoundStatement {
 public:
  // Raises RunError when the statement cannot be prepared or has an input of a type not written.
  BoundStatement(const QSqlDatabase& db, ApiHandle* transaction, const QString& sql);
  ~BoundStatement();
  BoundStatement(const BoundStatement&) = delete;
  BoundStatement& operator=(const BoundStatement&) = delete;

  int size() const;
  // False with the client's text in *error when the statement fails; false with *error empty,
  // and nothing executed, when a value is a number out of its input's range (the driver writes
  // another number there): the caller sends it through QtSql then.
  bool exec(const QVariantList& values, QString* error);

 private:
  ApiHandle* transaction_;
  std::unique_ptr<InputFormat> format_;
  std::unique_ptr<PreparedInput> statement_;
};

}  // namespace firebird
