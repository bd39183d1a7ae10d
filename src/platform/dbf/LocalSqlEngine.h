#pragma once

#include "platform/dbf/Dbf.h"
#include "platform/dbf/TableFile.h"
#include "platform/dbf/RowSet.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <sqlite3.h>
#include <sys/types.h>

#include <vector>

// The engine behind LocalSql, shared by its parts: the SQLite connection and its guards
// (LocalSql), the dBase tables loaded into it (LocalSqlTables), the statements prepared, bound
// and read (LocalSqlStatements) and the changes of a write statement put into its file
// (LocalSqlWrite).
namespace dbf {

class Params;

namespace localsql {

struct Engine {
  struct Loaded {
    QString path;
    FileStamp stamp;
    Table table;
    bool dirty = false;
  };
  struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    QString text;           // the statement as SQLite runs it
    QSet<QString> names;    // lower-cased words of the statement (candidate tables)
    QString written;        // the table an INSERT/UPDATE/DELETE writes
    QStringList setColumns; // the columns an UPDATE sets
    QString wholeTable;     // the table a plain SELECT * FROM reads
  };
  struct Change {
    int op;
    sqlite3_int64 rowid;
  };
  enum class Mode { Idle, Internal, User };
  static constexpr int kMaxStatements = 256;  // prepared statements kept for reuse

  QString folder;
  sqlite3* db = nullptr;
  QHash<QString, Loaded> tables;       // by lower-case table name
  QHash<QString, Prepared> statements; // by statement text as given
  bool batch = false;
  Mode mode = Mode::Idle;
  Prepared* collecting = nullptr;
  QString denied;
  bool hookOn = false;
  bool touched = false;  // the running write statement has changed its table's copy
  QString hookTable;
  std::vector<Change> changes;

  // LocalSql.cpp: the connection, its guards and internal statements.
  explicit Engine(const QString& f);
  ~Engine();
  static int authorize(void* self, int action, const char* a1, const char* a2, const char*, const char*);
  void noteWrite(const char* table, const char* column);
  static void updateHook(void* self, int op, const char*, const char* table, sqlite3_int64 rowid);
  [[noreturn]] void sqlFail(const QString& text, const QString& why) const;
  QString lastError() const { return QString::fromUtf8(sqlite3_errmsg(db)); }
  void internal(const QString& sql);
  sqlite3_stmt* prepareInternal(const QString& sql);
  void clear();

  // LocalSqlTables.cpp: the dBase tables loaded into SQLite.
  QString pathOf(const QString& table) const;
  // Binds the fields of one record (all, or those listed) from column `first` on.
  void bindRecord(sqlite3_stmt* st, const Table& t, int rec, const std::vector<int>& fieldList, int first,
                  std::vector<char>& buf);
  void load(const QString& name);
  void dropTable(const QString& name);
  void purgeStatements();
  // The rows SELECT * FROM gives for a loaded table, read from its copy of the file (which
  // SQLite's rows always match) rather than stepped out of SQLite; false when SQLite could
  // order them otherwise.
  bool readWhole(const QString& name, RowSet& out) const;
  // Forgets a table whose copy may no longer match its file; it is loaded again when named.
  void forget(const QString& name);
  // Loads the table again when its file changed since it was loaded.
  void refresh(const QString& name);

  // LocalSqlStatements.cpp: statements prepared (tables loaded as they are named), bound and read.
  Prepared& prepare(const QString& sql);
  void bindParams(Prepared& p, const Params& params, const QString& sql);
  static void bindValue(sqlite3_stmt* st, int i, const QVariant& v);
  // `rowsHint`: the rows the result is likely to have (room is made for them at once).
  void collect(sqlite3_stmt* st, int rc, RowSet* out, const QString& sql, qsizetype rowsHint = 0);
  int run(const QString& sql, const Params& params, RowSet* out);
  bool any(const QString& sql, const Params& params);

  // LocalSqlWrite.cpp: the changes of a write statement put into its file.
  int write(Prepared& p, RowSet* out, const QString& sql);
  // Writes the collected row changes into the table's file (or into its copy in a batch) and
  // makes the SQLite rows read what the file now holds.
  void apply(const Prepared& p);
};

}  // namespace localsql

}  // namespace dbf
