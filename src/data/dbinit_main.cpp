// Creates a Firebird database from SQL script folders:
//   vornak_dbinit <database file or host:path> <script folder>...
// A plain path is created by the embedded engine (relative to the working folder), a server
// name ("host:path", "host/port:path") by that server. The database must not exist yet; when a
// script fails, the half-made database is removed. User and password come from IBUser/IBPassword
// of the vornak.ini named by --ini, else the defaults.
#include "common/Config.h"
#include "data/Firebird.h"
#include "data/ScriptRunner.h"
#include "platform/settings/IniFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QString iniPath;
  if (int i = args.indexOf(QStringLiteral("--ini")); i >= 0 && i + 1 < args.size()) {
    iniPath = args.at(i + 1);
    args.remove(i, 2);
  }
  if (args.size() < 2) {
    std::fprintf(stderr,
                 "usage: vornak_dbinit [--ini vornak.ini] <database file or host:path> <script folder>...\n");
    return 2;
  }
  firebird::Credentials cred{QStringLiteral("SYSDBA"), Config::defaultPassword()};
  if (!iniPath.isEmpty()) {
    IniFile ini(iniPath);
    const Config c = Config::read(ini);
    cred = {c.IBUser, c.IBPassword};
  }
  // A server checks for an existing file itself and refuses to overwrite it.
  const bool onServer = firebird::isServerName(args.at(0));
  const QString dbPath = onServer ? args.at(0) : QFileInfo(args.at(0)).absoluteFilePath();
  if (!onServer && QFileInfo::exists(dbPath)) {
    std::fprintf(stderr, "%s already exists\n", qPrintable(dbPath));
    return 1;
  }
  QString error;
  if (!firebird::createDatabase(dbPath, cred, &error)) {
    std::fprintf(stderr, "cannot create %s: %s\n", qPrintable(dbPath), qPrintable(error));
    return 1;
  }
  int rc = 0;
  {
    QSqlDatabase db = firebird::addConnection(QStringLiteral("dbinit"), dbPath, cred);
    if (!firebird::open(db, &error)) {
      std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(dbPath), qPrintable(error));
      rc = 1;
    } else {
      for (int i = 1; i < args.size() && rc == 0; ++i) {
        if (!scripts::runScriptFolder(db, args.at(i), &error)) {
          std::fprintf(stderr, "%s\n", qPrintable(error));
          rc = 1;
        }
      }
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(QStringLiteral("dbinit"));
  if (rc != 0) {
    if (!onServer) {
      QFile::remove(dbPath);
    } else if (!firebird::dropDatabase(dbPath, cred, &error)) {
      std::fprintf(stderr, "cannot drop %s: %s\n", qPrintable(dbPath), qPrintable(error));
    }
  }
  return rc;
}
