/*
 * Opens an in-memory SQLite connection for one folder and installs two guards: an authorizer that
 * lets user statements only read or write a single table, and an update hook that records each row
 * a running write changes. It also replaces upper() and lower() with Qt case mapping. LocalSql's
 * public methods forward to this Engine. begin(), commit() and rollback() wrap writes in the
 * savepoint "batch", and commit() saves the dirty tables' files. The mode field tells the
 * authorizer who is preparing: Internal passes everything, User is limited to reads and one-table
 * writes, and Idle passes everything except table DELETE.
 */
#include "platform/dbf/LocalSql.h"

#include "platform/dbf/LocalSqlEngine.h"

#include <sqlite3.h>

#include <cstring>
#include <vector>

namespace dbf {

// Names match ignoring case, so set("PS", 1) then set("ps", 2) leaves one entry named "PS" holding
// 2; returns *this so calls chain.
Params& Params::set(const QString& name, const QVariant& value) {
  for (auto& [n, v] : named_)
    if (n.compare(name, Qt::CaseInsensitive) == 0) {
      v = value;
      return *this;
    }
  named_.append({name, value});
  return *this;
}

// Linear search; the pointer stays valid until named_ changes.
const QVariant* Params::find(const QString& name) const {
  for (const auto& [n, v] : named_)
    if (n.compare(name, Qt::CaseInsensitive) == 0) return &v;
  return nullptr;
}

namespace {

// NULL stays NULL; other values are read as UTF-8 text and case-mapped by QString, which covers
// Cyrillic as well as ASCII.
void upperLower(sqlite3_context* ctx, int, sqlite3_value** argv, bool upper) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const QString s = QString::fromUtf8(t, sqlite3_value_bytes(argv[0]));
  const QByteArray r = (upper ? s.toUpper() : s.toLower()).toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, because r is destroyed on return.
  sqlite3_result_text(ctx, r.constData(), int(r.size()), SQLITE_TRANSIENT);
}
void sqlUpper(sqlite3_context* c, int n, sqlite3_value** v) { upperLower(c, n, v, true); }
void sqlLower(sqlite3_context* c, int n, sqlite3_value** v) { upperLower(c, n, v, false); }

}  // namespace

namespace localsql {

Engine::Engine(const QString& f) : folder(f) {
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    throw Error(QStringLiteral("Не удалось открыть локальный SQL: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
  // Both callbacks receive this Engine, so it must stay at one address for the connection's life.
  sqlite3_set_authorizer(db, &Engine::authorize, this);
  sqlite3_update_hook(db, &Engine::updateHook, this);
  // Registering one-argument functions named upper and lower takes their place in every statement
  // on this connection.
  sqlite3_create_function_v2(db, "upper", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqlUpper, nullptr,
                             nullptr, nullptr);
  sqlite3_create_function_v2(db, "lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqlLower, nullptr,
                             nullptr, nullptr);
}

Engine::~Engine() {
  // Statements are finalized first because sqlite3_close refuses to close a connection that still
  // has them.
  for (auto& p : statements) sqlite3_finalize(p.stmt);
  sqlite3_close(db);
}

// Called by SQLite while a statement is compiled; for INSERT, UPDATE and DELETE a1 is the table,
// and for UPDATE a2 is the column.
int Engine::authorize(void* self, int action, const char* a1, const char* a2, const char*, const char*) {
  auto* d = static_cast<Engine*>(self);
  if (d->mode == Mode::Internal) return SQLITE_OK;
  // Rows deleted one by one, so that the update hook sees each of them.
  if (action == SQLITE_DELETE && a1 && std::strncmp(a1, "sqlite_", 7) != 0) {
    if (d->mode == Mode::User) d->noteWrite(a1, nullptr);
    return SQLITE_IGNORE;
  }
  // Idle and Internal modes get here only for actions other than table DELETE, and those pass.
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

// Only records while prepare() points collecting at a Prepared. UPDATE a SET x=1 gives written "a"
// and setColumns ["x"]; a column can appear more than once. A second, different table sets denied
// instead.
void Engine::noteWrite(const char* table, const char* column) {
  if (!collecting) return;
  const QString t = QString::fromUtf8(table).toLower();
  if (!collecting->written.isEmpty() && collecting->written != t)
    denied = QStringLiteral("оператор пишет в несколько таблиц");
  collecting->written = t;
  if (column) collecting->setColumns.append(QString::fromUtf8(column));
}

// Runs for every row SQLite changes, but records nothing unless hookOn is set; a change to any
// table other than hookTable is turned into a denial.
void Engine::updateHook(void* self, int op, const char*, const char* table, sqlite3_int64 rowid) {
  auto* d = static_cast<Engine*>(self);
  if (!d->hookOn) return;
  if (QString::fromUtf8(table).toLower() != d->hookTable) {
    d->denied = QStringLiteral("изменена таблица %1").arg(QString::fromUtf8(table));
    return;
  }
  d->changes.push_back(Change{op, rowid});
}

void Engine::sqlFail(const QString& text, const QString& why) const {
  // Always throws; the message carries the folder, the reason and the trimmed statement.
  throw Error(QStringLiteral("Ошибка локального SQL (папка %1): %2\n%3").arg(folder, why, text.trimmed()));
}

void Engine::internal(const QString& sql) {
  const Mode saved = mode;
  // Internal mode lets the engine's own DDL and savepoints past the authorizer; the saved mode is
  // restored before any error is thrown.
  mode = Mode::Internal;
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
  mode = saved;
  if (rc != SQLITE_OK) {
    const QString why = QString::fromUtf8(err ? err : "");
    // The SQLite message is copied out before it is freed, then thrown.
    sqlite3_free(err);
    sqlFail(sql, why);
  }
}

// The caller owns the returned statement and must finalize it.
sqlite3_stmt* Engine::prepareInternal(const QString& sql) {
  const Mode saved = mode;
  mode = Mode::Internal;
  sqlite3_stmt* st = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr);
  mode = saved;
  if (rc != SQLITE_OK) sqlFail(sql, lastError());
  return st;
}

void Engine::clear() {
  // Keys are copied first because dropTable() removes entries from tables; cached statements are
  // purged because they may name dropped tables.
  const QStringList names = tables.keys();
  for (const QString& n : names) dropTable(n);
  purgeStatements();
}

}  // namespace localsql

// Impl is the Engine itself, which keeps SQLite out of LocalSql.h.
struct LocalSql::Impl : localsql::Engine {
  explicit Impl(const QString& f) : Engine(f) {}
};

LocalSql::LocalSql(const QString& folder) : d_(std::make_unique<Impl>(folder)) {}

LocalSql::~LocalSql() {
  // An open batch is rolled back; any error is swallowed because a destructor must not throw.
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
    // "stacion" is reported as "stacion.dbf"; a name already ending in .dbf, in any case, is kept
    // as given.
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

bool LocalSql::selectsAny(const QString& sql, const Params& params) { return d_->any(sql, params); }

void LocalSql::begin() {
  if (d_->batch) throw Error(QStringLiteral("Локальный SQL: группа изменений уже начата."));
  // The savepoint is opened outside any transaction, so it starts one that lasts until RELEASE.
  d_->internal(QStringLiteral("SAVEPOINT batch"));
  d_->batch = true;
}

void LocalSql::commit() {
  if (!d_->batch) return;
  QStringList errors;
  // Each dirty table is saved in turn. A table whose save fails is removed from tables and its
  // message is kept, so the other tables are still saved.
  for (auto it = d_->tables.begin(); it != d_->tables.end();) {
    if (!it->dirty) {
      ++it;
      continue;
    }
    try {
      it->table.save();
      it->dirty = false;
      // A fresh stamp stops refresh() from reloading a file that this object has just written.
      stampOf(it->path, it->stamp);
      ++it;
    } catch (const Error& e) {
      errors.append(e.message());
      it = d_->tables.erase(it);
    }
  }
  // The SQLite side is released even when some files failed to save.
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
  // batch is cleared first so that a throw from the statements below does not make the destructor
  // try again.
  d_->batch = false;
  d_->internal(QStringLiteral("ROLLBACK TO batch"));
  d_->internal(QStringLiteral("RELEASE batch"));
  // The savepoint restores SQLite's rows but not the tables' in-memory copies, so every table is
  // dropped and read again from its file when next named.
  d_->clear();
}

bool LocalSql::inBatch() const { return d_->batch; }

void LocalSql::clearCache() { d_->clear(); }

}  // namespace dbf
