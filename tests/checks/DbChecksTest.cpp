/*
 * Exercises the database searches of DbChecks on a fund database filled by the fixture:
 * overlapping stays, repeat cases and stays with namesakes, along with the two word lookups. Each
 * test adds stays through stay(), builds a DbChecks over the shared RunContext and calls a search
 * with one checked person and their dates. It then compares the MekState that was filled and the
 * lines written to the act file. SetUp opens the transaction that TearDown rolls back, so stay()
 * must only be called inside a test. actLines() closes the act, so it belongs at the end of a
 * test.
 */
#include "checks/DbChecks.h"
#include "checks/MekErrors.h"
#include "common/AppState.h"
#include "data/DataModule.h"
#include "fixtures/FundDb.h"
#include "run/RunContext.h"
#include "support/ScriptedOperator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Reports of the fixture: 101, 102, 105 belong to the run; the others are older or foreign.
const char* const kReports =
    "insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, date_end, see1, see2) values (101, 1, 1, 1, '0', '2017-03-01', '2017-03-31', 0, 0);\n"
    "insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, date_end, see1, see2) values (102, 1, 1, 2, '0', '2017-03-01', '2017-03-31', 0, 0);\n"
    "insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, date_end, see1, see2) values (103, 2, 1, 1, '0', '2017-03-01', '2017-03-31', 1, 1);\n"
    "insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, date_end, see1, see2) values (105, 1, 5, 1, '0', '2017-03-01', '2017-03-31', 0, 0);\n"
    "insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, date_end, see1, see2) values (110, 1, 6, 1, '0', '2017-02-01', '2017-02-28', 1, 1);\n"
    "insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, date_end, see1, see2) values (111, 1, 1, 1, '0', '2017-02-01', '2017-02-28', 0, 0);\n"
    "insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, date_end, see1, see2) values (112, 2, 1, 2, '0', '2017-02-01', '2017-02-28', 1, 1);\n"
    "insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, date_end, see1, see2) values (113, 2, 1, 1, '0', '2017-02-01', '2017-02-28', 1, 1);\n";

class DbChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops the test before any insert if the fixture database could not be set up.
    ASSERT_TRUE(fund.ok());
    fund.exec(QString::fromUtf8(kReports));
    ctx = std::make_unique<RunContext>(app, dm, op, fund.db());
    // Pass 0 lists reports 101, 102 and 105, all counted. The second value of each entry matches
    // that report's tip_stac in kReports.
    ctx->st.ReportLists[0] = {rRepn{101, 1, {}, {}, {}}, rRepn{102, 2, {}, {}, {}}, rRepn{105, 1, {}, {}, {}}};
    ctx->st.ReportCounts[0] = 3;
    // Pass 1 holds two entries but its count is 1, so only 110 is taken and 999 is ignored, as the
    // out-of-region check below expects.
    ctx->st.ReportLists[1] = {rRepn{110, 1, {}, {}, {}}, rRepn{999, 1, {}, {}, {}}};
    ctx->st.ReportCounts[1] = 1;
    // The act goes to a file in the temporary directory, so actLines() can read back what the
    // searches wrote.
    ctx->act.create(tmp.filePath(QStringLiteral("act.txt")));
    ASSERT_TRUE(ctx->tx.begin());
  }
  void TearDown() override {
    // Guarded because SetUp can stop at an ASSERT before ctx is made.
    if (ctx) ctx->db.rollback();
  }

  // A stay of a person with one treatment record per number in records.
  void stay(int idIll, int repn, const char* family, const char* dr, const char* in, const char* out,
            std::initializer_list<int> records = {1}, const char* sumMek = "null") {
    // Every stay gets the same first name and patronymic, so only family and birth date tell
    // persons apart until a test changes father. nomib is NB followed by the id, which is what the
    // overlap texts name.
    fund.exec(QStringLiteral("insert into stacion (id_ill, repn, family, name, father, dr, nomib, in_stac, out_stac, sum_mek) "
                             "values (%1, %2, '%3', 'ИВАН', 'ИВАНОВИЧ', '%4', 'NB%1', '%5', '%6', %7);")
                  .arg(idIll)
                  .arg(repn)
                  .arg(QString::fromUtf8(family), QString::fromLatin1(dr), QString::fromLatin1(in), QString::fromLatin1(out),
                       QString::fromLatin1(sumMek)));
    // Treatment record ids are idIll*10+nom: stay 2 with records {1, 2, 3} gives 21, 22 and 23.
    // The ids stay distinct only while nom is from 1 to 9.
    for (int nom : records)
      fund.exec(QStringLiteral("insert into mtl (id, id_ill, nom_mtl, repn, oplat) values (%1, %2, %3, %4, 1);")
                    .arg(idIll * 10 + nom)
                    .arg(idIll)
                    .arg(nom)
                    .arg(repn));
  }

  QStringList actLines() {
    // Closes the act before reading, so this is called once, at the end of a test.
    ctx->act.close();
    QFile f(tmp.filePath(QStringLiteral("act.txt")));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    // Lines end in CRLF, so the split leaves an empty element after the last one, dropped below.
    // An act with no text yields an empty list.
    QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
  }

  // Declared first, so it is destroyed after fund and ctx.
  QTemporaryDir tmp;
  FundDb fund;
  AppState app;
  TDM dm;
  ScriptedOperator op;
  // Made in SetUp after the fixture data is loaded, since it takes the fund's database connection.
  std::unique_ptr<RunContext> ctx;
};

}  // namespace

TEST_F(DbChecksTest, OverlapsWithOtherStaysOfTheRunsReports) {
  // Stays 2, 5 and 9 overlap this checked stay. Stays 3 and 4 only touch it at one end, and
  // touching dates are not an overlap.
  stay(1, 101, "ИВАНОВ", "1980-05-15", "2017-03-10", "2017-03-20");
  stay(2, 102, "ИВАНОВ", "1980-05-15", "2017-03-05", "2017-03-12", {1, 2, 3});  // overlaps, three records
  stay(3, 101, "ИВАНОВ", "1980-05-15", "2017-03-20", "2017-03-25");             // begins on the discharge day
  stay(4, 101, "ИВАНОВ", "1980-05-15", "2017-03-01", "2017-03-10");             // ends on the admission day
  stay(5, 102, "ИВАНОВ", "1980-05-15", "2017-03-01", "2017-03-31");             // contains the checked stay
  stay(6, 103, "ИВАНОВ", "1980-05-15", "2017-03-12", "2017-03-15");             // a report outside the list
  stay(7, 101, "ИВАНОВ", "1980-05-15", "2017-03-11", "2017-03-12", {1}, "0");   // МЭК-sanctioned
  stay(8, 101, "ИВАНОВ", "1981-05-15", "2017-03-11", "2017-03-12");             // another person
  stay(9, 105, "ИВАНОВ", "1980-05-15", "2017-03-15", "2017-03-25");             // payment kind without a word

  DbChecks checks(*ctx);
  MekState mek;
  mek.MekErrorText = QStringLiteral("Прежний текст.");
  bool rowError = false;
  // Pass 0 searches the reports of ReportLists[0]. Stay 6 in report 103 is left out for that
  // reason, and stay 7 because its sum_mek is set, even to 0.
  checks.FindOverlapsInDatabase(0, 1, QStringLiteral("ИВАНОВ"), QStringLiteral("ИВАН"), QStringLiteral("ИВАНОВИЧ"),
                                QDate(1980, 5, 15), QDate(2017, 3, 10), QDate(2017, 3, 20), mek, rowError);
  // Overlaps only append to MekErrorText and set rowError; no MekErrors entry is made.
  EXPECT_TRUE(rowError);
  EXPECT_TRUE(mek.MekErrors.empty());
  // Stay 2 appears three times, once per treatment record. New text follows the old with no
  // separator, and each entry ends in a semicolon. Report 105 has oplat 5 in kReports, yet stay 9
  // is named ОМС (КС).
  EXPECT_EQ(mek.MekErrorText, QStringLiteral("Прежний текст."
                                             "Пересечение сроков с №NB2 ОМС (Ст.при Пол.);"
                                             "Пересечение сроков с №NB2 ОМС (Ст.при Пол.);"
                                             "Пересечение сроков с №NB2 ОМС (Ст.при Пол.);"
                                             "Пересечение сроков с №NB5 ОМС (Ст.при Пол.);"
                                             "Пересечение сроков с №NB9 ОМС (КС);"));

  // A one-day stay inside another one is found as well.
  mek.Clear();
  rowError = false;
  // Admission equals discharge, and 2017-03-15 lies strictly inside 41's span from 03-10 to 03-20,
  // so it is found.
  stay(40, 101, "СИДОРОВ", "1990-01-01", "2017-03-15", "2017-03-15");
  stay(41, 102, "СИДОРОВ", "1990-01-01", "2017-03-10", "2017-03-20");
  checks.FindOverlapsInDatabase(0, 40, QStringLiteral("СИДОРОВ"), QStringLiteral("ИВАН"), QStringLiteral("ИВАНОВИЧ"),
                                QDate(1990, 1, 1), QDate(2017, 3, 15), QDate(2017, 3, 15), mek, rowError);
  EXPECT_TRUE(rowError);
  EXPECT_EQ(mek.MekErrorText, QStringLiteral("Пересечение сроков с №NB41 ОМС (Ст.при Пол.);"));

  // Nothing found: the flag and the text stay as they were; nothing goes into the act.
  mek.Clear();
  rowError = false;
  // Pass 1 takes only report 110, which has no stays in this test.
  checks.FindOverlapsInDatabase(1, 1, QStringLiteral("ИВАНОВ"), QStringLiteral("ИВАН"), QStringLiteral("ИВАНОВИЧ"),
                                QDate(1980, 5, 15), QDate(2017, 3, 10), QDate(2017, 3, 20), mek, rowError);
  EXPECT_FALSE(rowError);
  EXPECT_TRUE(mek.MekErrorText.isEmpty());
  // The act covers all three calls, so the overlap search writes nothing to it even when it finds
  // overlaps.
  EXPECT_TRUE(actLines().isEmpty());
}

TEST_F(DbChecksTest, RepeatCasesInTheRunAndInAcceptedReports) {
  // The checked stay is 30. Stays 31 to 36 share its person, and all but 36 share its dates.
  stay(30, 101, "ПЕТРОВ", "1975-01-20", "2017-03-10", "2017-03-20");
  stay(31, 102, "ПЕТРОВ", "1975-01-20", "2017-03-10", "2017-03-20");               // the run's report: 71
  stay(32, 110, "ПЕТРОВ", "1975-01-20", "2017-03-10", "2017-03-20", {1, 2});       // accepted earlier: 70, once
  stay(33, 111, "ПЕТРОВ", "1975-01-20", "2017-03-10", "2017-03-20");               // neither accepted nor in the run
  stay(34, 112, "ПЕТРОВ", "1975-01-20", "2017-03-10", "2017-03-20");               // has a priced service
  stay(35, 113, "ПЕТРОВ", "1975-01-20", "2017-03-10", "2017-03-20", {1}, "100");   // МЭК-sanctioned
  stay(36, 102, "ПЕТРОВ", "1975-01-20", "2017-03-10", "2017-03-19");               // other dates
  // A16 has an open-ended price from 2017, so stay 34's service on 2017-03-15 is priced and 34
  // gives no error. C02 is priced only for 2016, so stay 32's service does not keep 32 from being
  // reported.
  fund.exec("insert into usl_cost (uslug, ts, dbeg, dend) values ('A16', 5, '2017-01-01', null);\n"
            "insert into usl_cost (uslug, ts, dbeg, dend) values ('B01', 1, '2017-01-01', '2017-12-31');\n"
            "insert into usl_cost (uslug, ts, dbeg, dend) values ('C02', 1, '2016-01-01', '2016-12-31');\n"
            "insert into operat (id_ill, nom_mtl, uslug, date_oper) values (34, 1, 'A16', '2017-03-15');\n"
            "insert into operat (id_ill, nom_mtl, uslug, date_oper) values (32, 2, 'C02', '2017-03-15');\n");

  DbChecks checks(*ctx);
  MekState mek;
  // Report 102 is on the run's list and gives 71. Report 110, with see1 and see2 set in kReports,
  // gives 70. Report 111 gives nothing, and 113's stay is sanctioned.
  checks.FindRepeatCasesInDatabase(0, 1, 30, QStringLiteral("ПЕТРОВ"), QStringLiteral("ИВАН"), QStringLiteral("ИВАНОВИЧ"),
                                   QDate(1975, 1, 20), QDate(2017, 3, 10), QDate(2017, 3, 20), mek);
  // Stay 32 has two treatment records but yields one entry, unlike the overlap search.
  ASSERT_EQ(mek.MekErrors.size(), 2u);
  EXPECT_EQ(mek.MekErrors[0].MekCode, 71);
  // CaseId is the checked stay's id passed third, not the id of the matching stay.
  EXPECT_EQ(mek.MekErrors[0].CaseId, 30);
  EXPECT_EQ(mek.MekErrors[0].MekText, QStringLiteral("Запись дублируется в ОМС (Ст.при Пол.)"));
  EXPECT_EQ(mek.MekErrors[1].MekCode, 70);
  EXPECT_EQ(mek.MekErrors[1].MekText, QStringLiteral("Запись оплачена ранее в ВМП (КС)"));
  // MekErrorText joins the entry texts with no separator.
  EXPECT_EQ(mek.MekErrorText,
            QStringLiteral("Запись дублируется в ОМС (Ст.при Пол.)Запись оплачена ранее в ВМП (КС)"));

  // The checked record has a service priced for round-the-clock care: the report of that type
  // gives no error any more, the day-care report still does.
  fund.exec("insert into operat (id_ill, nom_mtl, uslug, date_oper) values (30, 1, 'B01', '2017-03-12');");
  mek.Clear();
  // B01 is priced with ts 1 and is dated 2017-03-12, inside its price period. Afterwards report
  // 110 (tip_stac 1) gives no error, while 102 (tip_stac 2) still gives 71.
  checks.FindRepeatCasesInDatabase(0, 1, 30, QStringLiteral("ПЕТРОВ"), QStringLiteral("ИВАН"), QStringLiteral("ИВАНОВИЧ"),
                                   QDate(1975, 1, 20), QDate(2017, 3, 10), QDate(2017, 3, 20), mek);
  ASSERT_EQ(mek.MekErrors.size(), 1u);
  EXPECT_EQ(mek.MekErrors[0].MekCode, 71);

  // In the out-of-region pass the list holds 110 only: that report is now the run's own and
  // 102, neither accepted nor listed, is not searched.
  mek.Clear();
  // Stay 30 still has its B01 service here, yet 110 is reported, now with code 71 since it is on
  // this pass's list.
  checks.FindRepeatCasesInDatabase(1, 2, 30, QStringLiteral("ПЕТРОВ"), QStringLiteral("ИВАН"), QStringLiteral("ИВАНОВИЧ"),
                                   QDate(1975, 1, 20), QDate(2017, 3, 10), QDate(2017, 3, 20), mek);
  ASSERT_EQ(mek.MekErrors.size(), 1u);
  EXPECT_EQ(mek.MekErrors[0].MekCode, 71);
  EXPECT_EQ(mek.MekErrors[0].MekText, QStringLiteral("Запись дублируется в ВМП (КС)"));

  // No other case: no error and no line.
  mek.Clear();
  // A begin date one day later matches nothing; like stay 36, which differs only in its end date,
  // a repeat needs both dates equal.
  checks.FindRepeatCasesInDatabase(0, 1, 30, QStringLiteral("ПЕТРОВ"), QStringLiteral("ИВАН"), QStringLiteral("ИВАНОВИЧ"),
                                   QDate(1975, 1, 20), QDate(2017, 3, 11), QDate(2017, 3, 20), mek);
  EXPECT_TRUE(mek.MekErrors.empty());

  // One rule of 74 "-" per call that found a report, also when every report was skipped.
  EXPECT_EQ(actLines(), QStringList(3, QString(74, QLatin1Char('-'))));
}

TEST_F(DbChecksTest, RepeatCaseWhoseOnlyMatchHasAPricedServiceStillDrawsTheLine) {
  // Stay 51 in report 112 is the only match, and its A16 service is priced from 2017 with no end.
  stay(50, 101, "КУЗНЕЦОВ", "1960-07-07", "2017-03-01", "2017-03-05");
  stay(51, 112, "КУЗНЕЦОВ", "1960-07-07", "2017-03-01", "2017-03-05");
  fund.exec("insert into usl_cost (uslug, ts, dbeg, dend) values ('A16', 2, '2017-01-01', null);\n"
            "insert into operat (id_ill, nom_mtl, uslug, date_oper) values (51, 1, 'A16', '2017-03-02');\n");
  DbChecks checks(*ctx);
  MekState mek;
  checks.FindRepeatCasesInDatabase(0, 1, 50, QStringLiteral("КУЗНЕЦОВ"), QStringLiteral("ИВАН"), QStringLiteral("ИВАНОВИЧ"),
                                   QDate(1960, 7, 7), QDate(2017, 3, 1), QDate(2017, 3, 5), mek);
  // The skipped match leaves the state empty, yet the call still writes one rule of 74 dashes to
  // the act.
  EXPECT_TRUE(mek.MekErrors.empty());
  EXPECT_TRUE(mek.MekErrorText.isEmpty());
  EXPECT_EQ(actLines(), QStringList{QString(74, QLatin1Char('-'))});
}

TEST_F(DbChecksTest, StaysWithNamesakesAreThoseTheSearchOfRepeatsCanFind) {
  stay(30, 101, "ПЕТРОВ", "1975-01-20", "2017-03-10", "2017-03-20");
  stay(31, 110, "ПЕТРОВ", "1975-01-20", "2017-02-10", "2017-02-20");               // other dates, same person
  stay(40, 101, "ПЕТРОВ", "1975-01-21", "2017-03-10", "2017-03-20");               // other birth date
  stay(41, 102, "СИДОРОВ", "1980-02-02", "2017-03-01", "2017-03-05");
  stay(42, 113, "СИДОРОВ", "1980-02-02", "2017-03-01", "2017-03-05", {1}, "100");  // МЭК-sanctioned
  stay(43, 102, "ОРЛОВ", "1990-03-03", "2017-03-01", "2017-03-05");
  stay(44, 105, "ОРЛОВ", "1990-03-03", "2017-03-01", "2017-03-05");
  stay(45, 111, "ЛЬВОВ", "1991-04-04", "2017-03-01", "2017-03-05");                // a report not asked for
  stay(46, 113, "ЛЬВОВ", "1991-04-04", "2017-03-01", "2017-03-05");
  // A missing patronymic, stored null in one stay and empty in the other: the same person.
  fund.exec("update stacion set father=null where id_ill=43;\n"
            "update stacion set father='' where id_ill=44;\n");
  DbChecks checks(*ctx);
  // Returns stays in the asked reports whose person, by family, names and birth date, has another
  // stay that is not sanctioned, whatever its report or dates. Stay 30 counts through 31 in report
  // 110, and 43 and 44 match despite null versus empty patronymic. Stay 41 does not count because
  // 42 is sanctioned, 40 has no match, and 45 and 46 are in reports not asked for.
  EXPECT_EQ(checks.StaysWithNamesakes({101, 102, 105, 0}), (std::unordered_set<qint32>{30, 43, 44}));
  // Zero entries ask for no report, so an all-zero list yields an empty set.
  EXPECT_TRUE(checks.StaysWithNamesakes({0, 0, 0, 0}).empty());
}

// A patronymic that is missing is stored empty by the dBase load and null by the package load, and
// comes to the searches as an empty or a null text: every pairing is the same person.
TEST_F(DbChecksTest, APatientWithoutPatronymicIsFoundWhetherStoredEmptyOrNull) {
  // Only 61 and 62 have their patronymic changed in the loop. Stay 63 keeps ИВАНОВИЧ, so it is
  // never found even though its dates overlap.
  stay(60, 101, "ЛЕБЕДЕВ", "1970-06-06", "2017-03-10", "2017-03-20");
  stay(61, 102, "ЛЕБЕДЕВ", "1970-06-06", "2017-03-10", "2017-03-20");
  stay(62, 101, "ЛЕБЕДЕВ", "1970-06-06", "2017-03-05", "2017-03-12");
  stay(63, 102, "ЛЕБЕДЕВ", "1970-06-06", "2017-03-12", "2017-03-22");  // ИВАНОВИЧ: another person
  fund.exec("update stacion set father='ИВАНОВИЧ' where id_ill=63;\n");
  DbChecks checks(*ctx);
  // Four runs: stored empty or null, each searched as empty or null.
  for (const char* stored : {"''", "null"})
    for (const QString& searched : {QStringLiteral(""), QString()}) {
      SCOPED_TRACE(std::string(stored) + (searched.isNull() ? " / null" : " / empty"));
      // After the loop, 61 and 62 are left null, which the last check relies on.
      fund.exec(QStringLiteral("update stacion set father=%1 where id_ill in (61, 62);").arg(QLatin1String(stored)));
      MekState mek;
      bool rowError = false;
      checks.FindOverlapsInDatabase(0, 60, QStringLiteral("ЛЕБЕДЕВ"), QStringLiteral("ИВАН"), searched,
                                    QDate(1970, 6, 6), QDate(2017, 3, 10), QDate(2017, 3, 20), mek, rowError);
      EXPECT_TRUE(rowError);
      // 62 in report 101 and 61 in 102 both overlap. Having equal dates, 61 is also the one repeat
      // found below.
      EXPECT_EQ(mek.MekErrorText, QStringLiteral("Пересечение сроков с №NB62 ОМС (КС);"
                                                 "Пересечение сроков с №NB61 ОМС (Ст.при Пол.);"));
      mek.Clear();
      checks.FindRepeatCasesInDatabase(0, 1, 60, QStringLiteral("ЛЕБЕДЕВ"), QStringLiteral("ИВАН"), searched,
                                       QDate(1970, 6, 6), QDate(2017, 3, 10), QDate(2017, 3, 20), mek);
      ASSERT_EQ(mek.MekErrors.size(), 1u);
      EXPECT_EQ(mek.MekErrors[0].MekCode, 71);
    }
  // The namesakes of the stay of a patronymic stored empty, found whichever way the others store it.
  fund.exec("update stacion set father='' where id_ill=60;\n");
  // Stay 60, stored empty, has 61 and 62 as namesakes even though they are stored null.
  EXPECT_TRUE(checks.StaysWithNamesakes({101, 0, 0, 0}).count(60));
}

TEST(DbChecks, Words) {
  // Payment kind codes 1, 2, 6 and 7 have words; 3 gives an empty text.
  EXPECT_EQ(DbChecks::PaymentKindWord(1), QStringLiteral("ОМС"));
  EXPECT_EQ(DbChecks::PaymentKindWord(2), QStringLiteral("Бюджет"));
  EXPECT_EQ(DbChecks::PaymentKindWord(6), QStringLiteral("ВМП"));
  EXPECT_EQ(DbChecks::PaymentKindWord(7), QStringLiteral("Реабил."));
  EXPECT_EQ(DbChecks::PaymentKindWord(3), QString());
  // Hospital types 1 to 4 have words; 0 gives an empty text.
  EXPECT_EQ(DbChecks::HospitalTypeWord(1), QStringLiteral("КС"));
  EXPECT_EQ(DbChecks::HospitalTypeWord(2), QStringLiteral("Ст.при Пол."));
  EXPECT_EQ(DbChecks::HospitalTypeWord(3), QStringLiteral("Ст.на Дому"));
  EXPECT_EQ(DbChecks::HospitalTypeWord(4), QStringLiteral("Ст.при Стац."));
  EXPECT_EQ(DbChecks::HospitalTypeWord(0), QString());
}
