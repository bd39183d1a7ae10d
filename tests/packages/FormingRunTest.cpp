#include "fixtures/CaseRows.h"
#include "fixtures/DemoReports.h"
#include "fixtures/ReportFolder.h"
#include "fixtures/Workbooks.h"
#include "platform/workbook/Workbook.h"
#include "platform/zip/Zip.h"
#include "support/RunHarness.h"

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QSqlError>
#include <QTemporaryDir>

#include <map>

namespace {

using fixtures::filesBelow;

// The demo report of March 2014 accepted at the fund's desk; returns its folder.
QString acceptDemoReport(RunHarness& h, const QTemporaryDir& root) {
  h.fund.exec(fixtures::DemoInsurersSql());
  fixtures::writeDemoReports(root.path(), 2014, 3, h.app.ReportVersionLine);
  const QString folder = root.path() + "/OKB";
  h.click(folder);
  return folder;
}

// The demo report of March 2014 as an institution's program wrote it, with the demo insurers in
// the fund; returns its folder.
QString receivedDemoReport(RunHarness& h, const QTemporaryDir& root) {
  fixtures::writeDemoReports(root.path(), 2014, 3,
                             "Версия Vornak, на которой сформирован данный отчет: v.7.8.18 от 01.02.2017");
  h.fund.exec(fixtures::DemoInsurersSql());
  return root.path() + "/" + fixtures::DemoReportFolders().first();
}

}  // namespace

// A forming run over a received dBase report ends with the registries of both insurers and of
// the out-of-region patients in the dated output folder, its reports marked as uploaded.
TEST(FormingRun, EndsWithTheRegistriesOfEveryPayer) {
  QTemporaryDir root;
  RunHarness h;
  const QString folder = receivedDemoReport(h, root);
  h.in.ReportMode = 1;
  h.click(folder);
  ASSERT_EQ(h.op.acts.size(), 1);
  EXPECT_TRUE(h.op.messages.empty()) << h.op.messages.front().text.toStdString();

  QStringList output;
  for (const QString& f : filesBelow(folder))
    if (f.startsWith(QStringLiteral("ОМС_март2014/"))) output << f;
  EXPECT_EQ(output, (QStringList{QStringLiteral("ОМС_март2014/2778/HM450001S45001_1403101.zip"),
                                 QStringLiteral("ОМС_март2014/2779/HM450001S45002_1403101.zip"),
                                 QStringLiteral("ОМС_март2014/Иногородние/HM450001T45_1403101.zip")}));
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/temp")));
  EXPECT_EQ(zipfile::entryNames(folder + QStringLiteral("/ОМС_март2014/Иногородние/HM450001T45_1403101.zip")).mid(0, 2),
            (QStringList{QStringLiteral("LM450001T45_1403101.xml"), QStringLiteral("HM450001T45_1403101.xml")}));

  QSqlQuery q(h.fund.db());
  ASSERT_TRUE(q.exec(QStringLiteral("select count(*), sum(uploaded) from reports")));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toInt(), 2);
  EXPECT_EQ(q.value(1).toInt(), 2);
  ASSERT_TRUE(q.exec(QStringLiteral("select smo_mcod, num from xml_files order by smo_mcod")));
  QStringList accounts;
  while (q.next()) accounts << q.value(0).toString() + QLatin1Char('/') + q.value(1).toString();
  EXPECT_EQ(accounts, (QStringList{"45/101", "45001/101", "45002/101"}));
}

namespace {

// Rows read by a walk over each table of the cases since the database was opened (the engine's
// own counts for the whole database).
std::map<QString, qint64> tableWalks(const QSqlDatabase& db) {
  QSqlDatabase d = db;
  d.commit();  // a fresh transaction takes a fresh snapshot of the counts
  d.transaction();
  QSqlQuery q(d);
  EXPECT_TRUE(q.exec(QStringLiteral(
      "select trim(t.mon$table_name), r.mon$record_seq_reads from mon$table_stats t\n"
      "join mon$record_stats r on r.mon$stat_id=t.mon$record_stat_id\n"
      "where t.mon$stat_group=0 and t.mon$table_name in\n"
      "  ('STACION', 'MTL', 'OPERAT', 'MTLUSL', 'PARENTS', 'DIAGS', 'LEKAR')")))
      << q.lastError().text().toStdString();
  std::map<QString, qint64> walks;
  while (q.next()) walks[q.value(0).toString()] = q.value(1).toLongLong();
  d.commit();
  return walks;
}

}  // namespace

// The documents and registries of a forming read the cases of its own reports by those reports:
// a fund's database holds every month, and a walk over a whole table costs what the database
// holds, not what the report holds.
TEST(FormingRun, ReadsNoTableOfCasesWhole) {
  QTemporaryDir root;
  RunHarness h;
  const QString folder = receivedDemoReport(h, root);
  // The months before: thirty reports of another institution, a hundred stays each, with every
  // kind of row a case has. With them the report's own rows are a small part of each table.
  QSqlQuery pad(h.fund.db());
  ASSERT_TRUE(pad.exec(QStringLiteral(
      "execute block as\n"
      "declare r integer = 0; declare i integer; declare s integer; declare m integer; begin\n"
      "  while (r < 30) do begin\n"
      "    insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, date_end)\n"
      "      values (900 + :r, 99, 1, 1, '0', dateadd(-:r - 2 month to date '2014-03-01'),\n"
      "              dateadd(-:r - 2 month to date '2014-03-31'));\n"
      "    i = 0;\n"
      "    while (i < 100) do begin\n"
      "      s = 10000000 + :r * 1000 + :i;\n"
      "      insert into stacion (id_ill, repn, family, name, polis, pol_obl, vozrast, dopfond)\n"
      "        values (:s, 900 + :r, 'ИВАНОВ', 'ИВАН', iif(mod(:i, 2) = 0, '2778', '2779'), '1137', 10, 0);\n"
      "      insert into parents (id_ill, repn, family) values (:s, 900 + :r, 'ИВАНОВА');\n"
      "      insert into diags (mtl_id, status, diag) values (:s, 12, 'A00.0');\n"
      "      m = 0;\n"
      "      while (m < 3) do begin\n"
      "        insert into mtl (id, id_ill, repn, oplat, nom_mtl, vidmtl) values (:s * 4 + :m, :s, 900 + :r, 1, :m + 1, 0);\n"
      "        insert into diags (mtl_id, status, diag) values (:s * 4 + :m, 23, 'A00.0');\n"
      "        insert into lekar (mtl_id) values (:s * 4 + :m);\n"
      "        insert into operat (id_ill, repn, nom_mtl) values (:s, 900 + :r, :m + 1);\n"
      "        insert into mtlusl (id_ill, repn, nom_mtl) values (:s, 900 + :r, :m + 1);\n"
      "        m = m + 1;\n"
      "      end\n"
      "      i = i + 1;\n"
      "    end\n"
      "    r = r + 1;\n"
      "  end\n"
      "end")))
      << pad.lastError().text().toStdString();
  h.in.ReportMode = 1;
  const std::map<QString, qint64> before = tableWalks(h.fund.db());
  h.click(folder);
  ASSERT_EQ(h.op.acts.size(), 1);
  for (const auto& m : h.op.messages) ADD_FAILURE() << m.text.toStdString();
  // The run went through to the payers' registries.
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/ОМС_март2014/2779/HM450001S45002_1403101.zip")));
  const std::map<QString, qint64> after = tableWalks(h.fund.db());
  ASSERT_EQ(after.size(), 7u);  // every table of the cases has rows, so the engine counts it
  for (const auto& [table, rows] : after) {
    const auto was = before.find(table);
    EXPECT_EQ(rows - (was == before.end() ? 0 : was->second), 0) << table.toStdString() << " " << rows;
  }
}

// An insurer's desk (work mode 2778) forms the reports accepted earlier: nothing is loaded or
// priced again, and the documents read the listed reports, the one-channel invoice included.
TEST(FormingRun, InsurerWorkModeFormsTheAcceptedReportsWithTheirOneChannelMoney) {
  RunHarness h;
  QTemporaryDir root;
  const QString folder = acceptDemoReport(h, root);
  ASSERT_EQ(h.op.acts.size(), 1);
  h.fund.exec("update reports set see1 = 1, see2 = 1");
  h.fund.exec("update mtl set onech_cost = 12.5 where oplat = 1");
  QSqlQuery q(h.fund.db());
  ASSERT_TRUE(q.exec("select repn from reports where inogor = '0'"));
  ASSERT_TRUE(q.next());
  const int accepted = q.value(0).toInt();

  h.app.WhoDetail = 2778;
  h.in.ReportMode = 1;
  h.op.messages.clear();
  h.click(folder);
  for (const auto& m : h.op.messages) ADD_FAILURE() << m.text.toStdString();
  const RunState& st = h.ctx().st;
  EXPECT_EQ(st.LocalRepn, accepted);
  EXPECT_EQ(st.SavedLocalRepn, accepted);

  QStringList output;
  for (const QString& f : filesBelow(folder))
    if (f.startsWith(QStringLiteral("ОМС_март2014/"))) output << f;
  ASSERT_TRUE(output.contains(QStringLiteral("ОМС_март2014/Sfakt(ОМС)_ON.xlsx"))) << output.join(' ').toStdString();
  // Eight local records of 12.50 each.
  const auto invoice = workbook::openBook(folder + QStringLiteral("/ОМС_март2014/Sfakt(ОМС)_ON.xlsx"));
  EXPECT_DOUBLE_EQ(invoice->activeSheet().number(17, 8), 100.0);
}

// The 2778 desk forms six reports of hospital types 1, 2, 3, 4, 1, 1: every report gets documents
// of its own (the next reports of a type numbered "_2", "_3"), each enters the insurer's archive
// once, and every document that sums the desk's reports sums all six.
TEST(FormingRun, SixReportsOfADeskEachWithItsDocumentsAndEveryTotalOverAllOfThem) {
  RunHarness h;
  QTemporaryDir root;
  const QString folder = acceptDemoReport(h, root);
  ASSERT_EQ(h.op.acts.size(), 1);
  QSqlQuery q(h.fund.db());
  ASSERT_TRUE(q.exec("select repn from reports where inogor = '0'"));
  ASSERT_TRUE(q.next());
  const int first = q.value(0).toInt();
  q.finish();

  // Stays 1-7 of the first insurer; stay k moves to report slot k of the types below (stay 7
  // stays with stay 6), each record with figures of its own.
  h.fund.exec("update stacion set polis = '2778', dopfond = 0 where repn = " + QString::number(first));
  h.fund.exec("update mtl set kd = id_ill + 1, kdoms = id_ill + 1, mod_kd = id_ill + 1, ocncost = 1000 * id_ill + 0.25, "
              "dopcost = 10 * id_ill, onech_cost = 5 * id_ill, mod_ffoms_cost = 3 * id_ill, mod_tfoms_cost = 0, "
              "mod_train_cost = 0, ocncostpomes = 1000 * id_ill + 0.25, ocncostsvmes = 0 where repn = " +
              QString::number(first));
  const int types[] = {1, 2, 3, 4, 1, 1};
  std::vector<int> repns{first};
  for (int k = 2; k <= 6; ++k) {
    const int repn = 100 + k;
    h.fund.exec(QStringLiteral("insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, date_end, date_pr, "
                               "sum_sf, see1, see2, see3, file_osh, xmlrep) select %1, lpu, oplat, %2, inogor, date_beg, "
                               "date_end, date_pr, sum_sf, see1, see2, see3, file_osh, xmlrep from reports where repn = %3")
                    .arg(repn)
                    .arg(types[k - 1])
                    .arg(first));
    const QString stays = k == 6 ? QStringLiteral("(6, 7)") : QStringLiteral("(%1)").arg(k);
    for (const char* table : {"stacion", "mtl", "operat"})
      h.fund.exec(QStringLiteral("update %1 set repn = %2 where id_ill in %3").arg(table).arg(repn).arg(stays));
    repns.push_back(repn);
  }
  h.fund.exec("update reports set see1 = 1, see2 = 1");

  h.app.WhoDetail = 2778;
  h.in.ReportMode = 1;
  h.op.messages.clear();
  h.click(folder);
  for (const auto& m : h.op.messages) ADD_FAILURE() << m.text.toStdString();
  const QStringList act = h.actLines();
  for (const QString& line : act)
    EXPECT_FALSE(line.contains(QStringLiteral("прерван"))) << line.toStdString();

  const QString out = folder + QStringLiteral("/ОМС_март2014/");
  const QString payer = out + QStringLiteral("2778/");
  // The slots in the desk's order (by hospital type, then report): the file of each.
  struct Slot {
    int repn;
    const char* invoice;
    const char* reg;
  };
  const Slot slots[] = {{repns[0], "Sfakt1(ОМС)_Велнор.xlsx", "Sreestr1(ОМС)_Велнор.xlsx"},
                        {repns[4], "Sfakt1(ОМС)_Велнор_2.xlsx", "Sreestr1(ОМС)_Велнор_2.xlsx"},
                        {repns[5], "Sfakt1(ОМС)_Велнор_3.xlsx", "Sreestr1(ОМС)_Велнор_3.xlsx"},
                        {repns[1], "Sfakt2(ОМС)_Велнор.xlsx", "Sreestr2(ОМС)_Велнор.xlsx"},
                        {repns[2], "Sfakt3(ОМС)_Велнор.xlsx", "Sreestr3(ОМС)_Велнор.xlsx"},
                        {repns[3], "Sfakt4(ОМС)_Велнор.xlsx", "Sreestr4(ОМС)_Велнор.xlsx"}};

  // The database's figures of some of the reports.
  auto db = [&](const char* expression, const std::vector<int>& of) {
    QStringList list;
    for (int r : of) list << QString::number(r);
    QSqlQuery sum(h.fund.db());
    EXPECT_TRUE(sum.exec(QStringLiteral("select sum(%1) from mtl m where m.oplat = 1 and m.repn in (%2)")
                             .arg(QString::fromUtf8(expression), list.join(','))));
    EXPECT_TRUE(sum.next());
    return sum.value(0).toDouble();
  };
  const char* const kInvoice =
      "m.ocncost - m.onech_cost - m.mod_ffoms_cost - m.mod_tfoms_cost - m.mod_train_cost + m.dopcost";
  auto cell = [](const QString& path, int row, int col) {
    const auto book = workbook::openBook(path);
    return book ? book->activeSheet().number(row, col) : -1.0;
  };
  // The row whose column holds the text, from row 7 on.
  auto rowOf = [](const QString& path, int col, const QString& text) {
    const auto book = workbook::openBook(path);
    if (!book) return 0;
    for (int r = 7; r < 500; ++r)
      if (book->activeSheet().text(r, col).trimmed() == text) return r;
    return 0;
  };

  const double days = db("m.kdoms", repns);
  ASSERT_EQ(days, 43);  // 2 + 3 + ... + 8 over the seven stays, the two records of stay 7
  // One-channel invoices of the payer and of the institution.
  EXPECT_EQ(cell(payer + "Sfakt(ОМС)_Велнор_ON.xlsx", 17, 3), days);
  EXPECT_DOUBLE_EQ(cell(payer + "Sfakt(ОМС)_Велнор_ON.xlsx", 17, 8), db("m.onech_cost", repns));
  EXPECT_DOUBLE_EQ(cell(out + "Sfakt(ОМС)_ON.xlsx", 17, 8), db("m.onech_cost", repns));
  // The federal additional-tariff invoice and the modernisation bill.
  EXPECT_DOUBLE_EQ(cell(folder + "/Sfakt1_FF.xlsx", 18, 9), db("m.mod_ffoms_cost", repns));
  EXPECT_EQ(cell(folder + "/Sfakt1_FF.xlsx", 18, 3), db("m.mod_kd", repns));
  EXPECT_DOUBLE_EQ(cell(folder + "/Modern1_FF.xlsx", 23, 8), db("m.mod_ffoms_cost", repns));
  // Each slot's invoice and register, and the bill over all of them.
  for (const Slot& slot : slots) {
    SCOPED_TRACE(slot.invoice);
    EXPECT_EQ(cell(payer + slot.invoice, 17, 3), db("m.kdoms", {slot.repn}));
    EXPECT_NEAR(cell(payer + slot.invoice, 17, 8), db(kInvoice, {slot.repn}), 0.005);
    const int footer = rowOf(payer + slot.reg, 3, QStringLiteral("Итого:"));
    ASSERT_GT(footer, 0);
    EXPECT_EQ(cell(payer + slot.reg, footer, 8), db("m.kdoms", {slot.repn}));
    EXPECT_NEAR(cell(payer + slot.reg, footer, 14), db("m.ocncost + m.dopcost", {slot.repn}), 0.005);
  }
  // The six invoices read by an independent reader add up to the database's amount.
  QStringList invoices;
  for (const Slot& slot : slots) invoices << payer + QString::fromUtf8(slot.invoice);
  QString py;
  ASSERT_TRUE(fixtures::runPython("import openpyxl,sys\n"
                                  "print(round(sum(openpyxl.load_workbook(f).active['H17'].value for f in sys.argv[1:]), 2))\n",
                                  invoices, &py))
      << py.toStdString();
  EXPECT_NEAR(py.trimmed().toDouble(), db(kInvoice, repns), 0.005) << py.toStdString();
  EXPECT_EQ(cell(out + "Счет(ОМС).xlsx", 20, 6), days);
  EXPECT_NEAR(cell(out + "Счет(ОМС).xlsx", 23, 8), db(kInvoice, repns), 0.005);
  // The bed-profile registers of the payer and of the institution.
  for (const QString& path : {payer + "Profils(ОМС)_Велнор.xlsx", out + "Profils(ОМС).xlsx"}) {
    SCOPED_TRACE(path.toStdString());
    const int total = rowOf(path, 1, QStringLiteral("Итого:"));
    ASSERT_GT(total, 0);
    EXPECT_EQ(cell(path, total, 3), days);
    EXPECT_NEAR(cell(path, total, 4), db("m.ocncost + m.dopcost", repns), 0.005);
  }
  // The institution's invoice and register of treated patients.
  EXPECT_EQ(cell(out + "Sfakt(ОМС).xlsx", 17, 3), days);
  EXPECT_NEAR(cell(out + "Sfakt(ОМС).xlsx", 17, 8), db(kInvoice, repns), 0.005);
  const int footer = rowOf(out + "Sreestr(ОМС).xlsx", 3, QStringLiteral("Итого:"));
  ASSERT_GT(footer, 0);
  EXPECT_EQ(cell(out + "Sreestr(ОМС).xlsx", footer, 8), days);
  EXPECT_NEAR(cell(out + "Sreestr(ОМС).xlsx", footer, 14), db("m.ocncost + m.dopcost", repns), 0.005);

  // Every register of treated patients enters the archive once.
  QStringList entries = zipfile::entryNames(payer + "HS45001M450001_1403101.zip");
  entries.sort();
  QStringList expected{QStringLiteral("HS45001M450001_1403101.xml"), QStringLiteral("LS45001M450001_1403101.xml")};
  for (const Slot& slot : slots) expected << QString::fromUtf8(slot.reg);
  expected.sort();
  EXPECT_EQ(entries, expected);
  QSqlQuery uploaded(h.fund.db());
  ASSERT_TRUE(uploaded.exec("select count(*) from reports where uploaded = 1 and inogor = '0'"));
  ASSERT_TRUE(uploaded.next());
  EXPECT_EQ(uploaded.value(0).toInt(), 6);
}

// The 2778 desk forms seven reports of hospital types 1, 2, 2, 2, 3, 3, 1 (one stay each, the
// accepted report keeping the first): its act and the institution's training invoice sum all
// seven reports as the database does.
TEST(FormingRun, SevenReportsOfADeskSumWholeInTheAct) {
  RunHarness h;
  QTemporaryDir root;
  const QString folder = acceptDemoReport(h, root);
  ASSERT_EQ(h.op.acts.size(), 1);
  QSqlQuery q(h.fund.db());
  ASSERT_TRUE(q.exec("select repn from reports where inogor = '0'"));
  ASSERT_TRUE(q.next());
  const int first = q.value(0).toInt();
  q.finish();
  h.fund.exec("update stacion set polis = '2778', dopfond = 0 where repn = " + QString::number(first));
  h.fund.exec("update mtl set kdoms = id_ill + 1, ocncost = 1000 * id_ill + 0.25, onech_cost = 5 * id_ill, "
              "mod_ffoms_cost = 3 * id_ill, mod_tfoms_cost = 0, mod_train_cost = id_ill + 0.5 where repn = " +
              QString::number(first));
  CaseRows rows(h.fund.db());
  std::vector<int> repns{first};
  const int types[] = {2, 2, 2, 3, 3, 1};
  for (int k = 2; k <= 7; ++k) {
    repns.push_back(rows.addReportLike(first, {{"TIP_STAC", types[k - 2]}}));
    rows.moveStays({k}, repns.back());
  }
  h.fund.exec("update reports set see1 = 1, see2 = 1");

  h.app.WhoDetail = 2778;
  h.in.ReportMode = 1;
  h.op.messages.clear();
  h.click(folder);
  for (const auto& m : h.op.messages) ADD_FAILURE() << m.text.toStdString();

  auto db = [&](const char* expression) {
    QStringList list;
    for (int r : repns) list << QString::number(r);
    QSqlQuery sum(h.fund.db());
    EXPECT_TRUE(sum.exec(QStringLiteral("select sum(%1) from mtl m where m.oplat = 1 and m.repn in (%2)")
                             .arg(QString::fromUtf8(expression), list.join(','))));
    EXPECT_TRUE(sum.next());
    return sum.value(0).toDouble();
  };
  auto money = [](double v) { return QString::number(v, 'f', 2); };
  const double cost = db("m.ocncost - m.mod_ffoms_cost - m.mod_tfoms_cost - m.mod_train_cost");
  const double oneChannel = db("m.onech_cost");
  ASSERT_EQ(db("m.kdoms"), 43);  // 2 + 3 + ... + 8, stay 7 with two records

  const QStringList lines = h.actLines();
  auto line = [&](int i) { return lines.value(i).toStdString(); };
  auto expected = [](const QString& text) { return text.toStdString(); };
  const int local = lines.indexOf("По местным: ");
  ASSERT_GE(local, 0);
  EXPECT_EQ(line(local + 2), expected("      Сумма по расчетам: " + money(cost)));
  const int base = lines.indexOf("В том чисте по базовому тарифу: ");
  ASSERT_GE(base, 0);
  EXPECT_EQ(line(base + 2), expected("      Сумма по расчетам: " + money(cost - oneChannel)));
  EXPECT_EQ(line(base + 4), expected(" Койко-дней по расчетам: 43"));
  const int additional = lines.indexOf("В том числе по местным: ");
  ASSERT_GE(additional, 0);
  EXPECT_EQ(line(additional + 1), expected("        -    сумма по расчетам: " + money(oneChannel)));

  const auto training = workbook::openBook(folder + "/Sfakt1_TR.xlsx");
  ASSERT_TRUE(training);
  EXPECT_DOUBLE_EQ(training->activeSheet().number(17, 9), db("m.mod_train_cost"));
  EXPECT_EQ(training->activeSheet().number(16, 3), 43);
}

// Forming without its templates fails as a whole: without the program's settings file (ExcelPath
// unknown), or with a template folder that lacks the treated-patients register, met after the
// invoices were written. The message names ExcelPath and the file it is read from, the act ends
// with the failure and is shown, and the run leaves no document of its own behind: neither the
// invoices written before the failure nor the working copies nor a dated output folder.
TEST(FormingRun, WithoutItsTemplatesFailsLeavingNoDocuments) {
  struct Case {
    const char* name;
    bool settingsFile;  // the template folder is known, with all but sreestr.xlsx
  };
  for (const Case c : {Case{"no settings file", false}, Case{"a template missing", true}}) {
    SCOPED_TRACE(c.name);
    QTemporaryDir root;
    RunHarness h;
    const QString folder = acceptDemoReport(h, root);
    const QStringList before = filesBelow(folder);
    const QString ini = root.filePath("program/Vornak.ini");
    h.app.ExcelPathIni = ini;
    h.app.ExcelTemplateDir.clear();
    if (c.settingsFile) {
      h.app.ExcelTemplateDir = root.filePath("templates");
      QDir().mkpath(h.app.ExcelTemplateDir);
      for (const QString& name : QDir(VORNAK_TEMPLATES_DIR).entryList(QDir::Files))
        if (name.compare("sreestr.xlsx", Qt::CaseInsensitive) != 0)
          QFile::copy(QDir(VORNAK_TEMPLATES_DIR).filePath(name), QDir(h.app.ExcelTemplateDir).filePath(name));
    }
    h.op.messages.clear();
    h.op.acts.clear();
    h.in.ReportMode = 1;
    h.click(folder);

    ASSERT_EQ(h.op.messages.size(), 1u);
    const QString message = h.op.messages.front().text;
    EXPECT_TRUE(message.contains("ExcelPath")) << message.toStdString();
    if (!c.settingsFile) {
      EXPECT_TRUE(message.contains(ini)) << message.toStdString();
    }
    ASSERT_EQ(h.op.acts.size(), 1);
    EXPECT_EQ(h.ctx().st.ActFilePath, h.op.acts.back());
    const QString act = h.actText();
    EXPECT_TRUE(act.contains(QStringLiteral("Прием прерван из-за ошибки: "))) << act.toStdString();
    QStringList left;
    for (const QString& f : filesBelow(folder))
      if (!before.contains(f) && f != QDir(folder).relativeFilePath(h.ctx().st.ActFilePath)) left << f;
    EXPECT_TRUE(left.isEmpty()) << left.join('\n').toStdString();
    QSqlQuery q(h.fund.db());
    ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from reports where uploaded = 1")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
  }
}
