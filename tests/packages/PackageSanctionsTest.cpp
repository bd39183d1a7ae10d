/*
 * Drives the package loader through PackageLoadTest to check how sanctions in a case card (SANK_IT
 * and SANK elements) are taken. They can land as SUM_MEK on the stay row, as the EXPERT,
 * MTLCOSTMTL and OCNCOST marks, and as rows posted either to an acts database (ActsDb over QIBASE)
 * or to the sibling program's dbf tables under KelmarBasePath. Each test seeds the fixture,
 * optionally configures a sanctions target, calls start(), writes a package, registers a recipient
 * and a slot, then calls load() for a slot index. Refusals show in st.XmlLoadErrors and the
 * refused counters. The operator message stays unsent until load(1) and the commit of ctx().tx.
 */
#include "data/ActsDatabase.h"
#include "fixtures/ActsDb.h"
#include "packages/PackageLoaderFixture.h"
#include "platform/dbf/Dbf.h"

#include <gtest/gtest.h>

#include <QSqlRecord>

namespace {

// Wraps QString::fromUtf8 so expected texts with non-ASCII characters are built from their UTF-8
// bytes.
QString S(const char* s) { return QString::fromUtf8(s); }

// The sibling program's tables: stacion.dbf with re-upload marks, sank.dbf with two earlier rows of
// case 501 (March and February).
void makeSiblingTables(const QString& dir) {
  // Writes stacion.dbf rows for ids 501, 502 and 999; 999 is in no package, so its re-upload mark
  // must survive the load (the expected "999=1").
  fixtures::writeSiblingTables(dir, {501, 502, 999});
  dbf::Table sank = dbf::Table::open(dir + "/sank.dbf");
  // The March row shares the loaded package's month and is the one the sibling test expects to be
  // replaced; the February row must stay untouched.
  sank.append({501, 1, 5.0, 1, 1, "old March", 0, 1, 1, QDate(2017, 3, 1)});
  sank.append({501, 2, 6.0, 1, 1, "old February", 0, 1, 1, QDate(2017, 2, 1)});
  sank.save();
}

// A package of two cases: 501 with SANK_IT and two sanctions, 502 without any.
PackageFiles sanctionedPackage(const QString& recipient, bool sankIt = true) {
  PackageFiles pkg(recipient);
  // Case 501 gets NHISTORY 1 and 502 gets NHISTORY 2, which is the nomib that marks() looks the
  // stay rows up by.
  const xml::Element zap = pkg.addCase("A", {{"IDCASE", "501"}, {"NHISTORY", "1"}});
  const xml::Element card = zap.children("SLUCH").front();
  // SANK_IT 300.50 is what SUM_MEK and MTLCOSTMTL read back as 300.5; with sankIt false the card
  // has sanctions but no total, and the funds-desk test then expects MTLCOSTMTL 0 and sumv 0.
  if (sankIt) card.append("SANK_IT", "300.50");
  // Two SANK elements with distinct S_CODE, so posted rows can be ordered by s_code: 11 first,
  // then 12, which has no S_COM.
  AddFields(card, "SANK", {{"S_CODE", "11"}, {"S_SUM", "100.25"}, {"S_TIP", "2"}, {"S_OSN", "53"},
                           {"S_COM", S("д'Артаньян")}, {"S_IST", "1"}});
  AddFields(card, "SANK", {{"S_CODE", "12"}, {"S_SUM", "200.25"}, {"S_TIP", "3"}, {"S_OSN", "54"}, {"S_IST", "2"}});
  pkg.addCase("B", {{"IDCASE", "502"}, {"NHISTORY", "2"}});
  return pkg;
}

// A null QVariant means the loader left that column unset; the default-constructed value returned
// when no row is found is all null.
struct StayMarks {
  QVariant sumMek, expert, mtlCostMtl, ocnCost;
};

// Joins stacion to mtl on id_ill, so a case whose stay row was left out yields the all-null
// default instead of failing; only the first matching row is read.
StayMarks marks(PackageLoadTest& t, const QString& nomib) {
  QSqlQuery q = t.query("select s.sum_mek, s.expert, s.mtlcostmtl, m.ocncost from stacion s join mtl m on "
                        "m.id_ill=s.id_ill where s.nomib=?",
                        {nomib});
  if (!q.next()) return {};
  return {q.value(0), q.value(1), q.value(2), q.value(3)};
}

}  // namespace

TEST(PackageSanctions, WhatTheWorkModeAndReportModeTake) {
  // Each row gives the desk, report mode and whether the acts database is connected, whether
  // SUM_MEK should come from SANK_IT, and how many SANK rows the acts database must end with.
  // EXPERT, MTLCOSTMTL and OCNCOST are expected set exactly when rows are posted.
  struct Case {
    int who;
    int mode;
    bool acts;
    bool sumMek;     // SUM_MEK from SANK_IT
    int actsRows;
  } cases[] = {
      {1, 1, true, false, 0},     // forming
      {2778, 0, true, false, 0},  // an insurer's desk
      {2, 0, false, true, 0},     // no acts database: SANK not read
      {2, 0, true, true, 2},
  };
  for (const Case& c : cases) {
    // Tags every failure with the row's desk, mode and acts flag so the four runs can be told
    // apart.
    SCOPED_TRACE(testing::Message() << c.who << "/" << c.mode << "/" << c.acts);
    // A fresh fixture and acts database per row, so rows posted in one run never count toward the
    // next row's actsRows.
    PackageLoadTest t;
    t.seed();
    ActsDb acts;
    ASSERT_TRUE(acts.ok());
    // Rows without acts leave the run with no acts database configured at all, which is why SANK
    // is not read there.
    if (c.acts) {
      t.dm.ConfigureActs("QIBASE", acts.path());
      t.dm.ActsDbEnabled = true;
      ASSERT_TRUE(t.dm.Acts().Connect());
    }
    t.app.WhoDetail = c.who;
    t.in.ReportMode = c.mode;
    RunState& st = t.start().st;
    PackageFiles pkg = sanctionedPackage("S45002");
    pkg.write(t.folder.path());
    t.addRecipient(pkg, kPartyInsurer, 2);
    t.addSlot(0, 1);

    // The report number load() returns must reappear as id_report on each posted row.
    const int repn = t.load(0);
    ASSERT_TRUE(st.XmlLoadErrors.empty()) << st.XmlLoadErrors[0].Message.toStdString();
    const StayMarks a = marks(t, "1");
    EXPECT_EQ(a.sumMek.isNull(), !c.sumMek);
    if (c.sumMek) {
      EXPECT_DOUBLE_EQ(a.sumMek.toDouble(), 300.5);
    }
    const bool taken = c.actsRows > 0;
    EXPECT_EQ(a.expert.isNull(), !taken);
    EXPECT_EQ(a.mtlCostMtl.isNull(), !taken);
    EXPECT_EQ(a.ocnCost.isNull(), !taken || c.mode == 1);
    EXPECT_EQ(acts.count(), c.actsRows);
    if (taken) {
      // EXPERT 4 with MTLCOSTMTL equal to SANK_IT (300.5) is how a stay whose sanctions were
      // posted is marked.
      EXPECT_EQ(a.expert.toInt(), 4);
      EXPECT_DOUBLE_EQ(a.mtlCostMtl.toDouble(), 300.5);
      EXPECT_DOUBLE_EQ(a.ocnCost.toDouble(), 1234.56);
      // Case 502 carries no SANK, so its stay keeps a null EXPERT.
      EXPECT_TRUE(marks(t, "2").expert.isNull());
      QSqlQuery q(acts.db());
      // Ordered by s_code, so the first row read is S_CODE 11 and the second S_CODE 12.
      ASSERT_TRUE(q.exec("select usl_ok, id_report, date_report, idcase, mcod, smo, s_sum, sumv, s_penalty, s_tip, "
                         "s_osn, s_com, s_ist, id_akt, param_group from sank order by s_code"));
      ASSERT_TRUE(q.next());
      EXPECT_EQ(q.value(0).toInt(), 1);
      EXPECT_EQ(q.value(1).toInt(), repn);
      // The posted date_report is 2017-03-31, while the sibling table's DATEREP for the same month
      // is the first day.
      EXPECT_EQ(q.value(2).toDate(), QDate(2017, 3, 31));
      // idcase is compared with the CaseId the loader recorded for the first patient.
      EXPECT_EQ(q.value(3).toInt(), st.XmlPatients[0].CaseId);
      // mcod and smo come from the package's parties: recipient S45002 posts smo 45002, as T45
      // posts 45 in the funds-desk test.
      EXPECT_EQ(q.value(4).toInt(), 450001);
      EXPECT_EQ(q.value(5).toInt(), 45002);
      EXPECT_DOUBLE_EQ(q.value(6).toDouble(), 100.25);
      // sumv carries SANK_IT (300.5) on every row, while s_sum is the single sanction's own amount
      // (100.25).
      EXPECT_DOUBLE_EQ(q.value(7).toDouble(), 300.5);
      EXPECT_DOUBLE_EQ(q.value(8).toDouble(), 0);
      // s_tip reads 1 here although the first SANK declared S_TIP 2; the sibling table keeps the
      // declared S_TIP instead.
      EXPECT_EQ(q.value(9).toInt(), 1);
      EXPECT_EQ(q.value(10).toInt(), 53);
      EXPECT_EQ(q.value(11).toString(), S("д'Артаньян"));
      EXPECT_EQ(q.value(12).toInt(), 1);
      // id_akt -1 and param_group 0 are the values a freshly posted row is expected to carry.
      EXPECT_EQ(q.value(13).toInt(), -1);
      EXPECT_EQ(q.value(14).toInt(), 0);
      ASSERT_TRUE(q.next());
      EXPECT_DOUBLE_EQ(q.value(6).toDouble(), 200.25);
      // A SANK without S_COM posts an empty comment, not a null one.
      EXPECT_EQ(q.value(11).toString(), "");
    }
  }
}

// At desk 2 with a fund recipient (T45) and no SANK_IT, SUM_MEK stays null, MTLCOSTMTL is 0
// instead of null, and both SANK rows post with smo 45 and sumv 0.
TEST(PackageSanctions, TheFundsDeskPostsWithSmo45AndCasesWithoutSankItCountZero) {
  PackageLoadTest t;
  t.seed();
  ActsDb acts;
  ASSERT_TRUE(acts.ok());
  t.dm.ConfigureActs("QIBASE", acts.path());
  t.dm.ActsDbEnabled = true;
  ASSERT_TRUE(t.dm.Acts().Connect());
  t.app.WhoDetail = 2;
  RunState& st = t.start().st;
  PackageFiles pkg = sanctionedPackage("T45", false);
  pkg.write(t.folder.path());
  t.addRecipient(pkg, kPartyFund, 1);
  // The fund recipient's cases are loaded through slot 1, hence addSlot(1, 1) and load(1).
  t.addSlot(1, 1);

  t.load(1);
  ASSERT_TRUE(st.XmlLoadErrors.empty());
  const StayMarks a = marks(t, "1");
  EXPECT_TRUE(a.sumMek.isNull());
  EXPECT_EQ(a.expert.toInt(), 4);
  EXPECT_DOUBLE_EQ(a.mtlCostMtl.toDouble(), 0);
  QSqlQuery q(acts.db());
  ASSERT_TRUE(q.exec("select smo, sumv from sank"));
  // Rows are counted so the per-row checks in the loop cannot pass on an empty table.
  int rows = 0;
  while (q.next()) {
    ++rows;
    EXPECT_EQ(q.value(0).toInt(), 45);
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 0);
  }
  EXPECT_EQ(rows, 2);
}

// With no acts database but KelmarBasePath pointing at the sibling folder, sanctions go to its
// sank.dbf and the stacion.dbf re-upload marks of loaded cases are cleared.
TEST(PackageSanctions, TheSiblingProgramsTablesAtTheDefaultDesk) {
  PackageLoadTest t;
  t.seed();
  QTemporaryDir sibling;
  makeSiblingTables(sibling.path());
  t.dm.KelmarBasePath = sibling.path() + "/";
  RunState& st = t.start().st;
  PackageFiles pkg = sanctionedPackage("S45001");
  pkg.write(t.folder.path());
  t.addRecipient(pkg, kPartyInsurer, 1);
  t.addSlot(0, 1);

  t.load(0);
  ASSERT_TRUE(st.XmlLoadErrors.empty()) << st.XmlLoadErrors[0].Message.toStdString();
  EXPECT_EQ(marks(t, "1").expert.toInt(), 4);
  EXPECT_TRUE(marks(t, "2").expert.isNull());

  // The re-upload mark is cleared for every loaded case, with or without sanctions.
  QStringList marked;
  // Renders each row as ID=mark, with a null REPEAT_UPL shown empty, so the expected string shows
  // 501 and 502 cleared and 999 still marked.
  for (const auto& r : dbf::Table::open(sibling.filePath("stacion.dbf")).rows())
    marked << QString::number(r.toInt("ID")) + "=" + (r.isNull("REPEAT_UPL") ? "" : r.toText("REPEAT_UPL"));
  EXPECT_EQ(marked.join(','), "501=,502=,999=1");

  // The month's earlier row of the case is replaced by the two sanctions; February's stays.
  QStringList rows;
  // Rows are read in file order: February's old row first, then the two new March rows; the old
  // March row must no longer appear.
  for (const auto& r : dbf::Table::open(sibling.filePath("sank.dbf")).rows())
    rows << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                .arg(r.toInt("ID"))
                .arg(r.toInt("S_CODE"))
                .arg(r.toDouble("S_SUM"))
                .arg(r.toInt("S_TIP"))
                .arg(r.toInt("S_OSN"))
                .arg(r.toText("S_COM"))
                .arg(r.toInt("S_IST"))
                .arg(r.toInt("USL_OK"))
                .arg(r.toDate("DATEREP").toString("dd.MM.yyyy"));
  // S_CODE 12 has an empty S_COM, hence the two spaces before its S_IST.
  EXPECT_EQ(rows, QStringList({S("501 2 6 1 1 old February 1 1 01.02.2017"),
                               S("501 11 100.25 2 53 д'Артаньян 1 1 01.03.2017"),
                               S("501 12 200.25 3 54  2 1 01.03.2017")}));
}

// The acts database is enabled but never connected, so posting fails for case 501. It lands in
// XmlLoadErrors under nomib 1, its stay row is not written, and only case 502 remains in
// XmlPatients and in mtl.
TEST(PackageSanctions, AFailingPostingLeavesTheCaseOut) {
  PackageLoadTest t;
  t.seed();
  t.dm.ConfigureActs("QIBASE", t.folder.filePath("missing.fdb"));
  t.dm.ActsDbEnabled = true;  // never connected: every call fails
  t.app.WhoDetail = 2;
  RunState& st = t.start().st;
  PackageFiles pkg = sanctionedPackage("S45001");
  pkg.write(t.folder.path());
  t.addRecipient(pkg, kPartyInsurer, 1);
  t.addSlot(0, 1);

  t.load(0);
  ASSERT_EQ(st.XmlLoadErrors.size(), 1u);
  EXPECT_EQ(st.XmlLoadErrors[0].Nomib, "1");
  EXPECT_TRUE(t.op.messages.empty());  // told once for the run, after the out-of-region part
  t.load(1);
  t.ctx().tx.commit();  // the cause is told once the run's rows are let go
  EXPECT_EQ(t.op.messages.size(), 1u);
  ASSERT_EQ(st.XmlPatients.size(), 1u);
  EXPECT_EQ(t.count("select count(*) from stacion where nomib='1'"), 0);
  // mtl holds a single row, case 502's, so nothing of the refused case 501 is left behind.
  EXPECT_EQ(t.count("select count(*) from mtl"), 1);
}

// SANK_IT "1,5" uses a comma and is not taken as a number, so case 1 is refused with its nomib
// while case 2's stay row is still written.
TEST(PackageSanctions, AnAmountThatIsNotANumberLeavesTheCaseOut) {
  PackageLoadTest t;
  t.seed();
  RunState& st = t.start().st;
  PackageFiles pkg(QStringLiteral("S45001"));
  pkg.addCase("A", {{"NHISTORY", "1"}, {"SANK_IT", "1,5"}});
  pkg.addCase("B", {{"NHISTORY", "2"}});
  pkg.write(t.folder.path());
  t.addRecipient(pkg, kPartyInsurer, 1);
  t.addSlot(0, 1);

  t.load(0);
  ASSERT_EQ(st.XmlLoadErrors.size(), 1u);
  EXPECT_EQ(st.XmlLoadErrors[0].Nomib, "1");
  EXPECT_EQ(t.count("select count(*) from stacion"), 1);
}

// S_CODE 1234567 does not fit the sibling sank.dbf field, so only that sanction is refused and
// reported with its code and amount; the case and its S_CODE 12 row are still written.
TEST(PackageSanctions, ARowTheSiblingTableRefusesIsListedAmongTheLoadErrors) {
  PackageLoadTest t;
  t.seed();
  QTemporaryDir sibling;
  makeSiblingTables(sibling.path());
  t.dm.KelmarBasePath = sibling.path() + "/";
  RunState& st = t.start().st;
  PackageFiles pkg(QStringLiteral("S45001"));
  const xml::Element card = pkg.addCase("A", {{"IDCASE", "501"}, {"NHISTORY", "1"}}).children("SLUCH").front();
  AddFields(card, "SANK", {{"S_CODE", "1234567"}, {"S_SUM", "100.25"}});  // S_CODE holds 6 digits
  AddFields(card, "SANK", {{"S_CODE", "12"}, {"S_SUM", "200.25"}});
  pkg.write(t.folder.path());
  t.addRecipient(pkg, kPartyInsurer, 1);
  t.addSlot(0, 1);

  t.load(0);
  ASSERT_EQ(st.XmlLoadErrors.size(), 1u);
  EXPECT_EQ(st.XmlLoadErrors[0].Nomib, "1");
  EXPECT_TRUE(st.XmlLoadErrors[0].Message.startsWith(S("Санкция 1234567 на сумму 100.25 не записана в sank.dbf: ")))
      << st.XmlLoadErrors[0].Message.toStdString();
  // The refusal sets XmlLoadErrorsFound as well as adding to the list.
  EXPECT_TRUE(st.XmlLoadErrorsFound);
  // The case and its other sanction are kept.
  EXPECT_EQ(st.XmlPatients.size(), 1u);
  EXPECT_EQ(t.count("select count(*) from stacion"), 1);
  QStringList codes;
  // Only rows dated 2017-03-01, the package's month, are collected: makeSiblingTables' old March
  // row must be gone and only the new code 12 present.
  for (const auto& r : dbf::Table::open(sibling.filePath("sank.dbf")).rows())
    if (r.toDate("DATEREP") == QDate(2017, 3, 1)) codes << QString::number(r.toInt("S_CODE"));
  EXPECT_EQ(codes, QStringList{"12"});
}

// The sibling program's tables are missing at the default desk: every case is refused. Each is
// listed with its reason and counted with what it declared, the cause is told once for the run
// with the number of cases, and the part, of which nothing was loaded, registers no report.
TEST(PackageSanctions, CasesRefusedForOneCauseAreToldOnceAndDeclaredAllTheSame) {
  PackageLoadTest t;
  t.seed();
  QTemporaryDir sibling;  // no stacion.dbf there
  t.dm.KelmarBasePath = sibling.path() + "/";
  RunContext& ctx = t.start();
  RunState& st = ctx.st;
  PackageFiles pkg(QStringLiteral("S45001"));
  for (const char* id : {"A", "B", "C"})
    pkg.addCase(id, {{"NHISTORY", QString::fromLatin1(id)}}, {{"SUMV", "1000.10"}, {"SUMV_ONE", "100.05"}});
  pkg.write(t.folder.path());
  t.addRecipient(pkg, kPartyInsurer, 1);
  t.addSlot(0, 1);

  t.load(0);
  ASSERT_EQ(st.XmlLoadErrors.size(), 3u);
  for (const rOsh& e : st.XmlLoadErrors) {
    EXPECT_TRUE(e.Message.startsWith("Случай не загружен: Файл stacion.dbf не найден в папке")) << e.Message.toStdString();
  }
  EXPECT_EQ(st.RefusedCases, 3);
  EXPECT_EQ(st.RefusedSumLocal, Money::fromKopecks(300030));
  EXPECT_EQ(st.RefusedOneLocal, Money::fromKopecks(30015));
  // Nothing was loaded, so DataPresent stays false and neither reports nor xml_files gets a row.
  EXPECT_FALSE(st.DataPresent);
  EXPECT_EQ(t.count("select count(*) from reports"), 0);
  EXPECT_EQ(t.count("select count(*) from xml_files"), 0);
  EXPECT_EQ(t.count("select count(*) from stacion"), 0);
  EXPECT_TRUE(t.op.messages.empty());

  // After the second slot's load and the commit, exactly one message names the cause with the
  // count 3, and RefusalCauses is emptied once it has been told.
  t.load(1);
  t.ctx().tx.commit();  // the cause is told once the run's rows are let go
  ASSERT_EQ(t.op.messages.size(), 1u);
  EXPECT_TRUE(t.op.messages[0].text.startsWith("Файл stacion.dbf не найден в папке")) << t.op.messages[0].text.toStdString();
  EXPECT_TRUE(t.op.messages[0].text.contains("не загруженных по этой причине: 3.")) << t.op.messages[0].text.toStdString();
  EXPECT_TRUE(st.RefusalCauses.empty());
  // The act is closed before its text is read for the sentence saying no local cases were loaded.
  ctx.act.close();
  EXPECT_TRUE(t.actText().contains("Из пакетов не загружено ни одного случая по местному населению."))
      << t.actText().toStdString();
}
