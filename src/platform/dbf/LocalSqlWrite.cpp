/*
 * Runs one prepared local-SQL write against SQLite's copy of a loaded table, then carries its
 * effect into the table's records and file. write opens a savepoint, clears the per-statement
 * state (changes, denied, touched), steps the statement with hookOn set for the written table, and
 * calls apply. apply reads the changed rows back from SQLite and checks every value against its
 * field before it touches the table; it then updates, marks and appends records, gives inserted
 * rows their record numbers as rowids, and writes the stored values back. Any exception rolls the
 * savepoint back, and if the table was already changed, the batch or the table is dropped too.
 */
#include "platform/dbf/LocalSqlEngine.h"

#include "platform/dbf/FieldCodec.h"
#include "platform/dbf/SqlText.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace dbf {

namespace {

// Maps the column by its SQLite storage type; text is decoded with its byte count, and NULL or any
// other type gives an invalid QVariant, which RowSet treats as null.
QVariant columnValue(sqlite3_stmt* st, int col) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
      return QVariant(qlonglong(sqlite3_column_int64(st, col)));
    case SQLITE_FLOAT:
      return QVariant(sqlite3_column_double(st, col));
    case SQLITE_TEXT:
      return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, col)),
                                        sqlite3_column_bytes(st, col)));
    case SQLITE_BLOB:
      return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, col)), sqlite3_column_bytes(st, col)));
    default:
      return QVariant();
  }
}

// Finalizes a prepared statement when it goes out of scope.
class Statement {
 public:
  // Takes ownership of the statement. The destructor also finalizes when encode or sqlFail throws
  // in the middle of a loop, and copying is deleted so that the statement is never finalized
  // twice.
  explicit Statement(sqlite3_stmt* st) : st_(st) {}
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return st_; }

 private:
  sqlite3_stmt* st_;
};

}  // namespace

namespace localsql {

using sqltext::quoteName;

// Returns sqlite3_changes as read right after the step, before apply runs its own UPDATE
// statements, which would change that count.
int Engine::write(Prepared& p, RowSet* out, const QString& sql) {
  if (!tables.contains(p.written)) sqlFail(sql, QStringLiteral("таблица %1 не загружена").arg(p.written));
  // The savepoint lets a statement that fails a later check be undone in SQLite alone.
  internal(QStringLiteral("SAVEPOINT write_stmt"));
  changes.clear();
  denied.clear();
  hookTable = p.written;
  hookOn = true;
  touched = false;
  int changed = 0;
  try {
    const int rc = sqlite3_step(p.stmt);
    collect(p.stmt, rc, out, sql);
    // Cleared before apply, so apply's own UPDATEs of the same table are not recorded among the
    // statement's changes.
    hookOn = false;
    changed = sqlite3_changes(db);
    sqlite3_reset(p.stmt);
    // A denial fails the statement before apply runs, so the table is never touched and the
    // rollback in the catch is enough.
    if (!denied.isEmpty()) sqlFail(sql, denied);
    apply(p);
    internal(QStringLiteral("RELEASE write_stmt"));
  } catch (...) {
    hookOn = false;
    sqlite3_reset(p.stmt);
    const QString table = p.written;  // p may go with the statements below
    internal(QStringLiteral("ROLLBACK TO write_stmt"));
    internal(QStringLiteral("RELEASE write_stmt"));
    // touched is set only after every new value has passed its check, so a false value means the
    // table still matches the rolled-back SQLite.
    if (touched) {
      // The table's copy was changed: out of step with SQLite and perhaps with the file.
      if (batch) {
        // Inside a batch, earlier statements have also changed SQLite and the tables. The whole
        // batch savepoint is rolled back and every loaded table is cleared.
        batch = false;
        internal(QStringLiteral("ROLLBACK TO batch"));
        internal(QStringLiteral("RELEASE batch"));
        clear();
      } else {
        forget(table);
      }
    }
    throw;
  }
  return changed;
}

// Checks everything first and throws with the table unchanged, then changes the table, then puts
// SQLite's rows in step with it. Rowid r stands for record r-1.
void Engine::apply(const Prepared& p) {
  Loaded& l = tables[p.written];
  Table& t = l.table;
  const QString q = quoteName(p.written);
  const int nFields = int(t.fields().size());

  std::vector<sqlite3_int64> updated, deleted, inserted;
  for (const Change& c : changes) {
    // The same rowid may appear more than once. Updates and deletes are deduplicated below, while
    // inserts keep their order, which pairs them with the records that append returns.
    if (c.op == SQLITE_UPDATE) updated.push_back(c.rowid);
    else if (c.op == SQLITE_DELETE) deleted.push_back(c.rowid);
    else if (c.op == SQLITE_INSERT) inserted.push_back(c.rowid);
  }
  auto unique = [](std::vector<sqlite3_int64>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  };
  unique(updated);
  unique(deleted);
  // A rowid outside 1..recordCount has no record. For example, with 10 records, rowid 11 from an
  // update throws.
  for (sqlite3_int64 r : updated)
    if (r < 1 || r > t.recordCount()) throw Error(QStringLiteral("Файл %1: нет записи %2.").arg(t.path()).arg(r));
  for (sqlite3_int64 r : deleted)
    if (r < 1 || r > t.recordCount()) throw Error(QStringLiteral("Файл %1: нет записи %2.").arg(t.path()).arg(r));

  std::vector<int> setFields;
  for (const QString& c : p.setColumns) {
    const int f = t.fieldIndex(c);
    if (f < 0) throw Error(QStringLiteral("Файл %1: нет поля %2.").arg(t.path(), c));
    // A field named twice in SET is written once.
    if (std::find(setFields.begin(), setFields.end(), f) == setFields.end()) setFields.push_back(f);
  }
  std::vector<int> allFields(nFields);
  for (int f = 0; f < nFields; ++f) allFields[f] = f;

  // Reads the new values of rows and checks that each fits its field, before anything is
  // written.
  auto readRows = [&](const std::vector<sqlite3_int64>& rowids, const std::vector<int>& fields) {
    // Returns one value list per rowid, in rowid order; updates[k] pairs with updated[k] through
    // this order.
    std::vector<QVariantList> out;
    if (rowids.empty() || fields.empty()) return out;
    QStringList cols;
    for (int f : fields) cols.append(quoteName(t.fields()[f].name));
    Statement st(prepareInternal(QStringLiteral("SELECT %1 FROM %2 WHERE rowid=?").arg(cols.join(u','), q)));
    std::vector<char> bytes;
    QString why;
    for (sqlite3_int64 r : rowids) {
      sqlite3_bind_int64(st.get(), 1, r);
      QVariantList values;
      if (sqlite3_step(st.get()) == SQLITE_ROW)
        for (int c = 0; c < int(fields.size()); ++c) values.append(columnValue(st.get(), c));
      sqlite3_reset(st.get());
      for (int c = 0; c < int(values.size()); ++c) {
        const Table::Layout& lay = t.layouts()[fields[c]];
        // The buffer is sized to the field so that encode has room. The encoded bytes are thrown
        // away, and only the fit verdict is used here.
        bytes.resize(lay.length);
        if (!codec::encode(values[c], lay, t.codepage(), bytes.data(), &why))
          throw Error(QStringLiteral("Файл %1: поле %2: %3.").arg(t.path(), t.fields()[fields[c]].name, why));
      }
      out.push_back(values);
    }
    return out;
  };
  const std::vector<QVariantList> updates = readRows(updated, setFields);
  const std::vector<QVariantList> appends = readRows(inserted, allFields);

  // Everything fits: change the table.
  touched = true;
  std::vector<int> updatedRecs;
  for (size_t k = 0; k < updates.size(); ++k) {
    const int rec = int(updated[k] - 1);
    updatedRecs.push_back(rec);
    for (int c = 0; c < int(updates[k].size()); ++c) t.setValue(rec, setFields[c], updates[k][c]);
  }
  // Deletes only mark records, so other records keep their numbers and rowids.
  for (sqlite3_int64 r : deleted) t.markDeleted(int(r - 1));
  std::vector<int> appended;
  for (const QVariantList& values : appends) appended.push_back(t.append(values));

  // Inserted rows take the rowid of their record (through negative ones, so that no two rows
  // meet); then the changed rows are read back as the file now holds them.
  if (!inserted.empty()) {
    Statement mv(prepareInternal(QStringLiteral("UPDATE %1 SET rowid=? WHERE rowid=?").arg(q)));
    auto move = [&](sqlite3_int64 from, sqlite3_int64 to) {
      sqlite3_bind_int64(mv.get(), 1, to);
      sqlite3_bind_int64(mv.get(), 2, from);
      const int rc = sqlite3_step(mv.get());
      sqlite3_reset(mv.get());
      if (rc != SQLITE_DONE) sqlFail(QStringLiteral("UPDATE %1 SET rowid").arg(q), lastError());
    };
    // Two passes avoid clashes. For example, inserted rowids 12 and 11 going to records 10 and 11
    // need rowids 11 and 12, and moving 12 straight to 11 would hit the row still at 11. Passing
    // through -1 and -2 first avoids this.
    for (size_t k = 0; k < inserted.size(); ++k) move(inserted[k], -sqlite3_int64(k) - 1);
    for (size_t k = 0; k < inserted.size(); ++k) move(-sqlite3_int64(k) - 1, appended[k] + 1);
  }
  auto reread = [&](const std::vector<int>& recs, const std::vector<int>& fields) {
    if (recs.empty() || fields.empty()) return;
    QStringList sets;
    for (int f : fields) sets.append(quoteName(t.fields()[f].name) + QStringLiteral("=?"));
    // The field values bind from parameter 1, and the rowid is bound last at fields.size()+1.
    Statement st(prepareInternal(QStringLiteral("UPDATE %1 SET %2 WHERE rowid=?").arg(q, sets.join(u','))));
    std::vector<char> buf;
    for (int rec : recs) {
      bindRecord(st.get(), t, rec, fields, 1, buf);
      sqlite3_bind_int64(st.get(), int(fields.size()) + 1, rec + 1);
      const int rc = sqlite3_step(st.get());
      sqlite3_reset(st.get());
      if (rc != SQLITE_DONE) sqlFail(QStringLiteral("UPDATE %1").arg(q), lastError());
    }
  };
  reread(updatedRecs, setFields);
  reread(appended, allFields);

  // With no change, the file is not saved.
  if (changes.empty()) return;
  if (batch) {
    // In a batch, the file is only marked dirty and is left unsaved here.
    l.dirty = true;
    return;
  }
  t.save();
  // Taken after the save, so that l.stamp reflects the file just written.
  stampOf(l.path, l.stamp);
}

}  // namespace localsql

}  // namespace dbf
