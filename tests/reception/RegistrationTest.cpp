/*
 * Drives the reception run end to end through RunHarness over report folders built by the
 * fixtures, then checks what the run wrote to its act, to RunState and to the fund database. Each
 * test sets the harness inputs (year, hospital type, mode, institution) before calling click or
 * newRun. Table-driven tests build a fresh RunHarness and ReportFolder for each case, so no case
 * sees another case's rows or files. The anonymous helpers give a March 2017 stay, count the
 * fund's report rows and hold the invalid-invoice act line. FoundPackages stands in for the
 * package services so the XML loader route can be observed.
 */
#include "fixtures/InstitutionBooks.h"
#include "fixtures/ReportFolder.h"
#include "platform/dbf/LocalSql.h"
#include "reception/Registration.h"
#include "reception/StaySelection.h"
#include "reception/RunStart.h"
#include "support/RunHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QSqlQuery>

using fixtures::BookCell;
using fixtures::ReportFolder;
using fixtures::ReportOptions;
using fixtures::Stay;
using fixtures::Treatment;
using fixtures::writeBook;

namespace {

// A stay from 1 to 10 March 2017 with tipStac 1 by default. InstitutionWorkbookTotals passes each
// case's hospital type through it.
Stay marchStay(int tipStac = 1) {
  Stay s;
  s.tipStac = tipStac;
  s.inStac = QDate(2017, 3, 1);
  s.outStac = QDate(2017, 3, 10);
  return s;
}

// The number of report rows the run put into the fund database. In the fatal cases below, 0 shows
// the run ended before writing its report row.
int reportRows(RunHarness& h) {
  QSqlQuery q("select count(*) from reports", h.fund.db());
  q.next();
  return q.value(0).toInt();
}

// The act's last line when an invoice workbook can't be read. %1 is filled with a backslash and
// the .xls name, for example "\sfakt1_FF.xls", even though the fixture wrote the .xlsx file.
const char* kBadInvoice = "Неверный формат файла счет-фактуры %1! Дальнейший прием невозможен.";

// October 2015 at institution 77, whose records the registration fixes up (forming).
void institution77InOctober2015(RunHarness& h) {
  // Registers institution 77 and its code 450077 in the fund before LpuId points the run at it.
  h.fund.exec("insert into lpu (id, name, fname) values (77, 'Б77', 'Больница 77');\n"
              "insert into lpu_mcod (lpu_id, mcod) values (77, '450077');\n");
  h.in.LpuId = 77;
  h.in.YearText = "2015";
  // MonthIndex counts from zero, so 9 with YearText 2015 is October, the month october2015Stay
  // falls in.
  h.in.MonthIndex = 9;
  h.in.ReportMode = 1;
}

Stay october2015Stay() {
  Stay s;
  s.inStac = QDate(2015, 10, 1);
  s.outStac = QDate(2015, 10, 9);
  // Two records with payment kinds 1 and 6. The fix-up tests expect both to come out as oplat 7
  // with vid_pom 5.
  s.treatments = {Treatment{.oplat = 1}, Treatment{.oplat = 6}};
  return s;
}

}  // namespace

// Each case: the workbooks of the folder, then what the run read or how it ended.
TEST(Registration, InstitutionWorkbookTotals) {
  using Books = QList<std::pair<QString, QList<BookCell>>>;
  // The main invoice's total row is row 17. Its column 1 label is accepted even with leading
  // spaces and a trailing colon. Column 8 holds the amount 1000.5, which is read as 100050
  // kopecks, and column 3 holds the 50 bed days.
  const QList<BookCell> sfakt = {{17, 1, "  Всего:"}, {17, 3, 50}, {17, 8, 1000.5}};
  // In the cases that are not for an attached population, the register and bed-profile workbooks
  // only need to exist, so one cell each is enough.
  const QList<BookCell> reg = {{1, 1, "Реестр"}};
  const QList<BookCell> prof = {{1, 1, "Профили"}};
  struct Case {
    const char* name;
    int tip;
    int attach;
    Books books;
    QString lastLine;  // empty: the run goes on
    qint64 invoiceSum, netLocal, oneChannel, bedDays;  // in kopecks, bed days
  } cases[] = {
      {"main and four additional invoices", 1, 0,
       {{"sfakt1.xlsx", sfakt},
        {"sreestr1.xlsx", reg},
        {"profils1.xlsx", prof},
        {"sfakt1_FF.xlsx", {{18, 1, "ВСЕГО"}, {18, 9, 10}}},
        {"sfakt1_ON.xlsx", {{17, 1, "всего"}, {17, 8, 20}}},
        {"SFAKT1_TF.xlsx", {{18, 1, "Всего"}, {18, 9, 30}}},
        {"sfakt1_TR.xlsx", {{17, 1, "Всего"}, {17, 9, 40.25}}}},
       {}, 110075, 100050, 2000, 50},
      {"empty amount of the main invoice", 1, 0,
       {{"sfakt1.xlsx", {{17, 1, "Всего"}}}, {"sreestr1.xlsx", reg}, {"profils1.xlsx", prof}},
       {}, 0, 0, 0, 0},
      {"missing bed-profile workbook", 1, 0,
       {{"sfakt1.xlsx", sfakt}, {"sreestr1.xlsx", reg}}, {}, 100050, 100050, 0, 50},
      {"empty amount of an additional invoice", 1, 0,
       {{"sfakt1.xlsx", sfakt}, {"sreestr1.xlsx", reg}, {"profils1.xlsx", prof},
        {"sfakt1_FF.xlsx", {{18, 1, "Всего"}}}},
       QString::fromUtf8(kBadInvoice).arg("\\sfakt1_FF.xls"), 0, 0, 0, 0},
      {"main invoice without its total row", 1, 0,
       {{"sfakt1.xlsx", {{18, 1, "Всего"}, {18, 8, 5}}}, {"sreestr1.xlsx", reg}, {"profils1.xlsx", prof}},
       QString::fromUtf8(kBadInvoice).arg("\\sfakt1.xls"), 0, 0, 0, 0},
      {"day care of an attached population", 2, 1,
       {{"sfakt2.xlsx", {{17, 1, "Всего"}, {17, 3, 10}, {17, 8, 999}}},
        {"sreestr2.xlsx", {{7, 3, "ИТОГО"}, {9, 3, "Иванов"}, {12, 3, "Итого по отделению"}, {13, 14, "x"},
                           {13, 15, 500}, {13, 17, 50}}},
        {"profils2.xlsx", prof},
        {"sfakt2_ON.xlsx", {{17, 1, "Всего"}, {17, 8, 20}}}},
       {}, 45000, 43000, 2000, 10},
      {"register of an attached population without its total", 2, 1,
       {{"sfakt2.xlsx", {{17, 1, "Всего"}, {17, 3, 10}, {17, 8, 999}}},
        {"sreestr2.xlsx", {{9, 3, "Иванов"}, {10, 14, "x"}}},
        {"profils2.xlsx", prof}},
       "Неверный формат файла реестра sreestr2.xls! Дальнейший прием невозможен.", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh harness for each case, so fund rows and act lines never carry over from one case to
    // the next.
    RunHarness h;
    h.in.YearText = "2017";
    h.in.HospitalType = c.tip;
    h.in.LpuAttach = c.attach;
    ReportFolder folder({marchStay(c.tip)});
    // Each case's workbooks go into the same folder as the dbf tables that ReportFolder made,
    // which is the folder the run is pointed at.
    for (const auto& [name, cells] : c.books) writeBook(QDir(folder.path()).filePath(name), cells);
    h.click(folder.path());
    const QStringList lines = h.actLines();
    const RunState& st = h.ctx().st;
    // A fatal case ends the run before its report row: the act's last line is the expected
    // message, reports is empty, and exactly one act was produced.
    if (!c.lastLine.isEmpty()) {
      EXPECT_EQ(lines.last(), c.lastLine);
      EXPECT_EQ(reportRows(h), 0);
      EXPECT_EQ(h.op.acts.size(), 1);
      continue;
    }
    // First case: the net local sum is the main invoice alone, 1000.5, or 100050 kopecks. The
    // invoice sum adds the four additional totals, 10 + 20 + 30 + 40.25 = 100.25, giving 110075.
    // The additional totals sit in column 9 for _FF, _TF and _TR and in column 8 for _ON. The
    // upper-case SFAKT1_TF.xlsx is found as well.
    EXPECT_EQ(st.InvoiceNetLocal.kopecks(), c.netLocal);
    // The one-channel sum is the _ON total, 20, or 2000 kopecks. In the attached-population case
    // the figures do not come from the invoice's 999: 43000 is 45000 less that 2000.
    EXPECT_EQ(st.OneChannelSumLocal.kopecks(), c.oneChannel);
    // The missing-profiles line appears exactly when this hospital type's profils workbook is
    // absent. It does not end the run, since the missing bed-profile case still gets its report
    // row.
    EXPECT_EQ(lines.contains(QStringLiteral("Отсутствует файл profils%1.xlsx или profils%1.xls").arg(c.tip)),
              !QFile::exists(QDir(folder.path()).filePath(QStringLiteral("profils%1.xlsx").arg(c.tip))));
    EXPECT_EQ(reportRows(h), 1) << h.actText().toStdString();
    QSqlQuery q("select sum_sf from reports", h.fund.db());
    ASSERT_TRUE(q.next());
    // sum_sf is stored in roubles, that is, the kopeck figure divided by 100; for example, 110075
    // is stored as 1100.75.
    EXPECT_DOUBLE_EQ(q.value(0).toDouble(), double(c.invoiceSum) / 100);
  }
}

// The out-of-region workbooks of an accepted report: what the pass reads, and how a missing or
// malformed one ends the run before the out-of-region report row.
TEST(Registration, OutOfRegionWorkbooks) {
  using Books = QList<std::pair<QString, QList<BookCell>>>;
  // The out-of-region invoice sfakti1 has its total row at row 12, with the amount 1000 (100000
  // kopecks) in column 8 and 9 in column 3.
  const QList<BookCell> sfakti = {{12, 1, "Всего"}, {12, 3, 9}, {12, 8, 1000}};
  const QList<BookCell> reg = {{1, 1, "Реестр"}};
  const Books all = {{"sfakti1.xlsx", sfakti}, {"sreestri1.xlsx", reg}, {"profilsi1.xlsx", reg}};
  // The three required workbooks, the given ones in place of those of their names, one left out.
  auto with = [&](const Books& more, const QString& without = QString()) {
    Books books = more;
    for (const auto& b : all)
      if (b.first != without && std::none_of(more.begin(), more.end(), [&](const auto& m) { return m.first == b.first; }))
        books << b;
    return books;
  };
  // The last act line when a required out-of-region workbook is missing: the run ends at the
  // signature line, not with the invalid-invoice message.
  const QString fatalD = "Подпись экономиста:";
  struct Case {
    const char* name;
    Books books;
    QString lastLine;     // empty: the run goes on
    QString missingLine;  // a line the act holds
    qint64 invoiceSum, net, oneChannel;  // kopecks
  } cases[] = {
      {"invoice and its three additional invoices",
       with({{"sfakti1_FF.xlsx", {{18, 1, "ВСЕГО"}, {18, 9, 10}}},
             {"sfakti1_ON.xlsx", {{25, 1, "всего"}, {25, 8, 20}}},
             {"sfakti1_TF.xlsx", {{18, 1, "Всего"}, {18, 9, 30}}}}),
       {}, {}, 106000, 100000, 2000},
      {"one-channel total in the row after the rows scanned",
       with({{"sfakti1_ON.xlsx", {{10001, 1, "Всего"}, {10001, 8, 20}}}}), {}, {}, 102000, 100000, 2000},
      {"one-channel total further below", with({{"sfakti1_ON.xlsx", {{10002, 1, "Всего"}, {10002, 8, 20}}}}),
       QString::fromUtf8(kBadInvoice).arg("\\sfakti1_ON.xls"), {}, 0, 0, 0},
      {"additional invoice without its amount", with({{"sfakti1_TF.xlsx", {{18, 1, "Всего"}}}}),
       QString::fromUtf8(kBadInvoice).arg("\\sfakti1_TF.xls"), {}, 0, 0, 0},
      {"invoice without its total row", with({{"sfakti1.xlsx", {{12, 1, "Итог"}, {12, 8, 5}}}}),
       QString::fromUtf8(kBadInvoice).arg("\\sfakti1.xls"), {}, 0, 0, 0},
      {"missing register", with({}, "sreestri1.xlsx"), fatalD, "Отсутствует файл sreestri1.xlsx или sreestri1.xls", 0, 0, 0},
      {"missing invoice", with({}, "sfakti1.xlsx"), fatalD, "Отсутствует файл sfakti1.xlsx или sfakti1.xls", 0, 0, 0},
      {"missing bed profiles", with({}, "profilsi1.xlsx"), {}, "Отсутствует файл profilsi1.xlsx или profilsi1.xls", 100000, 100000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    h.in.YearText = "2017";
    Stay inog = marchStay();
    inog.polObl = "4501";
    // Two March stays, the second with polObl 4501, so the run has both a local and an
    // out-of-region population. writeInstitutionBooks supplies the local workbooks, so only the
    // out-of-region ones vary between cases.
    ReportFolder folder({marchStay(), inog});
    fixtures::writeInstitutionBooks(folder.path(), 1, 100, 9);
    for (const auto& [name, cells] : c.books) writeBook(QDir(folder.path()).filePath(name), cells);
    h.click(folder.path());
    const QStringList lines = h.actLines();
    if (!c.missingLine.isEmpty()) {
      EXPECT_TRUE(lines.contains(c.missingLine)) << h.actText().toStdString();
    }
    // The out-of-region report row is the one with inogor '1'. A fatal case must leave none.
    QSqlQuery q("select sum_sf from reports where inogor = '1'", h.fund.db());
    if (!c.lastLine.isEmpty()) {
      EXPECT_EQ(lines.last(), c.lastLine);
      EXPECT_FALSE(q.next());
      continue;
    }
    const RunState& st = h.ctx().st;
    // First case: the net sum is sfakti1 alone, 1000 (100000 kopecks). The invoice sum adds 10 +
    // 20 + 30 = 60, giving 106000, and the one-channel sum is the _ON total, 20 (2000 kopecks). An
    // _ON total at row 10001 is still found, while one at row 10002 ends the run as a malformed
    // invoice.
    EXPECT_EQ(st.InvoiceNetInog.kopecks(), c.net);
    EXPECT_EQ(st.OneChannelSumInog.kopecks(), c.oneChannel);
    EXPECT_EQ(st.LpuAmountInog.kopecks(), c.invoiceSum);
    ASSERT_TRUE(q.next()) << h.actText().toStdString();
    EXPECT_DOUBLE_EQ(q.value(0).toDouble(), double(c.invoiceSum) / 100);
  }
}

TEST(Registration, MissingOrUnreadableWorkbooksEndTheRun) {
  {
    RunHarness h;
    h.in.YearText = "2017";
    ReportFolder folder({marchStay()});
    writeBook(folder.file("sreestr1.xlsx"), {{1, 1, "Реестр"}});
    h.click(folder.path());
    const QStringList lines = h.actLines();
    // The last eight act lines: a missing line for each absent workbook (sfakt1 and profils1,
    // since only sreestr1 was written), the closing sentence between blank lines, a rule of 65 '='
    // signs, and the signature line.
    const QStringList tail = lines.mid(lines.size() - 8);
    EXPECT_EQ(tail, (QStringList{"Отсутствует файл sfakt1.xlsx или sfakt1.xls", "Отсутствует файл profils1.xlsx или profils1.xls", "",
                                 "Дальнейший прием отчета не возможен, в связи с тем, что не найдены все необходимые "
                                 "файлы.",
                                 "", QString(65, '='), "", "Подпись экономиста:"}));
    EXPECT_EQ(reportRows(h), 0);
  }
  {
    RunHarness h;
    h.in.YearText = "2017";
    ReportFolder folder({marchStay()});
    fixtures::writeInstitutionBooks(folder.path(), 1, 100, 5);
    // With sfakt1.xlsx removed, the run turns to sfakt1.xls. That file holds no workbook, so the
    // run ends with the invalid-invoice line naming it and writes no report row.
    QFile::remove(folder.file("sfakt1.xlsx"));
    QFile garbage(folder.file("sfakt1.xls"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a workbook at all");
    garbage.close();
    h.click(folder.path());
    EXPECT_EQ(h.actLines().last(), QString::fromUtf8(kBadInvoice).arg("\\sfakt1.xls"));
    EXPECT_EQ(reportRows(h), 0);
  }
}

TEST(Registration, FixUpsOfTheReceivedTables) {
  // October 2015, institution 77: every record becomes rehabilitation, and with it its stay.
  RunHarness h;
  institution77InOctober2015(h);
  ReportFolder folder({october2015Stay()});
  h.click(folder.path());
  dbf::LocalSql sql(folder.path());
  // After the run the folder's own tables are rewritten: every mtl record has oplat 7 and vid_pom
  // 5, and the stay in stacion has oplat 7.
  for (const auto r : sql.select("select oplat, vid_pom from mtl.dbf")) {
    EXPECT_EQ(r.toInt(0), 7);
    EXPECT_EQ(r.toInt(1), 5);
  }
  EXPECT_EQ(sql.select("select oplat from stacion.dbf")[0].toInt(0), 7);
  // the run was for ОМС: no stay of that kind is left
  EXPECT_TRUE(h.actLines().contains(
      "В базе не найден ни один больной по местному населению, относящийся к выбранному периоду."));
}

// The records are read ahead of the load while the run checks the report; the fix-up rewrites
// them after that reading: the load takes the records as fixed.
TEST(Registration, LoadTakesTheRecordsAsTheFixUpLeftThem) {
  RunHarness h;
  institution77InOctober2015(h);
  // The run is for payment kind 7, so the fixed stay is selected. Its two records must reach the
  // fund's mtl with the fixed values, not the values read before the fix-up.
  h.curOplat = 7;
  ReportFolder folder({october2015Stay()});
  h.click(folder.path());
  QSqlQuery q("select oplat, vid_pom from mtl order by nom_mtl", h.fund.db());
  int records = 0;
  while (q.next()) {
    ++records;
    EXPECT_EQ(q.value(0).toInt(), 7);
    EXPECT_EQ(q.value(1).toInt(), 5);
  }
  EXPECT_EQ(records, 2) << h.actText().toStdString();
}

TEST(Registration, FixUpWithoutItsColumnIsSkippedWithALine) {
  RunHarness h;
  h.in.YearText = "2017";
  h.in.ReportMode = 1;
  ReportOptions o;
  // mtl.dbf is built without its VID_POM column. The fix-up is skipped with an act line, yet the
  // stay is still loaded into the fund.
  o.without["mtl.dbf"] = {"VID_POM"};
  ReportFolder folder({marchStay()}, o);
  h.click(folder.path());
  EXPECT_TRUE(h.actLines().contains(
      "Исправление вида оплаты в stacion.dbf не выполнено: в файле mtl.dbf нет поля VID_POM."))
      << h.actText().toStdString();
  QSqlQuery q("select count(*) from stacion", h.fund.db());
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toInt(), 1);
}

TEST(Registration, FirstRecordOfKindOfCareFiveMakesTheStayRehabilitation) {
  RunHarness h;
  h.in.YearText = "2017";
  h.in.ReportMode = 1;
  Stay rehab = marchStay();
  // Only a stay's first record decides. rehab starts with a vid_pom 5 record and ends with oplat
  // 7; plain has that record second and keeps oplat 1.
  rehab.treatments = {Treatment{.vidPom = 5}, Treatment{}};
  Stay plain = marchStay();
  plain.treatments = {Treatment{}, Treatment{.vidPom = 5}};
  ReportFolder folder({rehab, plain});
  h.click(folder.path());
  dbf::LocalSql sql(folder.path());
  const auto r = sql.select("select id, oplat from stacion.dbf order by id");
  ASSERT_EQ(r.size(), 2);
  EXPECT_EQ(r[0].toInt(1), 7);
  EXPECT_EQ(r[1].toInt(1), 1);
}

TEST(Registration, SelectionsOfThePeriod) {
  // The period filter, with and without repeated presentations, for both populations.
  ReportOptions o;
  Stay inPeriod = marchStay();
  inPeriod.id = 1;
  Stay repeated = marchStay();
  repeated.id = 2;
  repeated.inStac = QDate(2016, 12, 1);
  repeated.outStac = QDate(2016, 12, 5);
  repeated.set = {{"REPEAT_UPL", 1}};
  Stay inog = marchStay();
  inog.id = 3;
  inog.polObl = "4501";
  ReportFolder folder({inPeriod, repeated, inog});
  dbf::LocalSql sql(folder.path());
  // The bind values for the selections are hospital type 1, the period 1 to 31 March 2017 and
  // payment kind 1. Stay 2 lies in December 2016 with REPEAT_UPL 1, so only the extra clause
  // brings it in. Stay 3, with polObl 4501, is chosen only when the second argument is false.
  const dbf::Params p{{"tip_stac", 1}, {"ps", QDate(2017, 3, 1)}, {"pp", QDate(2017, 3, 31)}, {"oplat", 1}};
  // Joins the selected ID values with commas, in the order the query returns them.
  const auto ids = [&](const QString& text) {
    QStringList out;
    for (const auto r : sql.select(text, p)) out << r.toText("ID");
    return out.join(",");
  };
  EXPECT_EQ(ids(reception::StaySelectionSql({}, true)), "1");
  EXPECT_EQ(ids(reception::StaySelectionSql("or (s.repeat_upl=1)", true)), "1,2");
  EXPECT_EQ(ids(reception::StaySelectionSql({}, false)), "3");
  EXPECT_EQ(sql.select(reception::RecordSelectionSql({}, true), p).size(), 1);
}

namespace {

// Package services that report one package and record how the run calls the loader.
class FoundPackages : public PackageServices {
 public:
  // After setting the output base to the report folder and making a temp subfolder there, reports
  // one package as found and confirmed, with slotCount stored as the first report count.
  void PrepareXmlPackages(RunContext& ctx, int, bool& found, bool& confirmed) override {
    ctx.st.OutputBaseDir = ctx.in.ReportFolder + QStringLiteral("/");
    QDir(ctx.in.ReportFolder).mkpath(QStringLiteral("temp"));
    ctx.st.ReportCounts[0] = slotCount;
    found = true;
    confirmed = true;
  }
  // Records each load as "name,kind" and returns 42 as the report number, which the test then
  // expects in CurRepn and LocalRepn.
  int LoadXmlRegistry(RunContext& ctx, const QString& fileName, int kind) override {
    calls << QStringLiteral("%1,%2").arg(fileName).arg(kind);
    ctx.st.DataPresent = true;
    return 42;
  }
  void PrepareDbfReportForXml(RunContext&, int, int) override {}
  void SplitReportForInsurer(RunContext&, const QString&, int) override {}
  void WriteOutOfRegionPayerDocuments(RunContext&, int, int, int) override {}
  int slotCount = 0;
  QStringList calls;
};

}  // namespace

TEST(Registration, PackageRouteLoadsThroughThePackageLoader) {
  struct Case {
    int mode, whoDetail, slots;
    bool loads, dataPresent;
  } cases[] = {{0, 1, 0, true, true}, {1, 2, 1, false, true}, {1, 2, 0, false, false}};
  for (const Case& c : cases) {
    RunHarness h;
    h.in.YearText = "2017";
    h.in.ReportMode = c.mode;
    h.app.WhoDetail = c.whoDetail;
    ReportFolder folder({marchStay()});
    FoundPackages packages;
    packages.slotCount = c.slots;
    RunContext& ctx = h.newRun(folder.path());
    ctx.packages = &packages;
    // Calls the click handler directly on the prepared context, so the run goes through these
    // package services.
    bbVornakClick(ctx);
    // Both populations go through the package loader; the local one decides the local pass.
    const QStringList expectedCalls = c.loads ? QStringList{"LM,0", "LM,1"} : QStringList{};
    EXPECT_EQ(packages.calls, expectedCalls) << c.mode << c.whoDetail;
    EXPECT_EQ(ctx.st.CurRepn, c.loads ? 42 : 0);
    EXPECT_EQ(ctx.st.LocalRepn, c.loads ? 42 : 0);
    EXPECT_TRUE(ctx.st.XmlPackagesFound);
    EXPECT_EQ(reportRows(h), 0);
  }
}
