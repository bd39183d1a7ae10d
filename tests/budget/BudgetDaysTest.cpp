/*
 * Tests day counting and licence warnings for budget stays. CountStayDaysBudget is exercised with
 * holidays and per-institution exceptions, and EndOfMonthDate with month ends.
 * RecountBudgetBedDays is checked as it writes day counts into mtl and stacion, and
 * WarnEndingLicencesBudget and PreChecks are checked for their licence handling. Each test fills
 * reference tables with SQL on a BudgetHarness, then calls the method on a run made by phaseRun.
 */
#include "budget/BudgetSupport.h"
#include "support/HeldRows.h"

#include <gtest/gtest.h>

#include <QSqlQuery>

using fixtures::ReportFolder;
using fixtures::Stay;
using fixtures::Treatment;

// With kind 1 the cases give out - in, with a same-day stay counting 1 and reversed dates 0. With
// kind 2, 09.01-12.01.2009 is four calendar days, and removing the holidays 10.01 and 11.01 leaves
// 2.
TEST(BudgetDays, CountStayDaysBudget) {
  struct Case {
    int lpu, kind;
    QDate in, out;
    int days;
  } cases[] = {
      {1, 1, QDate(2014, 3, 10), QDate(2014, 3, 12), 2},
      {1, 1, QDate(2014, 3, 10), QDate(2014, 3, 10), 1},
      {1, 1, QDate(2014, 3, 12), QDate(2014, 3, 10), 0},
      {1, 2, QDate(2009, 1, 9), QDate(2009, 1, 12), 2},   // 10.01 and 11.01 are holidays
      {27, 2, QDate(2009, 1, 9), QDate(2009, 1, 12), 3},  // 11.01.2009 counts at 27 and 25
      {25, 2, QDate(2009, 1, 9), QDate(2009, 1, 12), 3},
      {24, 2, QDate(2009, 1, 9), QDate(2009, 1, 12), 2},  // but not at 24, unlike the shared count
      {5, 2, QDate(2009, 1, 9), QDate(2009, 1, 12), 3},   // institution 5 works 10.01
      {6, 2, QDate(2009, 1, 8), QDate(2009, 1, 9), 1},    // 08.01 is an extra day off of 6
  };
  BudgetHarness t;
  // A holiday_except row with day_type 1 makes a holiday a working day for its institution (5 on
  // 10.01), and day_type 2 adds a day off (6 on 08.01). So institution 5 counts 3, and institution
  // 6 counts 08.01-09.01 as 1.
  t.exec("insert into holiday (id, holiday) values (1, '2009-01-10');\n"
         "insert into holiday (id, holiday) values (2, '2009-01-11');\n"
         "insert into holiday_except (id, lpu_code, except_day, day_type) values (1, 5, '2009-01-10', 1);\n"
         "insert into holiday_except (id, lpu_code, except_day, day_type) values (2, 6, '2009-01-08', 2);\n");
  ReportFolder folder({BudgetStay()}, BudgetOptions());
  auto run = t.phaseRun(folder.path());
  for (const Case& c : cases) {
    // One run is reused, and CurLpuId chooses whose exceptions apply.
    run->ctx.st.CurLpuId = c.lpu;
    EXPECT_EQ(run->CountStayDaysBudget(c.kind, c.in, c.out), c.days)
        << c.lpu << " " << c.in.toString().toStdString() << " - " << c.out.toString().toStdString();
  }
  // 2012 is a leap year, so February ends on the 29th.
  EXPECT_EQ(budget::EndOfMonthDate(2012, 2), QDate(2012, 2, 29));
  EXPECT_EQ(budget::EndOfMonthDate(2014, 12), QDate(2014, 12, 31));
}

// Record 3 already has 7 days and keeps them, with its other day columns left null. Records 1 and
// 2 get end - start = 4 and 1. The stay's totals become 4 + 1 + 7 = 12, and a stay with kdmtl
// already set keeps its 50.
TEST(BudgetDays, RecountGivesDaysOnlyToRecordsWithoutThem) {
  BudgetHarness t;
  Stay s = BudgetStay();
  s.inStac = QDate(2014, 3, 1);
  s.outStac = QDate(2014, 3, 6);
  Treatment a = BudgetRecord(), b = BudgetRecord(), c = BudgetRecord();
  a.start = QDate(2014, 3, 1);
  a.end = QDate(2014, 3, 5);
  b.start = QDate(2014, 3, 5);
  b.end = QDate(2014, 3, 6);
  c.start = QDate(2014, 3, 6);
  c.end = QDate(2014, 3, 6);
  s.treatments = {a, b, c};
  Stay priced = BudgetStay();
  priced.family = "ПОСЧИТАН";
  ReportFolder folder({s, priced}, BudgetOptions());
  auto run = t.phaseRun(folder.path());
  run->RegisterReport();
  run->LoadStays();
  const int repn = run->ctx.st.CurRepn;
  t.exec("update mtl set kd=7 where nom_mtl=3");
  t.exec("update stacion set kdmtl=50 where family='ПОСЧИТАН'");
  // The recount is committed before the checks read the database through a separate query.
  run->RecountBudgetBedDays(repn);
  run->CommitFinal();
  QSqlQuery q(t.h.fund.db());
  ASSERT_TRUE(q.exec("select m.kd, m.kdfmtl, m.kdoms, m.kdmes from mtl m join stacion s on s.id_ill=m.id_ill "
                     "where s.family='ИВАНОВ' order by m.nom_mtl"));
  const int expected[][4] = {{4, 4, 4, 4}, {1, 1, 1, 1}, {7, 0, 0, 0}};
  for (const auto& e : expected) {
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), e[0]);
    if (e[0] != 7) {
      EXPECT_EQ(q.value(1).toInt(), e[1]);
      EXPECT_EQ(q.value(2).toInt(), e[2]);
      EXPECT_EQ(q.value(3).toInt(), e[3]);
    } else {
      EXPECT_TRUE(q.value(1).isNull());
    }
  }
  EXPECT_EQ(t.scalar("select kdmtl from stacion where family='ИВАНОВ'").toInt(), 12);
  EXPECT_EQ(t.scalar("select kdf from stacion where family='ИВАНОВ'").toInt(), 12);
  EXPECT_EQ(t.scalar("select kdmtl from stacion where family='ПОСЧИТАН'").toInt(), 50);
  EXPECT_EQ(t.h.op.progressTexts.last(), "Расчет кол-ва койко-дней...");
}

TEST(BudgetDays, EndingBudgetLicencesAreWarnedOf) {
  BudgetHarness t;
  t.h.in.ReportMode = 1;
  // reception 03.02.2017: a licence ending in 10 days, one in 40, one not begun yet, an ОМС one
  t.exec("insert into profil (tip_prof, name) values (50, '  Неврология ');\n"
         "insert into profil (tip_prof, name) values (51, 'Онкология');\n"
         "insert into profil (tip_prof, name) values (52, 'Урология');\n"
         "insert into profil (tip_prof, name) values (53, 'Хирургия');\n"
         "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end, ur_b) "
         "values (10, 1, 1, 50, 2, '2016-01-01', '2017-02-13', 0);\n"
         "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end, ur_b) "
         "values (11, 1, 1, 51, 3, '2016-01-01', '2017-03-15', 0);\n"
         "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end, ur_b) "
         "values (12, 1, 1, 52, 2, '2017-02-04', '2017-02-20', 0);\n"
         "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end, ur_b) "
         "values (13, 1, 1, 53, 1, '2016-01-01', '2017-02-10', 0);\n");
  ReportFolder folder({BudgetStay()}, BudgetOptions());
  {
    auto run = t.phaseRun(folder.path());
    // Told, then beeped, once the run's written rows are let go.
    HoldWrittenRows(t.h.ctx().tx);
    t.h.op.onMessage = [&t](const ScriptedOperator::Message&) { EXPECT_EQ(t.h.op.beeps, 0); };
    run->WarnEndingLicencesBudget();
    EXPECT_TRUE(t.h.op.messages.empty());
    EXPECT_EQ(t.h.op.beeps, 0);
    t.h.ctx().tx.commit();
    run->act.close();
    ExpectLines(t.actLines(), BudgetHeader() + QStringList{"Обнаружены заканчивающиеся лицензии:",
                                                           "Неврология. Окончание лицензии: 13.02.2017"});
    ASSERT_EQ(t.h.op.messages.size(), 1u);
    // The message text ends in "\r" and is shown once, followed by exactly one beep.
    EXPECT_EQ(t.h.op.messages[0].text, "Неврология. Окончание лицензии: 13.02.2017\r");
    EXPECT_EQ(t.h.op.messages[0].caption, "Внимание, обнаружены заканчивающиеся лицензии...");
    EXPECT_EQ(t.h.op.beeps, 1);
  }
  t.h.ctx().tx.rollback();  // the first run ends: the row below is not written in its transaction
  // a profile with two budget licence rows of one level: no warning at all
  t.exec("insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end, ur_b) "
         "values (14, 1, 1, 35, 3, '2010-01-01', '2020-12-31', 0);");
  t.h.op.messages.clear();
  auto run = t.phaseRun(folder.path());
  // PreChecks still returns Go, records the licence duplicates in the run state, and shows no
  // ending-licence message.
  EXPECT_EQ(run->PreChecks(), budget::PreCheck::Go);
  EXPECT_TRUE(run->ctx.st.LicenceDuplicatesFound);
  EXPECT_TRUE(t.h.op.messages.empty());
}
