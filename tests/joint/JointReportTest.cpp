/*
 * Tests of the joint report click and of SeedJointReport, which build one report in a folder from
 * subfolders named by insurer code and from an out-of-region subfolder. writePart fills such a
 * subfolder with dbf tables and register, invoice and profile workbooks. The tests check which
 * stay IDs reach the joint tables, the summed workbook cells, where the institution's own files
 * are kept, and the run state and zip outputs after a full click.
 */
#include "fixtures/DemoReports.h"
#include "fixtures/ReportFolder.h"
#include "joint/JointBooks.h"
#include "joint/JointReport.h"
#include "platform/dbf/Dbf.h"
#include "platform/workbook/Workbook.h"
#include "support/RunHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

using fixtures::Stay;
using joint::InvoiceLayout;

namespace {

// 1137 marks a local resident; the tests pass 4501 for an out-of-region one.
Stay stay(int id, const QString& polis, const QString& polObl = "1137") {
  Stay s;
  s.id = id;
  s.polis = polis;
  s.polObl = polObl;
  s.family = QStringLiteral("ПАЦИЕНТ%1").arg(id);
  s.parents = {{}};
  return s;
}

// A complete payer part: tables, register, invoice and profiles (out-of-region names with inog).
void writePart(const QString& dir, const QList<Stay>& stays, int days, bool inog = false) {
  QDir().mkpath(dir);
  fixtures::writeReport(dir, stays);
  // Out-of-region workbooks carry an extra "i" in their names, as in sfakti1.xlsx.
  const QString i = inog ? "i" : "";
  jointtest::Register r;
  for (const Stay& s : stays) r.patients << s.family;
  // days * 100 lands in row v-4, column 7 and days in row v-3, column 14.
  r.footer = {double(days) * 100, 0, 0, 0, 0, double(days), 0, 0, 0, 0};
  r.heading = QStringLiteral("Реестр части %1").arg(QDir(dir).dirName());
  jointtest::writeRegister(QDir(dir).filePath("sreestr" + i + "1.xlsx"), r);
  // Count 1 and amount days * 100: parts of 10 and 5 days sum to 15 days and 1500 in row 17.
  jointtest::writeInvoice(QDir(dir).filePath("sfakt" + i + "1.xlsx"), {InvoiceLayout::Main, days, 1, days * 100.0});
  jointtest::writeProfiles(QDir(dir).filePath("profils" + i + "1.xlsx"),
                           {{double(days), 0, 0, 0, 0, 0, 0}, {double(days), 0, 0, 0, 0, 0, 0}});
}

// IDs of a dbf table in row order.
QList<int> idsOf(const QString& dir, const QString& table) {
  QList<int> ids;
  for (const auto row : dbf::Table::open(QDir(dir).filePath(table)).rows()) ids << int(row.toInt("ID"));
  return ids;
}

double cell(const QString& path, int r, int c) { return workbook::openBook(path)->activeSheet().number(r, c); }

QByteArray bytesOf(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

}  // namespace

TEST(JointReport, RebuildsTheReportFromItsPartsAndReceivesIt) {
  RunHarness h;
  QTemporaryDir dir;
  const QString f = dir.path();
  // The institution's own report in the folder: kept aside, never lost.
  fixtures::writeReport(f, {stay(90, "2778")});
  jointtest::writeInvoice(QDir(f).filePath("sfakt1.xls"), {InvoiceLayout::Main, 1, 1, 1});
  const QByteArray ownStacion = bytesOf(QDir(f).filePath("stacion.dbf"));

  writePart(dir.filePath("2778"), {stay(1, "2778"), stay(2, "2778", "4501")}, 10);
  writePart(dir.filePath("2779"), {stay(3, "2779"), stay(4, "2779", "4501")}, 5);
  jointtest::writeInvoice(dir.filePath("2779/sfakt1_ON.xlsx"), {InvoiceLayout::Main, 1, 1, 1});
  writePart(dir.filePath("Иногородние"), {stay(5, "2778", "4501"), stay(6, "2778")}, 2, true);

  ASSERT_TRUE(obVornakClick(h.newRun(f)));
  EXPECT_TRUE(h.op.messages.empty()) << h.op.messages.front().text.toStdString();

  const QString own = dir.filePath(joint::kOwnFilesFolder);
  EXPECT_EQ(bytesOf(QDir(own).filePath("stacion.dbf")), ownStacion);
  EXPECT_TRUE(QFile::exists(QDir(own).filePath("sfakt1.xls")));
  EXPECT_TRUE(QFile::exists(QDir(own).filePath("parents.dbf")));

  // 2778 whole, the local residents of 2779, the out-of-region patients.
  EXPECT_EQ(idsOf(f, "stacion.dbf"), QList<int>({1, 2, 3, 5}));
  EXPECT_EQ(idsOf(f, "mtl.dbf"), QList<int>({1, 2, 3, 5}));
  EXPECT_EQ(idsOf(f, "parents.dbf"), QList<int>({1, 2, 3, 5}));
  // 10 + 5 days of the two insurers; the out-of-region part's 2 days go to sfakti1 instead.
  EXPECT_EQ(cell(dir.filePath("sfakt1.xlsx"), 17, 3), 15);
  EXPECT_EQ(cell(dir.filePath("sfakt1.xlsx"), 17, 8), 1500);
  EXPECT_EQ(cell(dir.filePath("profils1.xlsx"), 8, 2), 15);
  // The second insurer's register comes after the first, so its heading sits at row 9.
  EXPECT_EQ(workbook::openBook(dir.filePath("sreestr1.xlsx"))->activeSheet().text(9, 2), "Реестр части 2779");
  EXPECT_TRUE(QFile::exists(dir.filePath("sreestri1.xlsx")));
  EXPECT_EQ(cell(dir.filePath("sfakti1.xlsx"), 17, 3), 2);
  EXPECT_FALSE(QFile::exists(dir.filePath("sfakt1_ON.xlsx")));  // only 2779 held one

  // The run took place; afterwards its numbers read 0.
  EXPECT_FALSE(h.ctx().st.ActFilePath.isEmpty());
  EXPECT_TRUE(QFile::exists(h.ctx().st.ActFilePath));
  EXPECT_EQ(h.ctx().st.LocalRepn, 0);
  EXPECT_EQ(h.ctx().st.InogRepn, 0);
  EXPECT_EQ(h.ctx().st.CurRepn, 0);
  EXPECT_EQ(h.ctx().st.CurLpuId, 0);

  // A second click deletes what the first wrote and builds the same report again.
  ASSERT_TRUE(obVornakClick(h.newRun(f)));
  EXPECT_EQ(idsOf(f, "stacion.dbf"), QList<int>({1, 2, 3, 5}));
  EXPECT_EQ(cell(dir.filePath("sfakt1.xlsx"), 17, 8), 1500);
  // After rebuilding, the own-files folder still holds six files with the original stacion.dbf, so
  // joint output never mixes into it.
  EXPECT_EQ(QDir(own).entryList(QDir::Files).size(), 6);
  EXPECT_EQ(bytesOf(QDir(own).filePath("stacion.dbf")), ownStacion);
}

TEST(JointReport, MissingRegisterOfTheSecondInsurerEndsWithoutRun) {
  RunHarness h;
  QTemporaryDir dir;
  writePart(dir.filePath("2778"), {stay(1, "2778")}, 10);
  writePart(dir.filePath("2779"), {stay(3, "2779")}, 5);
  QFile::remove(dir.filePath("2779/sreestr1.xlsx"));
  EXPECT_FALSE(obVornakClick(h.newRun(dir.path())));
  ASSERT_EQ(h.op.messages.size(), 1u);
  // The message names the register with a backslash path and ".xls" although an .xlsx was removed.
  EXPECT_EQ(h.op.messages[0].text, "Не найден файл \\2779\\sreestr1.xls");
  EXPECT_EQ(h.op.messages[0].caption, "Файл не найден");
  EXPECT_EQ(h.op.messages[0].icon, MsgIcon::Error);
  EXPECT_EQ(idsOf(dir.path(), "stacion.dbf"), QList<int>({1}));  // the tables of 2778 are in
  // No run took place, so no act file was set.
  EXPECT_TRUE(h.ctx().st.ActFilePath.isEmpty());
}

TEST(JointReport, SeedingChoices) {
  // No subfolder: nothing is touched.
  {
    QTemporaryDir dir;
    fixtures::writeReport(dir.path(), {stay(1, "2778")});
    jointtest::writeInvoice(dir.filePath("sfakt1.xlsx"), {InvoiceLayout::Main});
    // With no subfolder the folder keeps exactly the entries the fixture wrote.
    joint::SeedJointReport(dir.path(), 1, false);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 6);
  }
  // 2778 lacks operat.dbf: the report comes from 2779 alone, its one-channel invoice included.
  {
    QTemporaryDir dir;
    writePart(dir.filePath("2778"), {stay(1, "2778")}, 10);
    QFile::remove(dir.filePath("2778/operat.dbf"));
    writePart(dir.filePath("2779"), {stay(3, "2779"), stay(4, "2778")}, 5);
    jointtest::writeInvoice(dir.filePath("2779/sfakt1_ON.xlsx"), {InvoiceLayout::Main});
    joint::SeedJointReport(dir.path(), 1, false);
    EXPECT_EQ(idsOf(dir.path(), "stacion.dbf"), QList<int>({3, 4}));
    // Only 2779's 5 days reach the invoice.
    EXPECT_EQ(cell(dir.filePath("sfakt1.xlsx"), 17, 3), 5);
    EXPECT_TRUE(QFile::exists(dir.filePath("sfakt1_ON.xlsx")));
  }
  // Only 2989: it seeds the report; with 2778 it is merged into it (register from row 8).
  {
    QTemporaryDir dir;
    writePart(dir.filePath("2989"), {stay(7, "2989")}, 3);
    joint::SeedJointReport(dir.path(), 1, false);
    EXPECT_EQ(idsOf(dir.path(), "stacion.dbf"), QList<int>({7}));
    EXPECT_EQ(cell(dir.filePath("profils1.xlsx"), 8, 2), 3);
  }
  {
    QTemporaryDir dir;
    writePart(dir.filePath("2778"), {stay(1, "2778")}, 10);
    writePart(dir.filePath("2989"), {stay(7, "2989"), stay(8, "2778")}, 3);
    joint::SeedJointReport(dir.path(), 1, false);
    EXPECT_EQ(idsOf(dir.path(), "stacion.dbf"), QList<int>({1, 7}));
    // 1000 from 2778 plus 300 from 2989 give 1300, and profiles 10 + 3 give 13; stay 8 of 2989
    // holds a 2778 policy and is left out.
    EXPECT_EQ(cell(dir.filePath("sfakt1.xlsx"), 17, 8), 1300);
    EXPECT_EQ(cell(dir.filePath("profils1.xlsx"), 8, 2), 13);
  }
  // Only the out-of-region part: its workbooks are copied, the append finds no joint table.
  {
    QTemporaryDir dir;
    writePart(dir.filePath("Иногородние"), {stay(5, "2778", "4501")}, 2, true);
    // The append throws dbf::Error, yet the out-of-region workbook is already copied by then.
    EXPECT_THROW(joint::SeedJointReport(dir.path(), 1, false), dbf::Error);
    EXPECT_TRUE(QFile::exists(dir.filePath("sfakti1.xlsx")));
  }
}

TEST(JointReport, OperationAnalysisFileOnlyForRoundTheClockCare) {
  for (int type : {1, 2}) {
    RunHarness h;
    h.in.OperAnalizChecked = true;
    h.in.HospitalType = type;
    QTemporaryDir dir;
    QFile old(dir.filePath("AnalizOperat.txt"));
    old.open(QIODevice::WriteOnly);
    old.write("old");
    old.close();
    fixtures::writeReport(dir.path(), {stay(1, "2778")});
    RunContext& ctx = h.newRun(dir.path());
    obVornakClick(ctx);
    EXPECT_EQ(ctx.st.OperAnaliz, type == 1);
    // For type 1 the old file is replaced by an empty one; for type 2 it keeps "old".
    EXPECT_EQ(bytesOf(dir.filePath("AnalizOperat.txt")), type == 1 ? QByteArray() : QByteArray("old"));
  }
}

// A joint report formed: every output stays inside the report folder, the registries of both
// insurers and of the out-of-region patients in its dated output folder, no scratch folder left.
TEST(JointReport, FormingRunWritesEverythingIntoTheReportFolder) {
  RunHarness h;
  h.fund.exec(fixtures::DemoInsurersSql());
  h.in.ReportMode = 1;
  QTemporaryDir dir;
  // Stays with an nomib set, unlike those made by stay() alone.
  auto loadable = [](int id, const QString& polis, const QString& polObl = "1137") {
    Stay s = stay(id, polis, polObl);
    s.nomib = QString::number(100 + id);
    return s;
  };
  writePart(dir.filePath("2778"), {loadable(1, "2778"), loadable(2, "2778", "4501")}, 10);
  writePart(dir.filePath("2779"), {loadable(3, "2779")}, 5);
  writePart(dir.filePath("Иногородние"), {loadable(5, "2778", "4501")}, 2, true);
  // A snapshot of the working folder proves the run writes nothing there.
  const QStringList workingFolder = QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

  ASSERT_TRUE(obVornakClick(h.newRun(dir.path())));
  for (const auto& m : h.op.messages) ADD_FAILURE() << m.text.toStdString();
  EXPECT_EQ(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), workingFolder);
  EXPECT_EQ(h.ctx().st.OutputBaseDir, dir.path() + "/");
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("temp")));
  QStringList zips;
  QDirIterator it(dir.path(), {"*.zip"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) zips << QDir(dir.path()).relativeFilePath(it.next());
  zips.sort();
  // One zip per insurer and one for the out-of-region patients, each under the dated ОМС folder of
  // March 2014.
  EXPECT_EQ(zips, (QStringList{"ОМС_март2014/2778/HM450001S45001_1403101.zip",
                               "ОМС_март2014/2779/HM450001S45002_1403101.zip",
                               "ОМС_март2014/Иногородние/HM450001T45_1403101.zip"}));
}
