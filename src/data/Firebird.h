#pragma once

#include <QSqlDatabase>
#include <QString>

// Firebird databases through QtSql's QIBASE driver. A plain path opens the file with the
// embedded engine; "host:path" goes to a server.
namespace firebird {

struct Credentials {
  QString user;
  QString password;
};

// Creates an empty dialect-3 database with default character set WIN1251 and forced writes off.
bool createDatabase(const QString& path, const Credentials& cred, QString* error);

// Adds (or replaces) a connection under connectionName; does not open it.
QSqlDatabase addConnection(const QString& connectionName, const QString& databaseName, const Credentials& cred);

// Opens a connection; on failure *error gets the driver's text (never the password).
bool open(QSqlDatabase& db, QString* error);

}  // namespace firebird
