// vornak_dbinit as an administrator runs it: the folders it is given checked before a database is
// made, what it did told, the upgrade folder of an installed desk found beside the program.
#include "data/SchemaUpgrade.h"
#include "data/ScriptRunner.h"
#include "fixtures/FirebirdServer.h"
#include "fixtures/FundDb.h"
#include "fixtures/PreviousFundDb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

bool copyFolder(const QString& from, const QString& to) {
  if (!QDir().mkpath(to)) return false;
  for (const QString& f : QDir(from).entryList(QDir::Files))
    if (!QFile::copy(QDir(from).filePath(f), QDir(to).filePath(f))) return false;
  for (const QString& d : QDir(from).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (!copyFolder(QDir(from).filePath(d), QDir(to).filePath(d))) return false;
  return true;
}

}  // namespace

// A script folder that is missing (a path of the source tree given on an installed desk) or holds
// no scripts is refused before anything is created; a database made says what went into it.
TEST(Dbinit, RefusesAMissingOrEmptyScriptFolderBeforeCreatingTheDatabase) {
  QTemporaryDir work;
  QDir(work.path()).mkpath(QStringLiteral("empty"));
  const QString fund = FundDb::sourceDir() + QStringLiteral("/db/fund");
  const struct {
    const char* name;
    QStringList folders;
    QString told;
  } refused[] = {
      {"missing", {QStringLiteral("db/fund")}, QStringLiteral("Папка сценариев db/fund не найдена.")},
      {"empty", {QStringLiteral("empty")}, QStringLiteral("В папке empty нет сценариев (*.sql).")},
      {"second missing", {fund, QStringLiteral("fund-data")}, QStringLiteral("Папка сценариев fund-data не найдена.")},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    QString out;
    EXPECT_EQ(fixtures::runDbinit(QStringList{QStringLiteral("fund.fdb")} + c.folders, work.path(), &out), 1);
    EXPECT_TRUE(out.contains(c.told + QStringLiteral(" База данных не создана."))) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("fund.fdb"))));
  }

  QString out;
  ASSERT_EQ(fixtures::runDbinit({QStringLiteral("fund.fdb"), fund}, work.path(), &out), 0) << out.toStdString();
  const int scripts = QDir(fund).entryList({QStringLiteral("*.sql")}, QDir::Files).size();
  EXPECT_TRUE(out.contains(QStringLiteral("%1: сценариев %2, операторов ").arg(fund).arg(scripts))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("База данных %1 создана.").arg(work.filePath(QStringLiteral("fund.fdb")))))
      << out.toStdString();
}

// On an installed desk (<prefix>/bin/vornak_dbinit, <prefix>/share/vornak/db/fund/upgrade), the
// upgrade of a previous version's database needs no folder; run again, it says nothing changed.
TEST(Dbinit, UpgradesFromTheInstalledFolderAndSaysWhenNothingChanged) {
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  QSqlDatabase db = fund.db();
  QString error;
  ASSERT_TRUE(fixtures::RevertToPreviousVersion(db, &error)) << error.toStdString();
  db.close();

  QTemporaryDir prefix, work;
  const QString bin = prefix.filePath(QStringLiteral("bin"));
  const QString upgrade = prefix.filePath(QStringLiteral("share/vornak/db/fund/upgrade"));
  ASSERT_TRUE(QDir().mkpath(bin));
  const QString program = QDir(bin).filePath(QStringLiteral("vornak_dbinit"));
  ASSERT_TRUE(QFile::copy(fixtures::dbinitProgram(), program));

  // Without the installed scripts: the places looked at are named.
  QString out;
  EXPECT_EQ(fixtures::runProgram(program, {QStringLiteral("--upgrade"), fund.path()}, work.path(), &out), 1);
  EXPECT_TRUE(out.contains(QStringLiteral("Папка сценариев обновления не найдена"))) << out.toStdString();
  EXPECT_TRUE(out.contains(upgrade)) << out.toStdString();

  // Installed as cmake --install does: the fund's scripts with their routines.
  ASSERT_TRUE(copyFolder(FundDb::sourceDir() + QStringLiteral("/db/fund"),
                         prefix.filePath(QStringLiteral("share/vornak/db/fund"))));
  ASSERT_EQ(fixtures::runProgram(program, {QStringLiteral("--upgrade"), fund.path()}, work.path(), &out), 0)
      << out.toStdString();
  EXPECT_TRUE(out.contains(upgrade + QStringLiteral(": файлов "))) << out.toStdString();
  QList<scripts::RoutineScript> routines;
  ASSERT_TRUE(scripts::routineScripts(FundDb::sourceDir() + QStringLiteral("/db/fund"), &routines, &error));
  EXPECT_TRUE(out.contains(QStringLiteral("функций, процедур и триггеров создано заново %1, без изменений 0")
                               .arg(routines.size())))
      << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("База данных %1 обновлена.").arg(fund.path()))) << out.toStdString();

  ASSERT_EQ(fixtures::runProgram(program, {QStringLiteral("--upgrade"), fund.path()}, work.path(), &out), 0)
      << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("операторов выполнено 0"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("Изменений нет: база данных %1 уже обновлена").arg(fund.path())))
      << out.toStdString();

  ASSERT_TRUE(db.open());
  EXPECT_EQ(scripts::fundSchemaState(db, &error), scripts::SchemaState::Current) << error.toStdString();
}
