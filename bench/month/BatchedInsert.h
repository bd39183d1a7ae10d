#pragma once

#include <ibase.h>

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <vector>

namespace bench {

// The rows of one table, with the columns' SQL types ("varchar(40)", "numeric(18,4)", ...).
struct TableRows {
  QString table;
  QStringList columns;
  QStringList types;
  std::vector<QVariantList> rows;
};

// The SQL types of the columns of a table as the database declares them.
QStringList ColumnTypes(const QSqlDatabase& db, const QString& table, const QStringList& columns);

// Rows inserted through the client library, many rows per round trip: per table one
// EXECUTE BLOCK of as many rows as its statement text holds, prepared once and executed again
// with new parameters for every batch (and one more for the last, shorter batch), all in one
// transaction. The limit of what the per-row inserts of the same rows could come to.
class BatchedInsert {
 public:
  // Attaches to a database (a file, or "host/port:path"); error() when it did not.
  BatchedInsert(const QString& database, const QString& user, const QString& password);
  ~BatchedInsert();
  BatchedInsert(const BatchedInsert&) = delete;
  BatchedInsert& operator=(const BatchedInsert&) = delete;

  const QString& error() const { return error_; }

  // Inserts every row and commits; false with error() on the first failure (rolled back).
  bool insert(const std::vector<TableRows>& tables, qint64* count);

  // The most rows one statement carried, the fewest (over the tables), and the executions.
  int mostRowsPerStatement() const { return most_; }
  int fewestRowsPerStatement() const { return fewest_; }
  qint64 executions() const { return executions_; }

 private:
  bool insertTable(const TableRows& t, isc_tr_handle* transaction, qint64* count);

  isc_db_handle db_ = 0;
  QString error_;
  int most_ = 0, fewest_ = 0;
  qint64 executions_ = 0;
};

}  // namespace bench
