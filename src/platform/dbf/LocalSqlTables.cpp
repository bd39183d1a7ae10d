/*
 * Loads a dBase file into an SQLite table named as given. The table gets a rowid equal to the
 * record number and one column per field, whose declared type follows the field type; deleted
 * records are skipped. Each load runs in its own savepoint, so a record that fails to decode
 * leaves no half-filled table. Every entry in tables keeps its file stamp. refresh() reloads a
 * table whose file changed, unless the table holds unsaved batch changes. dropTable(), forget()
 * and purgeStatements() remove tables and cached statements.
 */
#include "platform/dbf/LocalSqlEngine.h"

#include "platform/dbf/FieldCodec.h"
#include "platform/dbf/SqlText.h"
#include "platform/dbf/TableFile.h"

#include <cstring>
#include <limits>

namespace dbf {

namespace {

// collect() converts by these declared types: DATE becomes QDate and BOOLEAN becomes bool, while
// CHAR texts are never read as dates.
const char* declType(const Table::Layout& l) {
  switch (l.type) {
    case 'C':
      return "CHAR";
    case 'N':
      return IntegerColumn(l) ? "INTEGER" : "REAL";
    case 'F':
      return "REAL";
    case 'D':
      return "DATE";
    case 'L':
      return "BOOLEAN";
    default:
      return "TEXT";
  }
}

}  // namespace

namespace localsql {

using sqltext::quoteName;

QString Engine::pathOf(const QString& table) const { return TableFile(folder, table); }

void Engine::bindRecord(sqlite3_stmt* st, const Table& t, int rec, const std::vector<int>& fieldList, int first,
                        std::vector<char>& buf) {
  const auto& layouts = t.layouts();
  // Texts and dates are bound with SQLITE_STATIC from buf, so buf must not grow while binding and
  // must outlive the step. It is therefore sized for the worst case: 3 UTF-8 bytes per record
  // byte, plus 12 bytes per field. A 100-byte record with 5 fields gets 300 + 60 + 16 = 376 bytes.
  buf.resize(size_t(t.recordLength()) * 3 + layouts.size() * 12 + 16);
  char* w = buf.data();
  const char* r = t.record(rec);
  codec::Decoded v;
  QString why;
  int col = first;
  for (int f : fieldList) {
    const Table::Layout& l = layouts[f];
    // A field that does not decode fails the load, naming the file, the 1-based record number and
    // the field.
    if (!codec::decode(r + l.offset, l, v, &why))
      throw Error(QStringLiteral("Файл %1: запись %2, поле %3: %4.")
                      .arg(t.path())
                      .arg(rec + 1)
                      .arg(t.fields()[f].name, why));
    switch (v.kind) {
      case RowSet::Kind::Null:
        sqlite3_bind_null(st, col);
        break;
      case RowSet::Kind::Int:
      case RowSet::Kind::Bool:
        sqlite3_bind_int64(st, col, v.i);
        break;
      case RowSet::Kind::Real:
        sqlite3_bind_double(st, col, v.d);
        break;
      case RowSet::Kind::Date: {
        // The bytes are checked digits "YYYYMMDD".
        const char* d = r + l.offset;
        const char iso[10] = {d[0], d[1], d[2], d[3], '-', d[4], d[5], '-', d[6], d[7]};
        std::memcpy(w, iso, 10);
        sqlite3_bind_text(st, col, w, 10, SQLITE_STATIC);
        w += 10;
        break;
      }
      case RowSet::Kind::Text: {
        const int n = codec::utf8Into(w, v.p, v.n, t.codepage());
        sqlite3_bind_text(st, col, w, n, SQLITE_STATIC);
        w += n;
        break;
      }
    }
    ++col;
  }
}

void Engine::load(const QString& name) {
  const QString path = pathOf(name);
  if (path.isEmpty()) throw Error(QStringLiteral("Файл %1.dbf не найден в папке %2.").arg(name, folder));
  Loaded l;
  l.path = path;
  stampOf(path, l.stamp);
  l.table = Table::open(path);
  const Table& t = l.table;

  // rowid is bound first from the record number, so the rows SQLite changes map back to records.
  QStringList cols, names{QStringLiteral("rowid")}, binds{QStringLiteral("?")};
  for (size_t f = 0; f < t.layouts().size(); ++f) {
    cols.append(quoteName(t.fields()[int(f)].name) + u' ' + QLatin1String(declType(t.layouts()[f])));
    names.append(quoteName(t.fields()[int(f)].name));
    binds.append(QStringLiteral("?"));
  }
  const QString q = quoteName(name);
  internal(QStringLiteral("SAVEPOINT load_table"));
  sqlite3_stmt* ins = nullptr;
  try {
    internal(QStringLiteral("CREATE TABLE %1 (%2)").arg(q, cols.join(u',')));
    ins = prepareInternal(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(q, names.join(u','), binds.join(u',')));
    std::vector<int> all(t.layouts().size());
    for (size_t f = 0; f < all.size(); ++f) all[f] = int(f);
    std::vector<char> buf;
    for (int rec = 0; rec < t.recordCount(); ++rec) {
      // A '*' in the first byte marks a deleted record. Skipping it leaves a gap in rowids, so
      // every rowid still equals the record number plus one.
      if (t.record(rec)[0] == '*') continue;
      sqlite3_bind_int64(ins, 1, rec + 1);
      bindRecord(ins, t, rec, all, 2, buf);
      if (sqlite3_step(ins) != SQLITE_DONE) sqlFail(QStringLiteral("INSERT INTO %1").arg(q), lastError());
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    ins = nullptr;
    if (t.fieldIndex(QStringLiteral("ID")) >= 0)
      internal(QStringLiteral("CREATE INDEX %1 ON %2 (\"ID\")").arg(quoteName(name + QStringLiteral("#id_index")), q));
    internal(QStringLiteral("RELEASE load_table"));
  } catch (...) {
    // sqlite3_finalize accepts a null statement. Rolling back to the savepoint removes the table
    // created in this load.
    sqlite3_finalize(ins);
    internal(QStringLiteral("ROLLBACK TO load_table"));
    internal(QStringLiteral("RELEASE load_table"));
    throw;
  }
  // The entry is added only after the whole file is in SQLite.
  tables.insert(name, std::move(l));
}

bool Engine::readWhole(const QString& name, RowSet& out) const {
  const auto it = tables.constFind(name);
  if (it == tables.cend()) return false;
  const Table& t = it->table;
  // Reading through an index could give an order other than SQLite's, so the caller steps the
  // statement instead.
  if (ReadThroughIndex(t)) return false;
  out = t.rows(&ColumnKind);
  return true;
}

void Engine::dropTable(const QString& name) {
  tables.remove(name);
  // IF EXISTS lets a name be dropped even when its table was never created.
  internal(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoteName(name)));
}

void Engine::purgeStatements() {
  for (auto& p : statements) sqlite3_finalize(p.stmt);
  statements.clear();
}

void Engine::forget(const QString& name) {
  dropTable(name);
  purgeStatements();
}

void Engine::refresh(const QString& name) {
  auto it = tables.find(name);
  // A dirty table holds batch changes not yet in its file, which a reload would lose.
  if (it == tables.end() || it->dirty) return;
  FileStamp now;
  // When the stamp cannot be read, the table is reloaded too, and load() throws if the file is
  // gone.
  if (stampOf(it->path, now) && now == it->stamp) return;
  dropTable(name);
  load(name);
}

}  // namespace localsql

}  // namespace dbf
