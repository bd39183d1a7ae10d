#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/ColumnTypes.h"
#include "data/Firebird.h"

// Many rows inserted through the client library in the transaction of a QtSql connection, each
// statement prepared once and its values bound straight into its own buffers.
namespace firebird {

// The columns of an insert with their types from the database, found by name. Failures raise
// RunError "Ошибка записи в таблицу ...".
class InsertColumns {
 public:
  InsertColumns(const QSqlDatabase& db, const QString& table, const QStringList& columns);

  const QString& table() const { return table_; }
  const QStringList& names() const { return names_; }
  int size() const { return int(types_.size()); }
  // The position of a column; a column the insert lacks raises RunError.
  int at(const char* column) const;
  const ColumnType& type(int i) const { return types_[size_t(i)]; }
  // Makes the value ready for column i (an empty text is written as an empty text, not as null)
  // and says why it does not fit the column; empty when it fits.
  QString check(int i, QVariant& value) const;

  [[noreturn]] void fail(const QString& why) const;

 private:
  QString table_;
  QStringList names_;
  std::vector<std::string> keys_;
  std::unordered_map<std::string_view, int> index_;
  mutable std::unordered_map<const char*, int> byAddress_;  // names asked for, by where their text is
  std::vector<ColumnType> types_;
};

class BulkInserts;
// How a statement's input values lie in its message, and a prepared statement of the client
// library with its input descriptors (data/InputMessage.h).
struct InputFormat;
struct PreparedInput;

// The insert of one table of a BulkInserts. A value is written as QtSql's driver writes it bound
// to the same column, but for a number that does not fit its column (the driver writes another;
// here the row fails). The text of a WIN1251 column goes in that character set where every
// character has its code there, else in the connection's, as QtSql sends it.
class BulkInsert : public InsertColumns {
 public:
  BulkInsert(BulkInserts& group, int index, const QSqlDatabase& db, const QString& table, const QStringList& columns);
  ~BulkInsert();
  BulkInsert(const BulkInsert&) = delete;
  BulkInsert& operator=(const BulkInsert&) = delete;

  // Writes the row now (rows one by one) or queues it for the group's next flush (in batches).
  void exec(const QVariantList& values);

 private:
  friend class BulkInserts;

  [[noreturn]] void outOfRange(const QVariantList& values, int column) const;
  // Executes one row from its image; false with *error on failure.
  bool execRow(const char* row, bool fast, QString* error);
  // Executes the queued rows in blocks; false with *error on failure.
  bool execQueued(QString* error);
  bool execBlock(size_t from, int rows, QString* error);
  PreparedInput* block(int rows, QString* error);
  QByteArray blockText(int rows) const;
  void clearQueue();

  BulkInserts& group_;
  int index_;
  std::unique_ptr<InputFormat> exact_, fast_;
  std::unique_ptr<PreparedInput> single_;
  std::map<int, std::unique_ptr<PreparedInput>> blocks_;  // by rows
  int blockRows_ = 1;  // rows of a full block
  std::vector<char> row_;  // the image of the row being written one by one
  // The queued rows: their images one after another, and where each starts (the fast format's
  // rows with the offset's lowest bit clear, the others' set).
  std::vector<char> queued_;
  std::vector<std::uint64_t> starts_;
  size_t replayed_ = 0;  // queued rows written one by one after a failed flush
};

// How a BulkInserts sends its rows.
enum class Delivery {
  ByEngine,  // one by one embedded (less CPU), in batches through a server (fewer round trips)
  OneByOne,  // one execution per row
  Batches,   // many rows per execution: an EXECUTE BLOCK of some kilobytes of input
};

// Inserts into several tables in the transaction whose handle the connection keeps at
// *transaction (RunTransaction::handle()). In batches, a table's rows are queued and written at
// flush(), table by table in the order the tables were added (a table before those whose rows
// refer to it), each table's rows in the order given; the rows of one flush are written under a
// savepoint, and when any of them fails they are written again one by one in the order given, so
// that the error raised is that of the row that would fail first written one by one.
class BulkInserts {
 public:
  BulkInserts(const QSqlDatabase& db, ApiHandle* transaction, Delivery delivery = Delivery::ByEngine);
  ~BulkInserts();
  BulkInserts(const BulkInserts&) = delete;
  BulkInserts& operator=(const BulkInserts&) = delete;

  BulkInsert& add(const QString& table, const QStringList& columns);
  bool batched() const { return batched_; }
  // Writes every queued row; a failure raises RunError "Ошибка записи в таблицу ...".
  void flush();
  // Executions of statements so far (blocks and single rows).
  qint64 executions() const { return executions_; }

 private:
  friend class BulkInsert;
  void queued(int table, size_t bytes);
  // Runs a statement without input in the transaction; false with *error on failure.
  bool execute(const QString& sql, QString* error);
  [[noreturn]] void replay(const QString& blockError);

  QSqlDatabase db_;
  ApiHandle attachment_ = 0;
  ApiHandle* transaction_;
  bool batched_ = false;
  std::vector<std::unique_ptr<BulkInsert>> tables_;
  std::vector<std::uint8_t> order_;  // the table of each queued row, in the order given
  size_t queuedBytes_ = 0;
  qint64 executions_ = 0;
};

}  // namespace firebird
