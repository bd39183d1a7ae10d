/*
 * Tests how a report run archives its files into a subfolder named after the kind of payment, and
 * the helpers that copy and delete folder trees. The Archived fixture builds a one-stay folder for
 * hospital type 2, runs the budget phases up to the act, optionally registers the report, and
 * closes the act. Tables are expected to be copied with their originals staying, while that type's
 * workbooks and the act are moved. The act's new path is written both into the run state and into
 * the reports row.
 */
#include "budget/BudgetArchive.h"
#include "budget/BudgetSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using fixtures::ReportFolder;

namespace {

// Missing parent folders are created first, so a path into a subfolder that does not yet exist
// still opens. ASSERT can be used here because the function returns void.
void Write(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
}

QByteArray Read(const QString& path) {
  QFile f(path);
  // A missing file reads as a marker text, so a failed comparison shows a visible value instead of
  // matching another empty file.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A budget run of hospital type 2 after its act was written, ready to be archived.
struct Archived {
  BudgetHarness t;
  std::unique_ptr<ReportFolder> folder;
  std::unique_ptr<BudgetPhases> run;
  // With no name it returns the report folder itself; otherwise it returns a path inside that
  // folder.
  QString dir(const QString& name = {}) const { return name.isEmpty() ? folder->path() : QDir(folder->path()).filePath(name); }
  explicit Archived(bool registered) {
    t.h.in.ReportMode = 1;
    t.h.in.HospitalType = 2;
    fixtures::Stay s = BudgetStay();
    // The stay is made type 2 to match the run's HospitalType.
    s.tipStac = 2;
    folder = std::make_unique<ReportFolder>(QList<fixtures::Stay>{s}, BudgetOptions());
    run = t.phaseRun(folder->path());
    // Registering writes the reports row whose file_osh the archiving later updates.
    if (registered) run->RegisterReport();
    // The act is closed before archiving so that its file can be moved.
    run->act.close();
  }
};

}  // namespace

TEST(BudgetArchive, TablesAreCopiedWorkbooksAndTheActMoved) {
  Archived a(true);
  Write(a.dir("sreestr2.xls"), "register");
  Write(a.dir("Sfakt2.xlsx"), "summary");
  // sfakt1 carries type 1 in its name and must stay in place while the type 2 workbooks go.
  Write(a.dir("sfakt1.xls"), "another type");
  // An older copy already in the subfolder is replaced by the fresh table.
  Write(a.dir("Бюджет/mtl.dbf"), "older copy");
  const QString act = a.run->ctx.st.ActFilePath;
  a.run->ArchiveBudgetReportFiles();

  const QString sub = a.dir("Бюджет");
  for (const char* table : {"stacion.dbf", "mtl.dbf", "otpusk.dbf", "operat.dbf", "mtlusl.dbf"}) {
    EXPECT_TRUE(QFile::exists(a.dir(table))) << table;
    EXPECT_EQ(Read(QDir(sub).filePath(table)), Read(a.dir(table))) << table;
  }
  EXPECT_FALSE(QFile::exists(a.dir("sreestr2.xls")));
  EXPECT_EQ(Read(QDir(sub).filePath("sreestr2.xls")), "register");
  EXPECT_FALSE(QFile::exists(a.dir("Sfakt2.xlsx")));
  EXPECT_EQ(Read(QDir(sub).filePath("Sfakt2.xlsx")), "summary");
  EXPECT_TRUE(QFile::exists(a.dir("sfakt1.xls")));
  EXPECT_FALSE(QFile::exists(act));
  const QString moved = QDir(sub).filePath(QFileInfo(act).fileName());
  EXPECT_TRUE(QFile::exists(moved));
  EXPECT_EQ(QDir::cleanPath(a.run->ctx.st.ActFilePath), QDir::cleanPath(moved));
  // cleanPath evens out separators before comparing, since the stored path and the built one may
  // be written differently.
  EXPECT_EQ(QDir::cleanPath(a.t.scalar("select file_osh from reports").toString()), QDir::cleanPath(moved));
}

TEST(BudgetArchive, WithoutActTheReportRowKeepsItsPath) {
  Archived a(true);
  const QString act = a.run->ctx.st.ActFilePath;
  // With no act there is nothing to move. The tables are still archived, and both the run state
  // and the reports row keep the old path.
  QFile::remove(act);
  a.run->ArchiveBudgetReportFiles();
  EXPECT_TRUE(QFile::exists(a.dir("Бюджет/stacion.dbf")));
  EXPECT_EQ(a.run->ctx.st.ActFilePath, act);
  EXPECT_TRUE(a.t.scalar("select file_osh from reports").toString().endsWith(QFileInfo(act).fileName()));
  EXPECT_FALSE(a.t.scalar("select file_osh from reports").toString().contains("Бюджет"));
}

TEST(BudgetArchive, AWorkbookThatCannotBeCopiedStays) {
  Archived a(false);
  Write(a.dir("profils2.xls"), "profiles");
  // A folder where the copy should go makes the copy fail. The workbook must then stay, since
  // deleting it would lose its only copy.
  QDir().mkpath(a.dir("Бюджет/profils2.xls"));  // a folder of that name: the copy fails
  Write(a.dir("Бюджет/profils2.xls/inside"), "x");
  a.run->ArchiveBudgetReportFiles();
  EXPECT_EQ(Read(a.dir("profils2.xls")), "profiles");
}

TEST(BudgetArchive, CopyAndDeleteOfFolderTrees) {
  QTemporaryDir root;
  const QString src = root.filePath("Отчет по стационару");
  const QString dst = root.filePath("ОМС");
  QDir().mkpath(src);
  // The result tells whether anything was copied, so an empty source gives false.
  EXPECT_FALSE(CopyDirTree(src, dst, true, true));  // an empty folder copies nothing
  Write(src + "/Стационар/ВелнорМед/mtl.dbf", "mtl");
  Write(src + "/readme.txt", "text");
  Write(dst + "/readme.txt", "old");
  EXPECT_TRUE(CopyDirTree(src, dst, true, true));
  EXPECT_EQ(Read(dst + "/Стационар/ВелнорМед/mtl.dbf"), "mtl");
  EXPECT_EQ(Read(dst + "/readme.txt"), "text");
  Write(dst + "/readme.txt", "kept");
  // With the last argument false, an existing target file is kept rather than overwritten.
  EXPECT_TRUE(CopyDirTree(src, dst, true, false));
  EXPECT_EQ(Read(dst + "/readme.txt"), "kept");

  // a link is neither followed nor counted as copied
  QTemporaryDir outside;
  Write(outside.filePath("precious.txt"), "precious");
  ASSERT_TRUE(QFile::link(outside.path(), src + "/link"));
  EXPECT_FALSE(CopyDirTree(src, dst, true, true));

  // read-only files go as well; the link is removed, its target stays
  QFile::setPermissions(src + "/readme.txt", QFileDevice::ReadOwner);
  ScriptedOperator op;
  // The read-only file is deleted too, and nothing is reported to the operator.
  EXPECT_TRUE(DeleteDirTree(src, op));
  EXPECT_FALSE(QFileInfo::exists(src));
  EXPECT_TRUE(op.messages.empty());
  EXPECT_EQ(Read(outside.filePath("precious.txt")), "precious");
  // An empty path and a relative path both give true.
  EXPECT_TRUE(DeleteDirTree("", op));
  EXPECT_TRUE(DeleteDirTree("relative/path", op));
}

TEST(BudgetArchive, ReceptionReportMovesItsWorkbooksAndItsWorkingFolder) {
  BudgetHarness t;
  t.h.in.ReportMode = 1;
  ReportFolder folder({BudgetStay()}, BudgetOptions());
  RunContext& ctx = t.h.newRun(folder.path());
  // OplatName names the archive subfolder, here ОМС.
  ctx.st.OplatName = "ОМС";
  ctx.st.ActFilePath = QDir(folder.path()).filePath("Кр0302_0905.txt");
  Write(ctx.st.ActFilePath, "act");
  Write(QDir(folder.path()).filePath("sfakt1_FF.xls"), "ff");
  Write(QDir(folder.path()).filePath("Отчет по стационару/Стационар/Сарвель/stacion.dbf"), "s");
  ArchiveReportFiles(ctx);
  const QString sub = QDir(folder.path()).filePath("ОМС");
  EXPECT_EQ(Read(sub + "/sfakt1_FF.xls"), "ff");
  EXPECT_FALSE(QFile::exists(QDir(folder.path()).filePath("sfakt1_FF.xls")));
  // The act appears in the subfolder, while ActFilePath still names its place in the report
  // folder.
  EXPECT_EQ(Read(sub + "/Кр0302_0905.txt"), "act");
  EXPECT_EQ(ctx.st.ActFilePath, QDir(folder.path()).filePath("Кр0302_0905.txt"));
  // parents.dbf is in the subfolder exactly when it exists in the report folder.
  EXPECT_TRUE(QFile::exists(sub + "/parents.dbf") == QFile::exists(QDir(folder.path()).filePath("parents.dbf")));
  // The working folder's contents land in the subfolder without their top level, and the working
  // folder itself is removed.
  EXPECT_EQ(Read(sub + "/Стационар/Сарвель/stacion.dbf"), "s");
  EXPECT_FALSE(QFileInfo::exists(QDir(folder.path()).filePath("Отчет по стационару")));
}
