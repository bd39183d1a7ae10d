/*
 * Checks what the loading phase writes to the database: the reports row for the run, the stacion
 * rows of the chosen period and hospital type, and the mtl, otpusk, mtlusl and operat rows tied to
 * each stay. Loaded runs a forming-mode report through RegisterReport then LoadStays, in that
 * order, and closes the act, after which tests read single columns by the stay's family name. The
 * cases cover value rules applied while copying DBF columns (padding, cutting, upper case,
 * trailing dots, renamed columns), how stay days are counted, and the placeholder record given to
 * a stay without records.
 */
#include "budget/BudgetSupport.h"
#include "fixtures/CaseRows.h"

#include <gtest/gtest.h>

#include <QSqlQuery>

using fixtures::ReportFolder;
using fixtures::Stay;
using fixtures::Treatment;

namespace {

// Holds the harness, folder and phase runner alive for the whole test so later queries see the
// loaded database.
struct Loaded {
  BudgetHarness t;
  std::unique_ptr<ReportFolder> folder;
  std::unique_ptr<BudgetPhases> run;

  // RegisterReport must come first: LoadStays writes stays under the report number it creates.
  explicit Loaded(const QList<Stay>& stays, fixtures::ReportOptions o = BudgetOptions()) {
    t.h.in.ReportMode = 1;
    folder = std::make_unique<ReportFolder>(stays, o);
    run = t.phaseRun(folder->path());
    run->RegisterReport();
    run->LoadStays();
    run->act.close();
  }
  // Looks up one column of the stacion row with the given family, so each stay in a test needs its
  // own family.
  QVariant stay(const QString& column, const QString& family) {
    return t.scalar("select " + column + " from stacion where family=?", {family});
  }
};

}  // namespace

TEST(BudgetLoad, RegistersTheReportRowAndLoadsOnlyTheStaysOfThePeriod) {
  Stay inPeriod = BudgetStay();
  Stay outside = BudgetStay();
  outside.family = "ПОЗЖЕ";
  // Discharged after the end of the period, so this stay is skipped.
  outside.inStac = QDate(2014, 3, 25);
  outside.outStac = QDate(2014, 4, 3);
  Stay otherType = BudgetStay();
  otherType.family = "ДНЕВНОЙ";
  // Hospital type 2 differs from the run's type 1, so this stay is skipped too.
  otherType.tipStac = 2;
  Loaded l({inPeriod, outside, otherType});
  const int repn = l.run->ctx.st.CurRepn;
  EXPECT_GT(repn, 0);
  // The current report number and the local one are the same in this run.
  EXPECT_EQ(l.run->ctx.st.LocalRepn, repn);
  QSqlQuery q(l.t.h.fund.db());
  ASSERT_TRUE(q.exec("select lpu, oplat, tip_stac, inogor, date_beg, date_end, sum_sf, see1, see2, see3, file_osh, "
                     "who_prin, date_pr from reports"));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toInt(), 1);
  EXPECT_EQ(q.value(1).toInt(), 2);
  EXPECT_EQ(q.value(2).toInt(), 1);
  EXPECT_EQ(q.value(3).toString().trimmed(), "0");
  EXPECT_EQ(q.value(4).toDate(), QDate(2014, 3, 1));
  EXPECT_EQ(q.value(5).toDate(), QDate(2014, 3, 31));
  // sum_sf comes from the invoice, which forming mode does not read; the three see columns start
  // at zero.
  EXPECT_TRUE(q.value(6).isNull());  // forming: no invoice sum
  EXPECT_EQ(q.value(7).toInt() + q.value(8).toInt() + q.value(9).toInt(), 0);
  EXPECT_TRUE(q.value(10).toString().endsWith("КрБ0302_0905.txt"));
  EXPECT_FALSE(q.value(11).toString().isEmpty());
  // who_prin holds a non-empty user name stored in upper case.
  EXPECT_EQ(q.value(11).toString(), q.value(11).toString().toUpper());
  EXPECT_TRUE(q.value(12).toDateTime().isValid());
  EXPECT_EQ(l.t.scalar("select count(*) from stacion").toInt(), 1);
  EXPECT_EQ(l.t.scalar("select count(*) from stacion where repn=?", {repn}).toInt(), 1);
}

TEST(BudgetLoad, StayColumnsFollowTheLoadRules) {
  struct Case {
    QString family;
    QVariantMap set;
    QString column;
    QVariant expected;
  };
  // Each case changes one source column of its own stay and names the stacion column to read back;
  // several target names differ from the DBF names (STAC_DIAG to STAC_DIAGS, KOD_MES to KOD_MESS,
  // AIDS_RESUL to AIDS_RESULT, RES_LECEN to SRES_LECHEN).
  const Case cases[] = {
      {"А", {{"POLIS", " 14 "}}, "POLIS", "0"},
      {"Б", {{"POLIS", "0014"}}, "POLIS", "0014"},
      {"В", {{"POLIS", QVariant()}}, "POLIS", "0"},
      {"Г", {{"SERIA", "ab"}}, "SERIA", "       AB"},
      {"Д", {{"NUMBER", "123"}}, "NUMBER", QString(13, ' ') + "123"},
      {"Е", {{"NUMBER", "12345678901234567890"}}, "NUMBER", "1234567890123456"},
      {"Ж", {{"STAC_DIAG", "i10."}}, "STAC_DIAGS", "I10"},
      {"З", {{"STAC_DIAG", "I10.0"}}, "STAC_DIAGS", "I10.0"},
      {"И", {{"STAC_DIAG", "i10"}}, "STAC_DIAGS", "I10"},
      {"К", {{"KOD_MES", QVariant()}}, "KOD_MESS", "0"},
      {"Л", {{"RAION", "центр"}}, "RAION", "ЦЕНТР"},
      {"М", {{"AIDS_RESUL", 2}}, "AIDS_RESULT", 2},
      {"Н", {{"RES_LECEN", 3}}, "SRES_LECHEN", 3},
      {"О", {{"COURP", QVariant()}}, "COURP", ""},
  };
  QList<Stay> stays;
  for (const Case& c : cases) {
    Stay s = BudgetStay();
    s.family = c.family;
    for (auto it = c.set.begin(); it != c.set.end(); ++it) s.set[it.key()] = it.value();
    stays << s;
  }
  fixtures::ReportOptions o = BudgetOptions();
  // NUMBER is declared as 20 characters wide so the over-long value reaches the loader intact,
  // which then cuts it to its first 16 characters.
  o.fields["stacion.dbf"] = {dbf::Field::text("NUMBER", 20)};
  Loaded l(stays, o);
  for (const Case& c : cases) {
    const QVariant v = l.stay(c.column, c.family);
    // Compared as std::string so a failure prints readable text, tagged with the family and
    // column.
    EXPECT_EQ(v.toString().toStdString(), c.expected.toString().toStdString()) << c.family.toStdString() << " " << c.column.toStdString();
  }
  EXPECT_EQ(l.stay("FAMILY", "Ж").toString(), "Ж");
  // The birthday had not yet come in the admission year, so the age is one less than the year
  // difference.
  EXPECT_EQ(l.stay("VOZRAST", "А").toInt(), 33);  // born 17.05.1980, admitted 03.03.2014
  EXPECT_TRUE(l.stay("DATE_CONS", "А").isNull() == false);  // the column exists: blank reads as the zero date
}

TEST(BudgetLoad, StayDaysCountTheDischargeDayOnlyForOutcome8) {
  struct Case {
    QDate in, out;
    int ishod;
    int kdf;
  } cases[] = {
      {QDate(2014, 3, 10), QDate(2014, 3, 12), 1, 2},
      {QDate(2014, 3, 10), QDate(2014, 3, 12), 8, 3},
      {QDate(2014, 3, 12), QDate(2014, 3, 12), 8, 1},
  };
  QList<Stay> stays;
  int i = 0;
  for (const Case& c : cases) {
    Stay s = BudgetStay();
    s.family = QString("Ф%1").arg(++i);
    s.inStac = c.in;
    s.outStac = c.out;
    // Outcome 8 adds the discharge day: two days apart give 3, and a same-day stay gives 1 instead
    // of 0.
    s.set["ISHOD_LECE"] = c.ishod;
    stays << s;
  }
  Loaded l(stays);
  i = 0;
  for (const Case& c : cases) EXPECT_EQ(l.stay("KDF", QString("Ф%1").arg(++i)).toInt(), c.kdf) << i;
}

TEST(BudgetLoad, RecordsLeavesServicesAndOperations) {
  Stay s = BudgetStay();
  s.family = "ПОЛНЫЙ";
  Treatment second = BudgetRecord();
  second.start = QDate(2014, 3, 8);
  second.stacDiag = "f20.";
  second.set["REANIM"] = 33001;
  second.set["VIDMTL"] = 0;
  s.treatments = {BudgetRecord(), second};
  // The first record ends on the day the second starts, giving it 5 days and the second 4.
  s.treatments[0].end = QDate(2014, 3, 8);
  s.leaves = {{{"NOM_MTL", 2}, {"NACH", QDate(2014, 3, 9)}, {"KON", QDate(2014, 3, 10)}}};
  s.services = {{{"NOM_MTL", 2}, {"USLUG", "B01.001.001"}, {"KOLVO", 3}}};
  // One operation with no fields set takes the fixture's default code, read back below as
  // A16.01.001.
  s.operations = {{}};
  Stay empty = BudgetStay();
  empty.family = "ПУСТОЙ";
  // The record's ID points at no stay, so the stay itself loads without any record of its own.
  empty.treatments[0].set["ID"] = 999;  // its only record belongs to no stay
  Stay noLeaves = BudgetStay();
  noLeaves.family = "БЕЗ";
  Loaded l({s, empty, noLeaves});

  const int idIll = l.stay("ID_ILL", "ПОЛНЫЙ").toInt();
  // No mtl row points to a report other than the one just loaded.
  EXPECT_EQ(CaseRows::recordsOfAnotherReport(l.t.h.fund.db()), 0);
  QSqlQuery q(l.t.h.fund.db());
  q.prepare("select nom_mtl, oplat, profile, pr_oms, kod_mes, stac_diag, kod_mes_it, reanim, startd, finish, kdguzo, "
            "urmes, vidmtl, id, kd from mtl where id_ill=? order by nom_mtl");
  q.addBindValue(idIll);
  ASSERT_TRUE(q.exec());
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toInt(), 1);
  EXPECT_EQ(q.value(3).toInt(), 35);
  EXPECT_EQ(q.value(4).toString(), "5351001");
  EXPECT_EQ(q.value(10).toInt(), 5);  // 03.03 - 08.03
  EXPECT_EQ(q.value(11).toInt(), 5);
  EXPECT_GT(q.value(13).toInt(), 0);  // the database gave the record its id
  // kd stays null until the pricing phase fills it.
  EXPECT_TRUE(q.value(14).isNull());
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toInt(), 2);
  EXPECT_EQ(q.value(5).toString(), "F20");
  // The intensive-care code goes into kod_mes_it as text and into reanim as a number; the
  // diagnosis is upper-cased with its trailing dot dropped.
  EXPECT_EQ(q.value(6).toString(), "33001");
  EXPECT_EQ(q.value(7).toInt(), 33001);
  EXPECT_EQ(q.value(8).toDate(), QDate(2014, 3, 8));
  EXPECT_EQ(q.value(9).toDate(), QDate(2014, 3, 12));
  EXPECT_FALSE(q.next());

  EXPECT_EQ(l.t.scalar("select count(*) from otpusk where id_ill=? and nom_mtl=2 and nach=? and kon=?",
                       {idIll, QDate(2014, 3, 9), QDate(2014, 3, 10)}).toInt(), 1);
  EXPECT_EQ(l.t.scalar("select kolvo from mtlusl where id_ill=? and nom_mtl=2 and uslug='B01.001.001'", {idIll}).toInt(), 3);
  EXPECT_EQ(l.t.scalar("select oper from operat where id_ill=?", {idIll}).toString(), "A16.01.001");

  // a stay without records gets one placeholder record
  const int emptyId = l.stay("ID_ILL", "ПУСТОЙ").toInt();
  // The placeholder record has number 0, payment kind 0, the zero date for start and finish,
  // VIDMTL -1, an empty diagnosis and a null pr_oms.
  q.prepare("select nom_mtl, oplat, startd, finish, vidmtl, stac_diag, pr_oms from mtl where id_ill=?");
  q.addBindValue(emptyId);
  ASSERT_TRUE(q.exec());
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toInt(), 0);
  EXPECT_EQ(q.value(1).toInt(), 0);
  EXPECT_EQ(q.value(2).toDate(), QDate(1899, 12, 30));
  EXPECT_EQ(q.value(3).toDate(), QDate(1899, 12, 30));
  EXPECT_EQ(q.value(4).toInt(), -1);  // mtl.dbf has a VIDMTL column
  EXPECT_EQ(q.value(5).toString(), "");
  EXPECT_TRUE(q.value(6).isNull());
  EXPECT_FALSE(q.next());
  // A stay without leaves gets no otpusk rows.
  EXPECT_EQ(l.t.scalar("select count(*) from otpusk where id_ill=?", {l.stay("ID_ILL", "БЕЗ")}).toInt(), 0);
}

TEST(BudgetLoad, ServicesOfAnyInstitutionAreLoadedWhenTheTableExists) {
  Stay s = BudgetStay();
  s.services = {{{"USLUG", "A11.20.017"}}};
  BudgetHarness t;
  // Institution 12 needs its lpu row before the run can use it.
  t.h.in.LpuId = 12;
  t.exec("insert into lpu (id, name, fname) values (12, 'Двенадцатая', 'Двенадцатая');");
  t.h.in.ReportMode = 1;
  ReportFolder folder({s}, BudgetOptions());
  auto run = t.phaseRun(folder.path());
  run->RegisterReport();
  run->LoadStays();
  EXPECT_EQ(t.scalar("select count(*) from mtlusl").toInt(), 1);
}
