/*
 * Turns statement text into cached SQLite statements and runs them, returning rows as a RowSet. A
 * table is loaded the first time SQLite reports it missing. Each call to run() prepares the
 * statement, or takes it from the cache keyed by the given text. It then reloads named tables
 * whose files changed and binds Params to the placeholders. Reads are stepped into a RowSet, or
 * served straight from a table's copy. Writes are handed to write(). any() follows the same path
 * but stops at the first row. Cached statements stay until the cache fills or tables are dropped.
 */
#include "platform/dbf/LocalSqlEngine.h"

#include "platform/dbf/LocalSql.h"

#include "platform/dbf/SqlText.h"

#include <QDateTime>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>

namespace dbf {

namespace {

// "YYYY-MM-DD" as a Julian day; -1 when the text is not such a date.
qint64 isoDay(const unsigned char* s, int n) {
  // The text must be exactly ten characters, with dashes at positions 4 and 7 and digits
  // elsewhere.
  if (n != 10 || s[4] != '-' || s[7] != '-') return -1;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return -1;
  const QDate d((s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0'),
                (s[5] - '0') * 10 + (s[6] - '0'), (s[8] - '0') * 10 + (s[9] - '0'));
  // A well-formed text naming a day that does not exist, such as month 13, makes an invalid QDate
  // and gives -1.
  return d.isValid() ? d.toJulianDay() : -1;
}

}  // namespace

namespace localsql {

Engine::Prepared& Engine::prepare(const QString& sql) {
  // The cache key is the text as given, before rewriting, so repeated calls skip the rewrite and
  // the table loading.
  auto found = statements.find(sql);
  if (found != statements.end()) return *found;
  // When full, the cache is emptied as a whole rather than one entry at a time.
  if (statements.size() >= kMaxStatements) purgeStatements();
  const sqltext::Rewritten rw = sqltext::rewrite(sql);
  QByteArray utf8 = rw.sql.toUtf8();
  Prepared p;
  p.text = rw.sql;
  p.names = rw.names;
  // Each attempt starts over: the authorizer refills written, setColumns and denied while SQLite
  // compiles the statement.
  for (int attempt = 0;; ++attempt) {
    p.written.clear();
    p.setColumns.clear();
    denied.clear();
    collecting = &p;
    mode = Mode::User;
    const char* tail = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused.
    const int rc = sqlite3_prepare_v3(db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &p.stmt,
                                      &tail);
    mode = Mode::Idle;
    collecting = nullptr;
    // Success with no statement means the text held only blanks or comments.
    if (rc == SQLITE_OK && p.stmt == nullptr) sqlFail(sql, QStringLiteral("пустой оператор"));
    if (rc == SQLITE_OK && denied.isEmpty()) {
      QString rest = QString::fromUtf8(tail).trimmed();
      while (rest.startsWith(u';')) rest = rest.mid(1).trimmed();
      if (!rest.isEmpty()) {
        sqlite3_finalize(p.stmt);
        sqlFail(sql, QStringLiteral("в тексте больше одного оператора"));
      }
      p.wholeTable = sqltext::wholeTableRead(p.text);
      break;
    }
    // A denial from the authorizer wins over SQLite's message, because prepare may then succeed or
    // fail for other reasons.
    const QString why = denied.isEmpty() ? lastError() : denied;
    sqlite3_finalize(p.stmt);
    p.stmt = nullptr;
    static const QString kNoTable = QStringLiteral("no such table: ");
    static const QString kAmbiguous = QStringLiteral("ambiguous column name: ");
    // A missing table is loaded and the statement compiled again. The limit of 32 attempts bounds
    // the retries; a table that SQLite names with "main." is looked up without that prefix.
    if (rc != SQLITE_OK && why.startsWith(kNoTable) && attempt < 32) {
      QString name = why.mid(kNoTable.size()).trimmed().toLower();
      if (name.startsWith(QLatin1String("main."))) name = name.mid(5);
      // A table that is already loaded yet still missing is a real error and falls through to
      // sqlFail.
      if (!tables.contains(name)) {
        load(name);
        p.names.insert(name);
        continue;
      }
    }
    if (rc != SQLITE_OK && why.startsWith(kAmbiguous) && attempt < 32) {
      // The column is qualified with the first table of the FROM, as the dBase engine reads it; an
      // empty result means no rewrite was found and the error stands.
      const QString qualified = sqltext::qualifyColumn(p.text, why.mid(kAmbiguous.size()).trimmed());
      if (!qualified.isEmpty()) {
        p.text = qualified;
        utf8 = qualified.toUtf8();
        continue;
      }
    }
    sqlFail(sql, why);
  }
  // The cache keeps the stmt and finalizes it when purged.
  return *statements.insert(sql, p);
}

void Engine::bindParams(Prepared& p, const Params& params, const QString& sql) {
  sqlite3_stmt* st = p.stmt;
  // The statement may come from the cache with old bindings and state, so both are reset first.
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  const int n = sqlite3_bind_parameter_count(st);
  int next = 0;
  for (int i = 1; i <= n; ++i) {
    const char* raw = sqlite3_bind_parameter_name(st, i);
    const QVariant* v = nullptr;
    QString name;
    if (!raw || raw[0] == '?') {
      // A bare "?" has no name and takes the next positional value, so "x=? AND y=?" binds values
      // 0 and 1; "?2" names value 1 directly.
      const int pos = (raw && raw[1]) ? std::atoi(raw + 1) - 1 : next++;
      if (pos >= 0 && pos < params.positionalValues().size()) v = &params.positionalValues()[pos];
      name = QStringLiteral("?%1").arg(pos + 1);
    } else {
      // The first character, such as ':' in ":ps", is dropped to give the name "ps".
      name = QString::fromUtf8(raw + 1);
      v = params.find(name);
    }
    // Fails when a placeholder has no value, naming the placeholder as written.
    if (!v) sqlFail(sql, QStringLiteral("не задано значение параметра %1").arg(QString::fromUtf8(raw ? raw : "?")));
    bindValue(st, i, *v);
  }
}

void Engine::bindValue(sqlite3_stmt* st, int i, const QVariant& v) {
  // isNull() is true for an invalid QVariant as well, and both bind NULL.
  if (v.isNull()) {
    sqlite3_bind_null(st, i);
    return;
  }
  switch (v.typeId()) {
    case QMetaType::QDate: {
      const QByteArray t = v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
      sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
      return;
    }
    case QMetaType::QDateTime: {
      const QDateTime dt = v.toDateTime();
      // A midnight time is bound as a plain date, so it compares equal to a DATE column's text.
      const QString f = dt.time() == QTime(0, 0) ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyy-MM-dd hh:mm:ss");
      const QByteArray t = dt.toString(f).toLatin1();
      sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
      return;
    }
    case QMetaType::Bool:
      sqlite3_bind_int64(st, i, v.toBool() ? 1 : 0);
      return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
      sqlite3_bind_int64(st, i, v.toLongLong());
      return;
    case QMetaType::Double:
    case QMetaType::Float:
      sqlite3_bind_double(st, i, v.toDouble());
      return;
    case QMetaType::QByteArray: {
      const QByteArray b = v.toByteArray();
      sqlite3_bind_blob(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
      return;
    }
    default: {
      const QByteArray t = v.toString().toUtf8();
      // Any other type is bound as its QString form in UTF-8.
      sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
  }
}

// rc is the result of the caller's first step. With out null, rows are still stepped, only to
// surface an error.
void Engine::collect(sqlite3_stmt* st, int rc, RowSet* out, const QString& sql, qsizetype rowsHint) {
  const int n = sqlite3_column_count(st);
  std::vector<RowSet::Kind> declared(n, RowSet::Kind::Null);
  if (out) {
    QStringList names;
    for (int c = 0; c < n; ++c) {
      names.append(QString::fromUtf8(sqlite3_column_name(st, c)));
      const char* decl = sqlite3_column_decltype(st, c);
      // DATE and BOOLEAN declared types set the conversion; any other declared type marks the
      // column as plain, so its texts are never taken as dates. Kind::Null means an expression
      // with no declared type.
      if (decl && sqlite3_stricmp(decl, "DATE") == 0) declared[c] = RowSet::Kind::Date;
      else if (decl && sqlite3_stricmp(decl, "BOOLEAN") == 0) declared[c] = RowSet::Kind::Bool;
      else if (decl) declared[c] = RowSet::Kind::Text;
    }
    out->setColumns(names);
  }
  // Room for the hinted rows is made once the result proves large: a look-up of a row or two
  // does not allocate for a whole table.
  constexpr int kLargeResult = 256;
  for (int row = 0; rc == SQLITE_ROW; rc = sqlite3_step(st), ++row) {
    if (!out) continue;
    // At row 256 room is reserved for rowsHint rows, so small results never allocate for a whole
    // table.
    if (row == kLargeResult) out->reserveRows(rowsHint);
    for (int c = 0; c < n; ++c) {
      switch (sqlite3_column_type(st, c)) {
        case SQLITE_NULL:
          out->addNull();
          break;
        case SQLITE_INTEGER:
          // SQLite stores booleans as integers; only a BOOLEAN column turns them back into bool.
          if (declared[c] == RowSet::Kind::Bool) out->addBool(sqlite3_column_int64(st, c) != 0);
          else out->addInt(sqlite3_column_int64(st, c));
          break;
        case SQLITE_FLOAT:
          out->addReal(sqlite3_column_double(st, c));
          break;
        default: {
          const auto* s = sqlite3_column_text(st, c);
          const int len = sqlite3_column_bytes(st, c);
          // Dates: DATE columns, and expressions (no declared type) that give a date text.
          if (declared[c] == RowSet::Kind::Date || declared[c] == RowSet::Kind::Null) {
            const qint64 jd = isoDay(s, len);
            if (jd >= 0) {
              out->addDate(jd);
              break;
            }
          }
          // A CHAR column that holds date-shaped text stays text.
          out->addText(reinterpret_cast<const char*>(s), len);
        }
      }
    }
    out->endRow();
  }
  if (rc != SQLITE_DONE) {
    // The message is read before the reset, then thrown.
    const QString why = lastError();
    sqlite3_reset(st);
    sqlFail(sql, why);
  }
}

int Engine::run(const QString& sql, const Params& params, RowSet* out) {
  // The names include every word of the statement; only those already loaded in tables count as
  // tables here.
  Prepared& p = prepare(sql);
  // A read seldom returns more rows than the largest table it names.
  qsizetype rowsHint = 0;
  QStringList read;
  for (const QString& name : std::as_const(p.names)) {
    if (!tables.contains(name)) continue;
    // refresh() may replace the entry, so it is looked up again.
    refresh(name);
    const auto it = tables.constFind(name);
    if (it == tables.cend()) continue;
    rowsHint = std::max<qsizetype>(rowsHint, it->table.recordCount());
    read << QFileInfo(it->table.path()).fileName();
  }
  bindParams(p, params, sql);
  if (p.written.isEmpty()) {
    // A plain SELECT * is served from the table's copy when readWhole() agrees; otherwise the
    // statement is stepped.
    if (!out || p.wholeTable.isEmpty() || !readWhole(p.wholeTable, *out)) {
      collect(p.stmt, sqlite3_step(p.stmt), out, sql, rowsHint);
      sqlite3_reset(p.stmt);
    }
    if (out) {
      read.sort();
      // The source lists the file names of the tables read, sorted and joined with ", ".
      out->setSource(read.join(QStringLiteral(", ")));
    }
    // Read statements report no changed rows.
    return 0;
  }
  return write(p, out, sql);
}

bool Engine::any(const QString& sql, const Params& params) {
  Prepared& p = prepare(sql);
  // A write statement is run in full, so its changes are applied; the answer is whether it
  // returned any rows.
  if (!p.written.isEmpty()) {
    RowSet rows;
    run(sql, params, &rows);
    return !rows.isEmpty();
  }
  for (const QString& name : std::as_const(p.names))
    if (tables.contains(name)) refresh(name);
  bindParams(p, params, sql);
  const int rc = sqlite3_step(p.stmt);
  // Passing the error code to collect() with no output throws SQLite's message.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) collect(p.stmt, rc, nullptr, sql);  // raises the error
  sqlite3_reset(p.stmt);
  return rc == SQLITE_ROW;
}

}  // namespace localsql

}  // namespace dbf
