#include "data/Firebird.h"

#include "data/ServerTexts.h"

#include <dlfcn.h>
#include <stdarg.h>
#include <ibase.h>

#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// QtSql's driver closes a statement's cursor before each execution, also where there is none
// (every insert, update and procedure call, and a select's first execution). The engine raises
// an error for each such close, and the driver has the client library word it (a look-up in the
// message file, six system calls) only to ignore it. The program exports the definitions below,
// so the driver's calls come here first (see CMakeLists.txt):
// - the type of each statement prepared is noted, and a select is marked once executed;
// - the close of a statement known to have no cursor open succeeds without the engine;
// - any other close is passed on, and the engine's "no cursor" error comes back as the success
//   the driver takes it for.
// The starts, commits and rollbacks of transactions come here too: a transaction is marked once a
// statement other than a select runs in it (RunTransaction asks), the handle of a transaction
// begun through BeginTransaction is handed to the caller (the client API's own statements run in it),
// and a transaction started while a LockWaitBound lives on the thread waits for a lock no longer
// than it says (the driver starts its transactions with the engine's default parameters).
namespace {

using Handle = isc_stmt_handle;

enum class Cursor : unsigned char { None, Closed, Open };

struct Cursors {
  std::mutex lock;
  std::unordered_map<Handle, Cursor> of;  // statements prepared here, by handle
  std::unordered_set<isc_tr_handle> written;  // transactions that ran a statement other than a select
};

Cursors& cursors() {
  static Cursors* c = new Cursors;  // used by the driver's statements up to the process's end
  return *c;
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Whether the prepared statement opens a cursor when executed (a select); nullopt when its type
// cannot be read.
std::optional<bool> opensCursor(Handle* statement) {
  using Info = ISC_STATUS (*)(ISC_STATUS*, isc_stmt_handle*, short, const ISC_SCHAR*, short, ISC_SCHAR*);
  static const Info info = next<Info>("isc_dsql_sql_info");
  ISC_STATUS_ARRAY status{};
  const ISC_SCHAR item = isc_info_sql_stmt_type;
  ISC_SCHAR buffer[16] = {};
  if (info(status, statement, 1, &item, short(sizeof buffer), buffer) != 0 || buffer[0] != isc_info_sql_stmt_type)
    return std::nullopt;
  const short length = short(isc_vax_integer(buffer + 1, 2));
  const ISC_LONG type = isc_vax_integer(buffer + 3, length);
  return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
}

void forget(Handle statement) {
  std::lock_guard<std::mutex> guard(cursors().lock);
  cursors().of.erase(statement);
}

// Marks the transaction written unless the statement is a select.
void executed(Handle statement, const isc_tr_handle* transaction) {
  std::lock_guard<std::mutex> guard(cursors().lock);
  const auto it = cursors().of.find(statement);
  if (it != cursors().of.end() && it->second == Cursor::Closed) it->second = Cursor::Open;
  if (transaction && *transaction && (it == cursors().of.end() || it->second == Cursor::None))
    cursors().written.insert(*transaction);
}

void ended(const isc_tr_handle* transaction) {
  if (!transaction || !*transaction) return;
  std::lock_guard<std::mutex> guard(cursors().lock);
  cursors().written.erase(*transaction);
}

// A transaction's part of the transaction parameter buffer, as isc_start_multiple takes it.
struct TransactionPart {
  isc_db_handle* database;
  int tpbLength;
  const char* tpb;
};

// While set (on this thread), the transaction started next is handed to the one who set it.
thread_local isc_tr_handle** capturing = nullptr;
// The lock wait bounds living on this thread, the one made last at the end; without one a
// transaction waits as the engine's default says.
thread_local std::vector<const int*> lockWaits;

// The parameters of a transaction that waits for a lock at most seconds: the engine's
// defaults (write, concurrency, wait) with the bound. A part with parameters of its own is kept.
std::vector<char> boundedWait(int seconds) {
  std::vector<char> tpb{char(isc_tpb_version3), char(isc_tpb_write), char(isc_tpb_concurrency), char(isc_tpb_wait),
                        char(isc_tpb_lock_timeout), char(4)};
  for (int i = 0; i < 4; ++i) tpb.push_back(char((unsigned(seconds) >> (8 * i)) & 0xff));
  return tpb;
}

}  // namespace

extern "C" ISC_STATUS ISC_EXPORT_VARARG isc_start_transaction(ISC_STATUS* status, isc_tr_handle* transaction,
                                                              short count, ...) {
  using Start = ISC_STATUS (*)(ISC_STATUS*, isc_tr_handle*, short, void*);
  static const Start start = next<Start>("isc_start_multiple");
  std::vector<TransactionPart> parts(size_t(std::max<short>(count, 0)));
  va_list args;
  va_start(args, count);
  for (TransactionPart& part : parts) {
    part.database = va_arg(args, isc_db_handle*);
    part.tpbLength = va_arg(args, int);
    part.tpb = va_arg(args, const char*);
  }
  va_end(args);
  const int seconds = lockWaits.empty() ? 0 : *lockWaits.back();
  const std::vector<char> bounded = seconds > 0 ? boundedWait(seconds) : std::vector<char>();
  for (TransactionPart& part : parts)
    if (!bounded.empty() && part.tpbLength == 0) {
      part.tpbLength = int(bounded.size());
      part.tpb = bounded.data();
    }
  const ISC_STATUS result = start(status, transaction, count, parts.data());
  if (result == 0 && capturing) *capturing = transaction;
  return result;
}

extern "C" ISC_STATUS ISC_EXPORT isc_commit_transaction(ISC_STATUS* status, isc_tr_handle* transaction) {
  using Commit = ISC_STATUS (*)(ISC_STATUS*, isc_tr_handle*);
  static const Commit commit = next<Commit>("isc_commit_transaction");
  const isc_tr_handle handle = transaction ? *transaction : 0;
  const ISC_STATUS result = commit(status, transaction);
  if (result == 0) ended(&handle);
  return result;
}

extern "C" ISC_STATUS ISC_EXPORT isc_rollback_transaction(ISC_STATUS* status, isc_tr_handle* transaction) {
  using Rollback = ISC_STATUS (*)(ISC_STATUS*, isc_tr_handle*);
  static const Rollback rollback = next<Rollback>("isc_rollback_transaction");
  const isc_tr_handle handle = transaction ? *transaction : 0;
  const ISC_STATUS result = rollback(status, transaction);
  ended(&handle);  // a failed rollback leaves the transaction to the engine
  return result;
}

extern "C" ISC_STATUS ISC_EXPORT isc_dsql_prepare(ISC_STATUS* status, isc_tr_handle* transaction,
                                                  isc_stmt_handle* statement, unsigned short length,
                                                  const ISC_SCHAR* text, unsigned short dialect, XSQLDA* output) {
  using Prepare = ISC_STATUS (*)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short, const ISC_SCHAR*,
                                 unsigned short, XSQLDA*);
  static const Prepare prepare = next<Prepare>("isc_dsql_prepare");
  // A handle freed with its connection may come back for another statement.
  forget(*statement);
  const ISC_STATUS result = prepare(status, transaction, statement, length, text, dialect, output);
  if (result != 0) return result;
  if (const std::optional<bool> select = opensCursor(statement)) {
    std::lock_guard<std::mutex> guard(cursors().lock);
    cursors().of[*statement] = *select ? Cursor::Closed : Cursor::None;
  }
  return result;
}

extern "C" ISC_STATUS ISC_EXPORT isc_dsql_execute2(ISC_STATUS* status, isc_tr_handle* transaction,
                                                   isc_stmt_handle* statement, unsigned short dialect,
                                                   const XSQLDA* input, const XSQLDA* output) {
  using Execute = ISC_STATUS (*)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short, const XSQLDA*,
                                 const XSQLDA*);
  static const Execute execute = next<Execute>("isc_dsql_execute2");
  // Marked before the call: a failed execution is closed as it was before.
  executed(*statement, transaction);
  return execute(status, transaction, statement, dialect, input, output);
}

extern "C" ISC_STATUS ISC_EXPORT isc_dsql_execute(ISC_STATUS* status, isc_tr_handle* transaction,
                                                  isc_stmt_handle* statement, unsigned short dialect,
                                                  const XSQLDA* input) {
  using Execute = ISC_STATUS (*)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short, const XSQLDA*);
  static const Execute execute = next<Execute>("isc_dsql_execute");
  executed(*statement, transaction);
  return execute(status, transaction, statement, dialect, input);
}

extern "C" ISC_STATUS ISC_EXPORT isc_dsql_free_statement(ISC_STATUS* status, isc_stmt_handle* statement,
                                                         unsigned short option) {
  using Close = ISC_STATUS (*)(ISC_STATUS*, isc_stmt_handle*, unsigned short);
  static const Close close = next<Close>("isc_dsql_free_statement");
  if (option == DSQL_close) {
    std::unique_lock<std::mutex> guard(cursors().lock);
    const auto it = cursors().of.find(*statement);
    if (it != cursors().of.end() && it->second != Cursor::Open) {
      status[0] = isc_arg_gds;
      status[1] = 0;
      status[2] = isc_arg_end;
      return 0;
    }
    if (it != cursors().of.end()) it->second = Cursor::Closed;
  } else {
    forget(*statement);
  }
  const ISC_STATUS result = close(status, statement, option);
  if (option == DSQL_close && status[0] == isc_arg_gds && status[1] == isc_dsql_cursor_close_err &&
      status[2] == isc_arg_end) {
    status[1] = 0;
    return 0;
  }
  return result;
}

namespace firebird {
namespace {

QString withoutPassword(QString text, const QString& password) {
  if (!password.isEmpty()) text.replace(password, QStringLiteral("***"));
  return text;
}

QString statusText(const ISC_STATUS* status, const Credentials& cred) {
  QString out;
  char buf[512];
  const ISC_STATUS* p = status;
  while (fb_interpret(buf, sizeof buf, &p)) {
    if (!out.isEmpty()) out += "; ";
    out += QString::fromLocal8Bit(buf);
  }
  return withoutPassword(out, cred.password);
}

QByteArray quoted(const QString& s) {
  QByteArray b = s.toUtf8();
  b.replace('\'', "''");
  return "'" + b + "'";
}

// Attaches with the user and password (and any further DPB items); *error on failure.
bool attach(const QString& name, const Credentials& cred, const QByteArray& extraDpb, isc_db_handle* db,
            QString* error) {
  ISC_STATUS_ARRAY status{};
  const QByteArray file = name.toUtf8();
  const QByteArray user = cred.user.toUtf8(), pass = cred.password.toUtf8();
  QByteArray dpb;
  dpb.append(char(isc_dpb_version1));
  dpb.append(char(isc_dpb_user_name)).append(char(user.size())).append(user);
  dpb.append(char(isc_dpb_password)).append(char(pass.size())).append(pass);
  dpb.append(extraDpb);
  *db = 0;
  if (isc_attach_database(status, 0, file.constData(), db, static_cast<short>(dpb.size()), dpb.constData())) {
    if (error) *error = statusText(status, cred);
    return false;
  }
  return true;
}

}  // namespace

bool isServerName(const QString& databaseName) { return databaseName.indexOf(u':') > 0; }

bool throughServer(const QSqlDatabase& db) { return !db.hostName().isEmpty() || isServerName(db.databaseName()); }

bool createDatabase(const QString& name, const Credentials& cred, QString* error) {
  ISC_STATUS_ARRAY status{};
  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  const QByteArray sql = "CREATE DATABASE " + quoted(name) + " USER " + quoted(cred.user) + " PASSWORD " +
                         quoted(cred.password) + " PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1251";
  if (isc_dsql_execute_immediate(status, &db, &tr, 0, sql.constData(), 3, nullptr)) {
    if (error) *error = statusText(status, cred);
    return false;
  }
  isc_detach_database(status, &db);

  // Reattach once to give the file a page cache of its own: the engine's default (2048 pages)
  // holds less than the treatment records of one large month, which a run reads over and over, and
  // on a server several desks share it. The cache holds the records of a 60,000-stay month; pages
  // are taken as they are used. A local file also gets forced writes off (scratch and demo data).
  QByteArray settings;
  if (!isServerName(name)) settings.append(char(isc_dpb_force_write)).append(char(1)).append(char(0));
  settings.append(char(isc_dpb_set_page_buffers)).append(char(4));
  const quint32 pages = kPageBuffers;
  for (int i = 0; i < 4; ++i) settings.append(char((pages >> (8 * i)) & 0xff));
  if (!attach(name, cred, settings, &db, error)) return false;
  isc_detach_database(status, &db);
  return true;
}

bool dropDatabase(const QString& name, const Credentials& cred, QString* error) {
  isc_db_handle db = 0;
  if (!attach(name, cred, {}, &db, error)) return false;
  ISC_STATUS_ARRAY status{};
  if (isc_drop_database(status, &db)) {
    if (error) *error = statusText(status, cred);
    isc_detach_database(status, &db);
    return false;
  }
  return true;
}

QSqlDatabase addConnection(const QString& connectionName, const QString& databaseName, const Credentials& cred) {
  if (QSqlDatabase::contains(connectionName)) QSqlDatabase::removeDatabase(connectionName);
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connectionName);
  db.setDatabaseName(databaseName);
  db.setUserName(cred.user);
  db.setPassword(cred.password);
  db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
  return db;
}

bool open(QSqlDatabase& db, QString* error) {
  if (db.isOpen()) return true;
  if (db.databaseName().trimmed().isEmpty()) {
    if (error) *error = QStringLiteral("не задано имя базы данных");
    return false;
  }
  if (db.open()) return true;
  if (error) *error = withoutPassword(db.lastError().text(), db.password());
  return false;
}

bool openLive(QSqlDatabase& db, QString* error) {
  if (db.isOpen()) {
    QSqlQuery probe(db);
    if (probe.exec(QStringLiteral("select 1 from rdb$database")) && probe.next()) return true;
    probe.finish();
    probe = QSqlQuery();
    // The connection died with its server (a restart): a new one once. The driver forgets the
    // dead transaction only when told to roll it back.
    db.rollback();
    db.close();
  }
  return open(db, error);
}

QString serverOf(const QString& databaseName) {
  if (!isServerName(databaseName)) return {};
  QString name = databaseName;
  if (name.startsWith(QStringLiteral("inet://"), Qt::CaseInsensitive)) return name.mid(7).section(u'/', 0, 0);
  name = name.left(name.indexOf(u':'));
  return name.section(u'/', 0, 0);
}

QString describeOpenFailure(const QString& databaseName, const QString& error) {
  const QString detail = QStringLiteral("\n\nСообщение сервера баз данных: ") + error;
  const QString e = error.toLower();
  if (isServerName(databaseName)) {
    static const char* const kLost[] = {"network", "connection", "connect", "refused", "reset by peer",
                                        "shutdown", "unavailable", "host"};
    for (const char* word : kLost)
      if (e.contains(QLatin1String(word)))
        return QStringLiteral("Сервер баз данных %1 не отвечает (база данных фонда %2).\n"
                              "Проверьте, что сервер запущен и доступен по сети, и повторите действие.")
                   .arg(serverOf(databaseName), databaseName) +
               detail;
  } else {
    static const char* const kLocked[] = {"lock", "in use", "temporarily unavailable", "being used",
                                          "already opened"};
    for (const char* word : kLocked)
      if (e.contains(QLatin1String(word)))
        return QStringLiteral("База данных фонда %1 открыта другой копией программы.\n"
                              "Закройте другую копию программы (или дождитесь конца её работы) и повторите.")
                   .arg(databaseName) +
               detail;
  }
  const QString meaning = serverTextMeaning(error);
  return QStringLiteral("Не удалось открыть базу данных фонда %1.\n").arg(databaseName) +
         (meaning.isEmpty() ? QStringLiteral("Проверьте ключ IBDBase (имя базы данных), IBUser и IBPassword в vornak.ini.")
                            : meaning) +
         detail;
}

static_assert(sizeof(ApiHandle) == sizeof(isc_tr_handle) && sizeof(ApiHandle) == sizeof(isc_db_handle));

bool beginTransaction(QSqlDatabase& db, ApiHandle** handle) {
  isc_tr_handle* started = nullptr;
  capturing = &started;
  const bool begun = db.transaction();
  capturing = nullptr;
  *handle = begun ? reinterpret_cast<ApiHandle*>(started) : nullptr;
  return begun && started;
}

LockWaitBound::LockWaitBound(int seconds) : seconds_(std::max(seconds, 0)) { lockWaits.push_back(&seconds_); }

LockWaitBound::~LockWaitBound() { std::erase(lockWaits, &seconds_); }

bool isLockConflict(const QString& engineText) {
  return engineText.contains(QLatin1String("lock time-out on wait transaction"), Qt::CaseInsensitive) ||
         engineText.contains(QLatin1String("update conflicts with concurrent update"), Qt::CaseInsensitive);
}

bool hasWritten(ApiHandle transaction) {
  std::lock_guard<std::mutex> guard(cursors().lock);
  return transaction != 0 && cursors().written.count(isc_tr_handle(transaction)) > 0;
}

ApiHandle attachmentOf(const QSqlDatabase& db) {
  if (!db.isOpen() || !db.driver()) return 0;
  // The driver gives a copy of the handle: the value, not where it is kept.
  const QVariant handle = db.driver()->handle();
  if (!handle.isValid() || handle.metaType() != QMetaType::fromType<isc_db_handle>()) return 0;
  return *static_cast<const ApiHandle*>(handle.constData());
}

}  // namespace firebird
