#include "platform/dbf/LocalSql.h"

#include "platform/dbf/FieldCodec.h"
#include "platform/dbf/SqlText.h"
#include "platform/fs/Fs.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSet>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace dbf {

Params& Params::set(const QString& name, const QVariant& value) {
  for (auto& [n, v] : named_)
    if (n.compare(name, Qt::CaseInsensitive) == 0) {
      v = value;
      return *this;
    }
  named_.append({name, value});
  return *this;
}

const QVariant* Params::find(const QString& name) const {
  for (const auto& [n, v] : named_)
    if (n.compare(name, Qt::CaseInsensitive) == 0) return &v;
  return nullptr;
}

namespace {

struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  long long mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

bool stampOf(const QString& path, FileStamp& out) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  out.size = st.st_size;
  out.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  return true;
}

QString quoteName(const QString& name) {
  QString q = name;
  q.replace(u'"', QStringLiteral("\"\""));
  return u'"' + q + u'"';
}

const char* declType(const Table::Layout& l) {
  switch (l.type) {
    case 'C':
      return "CHAR";
    case 'N':
      return l.decimals == 0 && l.length <= 18 ? "INTEGER" : "REAL";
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

// "YYYY-MM-DD" as a Julian day; -1 when the text is not such a date.
qint64 isoDay(const unsigned char* s, int n) {
  if (n != 10 || s[4] != '-' || s[7] != '-') return -1;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return -1;
  const QDate d((s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0'),
                (s[5] - '0') * 10 + (s[6] - '0'), (s[8] - '0') * 10 + (s[9] - '0'));
  return d.isValid() ? d.toJulianDay() : -1;
}

void upperLower(sqlite3_context* ctx, int, sqlite3_value** argv, bool upper) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const QString s = QString::fromUtf8(t, sqlite3_value_bytes(argv[0]));
  const QByteArray r = (upper ? s.toUpper() : s.toLower()).toUtf8();
  sqlite3_result_text(ctx, r.constData(), int(r.size()), SQLITE_TRANSIENT);
}
void sqlUpper(sqlite3_context* c, int n, sqlite3_value** v) { upperLower(c, n, v, true); }
void sqlLower(sqlite3_context* c, int n, sqlite3_value** v) { upperLower(c, n, v, false); }

// Finalizes a prepared statement when it goes out of scope.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* st) : st_(st) {}
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return st_; }

 private:
  sqlite3_stmt* st_;
};

}  // namespace

struct LocalSql::Impl {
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

  explicit Impl(const QString& f) : folder(f) {
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      throw Error(QStringLiteral("Не удалось открыть локальный SQL: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
    sqlite3_set_authorizer(db, &Impl::authorize, this);
    sqlite3_update_hook(db, &Impl::updateHook, this);
    sqlite3_create_function_v2(db, "upper", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqlUpper, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db, "lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqlLower, nullptr,
                               nullptr, nullptr);
  }

  ~Impl() {
    for (auto& p : statements) sqlite3_finalize(p.stmt);
    sqlite3_close(db);
  }

  static int authorize(void* self, int action, const char* a1, const char* a2, const char*, const char*) {
    auto* d = static_cast<Impl*>(self);
    if (d->mode == Mode::Internal) return SQLITE_OK;
    // Rows deleted one by one, so that the update hook sees each of them.
    if (action == SQLITE_DELETE && a1 && std::strncmp(a1, "sqlite_", 7) != 0) {
      if (d->mode == Mode::User) d->noteWrite(a1, nullptr);
      return SQLITE_IGNORE;
    }
    if (d->mode != Mode::User) return SQLITE_OK;
    switch (action) {
      case SQLITE_SELECT:
      case SQLITE_READ:
      case SQLITE_FUNCTION:
      case SQLITE_RECURSIVE:
        return SQLITE_OK;
      case SQLITE_UPDATE:
      case SQLITE_INSERT:
        if (a1 && std::strncmp(a1, "sqlite_", 7) != 0) {
          d->noteWrite(a1, action == SQLITE_UPDATE ? a2 : nullptr);
          return SQLITE_OK;
        }
        break;
      default:
        break;
    }
    d->denied = QStringLiteral("оператор не разрешён в локальном SQL (код %1)").arg(action);
    return SQLITE_DENY;
  }

  void noteWrite(const char* table, const char* column) {
    if (!collecting) return;
    const QString t = QString::fromUtf8(table).toLower();
    if (!collecting->written.isEmpty() && collecting->written != t)
      denied = QStringLiteral("оператор пишет в несколько таблиц");
    collecting->written = t;
    if (column) collecting->setColumns.append(QString::fromUtf8(column));
  }

  static void updateHook(void* self, int op, const char*, const char* table, sqlite3_int64 rowid) {
    auto* d = static_cast<Impl*>(self);
    if (!d->hookOn) return;
    if (QString::fromUtf8(table).toLower() != d->hookTable) {
      d->denied = QStringLiteral("изменена таблица %1").arg(QString::fromUtf8(table));
      return;
    }
    d->changes.push_back(Change{op, rowid});
  }

  [[noreturn]] void sqlFail(const QString& text, const QString& why) const {
    throw Error(QStringLiteral("Ошибка локального SQL (папка %1): %2\n%3").arg(folder, why, text.trimmed()));
  }

  QString lastError() const { return QString::fromUtf8(sqlite3_errmsg(db)); }

  void internal(const QString& sql) {
    const Mode saved = mode;
    mode = Mode::Internal;
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    mode = saved;
    if (rc != SQLITE_OK) {
      const QString why = QString::fromUtf8(err ? err : "");
      sqlite3_free(err);
      sqlFail(sql, why);
    }
  }

  sqlite3_stmt* prepareInternal(const QString& sql) {
    const Mode saved = mode;
    mode = Mode::Internal;
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr);
    mode = saved;
    if (rc != SQLITE_OK) sqlFail(sql, lastError());
    return st;
  }

  QString pathOf(const QString& table) const {
    QString name = table.trimmed();
    if (!name.endsWith(QLatin1String(".dbf"), Qt::CaseInsensitive)) name += QStringLiteral(".dbf");
    if (name.contains(u'/') || name.contains(u'\\')) return QString();
    return fs::findInFolder(folder, name);
  }

  // Binds the fields of one record (all, or those listed) from column `first` on.
  void bindRecord(sqlite3_stmt* st, const Table& t, int rec, const std::vector<int>& fieldList, int first,
                  std::vector<char>& buf) {
    const auto& layouts = t.layouts();
    buf.resize(size_t(t.recordLength()) * 3 + layouts.size() * 12 + 16);
    char* w = buf.data();
    const char* r = t.record(rec);
    codec::Decoded v;
    QString why;
    int col = first;
    for (int f : fieldList) {
      const Table::Layout& l = layouts[f];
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

  void load(const QString& name) {
    const QString path = pathOf(name);
    if (path.isEmpty()) throw Error(QStringLiteral("Файл %1.dbf не найден в папке %2.").arg(name, folder));
    Loaded l;
    l.path = path;
    stampOf(path, l.stamp);
    l.table = Table::open(path);
    const Table& t = l.table;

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
      sqlite3_finalize(ins);
      internal(QStringLiteral("ROLLBACK TO load_table"));
      internal(QStringLiteral("RELEASE load_table"));
      throw;
    }
    tables.insert(name, std::move(l));
  }

  void dropTable(const QString& name) {
    tables.remove(name);
    internal(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoteName(name)));
  }

  void purgeStatements() {
    for (auto& p : statements) sqlite3_finalize(p.stmt);
    statements.clear();
  }

  // Forgets a table whose copy may no longer match its file; it is loaded again when named.
  void forget(const QString& name) {
    dropTable(name);
    purgeStatements();
  }

  // Loads the table again when its file changed since it was loaded.
  void refresh(const QString& name) {
    auto it = tables.find(name);
    if (it == tables.end() || it->dirty) return;
    FileStamp now;
    if (stampOf(it->path, now) && now == it->stamp) return;
    dropTable(name);
    load(name);
  }

  Prepared& prepare(const QString& sql) {
    auto found = statements.find(sql);
    if (found != statements.end()) return *found;
    if (statements.size() >= kMaxStatements) purgeStatements();
    const sqltext::Rewritten rw = sqltext::rewrite(sql);
    QByteArray utf8 = rw.sql.toUtf8();
    Prepared p;
    p.text = rw.sql;
    p.names = rw.names;
    for (int attempt = 0;; ++attempt) {
      p.written.clear();
      p.setColumns.clear();
      denied.clear();
      collecting = &p;
      mode = Mode::User;
      const char* tail = nullptr;
      const int rc = sqlite3_prepare_v3(db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &p.stmt,
                                        &tail);
      mode = Mode::Idle;
      collecting = nullptr;
      if (rc == SQLITE_OK && p.stmt == nullptr) sqlFail(sql, QStringLiteral("пустой оператор"));
      if (rc == SQLITE_OK && denied.isEmpty()) {
        QString rest = QString::fromUtf8(tail).trimmed();
        while (rest.startsWith(u';')) rest = rest.mid(1).trimmed();
        if (!rest.isEmpty()) {
          sqlite3_finalize(p.stmt);
          sqlFail(sql, QStringLiteral("в тексте больше одного оператора"));
        }
        break;
      }
      const QString why = denied.isEmpty() ? lastError() : denied;
      sqlite3_finalize(p.stmt);
      p.stmt = nullptr;
      static const QString kNoTable = QStringLiteral("no such table: ");
      static const QString kAmbiguous = QStringLiteral("ambiguous column name: ");
      if (rc != SQLITE_OK && why.startsWith(kNoTable) && attempt < 32) {
        QString name = why.mid(kNoTable.size()).trimmed().toLower();
        if (name.startsWith(QLatin1String("main."))) name = name.mid(5);
        if (!tables.contains(name)) {
          load(name);
          p.names.insert(name);
          continue;
        }
      }
      if (rc != SQLITE_OK && why.startsWith(kAmbiguous) && attempt < 32) {
        const QString qualified = sqltext::qualifyColumn(p.text, why.mid(kAmbiguous.size()).trimmed());
        if (!qualified.isEmpty()) {
          p.text = qualified;
          utf8 = qualified.toUtf8();
          continue;
        }
      }
      sqlFail(sql, why);
    }
    return *statements.insert(sql, p);
  }

  void bindParams(Prepared& p, const Params& params, const QString& sql) {
    sqlite3_stmt* st = p.stmt;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    const int n = sqlite3_bind_parameter_count(st);
    int next = 0;
    for (int i = 1; i <= n; ++i) {
      const char* raw = sqlite3_bind_parameter_name(st, i);
      const QVariant* v = nullptr;
      QString name;
      if (!raw || raw[0] == '?') {
        const int pos = (raw && raw[1]) ? std::atoi(raw + 1) - 1 : next++;
        if (pos >= 0 && pos < params.positionalValues().size()) v = &params.positionalValues()[pos];
        name = QStringLiteral("?%1").arg(pos + 1);
      } else {
        name = QString::fromUtf8(raw + 1);
        v = params.find(name);
      }
      if (!v) sqlFail(sql, QStringLiteral("не задано значение параметра %1").arg(QString::fromUtf8(raw ? raw : "?")));
      bindValue(st, i, *v);
    }
  }

  static void bindValue(sqlite3_stmt* st, int i, const QVariant& v) {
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
        sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
      }
    }
  }

  void collect(sqlite3_stmt* st, int rc, RowSet* out, const QString& sql) {
    const int n = sqlite3_column_count(st);
    std::vector<RowSet::Kind> declared(n, RowSet::Kind::Null);
    if (out) {
      QStringList names;
      for (int c = 0; c < n; ++c) {
        names.append(QString::fromUtf8(sqlite3_column_name(st, c)));
        const char* decl = sqlite3_column_decltype(st, c);
        if (decl && sqlite3_stricmp(decl, "DATE") == 0) declared[c] = RowSet::Kind::Date;
        else if (decl && sqlite3_stricmp(decl, "BOOLEAN") == 0) declared[c] = RowSet::Kind::Bool;
        else if (decl) declared[c] = RowSet::Kind::Text;
      }
      out->setColumns(names);
    }
    for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
      if (!out) continue;
      for (int c = 0; c < n; ++c) {
        switch (sqlite3_column_type(st, c)) {
          case SQLITE_NULL:
            out->addNull();
            break;
          case SQLITE_INTEGER:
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
            out->addText(reinterpret_cast<const char*>(s), len);
          }
        }
      }
      out->endRow();
    }
    if (rc != SQLITE_DONE) {
      const QString why = lastError();
      sqlite3_reset(st);
      sqlFail(sql, why);
    }
  }

  int run(const QString& sql, const Params& params, RowSet* out) {
    Prepared& p = prepare(sql);
    for (const QString& name : std::as_const(p.names))
      if (tables.contains(name)) refresh(name);
    bindParams(p, params, sql);
    if (p.written.isEmpty()) {
      collect(p.stmt, sqlite3_step(p.stmt), out, sql);
      sqlite3_reset(p.stmt);
      return 0;
    }
    return write(p, out, sql);
  }

  int write(Prepared& p, RowSet* out, const QString& sql) {
    if (!tables.contains(p.written)) sqlFail(sql, QStringLiteral("таблица %1 не загружена").arg(p.written));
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
      hookOn = false;
      changed = sqlite3_changes(db);
      sqlite3_reset(p.stmt);
      if (!denied.isEmpty()) sqlFail(sql, denied);
      apply(p);
      internal(QStringLiteral("RELEASE write_stmt"));
    } catch (...) {
      hookOn = false;
      sqlite3_reset(p.stmt);
      const QString table = p.written;  // p may go with the statements below
      internal(QStringLiteral("ROLLBACK TO write_stmt"));
      internal(QStringLiteral("RELEASE write_stmt"));
      if (touched) {
        // The table's copy was changed: out of step with SQLite and perhaps with the file.
        if (batch) {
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

  // Writes the collected row changes into the table's file (or into its copy in a batch) and
  // makes the SQLite rows read what the file now holds.
  void apply(const Prepared& p) {
    Loaded& l = tables[p.written];
    Table& t = l.table;
    const QString q = quoteName(p.written);
    const int nFields = int(t.fields().size());

    std::vector<sqlite3_int64> updated, deleted, inserted;
    for (const Change& c : changes) {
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
    for (sqlite3_int64 r : updated)
      if (r < 1 || r > t.recordCount()) throw Error(QStringLiteral("Файл %1: нет записи %2.").arg(t.path()).arg(r));
    for (sqlite3_int64 r : deleted)
      if (r < 1 || r > t.recordCount()) throw Error(QStringLiteral("Файл %1: нет записи %2.").arg(t.path()).arg(r));

    std::vector<int> setFields;
    for (const QString& c : p.setColumns) {
      const int f = t.fieldIndex(c);
      if (f < 0) throw Error(QStringLiteral("Файл %1: нет поля %2.").arg(t.path(), c));
      if (std::find(setFields.begin(), setFields.end(), f) == setFields.end()) setFields.push_back(f);
    }
    std::vector<int> allFields(nFields);
    for (int f = 0; f < nFields; ++f) allFields[f] = f;

    // Reads the new values of rows and checks that each fits its field, before anything is
    // written.
    auto readRows = [&](const std::vector<sqlite3_int64>& rowids, const std::vector<int>& fields) {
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
      for (size_t k = 0; k < inserted.size(); ++k) move(inserted[k], -sqlite3_int64(k) - 1);
      for (size_t k = 0; k < inserted.size(); ++k) move(-sqlite3_int64(k) - 1, appended[k] + 1);
    }
    auto reread = [&](const std::vector<int>& recs, const std::vector<int>& fields) {
      if (recs.empty() || fields.empty()) return;
      QStringList sets;
      for (int f : fields) sets.append(quoteName(t.fields()[f].name) + QStringLiteral("=?"));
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

    if (changes.empty()) return;
    if (batch) {
      l.dirty = true;
      return;
    }
    t.save();
    stampOf(l.path, l.stamp);
  }

  void clear() {
    const QStringList names = tables.keys();
    for (const QString& n : names) dropTable(n);
    purgeStatements();
  }
};

LocalSql::LocalSql(const QString& folder) : d_(std::make_unique<Impl>(folder)) {}

LocalSql::~LocalSql() {
  if (d_->batch) {
    try {
      rollback();
    } catch (...) {
    }
  }
}

const QString& LocalSql::folder() const { return d_->folder; }

QString LocalSql::tablePath(const QString& table) const { return d_->pathOf(table); }

QList<Field> LocalSql::fields(const QString& table) const {
  const QString path = tablePath(table);
  if (path.isEmpty()) {
    QString name = table;
    if (!name.endsWith(QLatin1String(".dbf"), Qt::CaseInsensitive)) name += QStringLiteral(".dbf");
    throw Error(QStringLiteral("Файл %1 не найден в папке %2.").arg(name, d_->folder));
  }
  return readFields(path);
}

QStringList LocalSql::columns(const QString& table) const {
  QStringList out;
  for (const Field& f : fields(table)) out.append(f.name);
  return out;
}

RowSet LocalSql::select(const QString& sql, const Params& params) {
  RowSet out;
  d_->run(sql, params, &out);
  return out;
}

int LocalSql::exec(const QString& sql, const Params& params) { return d_->run(sql, params, nullptr); }

void LocalSql::begin() {
  if (d_->batch) throw Error(QStringLiteral("Локальный SQL: группа изменений уже начата."));
  d_->internal(QStringLiteral("SAVEPOINT batch"));
  d_->batch = true;
}

void LocalSql::commit() {
  if (!d_->batch) return;
  QStringList errors;
  for (auto it = d_->tables.begin(); it != d_->tables.end();) {
    if (!it->dirty) {
      ++it;
      continue;
    }
    try {
      it->table.save();
      it->dirty = false;
      stampOf(it->path, it->stamp);
      ++it;
    } catch (const Error& e) {
      errors.append(e.message());
      it = d_->tables.erase(it);
    }
  }
  d_->internal(QStringLiteral("RELEASE batch"));
  d_->batch = false;
  if (!errors.isEmpty()) {
    // Tables whose file could not be written are loaded again when next named.
    d_->clear();
    throw Error(errors.join(u'\n'));
  }
}

void LocalSql::rollback() {
  if (!d_->batch) return;
  d_->batch = false;
  d_->internal(QStringLiteral("ROLLBACK TO batch"));
  d_->internal(QStringLiteral("RELEASE batch"));
  d_->clear();
}

bool LocalSql::inBatch() const { return d_->batch; }

void LocalSql::clearCache() { d_->clear(); }

}  // namespace dbf
