// Creates a Firebird database from SQL script folders:
//   vornak_dbinit <database file or host:path> <script folder>...
// or brings an existing one up to date with the upgrade scripts and the routines beside them (by
// default the fund's upgrade folder found beside the program, see scripts::findFundUpgradeFolder):
//   vornak_dbinit --upgrade <database file or host:path> [<upgrade folder>...]
// A plain path is created by the embedded engine (relative to the working folder), a server
// name ("host:path", "host/port:path") by that server. The database must not exist yet, and every
// folder must hold scripts; when a script fails, the half-made database is removed. User and
// password come from IBUser/IBPassword of the vornak.ini named by --ini, else the defaults.
#include "common/Config.h"
#include "data/Firebird.h"
#include "data/SchemaUpgrade.h"
#include "data/ServerTexts.h"
#include "data/ScriptRunner.h"
#include "platform/settings/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

void say(const QString& text) { std::printf("%s\n", text.toLocal8Bit().constData()); }
void complain(const QString& text) { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); }

// The server's text after what it means; a refused login says where the user and password come from.
QString explained(const QString& error) {
  if (!error.contains(QLatin1String("user name and password"), Qt::CaseInsensitive))
    return firebird::explainServerText(error);
  return QStringLiteral("сервер не принял имя пользователя и пароль. vornak_dbinit берет их из ключей IBUser и "
                        "IBPassword файла, названного ключом --ini (vornak_dbinit --ini vornak.ini …); без --ini — "
                        "SYSDBA и встроенный пароль, которые сервер обычно не принимает.\n\n"
                        "Сообщение сервера баз данных: ") +
         error;
}

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// Applies the upgrade folders to an existing database; nothing is removed on failure (the
// statements applied before it stay, and a second run passes over them).
int upgradeDatabase(QStringList args, const firebird::Credentials& cred) {
  if (args.size() < 2) {
    const QString folder = scripts::findFundUpgradeFolder(QCoreApplication::applicationDirPath());
    if (folder.isEmpty()) {
      QStringList places;
      for (const QString& p : scripts::fundUpgradeFolderCandidates(QCoreApplication::applicationDirPath()))
        places << QStringLiteral("  ") + native(p);
      complain(QStringLiteral("Папка сценариев обновления не найдена ни в одном из мест:\n") + places.join(u'\n') +
               QStringLiteral("\nУкажите её после имени базы данных."));
      return 1;
    }
    args << folder;
  }
  QString error;
  for (int i = 1; i < args.size(); ++i) {
    if (scripts::scriptFiles(args.at(i), &error).isEmpty()) {
      complain(error + QStringLiteral(" База данных не изменена."));
      return 1;
    }
  }
  const bool onServer = firebird::isServerName(args.at(0));
  const QString dbPath = onServer ? args.at(0) : QFileInfo(args.at(0)).absoluteFilePath();
  if (!onServer && !QFileInfo::exists(dbPath)) {
    complain(QStringLiteral("База данных %1 не найдена.").arg(native(dbPath)));
    return 1;
  }
  int rc = 0;
  bool changed = false;
  {
    QSqlDatabase db = firebird::addConnection(QStringLiteral("dbinit"), dbPath, cred);
    if (!firebird::open(db, &error)) {
      complain(QStringLiteral("Не удалось открыть базу данных %1: %2").arg(dbPath, explained(error)));
      rc = 1;
    }
    for (int i = 1; i < args.size() && rc == 0; ++i) {
      scripts::UpgradeRun run;
      if (!scripts::runUpgradeFolder(db, args.at(i), &error, &run)) {
        complain(error);
        rc = 1;
      } else {
        say(QStringLiteral("%1: файлов %2, из них применены ранее %3; операторов выполнено %4, пропущено %5; "
                           "функций, процедур и триггеров создано заново %6, без изменений %7")
                .arg(native(args.at(i)))
                .arg(run.files)
                .arg(run.filesPassed)
                .arg(run.applied)
                .arg(run.skipped)
                .arg(run.routines)
                .arg(run.routinesPassed));
        changed = changed || run.changed();
      }
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("dbinit"));
  if (rc == 0)
    say(changed ? QStringLiteral("База данных %1 обновлена.").arg(dbPath)
                : QStringLiteral("Изменений нет: база данных %1 уже обновлена этими сценариями.").arg(dbPath));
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
    complain(QStringLiteral(
        "Использование:\n"
        "  vornak_dbinit [--ini vornak.ini] <файл базы данных или сервер:путь> <папка сценариев>...\n"
        "  vornak_dbinit [--ini vornak.ini] --upgrade <файл базы данных или сервер:путь> [<папка сценариев>...]"));
    return 2;
  }
  firebird::Credentials cred{QStringLiteral("SYSDBA"), Config::defaultPassword()};
  if (!iniPath.isEmpty()) {
    if (!QFileInfo(iniPath).isFile()) {
      complain(QStringLiteral("Файл %1 не найден.").arg(native(iniPath)));
      return 1;
    }
    IniFile ini(iniPath);
    const Config c = Config::read(ini);
    cred = {c.IBUser, c.IBPassword};
  }
  if (upgrade) return upgradeDatabase(args, cred);

  // Every folder must hold scripts before anything is created: a database without its tables
  // would pass for a made one.
  QString error;
  for (int i = 1; i < args.size(); ++i) {
    if (scripts::scriptFiles(args.at(i), &error).isEmpty()) {
      complain(error + QStringLiteral(" База данных не создана."));
      return 1;
    }
  }
  // A server checks for an existing file itself and refuses to overwrite it.
  const bool onServer = firebird::isServerName(args.at(0));
  const QString dbPath = onServer ? args.at(0) : QFileInfo(args.at(0)).absoluteFilePath();
  if (!onServer && QFileInfo::exists(dbPath)) {
    complain(QStringLiteral("База данных %1 уже есть: она не изменена.").arg(native(dbPath)));
    return 1;
  }
  if (!firebird::createDatabase(dbPath, cred, &error)) {
    complain(QStringLiteral("Не удалось создать базу данных %1: %2").arg(dbPath, explained(error)));
    return 1;
  }
  int rc = 0;
  QStringList done;
  {
    QSqlDatabase db = firebird::addConnection(QStringLiteral("dbinit"), dbPath, cred);
    if (!firebird::open(db, &error)) {
      complain(QStringLiteral("Не удалось открыть базу данных %1: %2").arg(dbPath, explained(error)));
      rc = 1;
    } else {
      for (int i = 1; i < args.size() && rc == 0; ++i) {
        scripts::FolderRun run;
        if (!scripts::runScriptFolder(db, args.at(i), &error, &run)) {
          complain(error);
          rc = 1;
        } else {
          done << QStringLiteral("%1: сценариев %2, операторов %3").arg(native(args.at(i))).arg(run.files).arg(run.statements);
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
      complain(QStringLiteral("Не удалось удалить недоделанную базу данных %1: %2").arg(dbPath, error));
      return rc;
    }
    complain(QStringLiteral("База данных %1 не создана.").arg(dbPath));
    return rc;
  }
  for (const QString& line : done) say(line);
  say(QStringLiteral("База данных %1 создана.").arg(dbPath));
  return rc;
}
