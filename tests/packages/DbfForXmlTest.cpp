/*
 * Tests packages::PrepareDbfReportForXml and packages::SplitReportForInsurer against a fund
 * database seeded through CaseRows. The RunContext has inputs fixed by newRun to institution 1 and
 * March 2017. Each case adds reports, stays and records, runs the preparation, and checks the
 * senders, recipients, file names and account numbers left in RunState. It also checks the rows
 * stored in xml_files and the folders created under the temporary directory. SplitReportTest
 * writes a working copy of dbf tables and checks what the split leaves in it.
 */
#include "packages/DbfForXml.h"

#include "common/AppState.h"
#include "data/DataModule.h"
#include "fixtures/CaseRows.h"
#include "fixtures/FundDb.h"
#include "fixtures/ReportFolder.h"
#include "platform/dbf/Dbf.h"
#include "platform/dbf/LocalSql.h"
#include "run/RunContext.h"
#include "support/ScriptedOperator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

// Converts to std::string so that gtest failures print the text.
std::string S(const QString& s) { return s.toStdString(); }

class DbfForXmlTest : public ::testing::Test {
 protected:
  // A failed ASSERT here ends SetUp early, which is why SplitReportTest checks HasFatalFailure.
  void SetUp() override {
    ASSERT_TRUE(fund.ok()) << S(fund.error());
    ASSERT_TRUE(dir.isValid());
    rows.seedReference();
    // The conversion procedure belongs to the database scripts; a stand-in where they lack it.
    QSqlQuery q(fund.db());
    ASSERT_TRUE(q.exec(QStringLiteral(
        "select count(*) from rdb$procedures where rdb$procedure_name = 'SP_CONV_DBFTOXML'")));
    ASSERT_TRUE(q.next());
    if (q.value(0).toInt() == 0)
      fund.exec(QStringLiteral("create procedure sp_conv_dbftoxml (repn integer) as begin end"));
    newRun();
  }

  // Builds a fresh context and drops the RunState of any earlier preparation. Tests call it again
  // when a second run must start empty, but not between parts that must share one sender.
  void newRun() {
    ctx = std::make_unique<RunContext>(app, dm, op, fund.db());
    ctx->in.LpuId = 1;
    ctx->in.ReportMode = 1;
    ctx->in.HospitalType = 1;
    ctx->in.PaymentKindIndex = 0;
    ctx->in.YearText = QStringLiteral("2017");
    // Month index 2 is March: files are dated 2017-03-01 and their names carry 1703.
    ctx->in.MonthIndex = 2;
    ctx->in.ReportFolder = dir.path();
    // Both the report folder and the output base are the temporary directory, where the
    // temp/<part> folders appear.
    ctx->st.OutputBaseDir = dir.path() + QStringLiteral("/");
    ctx->st.StacTypeName = QStringLiteral("Стационар");
  }

  // Returns the xml_files rows in id order, with columns repn, smo_mcod, num, nschet, code,
  // date_beg, lpu_mcod and dschet.
  QList<QVariantList> xmlFiles() {
    QSqlQuery q(fund.db());
    EXPECT_TRUE(q.exec(QStringLiteral(
        "select repn, smo_mcod, num, nschet, code, date_beg, lpu_mcod, dschet from xml_files order by id")));
    QList<QVariantList> out;
    while (q.next()) {
      QVariantList r;
      for (int i = 0; i < 8; ++i) r << q.value(i);
      out << r;
    }
    return out;
  }

  FundDb fund;
  CaseRows rows{fund.db()};
  AppState app;
  TDM dm;
  ScriptedOperator op;
  QTemporaryDir dir;
  std::unique_ptr<RunContext> ctx;
};

TEST_F(DbfForXmlTest, RecipientsPackageNamesAndAccountsOfALocalReport) {
  const int repn = rows.addReport();
  rows.addRecord(rows.addStay(repn, {{"POLIS", QStringLiteral("2779")}}));
  rows.addRecord(rows.addStay(repn));
  rows.addRecord(rows.addStay(repn, {{"POLIS", QStringLiteral("2989")}}));  // no recipient of its own
  rows.addStay(repn, {{"POLIS", QStringLiteral("2779")}});                  // no records: counts nothing
  // This is set to 3 only to show that the preparation resets it to 1.
  ctx->st.CurOplat = 3;

  packages::PrepareDbfReportForXml(*ctx, repn, 0);
  const RunState& st = ctx->st;
  EXPECT_EQ(st.CurOplat, 1);
  EXPECT_EQ(S(st.RegistryKindName), "ОМС");
  ASSERT_EQ(st.ReportCounts[0], 1);
  ASSERT_EQ(st.ReportLists[0].size(), 1u);
  EXPECT_EQ(st.ReportLists[0][0].Repn, repn);
  EXPECT_EQ(st.ReportLists[0][0].Tip, 1);

  ASSERT_EQ(st.Senders.size(), 1u);
  const rSender& sender = st.Senders[0];
  EXPECT_EQ(S(sender.Code), "M370001");
  EXPECT_EQ(sender.Kind, kPartyInstitution);
  EXPECT_EQ(sender.Number, 370001);
  EXPECT_EQ(sender.LpuId, 1);
  ASSERT_EQ(sender.Adresats.size(), 2u);
  const rAdresat& a = sender.Adresats[0];
  EXPECT_EQ(S(a.Code), "S45001");
  EXPECT_EQ(a.Kind, kPartyInsurer);
  EXPECT_EQ(a.InsurerIndex, 1);
  EXPECT_EQ(S(a.Name), "ВелнорМед");
  EXPECT_EQ((std::array<quint8, 6>{0, 1, 1, 0, 0, 0}), a.KindFlags);
  ASSERT_EQ(a.Files.size(), 1u);
  // Names join the sender code, the recipient code and, after the underscore, 17, 03 and the
  // number 101. The personal file differs only in its first letter.
  EXPECT_EQ(S(a.Files[0].ArchiveName), "HM370001S45001_1703101");
  EXPECT_EQ(S(a.Files[0].CaseFileName), "HM370001S45001_1703101");
  EXPECT_EQ(S(a.Files[0].PersFileName), "LM370001S45001_1703101");
  EXPECT_EQ(S(a.Files[0].Nschet), "1");
  EXPECT_EQ(a.Files[0].Code, 1);
  const rAdresat& b = sender.Adresats[1];
  EXPECT_EQ(S(b.Code), "S45002");
  EXPECT_EQ(b.InsurerIndex, 2);
  EXPECT_EQ(S(b.Name), "КРВ");
  EXPECT_EQ(S(b.Files[0].ArchiveName), "HM370001S45002_1703101");

  const auto& accounts = st.ReportLists[0][0].SmoAccounts;
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].SmoMcod, 45001);
  EXPECT_EQ(accounts[0].Num, 101);
  EXPECT_EQ(S(accounts[0].Nschet), "1");
  EXPECT_EQ(accounts[1].SmoMcod, 45002);
  EXPECT_TRUE(accounts[1].Dschet.isValid());

  const auto stored = xmlFiles();
  ASSERT_EQ(stored.size(), 2);
  // The first stored row holds the report, recipient 45001, number 101, account "1", code 1, the
  // period start and the sender number.
  EXPECT_EQ(stored[0].mid(0, 7), (QVariantList{repn, 45001, 101, QStringLiteral("1"), 1, QDate(2017, 3, 1), 370001}));
  EXPECT_EQ(stored[1][1].toInt(), 45002);
  EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("temp/2778"))).isDir());
  EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("temp/2779"))).isDir());

  // The next report of the institution and period counts on from the stored accounts.
  const int next = rows.addReport();
  rows.addRecord(rows.addStay(next));
  // This is a new context, but the database keeps the first report's rows, so number 102, account
  // "2" and code 2 follow on from them.
  newRun();
  packages::PrepareDbfReportForXml(*ctx, next, 0);
  ASSERT_EQ(ctx->st.Senders.size(), 1u);
  ASSERT_EQ(ctx->st.Senders[0].Adresats.size(), 1u);
  const rFile& f = ctx->st.Senders[0].Adresats[0].Files[0];
  EXPECT_EQ(S(f.ArchiveName), "HM370001S45001_1703102");
  EXPECT_EQ(S(f.Nschet), "2");
  EXPECT_EQ(f.Code, 2);
  EXPECT_EQ(xmlFiles().last().mid(0, 5), (QVariantList{next, 45001, 102, QStringLiteral("2"), 2}));
}

TEST_F(DbfForXmlTest, OutOfRegionPartJoinsTheSenderOfTheLocalPart) {
  const int local = rows.addReport();
  rows.addRecord(rows.addStay(local, {{"POLIS", QStringLiteral("2779")}}));
  // This report is marked INOGOR 1, and its two stays carry other POLIS and POL_OBL values.
  const int inog = rows.addReport({{"INOGOR", QStringLiteral("1")}});
  rows.addRecord(rows.addStay(inog, {{"POLIS", QStringLiteral("2990")}, {"POL_OBL", QStringLiteral("1145")}}));
  rows.addRecord(rows.addStay(inog, {{"POLIS", QStringLiteral("1775")}, {"POL_OBL", QStringLiteral("1150")}}));
  ctx->in.PaymentKindIndex = 5;  // ВМП
  packages::PrepareDbfReportForXml(*ctx, local, 0);
  // Both parts are prepared on the same context: part 0 is the local report and part 1 the
  // out-of-region one.
  packages::PrepareDbfReportForXml(*ctx, inog, 1);

  const RunState& st = ctx->st;
  EXPECT_EQ(S(st.RegistryKindName), "ВМП");
  ASSERT_EQ(st.Senders.size(), 1u);
  const auto& recipients = st.Senders[0].Adresats;
  ASSERT_EQ(recipients.size(), 2u);
  EXPECT_EQ(S(recipients[0].Code), "S45002");
  // With this payment kind, case files start with T instead of H, while the personal file keeps L.
  EXPECT_EQ(S(recipients[0].Files[0].ArchiveName), "TM370001S45002_1703101");
  EXPECT_EQ(S(recipients[0].Files[0].PersFileName), "LM370001S45002_1703101");
  EXPECT_EQ((std::array<quint8, 6>{1, 0, 1, 0, 0, 0}), recipients[0].KindFlags);
  // The out-of-region part goes to one fund recipient with insurer index 0, and both of its stays
  // share one account under code 45.
  EXPECT_EQ(S(recipients[1].Code), "T45");
  EXPECT_EQ(recipients[1].Kind, kPartyFund);
  EXPECT_EQ(recipients[1].InsurerIndex, 0);
  EXPECT_EQ(S(recipients[1].Name), "ТФОМС");
  EXPECT_EQ(S(recipients[1].Files[0].ArchiveName), "TM370001T45_1703101");
  ASSERT_EQ(st.ReportCounts[1], 1);
  EXPECT_EQ(st.ReportLists[1][0].Repn, inog);
  ASSERT_EQ(st.ReportLists[1][0].SmoAccounts.size(), 1u);
  EXPECT_EQ(st.ReportLists[1][0].SmoAccounts[0].SmoMcod, 45);
  EXPECT_EQ(st.ReportCounts[0], 1);  // the local part stays as it was
  EXPECT_EQ(xmlFiles().size(), 2);
  EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("temp/Иногородние"))).isDir());
}

TEST_F(DbfForXmlTest, AccountNumberFollowsTheHighestNumericOne) {
  EXPECT_EQ(packages::HighestAccountNumber({}), 0);
  // Texts that are not numbers, such as "A-7", do not count; of the numeric ones, 10 is the
  // highest, and " 3 " is lower either way.
  EXPECT_EQ(packages::HighestAccountNumber({QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("A-7"),
                                            QStringLiteral(" 3 ")}),
            10);

  const int repn = rows.addReport();
  rows.addRecord(rows.addStay(repn));
  // Three stored files for 45001 in March 2017 have number 105 and code 7. "12/1" is not numeric,
  // so "10" is the highest account.
  for (const char* nschet : {"9", "10", "12/1"})
    rows.exec(QStringLiteral("insert into xml_files (repn, smo_mcod, num, nschet, code, date_beg, lpu_mcod) "
                             "values (0, 45001, 105, ?, 7, '2017-03-01', 370001)"),
              {QString::fromUtf8(nschet)});
  // Another period and another recipient do not count.
  rows.exec(QStringLiteral("insert into xml_files (repn, smo_mcod, num, nschet, code, date_beg, lpu_mcod) "
                           "values (0, 45001, 300, '50', 30, '2017-02-01', 370001)"));
  rows.exec(QStringLiteral("insert into xml_files (repn, smo_mcod, num, nschet, code, date_beg, lpu_mcod) "
                           "values (0, 45002, 300, '50', 30, '2017-03-01', 370001)"));
  // Expected results: number 105 + 1 = 106 in the name, account 10 + 1 = 11, and code 7 + 1 = 8.
  packages::PrepareDbfReportForXml(*ctx, repn, 0);
  const rFile& f = ctx->st.Senders[0].Adresats[0].Files[0];
  EXPECT_EQ(S(f.ArchiveName), "HM370001S45001_1703106");
  EXPECT_EQ(S(f.Nschet), "11");
  EXPECT_EQ(f.Code, 8);
}

TEST_F(DbfForXmlTest, NewbornFlagAndConversionRun) {
  const int repn = rows.addReport();
  // NOVOR is left null for this stay and set to 2 for the other.
  const int stay = rows.addStay(repn, {{"NOVOR", QVariant()}});
  rows.addRecord(stay);
  const int other = rows.addStay(repn, {{"NOVOR", 2}});
  rows.addRecord(other);
  packages::PrepareDbfReportForXml(*ctx, repn, 0);
  QSqlQuery q(fund.db());
  // After preparation, the null NOVOR reads back as 0 and the 2 is kept.
  ASSERT_TRUE(q.exec(QStringLiteral("select id_ill, novor from stacion order by id_ill")));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(1), QVariant(0));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(1).toInt(), 2);
}

// Two records of a stay, the first ending on the day the second begins.
TEST_F(DbfForXmlTest, OperationsGoToTheRecordDuringWhichTheyTookPlace) {
  struct Case {
    const char* name;
    // This is the OPLAT of the first record; the second record keeps the default.
    int firstOplat;
    std::vector<int> expected;  // NOM_MTL of the operations on 03.03, 05.03, 05.03, 10.03
  };
  for (const Case& c : {Case{"the boundary day belongs to the second record", 1, {1, 2, 2, 2}},
                        Case{"a first record of kind 6 takes its last day", 6, {1, 1, 1, 2}}}) {
    SCOPED_TRACE(c.name);
    // The previous case's report rows are deleted before this case adds its own.
    rows.exec(QStringLiteral("delete from reports"));
    const int repn = rows.addReport();
    const int stay = rows.addStay(repn, {{"IN_STAC", QDate(2017, 3, 1)}, {"OUT_STAC", QDate(2017, 3, 10)}});
    rows.addRecord(stay, {{"STARTD", QDate(2017, 3, 1)}, {"FINISH", QDate(2017, 3, 5)}, {"OPLAT", c.firstOplat}});
    // The two records share 05.03: the first ends that day and the second starts it.
    rows.addRecord(stay, {{"STARTD", QDate(2017, 3, 5)}, {"FINISH", QDate(2017, 3, 10)}});
    std::vector<int> ops;
    for (const QDate& d : {QDate(2017, 3, 3), QDate(2017, 3, 5), QDate(2017, 3, 5), QDate(2017, 3, 10)})
      ops.push_back(rows.addOperation(stay, {{"DATE_OPER", d}, {"NOM_MTL", 0}, {"REPN", repn}}));
    newRun();
    packages::PrepareDbfReportForXml(*ctx, repn, 0);
    std::vector<int> got;
    for (int id : ops) {
      QSqlQuery q(fund.db());
      q.prepare(QStringLiteral("select nom_mtl from operat where id = ?"));
      q.addBindValue(id);
      ASSERT_TRUE(q.exec() && q.next());
      got.push_back(q.value(0).toInt());
    }
    EXPECT_EQ(got, c.expected);
  }
}

class SplitReportTest : public DbfForXmlTest {
 protected:
  void SetUp() override {
    DbfForXmlTest::SetUp();
    // Stop here if the base SetUp failed an assertion, since nothing below can run without it.
    if (HasFatalFailure()) return;
    // This is the working copy folder for the insurer name used by the tests below.
    copy = dir.filePath(QStringLiteral("Отчет по стационару/Стационар/ВелнорМед"));
    ASSERT_TRUE(QDir().mkpath(copy));
    auto stay = [](const QString& polis) {
      fixtures::Stay s;
      s.polis = polis;
      s.operations = {{}};
      s.parents = {{}};
      s.services = {{}};
      return s;
    };
    // Four stays with POLIS 2778, 2779, empty and 2778 get IDs 1 to 4 in order, each with one
    // record in every dependent table.
    fixtures::writeReport(copy, {stay(QStringLiteral("2778")), stay(QStringLiteral("2779")), stay(QString()),
                                 stay(QStringLiteral("2778"))});
  }

  // The IDs left in a table, and its physical record count (packed: no deleted records).
  std::pair<QList<int>, int> left(const QString& table) {
    const dbf::Table t = dbf::Table::open(QDir(copy).filePath(table));
    QList<int> ids;
    // Only live records give IDs, while recordCount also counts records marked deleted.
    for (int rec : t.liveRecords()) ids << t.value(rec, QStringLiteral("ID")).toInt();
    return {ids, t.recordCount()};
  }

  QString copy;
};

TEST_F(SplitReportTest, CutsTheWorkingCopyDownToTheInsurer) {
  // Cut down to code 2778, stays 1 and 4 remain. The others are removed for good, so recordCount
  // is 2 in every table.
  packages::SplitReportForInsurer(*ctx, QStringLiteral("ВелнорМед"), 2778);
  for (const char* table : {"stacion.dbf", "mtl.dbf", "operat.dbf", "parents.dbf", "mtlusl.dbf"}) {
    SCOPED_TRACE(table);
    const auto [ids, count] = left(QString::fromUtf8(table));
    EXPECT_EQ(ids, (QList<int>{1, 4}));
    EXPECT_EQ(count, 2);
  }
  // No message reached the scripted operator.
  EXPECT_TRUE(op.messages.empty());
}

TEST_F(SplitReportTest, PackagesLeaveTheCopyAlone) {
  // With XML packages found, the copy keeps all four stays.
  ctx->st.XmlPackagesFound = true;
  packages::SplitReportForInsurer(*ctx, QStringLiteral("ВелнорМед"), 2778);
  EXPECT_EQ(left(QStringLiteral("stacion.dbf")).first, (QList<int>{1, 2, 3, 4}));
}

TEST_F(SplitReportTest, MissingCopyIsAnError) {
  // No working copy exists for this insurer name, so the split throws RunError.
  EXPECT_THROW(packages::SplitReportForInsurer(*ctx, QStringLiteral("Сарвель"), 2779), RunError);
}

}  // namespace
