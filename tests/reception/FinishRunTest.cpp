#include "fixtures/CaseRows.h"
#include "reception/FinishRun.h"
#include "run/ScratchFolder.h"
#include "support/RunHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>

namespace {

void touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write("x");
}

QStringList entries(const QString& dir) { return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

// The end of a run over the report folder of March 2014: the scratch folder holds what the run
// wrote (forming: a registry package), its first sender numbers the directory files.
class FinishRunTest : public ::testing::Test {
 protected:
  RunContext& start(int mode) {
    h.in.ReportMode = mode;
    RunContext& ctx = h.newRun(dir.path());
    ctx.packages = nullptr;  // the payer documents are the packages' own tests
    RunState& st = ctx.st;
    st.OutputBaseDir = dir.path() + "/";
    st.RegistryKindName = "ОМС";
    st.Senders = {rSender{.Number = 450001}};
    if (mode == 1) touch(dir.filePath("temp/HM450001S45001_1403101.zip"));
    touch(dir.filePath("temp/EMP_LIST_450001.XML"));
    return ctx;
  }

  // The run's act, in the scratch folder.
  void actInScratch(RunState& st) {
    st.ActFileName = "ОМС_0302_0905.txt";
    st.ActFilePath = dir.filePath("temp/ОМС_0302_0905.txt");
    touch(st.ActFilePath);
  }

  RunHarness h;
  QTemporaryDir dir;
};

}  // namespace

// Each forming run of the month gets an output folder of its own; the directory files, the
// working copies and the one-channel cost file go.
TEST_F(FinishRunTest, FormingRunsOfOneMonthEachGetTheirFolder) {
  for (const char* expected : {"ОМС_март2014", "ОМС_март2014_1", "ОМС_март2014_2"}) {
    SCOPED_TRACE(expected);
    RunContext& ctx = start(1);
    touch(dir.filePath("onechcost.dat"));
    touch(dir.filePath("Отчет по стационару/Стационар/ВелнорМед/stacion.dbf"));
    FinishRun(ctx);
    EXPECT_EQ(entries(dir.filePath(expected)), QStringList{"HM450001S45001_1403101.zip"});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("temp")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("onechcost.dat")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Отчет по стационару")));
    EXPECT_TRUE(h.op.messages.empty());
  }
}

// A scratch folder that cannot become its output folder keeps the output and is marked, so that
// no later run empties it; once the operator has moved the output, runs go on.
TEST_F(FinishRunTest, OutputThatCannotBeMovedIsNeverCleared) {
  RunContext& ctx = start(1);
  ctx.st.RegistryKindName = "нет такой папки/ОМС";  // stands for any failing rename
  FinishRun(ctx);
  ASSERT_EQ(h.op.messages.size(), 1u);
  EXPECT_EQ(h.op.messages[0].icon, MsgIcon::Warning);
  EXPECT_TRUE(h.op.messages[0].text.contains("Следующий запуск не очистит ее")) << h.op.messages[0].text.toStdString();
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("temp/HM450001S45001_1403101.zip")));

  // The next run of the folder, packages looked for or not, stops before touching it.
  h.op.messages.clear();
  h.click(dir.path());
  ASSERT_EQ(h.op.messages.size(), 1u);
  EXPECT_TRUE(h.op.messages[0].text.contains("остались документы прошлого формирования"))
      << h.op.messages[0].text.toStdString();
  EXPECT_TRUE(h.op.acts.isEmpty());
  EXPECT_THROW(PrepareScratchFolder(h.newRun(dir.path())), RunError);
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("temp/HM450001S45001_1403101.zip")));

  QFile::remove(dir.filePath("temp/HM450001S45001_1403101.zip"));
  QFile::remove(dir.filePath("temp/НЕ ПЕРЕНЕСЕНО.txt"));
  RunContext& next = h.newRun(dir.path());
  PrepareScratchFolder(next);
  EXPECT_EQ(next.st.OutputBaseDir, dir.path() + "/");
  EXPECT_TRUE(entries(dir.filePath("temp")).isEmpty());
}

// An accepting run moves its act out of the scratch folder, under a numbered name when the name
// is taken, and its report rows follow the act.
TEST_F(FinishRunTest, AcceptedActLeavesTheScratchFolderAndTheReportRowsFollow) {
  CaseRows rows(h.fund.db());
  RunContext& ctx = start(0);
  RunState& st = ctx.st;
  actInScratch(st);
  touch(dir.filePath("ОМС_0302_0905.txt"));  // an act of the same minute
  const int local = rows.addReport({{"FILE_OSH", st.ActFilePath}});
  const int inog = rows.addReport({{"INOGOR", "1"}, {"FILE_OSH", st.ActFilePath}});
  const int other = rows.addReport({{"FILE_OSH", st.ActFilePath}});  // not this run's
  st.ReportLists[0] = {rRepn{local, 1, {}, {}, {}}};
  st.InogRepn = inog;
  FinishRun(ctx);

  const QString kept = dir.filePath("ОМС_0302_0905_1.txt");
  EXPECT_TRUE(QFileInfo::exists(kept));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("temp")));
  EXPECT_EQ(st.ActFilePath, kept);
  auto actOf = [&](int repn) {
    QSqlQuery q(ctx.db);
    q.prepare("select file_osh from reports where repn = ?");
    q.addBindValue(repn);
    return q.exec() && q.next() ? q.value(0).toString() : QString("<none>");
  };
  EXPECT_EQ(actOf(local), kept);
  EXPECT_EQ(actOf(inog), kept);
  EXPECT_EQ(actOf(other), dir.filePath("temp/ОМС_0302_0905.txt"));
}

// A forming run's act of the package route lies in the scratch folder: when that becomes the dated
// folder, the run's report rows and the act viewer follow the act there.
TEST_F(FinishRunTest, FormingActFollowsTheScratchFolderIntoTheDatedFolder) {
  CaseRows rows(h.fund.db());
  RunContext& ctx = start(1);
  RunState& st = ctx.st;
  actInScratch(st);
  const int local = rows.addReport({{"FILE_OSH", st.ActFilePath}});
  const int other = rows.addReport({{"FILE_OSH", "другой акт.txt"}});  // an earlier run's report of the desk
  st.ReportLists[0] = {rRepn{local, 1, {}, {}, {}}, rRepn{other, 1, {}, {}, {}}};
  FinishRun(ctx);

  const QString moved = dir.filePath("ОМС_март2014/ОМС_0302_0905.txt");
  EXPECT_TRUE(QFileInfo::exists(moved));
  EXPECT_EQ(st.ActFilePath, moved);
  QSqlQuery q(ctx.db);
  ASSERT_TRUE(q.exec("select repn, file_osh from reports order by repn"));
  QStringList acts;
  while (q.next()) acts << q.value(1).toString();
  EXPECT_EQ(acts, (QStringList{moved, "другой акт.txt"}));
}

// A run holds its report folder's scratch folder: a second run on the folder (another desk, or
// another run of this process) stops with a message naming the desk and leaves the first run's
// documents alone; a hold left by a run that died is taken over.
TEST_F(FinishRunTest, ASecondRunOnTheFolderStopsWhileTheFirstHoldsIt) {
  RunContext first(h.app, h.dm, h.op, h.fund.db());
  first.in = h.in;
  first.in.ReportFolder = dir.path();
  PrepareScratchFolder(first);
  touch(dir.filePath("temp/Sfakt(ОМС).xlsx"));

  try {
    PrepareScratchFolder(h.newRun(dir.path()));
    ADD_FAILURE() << "the second run took the folder";
  } catch (const RunError& e) {
    EXPECT_TRUE(e.text().contains("занята")) << e.text().toStdString();
    EXPECT_TRUE(e.text().contains(QSysInfo::machineHostName())) << e.text().toStdString();
  }
  // Pressing the button: the message, no act, nothing of the first run touched.
  h.click(dir.path());
  ASSERT_EQ(h.op.messages.size(), 1u);
  EXPECT_EQ(h.op.messages[0].icon, MsgIcon::Error);
  EXPECT_TRUE(h.op.messages[0].text.contains("занята")) << h.op.messages[0].text.toStdString();
  EXPECT_TRUE(h.op.acts.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("temp/Sfakt(ОМС).xlsx")));

  // Released at the end of the first run: the next run takes the folder.
  ReleaseScratchFolder(first);
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("temp.lock")));
  RunContext& next = h.newRun(dir.path());
  PrepareScratchFolder(next);
  EXPECT_TRUE(entries(dir.filePath("temp")).isEmpty());
  ReleaseScratchFolder(next);

  // The lock file of a process that died (no lock on it any more) is taken over.
  touch(dir.filePath("temp.lock"));
  touch(dir.filePath("temp/left.txt"));
  RunContext& after = h.newRun(dir.path());
  PrepareScratchFolder(after);
  EXPECT_TRUE(entries(dir.filePath("temp")).isEmpty());
  QFile lock(dir.filePath("temp.lock"));
  ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(lock.readAll()).contains(QSysInfo::machineHostName()));
}
