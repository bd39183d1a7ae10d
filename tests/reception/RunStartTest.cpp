/*
 * Checks how a reception run starts and ends: which working copies and folders it makes, what it
 * tells the operator, how its act file is named, and whether the institution list is refreshed.
 * Each test configures a RunHarness (mode, payment kind, hospital type, work mode) and clicks on a
 * fixture folder. Where asserted, click's return value is read as whether the list was refreshed.
 * Progress callbacks set in h.op let a test look at the folder in the middle of a run, at its
 * first selection step.
 */
#include "fixtures/Packages.h"
#include "fixtures/ReportFolder.h"
#include "reception/ReceptionRun.h"
#include "reception/RunStart.h"
#include "support/RunHarness.h"

#include "common/AppState.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSqlQuery>

using fixtures::ReportFolder;
using fixtures::ReportOptions;
using fixtures::Stay;

namespace {

// Reads a whole file. If the file can't be opened the result is empty, so an absent file reads the
// same as an empty one.
QByteArray readAll(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

}  // namespace

// The working copies of a forming run are made once its pre-tests pass (seen when the first
// insurer's copy is cut), from the tables the folder has; an earlier run's copies are never replaced.
TEST(RunStart, FormingRunCopiesTablesOnceAndNeverReplacesThem) {
  RunHarness h;
  h.in.ReportMode = 1;
  ReportOptions o;
  // The folder has no mtlusl table, so the expected copies are exactly mtl, operat, parents and
  // stacion for each insurer.
  o.mtlusl = false;
  ReportFolder folder({Stay{}}, o);
  // A stale onechcost.dat under ОМС/Стационар/Сарвель. The run is expected to have removed it by
  // the time its first selection starts.
  QDir().mkpath(folder.path() + "/ОМС/Стационар/Сарвель");
  QFile old(folder.path() + "/ОМС/Стационар/Сарвель/onechcost.dat");
  old.open(QIODevice::WriteOnly);
  old.close();
  const QString base = folder.path() + "/Отчет по стационару/Стационар/";
  QStringList seen;
  bool oldRemoved = false;
  // Acts only once, on the first progress text that starts with Выборка: it lists both insurers'
  // working folders in name order and notes whether the stale file is gone.
  h.op.onProgress = [&](const QString& text, int) {
    if (!seen.isEmpty() || !text.startsWith("Выборка")) return;
    for (const char* insurer : {"ВелнорМед", "Сарвель"})
      for (const QString& name : QDir(base + insurer).entryList(QDir::Files, QDir::Name))
        seen << QString(insurer) + "/" + name;
    oldRemoved = !old.exists();
  };
  h.click(folder.path());
  EXPECT_EQ(seen, QStringList({"ВелнорМед/mtl.dbf", "ВелнорМед/operat.dbf", "ВелнорМед/parents.dbf",
                               "ВелнорМед/stacion.dbf", "Сарвель/mtl.dbf", "Сарвель/operat.dbf",
                               "Сарвель/parents.dbf", "Сарвель/stacion.dbf"}));
  EXPECT_TRUE(oldRemoved);
  EXPECT_EQ(h.ctx().st.OplatName, "ОМС");
  EXPECT_EQ(h.ctx().st.StacTypeName, "Стационар");

  // A run finding an earlier run's copies does not replace them.
  QDir().mkpath(base + "ВелнорМед");
  // A copy placed in advance for the second run. Reading it at the first selection shows the run
  // left it unchanged.
  QFile marked(base + "ВелнорМед/stacion.dbf");
  marked.open(QIODevice::WriteOnly);
  marked.write("first run's copy");
  marked.close();
  QByteArray copy;
  h.op.onProgress = [&](const QString& text, int) {
    if (copy.isEmpty() && text.startsWith("Выборка")) copy = readAll(base + "ВелнорМед/stacion.dbf");
  };
  h.click(folder.path());
  EXPECT_EQ(copy, QByteArray("first run's copy"));
}

// "Сформировать" in a folder that holds no report (the desk's working folder): the run ends at its
// pre-tests, naming each missing table once in its act, with no warning and no working copies.
TEST(RunStart, FormingInAFolderWithoutAReportMakesNoCopies) {
  RunHarness h;
  h.in.ReportMode = 1;
  QTemporaryDir desk;
  // The folder holds only an options file and no report tables.
  QFile ini(desk.filePath("vornak.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[Options]\r\n");
  ini.close();
  h.click(desk.path());
  EXPECT_FALSE(QFileInfo::exists(desk.filePath("Отчет по стационару")));
  // No message is a warning. Each of the four tables is named exactly once in the act, and the act
  // ends with the not-all-files sentence.
  for (const auto& m : h.op.messages) EXPECT_NE(m.icon, MsgIcon::Warning) << m.text.toStdString();
  const QString act = h.actText();
  for (const char* table : {"mtl.dbf", "stacion.dbf", "operat.dbf", "parents.dbf"})
    EXPECT_EQ(act.count(QString("Отсутствует файл %1.").arg(table)), 1) << table;
  EXPECT_TRUE(act.contains("не найдены все необходимые файлы.")) << act.toStdString();
}

TEST(RunStart, BudgetAndOtherKindsPrepareNoFolders) {
  // Forming for payment kinds 2 and 3 makes no report folder and no act.
  for (int oplat : {2, 3}) {
    RunHarness h;
    h.in.ReportMode = 1;
    h.curOplat = oplat;
    ReportFolder folder({Stay{}});
    h.click(folder.path());
    EXPECT_FALSE(QDir(folder.path() + "/Отчет по стационару").exists()) << oplat;
    EXPECT_TRUE(h.op.acts.isEmpty());
  }
}

TEST(RunStart, FailedActsDatabaseConnectionStopsTheRun) {
  RunHarness h;
  h.app.WhoDetail = 2;
  h.dm.ActsDbEnabled = true;
  // An acts database that can't be opened stops the run before any act. It shows one message,
  // turns ActsDbEnabled off, clears con1's database name, leaves no .txt file, and click returns
  // false.
  h.dm.ConfigureActs("QIBASE", "/nonexistent/acts.fdb");
  ReportFolder folder({Stay{}});
  EXPECT_FALSE(h.click(folder.path()));
  ASSERT_EQ(h.op.messages.size(), 1u);
  EXPECT_EQ(h.op.messages[0].text,
            "Необходимо подключение к базе актов!Проверьте настройки подключения и перезапустите программу");
  EXPECT_EQ(h.op.messages[0].caption, "Ошибка подключения");
  EXPECT_FALSE(h.dm.ActsDbEnabled);
  EXPECT_TRUE(h.dm.con1().databaseName().isEmpty());
  EXPECT_TRUE(h.op.acts.isEmpty());
  EXPECT_TRUE(QDir(folder.path()).entryList({"*.txt"}).isEmpty());
}

TEST(RunStart, ActNamesByRouteAndHour) {
  struct Case {
    QTime time;
    int tip;
    bool packages;
    const char* name;
  } cases[] = {
      {QTime(9, 5, 7), 1, false, "Кр0302_0905.txt"},
      {QTime(14, 5, 0), 1, false, "Кр0302_1405.txt"},
      {QTime(23, 59, 59), 2, false, "ДнПол0302_2359.txt"},
      {QTime(0, 1, 0), 4, false, "ДнСт0302_0001.txt"},
      {QTime(9, 5, 7), 3, true, "temp/ОМС_0302_0905.txt"},
  };
  for (const auto& c : cases) {
    RunHarness h;
    h.in.StartTime = QDateTime(QDate(2017, 2, 3), c.time);
    h.in.HospitalType = c.tip;
    ReportFolder folder;
    QDir().mkpath(folder.path() + "/temp");
    RunContext& ctx = h.newRun(folder.path());
    ctx.st.XmlPackagesFound = c.packages;
    ctx.st.OutputBaseDir = folder.path() + "/";
    ctx.st.RegistryKindName = "ОМС";
    // SetUpRun comes before CreateAct. The act is closed before the file checks.
    reception::SetUpRun(ctx);
    reception::CreateAct(ctx);
    ctx.act.close();
    // The act name joins a prefix for the hospital type (1 Кр, 2 ДнПол, 4 ДнСт), the day and
    // month, and the hour and minute. For example, 3 February at 09:05:07 gives Кр0302_0905.txt,
    // with the seconds dropped. With packages found, the act goes under temp/ and is named by
    // registry kind, date and time. ActFileName has that ОМС_ form in every case.
    EXPECT_EQ(ctx.st.ActFilePath, folder.path() + "/" + c.name);
    EXPECT_TRUE(QFile::exists(ctx.st.ActFilePath));
    EXPECT_EQ(ctx.st.ActFileName, QString("ОМС_0302_") + c.time.toString("hhmm") + ".txt");
  }
}

TEST(RunStart, AnUnexpectedErrorRollsBackAndSaysSoInTheAct) {
  RunHarness h;
  h.in.ReportMode = 1;
  ReportOptions o;
  o.fileNames["stacion.dbf"] = "stacion.dbf";
  ReportFolder folder({Stay{}}, o);
  // A damaged stacion.dbf: the pre-tests cannot read it.
  QFile f(folder.file("stacion.dbf"));
  f.open(QIODevice::ReadWrite);
  // Cutting stacion.dbf to 40 bytes leaves a table the pre-tests can't read. The act's
  // second-to-last line tells of the interruption, and the last message, captioned Ошибка, names
  // the table.
  f.resize(40);
  f.close();
  h.click(folder.path());
  const QStringList lines = h.actLines();
  ASSERT_GE(lines.size(), 2);
  EXPECT_TRUE(lines[lines.size() - 2].startsWith("Прием прерван из-за ошибки: ")) << lines.join("\n").toStdString();
  ASSERT_FALSE(h.op.messages.empty());
  EXPECT_EQ(h.op.messages.back().caption, "Ошибка");
  EXPECT_TRUE(h.op.messages.back().text.contains("stacion.dbf"));
}

// The institution list is refreshed after a run except in work mode 1 and for "платные услуги".
TEST(RunStart, ListRefreshByWorkModeAndPaymentKind) {
  const struct {
    int who, oplat;
    bool refresh;
  } cases[] = {{1, 1, false}, {1, 2, false}, {2, 1, true}, {2778, 6, true}, {2, 2, true}, {2, 3, false}, {2779, 4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "who " << c.who << ", kind " << c.oplat);
    RunHarness h;
    h.app.WhoDetail = c.who;
    h.curOplat = c.oplat;
    ReportFolder folder;
    EXPECT_EQ(h.click(folder.path()), c.refresh);
    EXPECT_EQ(h.ctx().st.CurOplat, c.oplat);
  }
}

// "платные услуги", "ДМС" and "другое" are neither accepted nor formed: the operator is told so,
// and nothing is left behind (no act, no scratch folder).
TEST(RunStart, PaymentKindsWithoutReceptionAreToldAndLeaveNothing) {
  for (const int oplat : {3, 4, 5}) {
    SCOPED_TRACE(oplat);
    RunHarness h;
    h.curOplat = oplat;
    ReportFolder folder;
    const QStringList before = QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    h.click(folder.path());
    ASSERT_EQ(h.op.messages.size(), 1u);
    EXPECT_TRUE(h.op.messages[0].text.startsWith(
        QStringLiteral("Отчеты с видом оплаты \"%1\" программа не принимает").arg(PaymentKindNames()[oplat - 1])))
        << h.op.messages[0].text.toStdString();
    EXPECT_TRUE(h.op.acts.isEmpty());
    // The folder holds the same entries before and after the click, so no act and no scratch
    // folder are left.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
  }
}

// Packages found and their dialog cancelled: nothing runs, the list is still refreshed.
TEST(RunStart, CancelledPackageDialogRunsNothing) {
  RunHarness h;
  h.app.WhoDetail = 2;
  // The package dialog answers false. One dialog is shown, the packages are marked found but not
  // confirmed, no act path is set and no report rows are written, yet click still returns true.
  h.op.packageAnswer = [](PackageChoice&) { return false; };
  ReportFolder folder({Stay{}});
  fixtures::WritePackage(folder.path(), "HT45M450001_1403101.zip", {{"1001001", "31"}});
  EXPECT_TRUE(h.click(folder.path()));
  EXPECT_EQ(h.op.packageDialogs.size(), 1u);
  EXPECT_TRUE(h.ctx().st.XmlPackagesFound);
  EXPECT_FALSE(h.ctx().st.XmlSelectionConfirmed);
  EXPECT_TRUE(h.ctx().st.ActFilePath.isEmpty());
  EXPECT_TRUE(h.op.acts.isEmpty());
  QSqlQuery q(h.fund.db());
  ASSERT_TRUE(q.exec("select count(*) from reports") && q.next());
  EXPECT_EQ(q.value(0).toInt(), 0);
}

// The operation analysis file is made for round-the-clock care only; it replaces an older one.
TEST(RunStart, OperationAnalysisOnlyForRoundTheClockCare) {
  for (int type : {1, 2, 3, 4}) {
    SCOPED_TRACE(type);
    RunHarness h;
    h.in.OperAnalizChecked = true;
    h.in.HospitalType = type;
    ReportFolder folder;
    QFile old(folder.file("AnalizOperat.txt"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    h.click(folder.path());
    // Only hospital type 1 turns OperAnaliz on and replaces the old file with an empty one. The
    // other types leave "old" in place.
    EXPECT_EQ(h.ctx().st.OperAnaliz, type == 1);
    EXPECT_EQ(readAll(folder.file("AnalizOperat.txt")), type == 1 ? QByteArray() : QByteArray("old"));
  }
}
