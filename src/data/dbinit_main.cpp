// Creates a Firebird database from SQL script folders:
//   vornak_dbinit <database file or host:path> <script folder>...
// or brings an existing one up to date with the upgrade scripts (db/fund/upgrade by default):
//   vornak_dbinit --upgrade <database file or host:path> [<upgrade folder>...]
// A plain path is created by the embedded engine (relative to the working folder), a server
// name ("host:path", "host/port:path") by that server. The database must not exist yet; when a
// script fails, the half-made database is removed. User and password come from IBUser/IBPassword
// of the vornak.ini named by --ini, else the defaults.
#include "common/Config.h"
#include "data/Firebird.h"
#include "data/SchemaUpgrade.h"
#include "data/ScriptRunner.h"
#include "platform/settings/IniFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

// Applies the upgrade folders to an existing database; nothing is removed on failure (the
// statements applied before it stay, and a second run passes over them).
int upgradeDatabase(QStringList args, const firebird::Credentials& cred) {
  if (args.size() < 2) args << QStringLiteral("db/fund/upgrade");
  const bool onServer = firebird::isServerName(args.at(0));
  const QString dbPath = onServer ? args.at(0) : QFileInfo(args.at(0)).absoluteFilePath();
  if (!onServer && !QFileInfo::exists(dbPath)) {
    std::fprintf(stderr, "%s does not exist\n", qPrintable(dbPath));
    return 1;
  }
  int rc = 0;
  {
    QSqlDatabase db = firebird::addConnection(QStringLiteral("dbinit"), dbPath, cred);
    QString error;
    if (!firebird::open(db, &error)) {
      std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(dbPath), qPrintable(error));
      rc = 1;
    }
    for (int i = 1; i < args.size() && rc == 0; ++i) {
      int applied = 0, skipped = 0;
      if (!scripts::runUpgradeFolder(db, args.at(i), &error, &applied, &skipped)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        rc = 1;
      } else {
        std::printf("%s: %d applied, %d already there\n", qPrintable(args.at(i)), applied, skipped);
      }
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("dbinit"));
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QString iniPath;
  if (int i = args.indexOf(QStringLiteral("--ini")); i >= 0 && i + 1 < args.size()) {
    iniPath = args.at(i + 1);
    args.remove(i, 2);
  }
  const bool upgrade = args.removeAll(QStringLiteral("--upgrade")) > 0;
  if (args.size() < (upgrade ? 1 : 2)) {
    std::fprintf(stderr,
                 "usage: vornak_dbinit [--ini vornak.ini] <database file or host:path> <script folder>...\n"
                 "       vornak_dbinit [--ini vornak.ini] --upgrade <database file or host:path> [<folder>...]\n");
    return 2;
  }
  firebird::Credentials cred{QStringLiteral("SYSDBA"), Config::defaultPassword()};
  if (!iniPath.isEmpty()) {
    IniFile ini(iniPath);
    const Config c = Config::read(ini);
    cred = {c.IBUser, c.IBPassword};
  }
  if (upgrade) return upgradeDatabase(args, cred);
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
