#pragma once

#include <QSqlDatabase>
#include <QString>

// Firebird databases through QtSql's QIBASE driver. A plain path opens the file with the
// embedded engine; "host:path" goes to a server.
namespace firebird {

// True when the client library sends the name to a server: "host:path", "host/port:path",
// "inet://host/path" (a colon after the first character, the client's own rule on this platform).
bool isServerName(const QString& databaseName);
// True when the connection goes to a server: a host of its own or a server name.
bool throughServer(const QSqlDatabase& db);

struct Credentials {
  QString user;
  QString password;
};

// Pages of the engine's cache a database gets when created (8 KB each).
constexpr quint32 kPageBuffers = 16384;

// Creates an empty dialect-3 database with default character set WIN1251 and a page cache of
// kPageBuffers. A local file gets forced writes off (scratch and demo data); a server's
// database keeps them on.
bool createDatabase(const QString& name, const Credentials& cred, QString* error);

// Drops a database (local or on a server). Error texts never hold the password.
bool dropDatabase(const QString& name, const Credentials& cred, QString* error);

// Adds (or replaces) a connection under connectionName; does not open it.
QSqlDatabase addConnection(const QString& connectionName, const QString& databaseName, const Credentials& cred);

// Opens a connection; on failure *error gets the driver's text (never the password).
bool open(QSqlDatabase& db, QString* error);

// As open(), and an open connection is first asked whether it still reaches its database: one
// that died (its server was restarted) is opened again, once.
bool openLive(QSqlDatabase& db, QString* error);

// The client library's handle of a transaction or an attachment (isc_tr_handle, isc_db_handle).
using ApiHandle = unsigned int;

// Begins the connection's transaction as QSqlDatabase::transaction() does; false when none began
// (one is open already, or the connection cannot). *handle then points to where the connection
// keeps the transaction's handle: the client library's own statements run in the same transaction
// through it; it reads 0 once the transaction has ended.
bool beginTransaction(QSqlDatabase& db, ApiHandle** handle);
// While it lives, every transaction started on this thread (the connection's, and those the driver
// starts for a statement outside it) waits at most seconds for a row another transaction holds;
// then the statement fails with the engine's "lock time-out on wait transaction". Of bounds living
// at once on a thread, the one made last holds.
class LockWaitBound {
 public:
  explicit LockWaitBound(int seconds);
  ~LockWaitBound();
  LockWaitBound(const LockWaitBound&) = delete;
  LockWaitBound& operator=(const LockWaitBound&) = delete;

 private:
  int seconds_;
};
// Whether the engine's error text tells of a row held by another transaction: a lock wait that
// ran out, or a row changed by a transaction that ended while this one waited.
bool isLockConflict(const QString& engineText);

// Whether a statement other than a select ran in the transaction of that handle.
bool hasWritten(ApiHandle transaction);
// The client library's handle of an open connection's attachment; 0 when it is not open.
ApiHandle attachmentOf(const QSqlDatabase& db);

// The server host of a server name ("srv" of "srv/3051:/data/fund.fdb"); empty for a local file.
QString serverOf(const QString& databaseName);

// The operator's message for a fund database that did not open: what failed and what to do (a server
// that does not answer, a local file held by another copy of the program, a wrong name or login),
// with the engine's own text as the detail.
QString describeOpenFailure(const QString& databaseName, const QString& error);

}  // namespace firebird
