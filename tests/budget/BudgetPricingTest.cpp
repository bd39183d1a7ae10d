/*
 * Checks the day-by-day cost functions of budget pricing and the pricing phase that stores their
 * results. The first group calls CalcStayCost, CalcStayCostLeave, the two intensive variants and
 * CalcDayHospitalCost directly with a BudgetCostInput, showing how the term T splits days into
 * full, reduced and unpaid zones, how the licence gates each day, how leave days and intensive
 * days change the price, and how day prices round. The second group runs RegisterReport,
 * LoadStays, PriceStays and CommitFinal in that order over fixture stays and reads the priced mtl
 * and stacion columns and the report sum. In the shown cases the day price p is tariff / T, a
 * reduced day costs 0.6 × p, a leave day 0.14 × p, and an intensive day adds 0.2 × p.
 */
#include "budget/BudgetPricing.h"
#include "budget/BudgetSupport.h"

#include <gtest/gtest.h>

#include <QSqlQuery>

using fixtures::ReportFolder;
using fixtures::Stay;
using fixtures::Treatment;

namespace {

// First day of the list and of the record in most cases; the zone limits are counted from it.
const QDate S(2014, 3, 1);

// Builds an input of n days with term t; A equals n, and the licence covers every day from S on.
BudgetCostInput Input(int n, int t, double tariff, const QDate& start = S) {
  BudgetCostInput in;
  in.N = n;
  in.T = t;
  in.tariff = tariff;
  in.startd = start;
  in.listStart = start;
  in.A = n;
  in.licence = {{QDate(2010, 1, 1), QDate(2020, 12, 31)}};
  return in;
}

// Besides the given counts and costs, requires paid to equal full + reduced and total to equal
// fullCost + reducedCost.
void ExpectCost(const BudgetCost& c, int full, int reduced, int unpaid, double fullCost, double reducedCost) {
  EXPECT_EQ(c.full, full);
  EXPECT_EQ(c.reduced, reduced);
  EXPECT_EQ(c.unpaid, unpaid);
  EXPECT_EQ(c.paid, full + reduced);
  EXPECT_NEAR(c.fullCost, fullCost, 1e-6);
  EXPECT_NEAR(c.reducedCost, reducedCost, 1e-6);
  EXPECT_NEAR(c.total, fullCost + reducedCost, 1e-6);
}

}  // namespace

// p = 1000 / 5 = 200, a reduced day 120; of 10 days, 5 are full and the plain variant pays
// S+5..S+7 reduced (3, leaving 2 unpaid) while the leave variant also pays S+8 (4, leaving 1).
TEST(BudgetCost, TermZonesDifferInTheLastReducedDay) {
  // T = 5: full before S+5, reduced to S+8 (excluded, or included with leaves)
  ExpectCost(CalcStayCost(Input(10, 5, 1000)), 5, 3, 2, 5 * 200.0, 3 * 120.0);
  ExpectCost(CalcStayCostLeave(Input(10, 5, 1000)), 5, 4, 1, 5 * 200.0, 4 * 120.0);
}

TEST(BudgetCost, DayPricesRoundToKopecks) {
  // tariff 1000.00, T = 3: p = 333.33, reduced 200.00, leave day 46.67, reduced leave day 28.00
  BudgetCostInput in = Input(5, 3, 1000);
  // S+1 falls in the full zone and S+4 in the reduced zone, so one leave day of each price is
  // paid.
  in.isLeave = [](const QDate& d) { return d == S.addDays(1) || d == S.addDays(4); };
  // 46.67 is 0.14 × 333.33 and 28.00 is 0.14 × 200.00, each rounded to kopecks.
  ExpectCost(CalcStayCostLeave(in), 3, 2, 0, 333.33 + 46.67 + 333.33, 200.00 + 28.00);
  // L1 = S+3, L2 = S+5: the plain variant pays S+3 and S+4 reduced, without the leave prices
  ExpectCost(CalcStayCost(in), 3, 2, 0, 3 * 333.33, 2 * 200.00);
}

// p = 45000 / 30 = 1500; the zones are counted from startd, not from listStart.
TEST(BudgetCost, RecordBegunBeforeTheMonthKeepsItsLimits) {
  // code 36 begun on 01.01: the list starts on 01.03 but the term (30, reduced to 15.02) ran out
  BudgetCostInput in = Input(30, 30, 45000, QDate(2014, 1, 1));
  in.listStart = QDate(2014, 3, 1);
  // Every day of the 30-day list lies past both limits, so all are unpaid.
  ExpectCost(CalcStayCostLeave(in), 0, 0, 30, 0, 0);
  // begun on 10.02: full to 11.03, reduced to 26.03
  in.startd = QDate(2014, 2, 10);
  // 11 full + 16 reduced + 3 unpaid = 30 list days; a reduced day costs 0.6 × 1500 = 900.
  ExpectCost(CalcStayCostLeave(in), 11, 16, 3, 11 * 1500.0, 16 * 900.0);
}

// p = 2000 / 20 = 100; with N below T all paid days are full.
TEST(BudgetCost, LicenceDecidesEveryDay) {
  BudgetCostInput in = Input(10, 20, 2000);
  in.licence = {{QDate(2010, 1, 1), S.addDays(3)}, {S.addDays(6), QDate(2020, 1, 1)}};
  // The licence gap covers S+4 and S+5, the two unpaid days.
  ExpectCost(CalcStayCost(in), 8, 0, 2, 8 * 100.0, 0);
  in.licence.clear();
  // With no licence at all nothing is paid and no day counts as unpaid either.
  ExpectCost(CalcStayCost(in), 0, 0, 0, 0, 0);
  in.k = 3;
  const BudgetCost c = CalcStayCostIntensive(in);
  ExpectCost(c, 0, 0, 0, 0, 0);
  EXPECT_NEAR(c.intensive, 3 * 1.2 * 100, 1e-9);  // the intensive amount is counted all the same
  // the intensive leave variant checks no licence
  ExpectCost(CalcStayCostIntensiveLeave(in), 10, 0, 0, 10 * 100.0 + 0.2 * 100 * 3, 0);
  // a term of 0 prices nothing
  in.T = 0;
  // T = 0 gives zero counts and zero intensive amount.
  const BudgetCost z = CalcStayCostIntensive(in);
  ExpectCost(z, 0, 0, 0, 0, 0);
  EXPECT_EQ(z.intensive, 0);
}

// p = 5000 / 5 = 1000, a full day 1000, a reduced day 600.
TEST(BudgetCost, IntensiveDaysAddTheirSupplement) {
  // T = 5, p = 1000: the first k days add 200; reduced days add 120 only when k > T
  BudgetCostInput in = Input(8, 5, 5000);
  in.k = 2;
  BudgetCost c = CalcStayCostIntensive(in);
  // Two intensive days add 2 × 200 to the full cost; the intensive amount is 1.2 × p per day.
  ExpectCost(c, 5, 3, 0, 5 * 1000.0 + 2 * 200.0, 3 * 600.0);
  EXPECT_NEAR(c.intensive, 2 * 1.2 * 1000, 1e-9);
  in.k = 7;
  c = CalcStayCostIntensive(in);
  // k = 7 raises all 5 full days to 1200 and the first 7 − 5 = 2 reduced days to 1.2 × 600 = 720,
  // leaving one reduced day at 600.
  ExpectCost(c, 5, 3, 0, 5 * 1200.0, 2 * 720.0 + 600.0);
}

// The supplement days are k up to T in the full zone, then k − T in the reduced zone, capped at L2
// − L1 = 5 days.
TEST(BudgetCost, IntensiveLeaveSupplementByTheStayLength) {
  // T = 10 (L1 = S+10, L2 = S+15), p = 100
  struct Case {
    int n, a, k;
    double fullAdd, reducedAdd, amount;
  } cases[] = {
      {8, 8, 3, 0.2 * 100 * 3, 0, 1.2 * 100 * 3},                                         // A <= T
      {12, 12, 4, 0.2 * 100 * 4, 0, 1.2 * 100 * 4},                                       // k' < T
      {14, 14, 12, 0.2 * 100 * 10, 0.2 * 0.6 * 100 * 2, 1.2 * 100 * 10 + 1.2 * 0.6 * 100 * 2},  // T <= k' <= lim
      {18, 18, 17, 0.2 * 100 * 10, 0.2 * 0.6 * 100 * 5, 1.2 * 100 * 10 + 1.2 * 0.6 * 100 * 5},  // k' > lim
  };
  for (const Case& c : cases) {
    // Tariff 1000 over term 10 gives the p = 100 the cases assume.
    BudgetCostInput in = Input(c.n, 10, 1000);
    in.A = c.a;
    in.k = c.k;
    const BudgetCost plain = CalcStayCostLeave(in);
    const BudgetCost r = CalcStayCostIntensiveLeave(in);
    // The intensive leave variant is the plain leave cost plus the supplement, so both are
    // compared against CalcStayCostLeave.
    EXPECT_NEAR(r.fullCost, plain.fullCost + c.fullAdd, 1e-9) << c.n;
    EXPECT_NEAR(r.reducedCost, plain.reducedCost + c.reducedAdd, 1e-9) << c.n;
    EXPECT_NEAR(r.intensive, c.amount, 1e-9) << c.n;
  }
}

// Days the predicate marks as holidays are skipped; counted days beyond the term are unpaid.
TEST(BudgetCost, DayHospitalSkipsHolidaysAndCountsTheTerm) {
  const LicencePeriods lic{{QDate(2010, 1, 1), QDate(2020, 12, 31)}};
  const auto weekend = [](const QDate& d) { return d.dayOfWeek() >= 6; };
  // 03.03.2014 (Monday) to 14.03 (Friday): ten working days, term 8
  const BudgetCost c = CalcDayHospitalCost(6400, 8, QDate(2014, 3, 3), QDate(2014, 3, 14), lic, weekend);
  EXPECT_EQ(c.paid, 8);
  EXPECT_EQ(c.full, 8);
  EXPECT_EQ(c.unpaid, 2);
  // 6400 / 8 per day over 8 paid days.
  EXPECT_DOUBLE_EQ(c.total, 6400.0 / 8 * 8);
  EXPECT_DOUBLE_EQ(c.fullCost, c.total);
  // unrounded cost of a day
  const BudgetCost d = CalcDayHospitalCost(1000, 3, QDate(2014, 3, 3), QDate(2014, 3, 4), lic, weekend);
  // The day price is not rounded here: 1000 / 3 × 2 stays exact, and an empty licence prices
  // nothing.
  EXPECT_DOUBLE_EQ(d.total, 1000.0 / 3 * 2);
  EXPECT_EQ(CalcDayHospitalCost(1000, 3, QDate(2014, 3, 3), QDate(2014, 3, 4), {}, weekend).total, 0);
}

TEST(BudgetCost, TariffColumnByLevelAndGroup) {
  // The column name comes from the level letter and the group letter; an unknown level or an
  // upper-case group gives an empty name.
  EXPECT_EQ(BudgetTariffColumn("Р", ""), "COSTRAYONGB");
  EXPECT_EQ(BudgetTariffColumn("Г", "g"), "COSTTOWNGB");
  EXPECT_EQ(BudgetTariffColumn("К", "s"), "COSTOBLSB");
  EXPECT_EQ(BudgetTariffColumn("К", "h"), "COSTOBLHB");
  EXPECT_EQ(BudgetTariffColumn("X", "g"), "");
  EXPECT_EQ(BudgetTariffColumn("Г", "G"), "");
  // Raw 12345678950 is 1234567.8950, which rounds half up to 1234567.90; 12345678949 rounds down
  // to 1234567.89.
  EXPECT_EQ(budget::HalfUpToKopecks(Money::fromRaw(12345678950LL)), Money::fromRaw(12345679000LL));
  EXPECT_EQ(budget::HalfUpToKopecks(Money::fromRaw(12345678949LL)), Money::fromRaw(12345678900LL));
}

namespace {

struct Priced {
  BudgetHarness t;
  std::unique_ptr<ReportFolder> folder;
  std::unique_ptr<BudgetPhases> run;
  // Runs the four phases in their required order; prepare lets a test change the harness or insert
  // reference rows before the folder is read.
  Priced(const QList<Stay>& stays, const std::function<void(BudgetHarness&)>& prepare = {}) {
    t.h.in.ReportMode = 1;
    if (prepare) prepare(t);
    folder = std::make_unique<ReportFolder>(stays, BudgetOptions());
    run = t.phaseRun(folder->path());
    run->RegisterReport();
    run->LoadStays();
    run->PriceStays();
    run->CommitFinal();
  }
  // Returns kd, kdoms, kdmes, kdsvmes, kdnot, ocncost, ocncostpomes, ocncostsvmes, kdfmtl, kdguzo
  // and pr_oms of one record, or an empty list if the query fails or finds no row.
  QVariantList record(const QString& family, int nom = 1) {
    QSqlQuery q(t.h.fund.db());
    q.prepare("select m.kd, m.kdoms, m.kdmes, m.kdsvmes, m.kdnot, m.ocncost, m.ocncostpomes, m.ocncostsvmes, m.kdfmtl, "
              "m.kdguzo, m.pr_oms from mtl m join stacion s on s.id_ill=m.id_ill where s.family=? and m.nom_mtl=?");
    q.addBindValue(family);
    q.addBindValue(nom);
    if (!q.exec() || !q.next()) return {};
    QVariantList v;
    for (int i = 0; i < 11; ++i) v << q.value(i);
    return v;
  }
};

// Gives the stay a unique family and lets the caller change its first record.
Stay Named(const QString& family, const std::function<void(Treatment&)>& change = {}) {
  Stay s = BudgetStay();
  s.family = family;
  if (change) change(s.treatments[0]);
  return s;
}

}  // namespace

TEST(BudgetPricing, RecordsStaysAndTheReportSum) {
  Stay leave = Named("ОТПУСК");
  leave.leaves = {{{"NOM_MTL", 1}, {"NACH", QDate(2014, 3, 5)}, {"KON", QDate(2014, 3, 7)}}};
  Stay infection = Named("ИНФЕКЦИЯ", [](Treatment& t) {
    t.profile = 40;
    t.kodMes = "4401001";
    t.stacDiag = "A01.0";
  });
  Stay intensive = Named("РЕАНИМАЦИЯ", [](Treatment& t) {
    t.profile = 40;
    t.kodMes = "4401001";
    t.set["INTENSIV"] = 2;
    t.set["REANIM"] = 33001;
  });
  Stay unlicensed = Named("БЕЗЛИЦЕНЗИИ", [](Treatment& t) { t.profile = 41; });
  Stay noStandard = Named("БЕЗМЭС", [](Treatment& t) { t.kodMes = ""; });
  Priced p({leave, infection, intensive, unlicensed, noStandard}, [](BudgetHarness& t) {
    // Intensive code 33001 gets a term of 3 days, which caps the counted intensive days.
    t.exec("insert into mes_it (kod, srok, datefrom) values (33001, 3, '2010-01-01');");
  });

  // code 35, p = 1500: nine full days, 05.03 and 06.03 on leave at 210.00
  EXPECT_EQ(p.record("ОТПУСК"), QVariantList({9, 9, 9, 0, 0, 7 * 1500.0 + 2 * 210.0, 7 * 1500.0 + 2 * 210.0, 0.0, 9, 9, 35}));
  // code 40, p = 1900
  EXPECT_EQ(p.record("ИНФЕКЦИЯ"), QVariantList({9, 9, 9, 0, 0, 9 * 1900.0, 9 * 1900.0, 0.0, 9, 9, 40}));
  // two intensive days add 380.00 each
  EXPECT_EQ(p.record("РЕАНИМАЦИЯ"), QVariantList({9, 9, 9, 0, 0, 9 * 1900.0 + 760.0, 9 * 1900.0 + 760.0, 0.0, 9, 9, 40}));
  // no licence of the profile: nothing paid, nothing unpaid; a record without standard: zero
  EXPECT_EQ(p.record("БЕЗЛИЦЕНЗИИ"), QVariantList({0, 0, 0, 0, 0, 0.0, 0.0, 0.0, 9, 0, 0}));
  // Without a standard the record keeps its 9 days in kdguzo and its profile, but nothing is
  // priced.
  EXPECT_EQ(p.record("БЕЗМЭС"), QVariantList({0, 0, 0, 0, 0, 0.0, 0.0, 0.0, 9, 0, 35}));

  EXPECT_EQ(p.t.scalar("select kdmtl from stacion where family='ОТПУСК'").toInt(), 9);
  EXPECT_DOUBLE_EQ(p.t.scalar("select ocncostmtl from stacion where family='ОТПУСК'").toDouble(), 10920.0);
  EXPECT_DOUBLE_EQ(p.t.scalar("select mtlcostmtl from stacion where family='ИНФЕКЦИЯ'").toDouble(), 17100.0);
  EXPECT_EQ(p.t.scalar("select kdmtl from stacion where family='БЕЗМЭС'").toInt(), 0);
  // The stay total differs here: 9 days for the unlicensed stay against 0 for the one without a
  // standard.
  EXPECT_EQ(p.t.scalar("select kdmtl from stacion where family='БЕЗЛИЦЕНЗИИ'").toInt(), 9);
  // 10920 = 7 × 1500 + 2 × 210, 17100 = 9 × 1900, 17860 = 17100 + 760; the other two stays add
  // nothing.
  const double total = 10920.0 + 17100.0 + 17860.0;
  // Money raw values carry four decimal places, hence the factor 10000.
  EXPECT_EQ(p.run->b.PricedCostTotal, Money::fromRaw(qint64(total * 10000)));
  EXPECT_DOUBLE_EQ(p.t.scalar("select sum_dbf from reports").toDouble(), total);
  EXPECT_EQ(p.run->b.RunIntensiveDays, 2);
  EXPECT_NEAR(p.run->b.RunIntensiveAmount, 2 * 1.2 * 1900, 1e-9);
}

TEST(BudgetPricing, StayTotalsAddTheRecordsDays) {
  Stay s = Named("ДВА");
  Treatment a = BudgetRecord(), b = BudgetRecord();
  a.end = QDate(2014, 3, 8);
  b.start = QDate(2014, 3, 8);
  b.set["ISHOD_LECE"] = 8;  // discharge day counts on a code 35 record
  s.treatments = {a, b};
  Priced p({s});
  // 5 days for the first record; the second's 4 days plus the discharge day under outcome 8 also
  // give 5.
  EXPECT_EQ(p.record("ДВА", 1).value(0).toInt(), 5);
  EXPECT_EQ(p.record("ДВА", 2).value(0).toInt(), 5);
  EXPECT_EQ(p.record("ДВА", 2).value(8).toInt(), 5);  // record days grow with N
  // The stay total is the sum of its records' days: 5 + 5.
  EXPECT_EQ(p.t.scalar("select kdmtl from stacion where family='ДВА'").toInt(), 10);
}

TEST(BudgetPricing, DeathTakesTheTariffOfTheStaysFirstRecord) {
  // a death: the tariff comes from the first record of the stay (standard 5351001, 45000.00),
  // the term from the record's own standard (4401001, 10 days): p = 4500.00
  Stay s = Named("УМЕР");
  s.resLecen = 6;
  Treatment a = BudgetRecord(), b = BudgetRecord();
  a.end = QDate(2014, 3, 8);
  b.start = QDate(2014, 3, 8);
  b.profile = 40;
  b.kodMes = "4401001";
  b.set["RES_LECHEN"] = 6;
  s.treatments = {a, b};
  Priced p({s});
  // The first record is priced at 45000 / 30 = 1500 for its 5 days.
  EXPECT_DOUBLE_EQ(p.record("УМЕР", 1).value(5).toDouble(), 5 * 1500.0);
  // The second record's 4 days at 45000 / 10 = 4500, mixing the first record's tariff with its own
  // term.
  EXPECT_DOUBLE_EQ(p.record("УМЕР", 2).value(5).toDouble(), 4 * 4500.0);
}

TEST(BudgetPricing, ServiceRecordsOfInstitution25) {
  Stay s = Named("УСЛУГИ", [](Treatment& t) {
    t.set["VIDMTL"] = 1;
    t.profile = 41;
  });
  s.services = {{{"NOM_MTL", 1}, {"USLUG", "B01.001.001"}, {"KOLVO", 2}},
                {{"NOM_MTL", 1}, {"USLUG", "X99"}, {"KOLVO", 5}}};
  Priced p({s}, [](BudgetHarness& t) {
    t.h.in.LpuId = 25;
    // The lpu row's level and group choose the tariff column; only B01.001.001 has a price in
    // lst_usl.
    t.exec("insert into lpu (id, name, fname, urov, gs) values (25, 'Роддом', 'Роддом', 'Г', 'g');\n"
           "insert into lst_usl (uslug, cost, datebeg) values ('B01.001.001', 750, '2010-01-01');\n");
  });
  const QVariantList r = p.record("УСЛУГИ");
  ASSERT_FALSE(r.isEmpty());
  // 2 × 750 for the priced service; the five X99 services, having no price, add nothing.
  EXPECT_DOUBLE_EQ(r.value(5).toDouble(), 1500.0);
  EXPECT_DOUBLE_EQ(r.value(6).toDouble(), 1500.0);
  // A service record counts no days, and the stay gets no days either.
  EXPECT_EQ(r.value(0).toInt(), 0);
  EXPECT_EQ(p.t.scalar("select kdf from stacion where family='УСЛУГИ'").toInt(), 0);
  EXPECT_DOUBLE_EQ(p.t.scalar("select ocncostmtl from stacion where family='УСЛУГИ'").toDouble(), 1500.0);
  EXPECT_DOUBLE_EQ(p.t.scalar("select sum_dbf from reports").toDouble(), 1500.0);
}

TEST(BudgetPricing, DayHospitalFromAdmission) {
  Stay s = Named("ДНЕВНОЙ", [](Treatment& t) {
    t.profile = 40;
    t.kodMes = "7401001";
    t.start = QDate(2014, 3, 5);
  });
  s.tipStac = 2;
  s.inStac = QDate(2014, 3, 3);
  s.outStac = QDate(2014, 3, 14);
  Priced p({s}, [](BudgetHarness& t) {
    t.h.in.HospitalType = 2;
    t.exec("insert into holiday (id, holiday) values (1, '2014-03-08');\n"
           "insert into holiday (id, holiday) values (2, '2014-03-09');\n"
           "insert into holiday (id, holiday) values (3, '2014-03-10');\n");
  });
  // code 40 counts from admission: 03.03-14.03 without 08-10.03 are nine days; term 8
  const QVariantList r = p.record("ДНЕВНОЙ");
  // Nine counted days over a term of 8: 8 are paid and 1 is counted in kdnot.
  EXPECT_EQ(r.value(1).toInt(), 8);
  EXPECT_EQ(r.value(4).toInt(), 1);
  // The record is priced at 6400 for its 8 paid days.
  EXPECT_DOUBLE_EQ(r.value(5).toDouble(), 6400.0);
}

TEST(BudgetPricing, IntensiveCareOnLeaveBedsTakesItsLeavesAndTermFromTheDatabase) {
  // code 35, p = 1500: five intensive days limited to the 3 of MES_IT 33001, 05.03 and 06.03 on leave
  Stay leave = Named("ИНТОТПУСК", [](Treatment& t) {
    t.set["INTENSIV"] = 5;
    t.set["REANIM"] = 33001;
  });
  leave.leaves = {{{"NOM_MTL", 1}, {"NACH", QDate(2014, 3, 5)}, {"KON", QDate(2014, 3, 7)}}};
  // code 39 has no licence at all: the intensive leave variant checks none
  Stay unlicensed = Named("КОД39", [](Treatment& t) {
    t.profile = 39;
    t.set["INTENSIV"] = 2;
    t.set["REANIM"] = 33001;
  });
  Priced p({leave, unlicensed}, [](BudgetHarness& t) {
    t.exec("insert into lst_koiki (tip, name, oms, new_bed, age_kind, long_term) values (39, 'Реанимация', 39, 0, 0, 0);\n"
           "insert into mes_it (kod, srok, datefrom) values (33001, 3, '2010-01-01');\n");
  });
  // nine full days, two of them leave days at 210.00, and 0.2 x p for each of the 3 intensive days
  const double leaveCost = 7 * 1500.0 + 2 * 210.0 + 0.2 * 1500 * 3;
  EXPECT_EQ(p.record("ИНТОТПУСК"), QVariantList({9, 9, 9, 0, 0, leaveCost, leaveCost, 0.0, 9, 9, 35}));
  const double code39 = 9 * 1500.0 + 0.2 * 1500 * 2;
  // 9 full days at 1500 plus 0.2 × 1500 for each of its 2 intensive days, with no licence check.
  EXPECT_EQ(p.record("КОД39"), QVariantList({9, 9, 9, 0, 0, code39, code39, 0.0, 9, 9, 39}));
  // The run counts 3 + 2 intensive days, and the amount is 1.2 × p for each of them.
  EXPECT_EQ(p.run->b.RunIntensiveDays, 5);
  EXPECT_NEAR(p.run->b.RunIntensiveAmount, 1.2 * 1500 * 3 + 1.2 * 1500 * 2, 1e-9);
  EXPECT_DOUBLE_EQ(p.t.scalar("select sum_dbf from reports").toDouble(), leaveCost + code39);
}
