// The group rules without the database (KsgRules). One file: the cases share the look-up stand-in and
// the given treatment, and the candidate and pair tables of 2016 and 2017 are most of its length.

#include "pricing/KsgRules.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Parses a decimal literal into Money and dereferences the result, so the tables can write costs
// as text such as "15000.5" or "55000.555" and Check compares them as money rather than as
// doubles.
Money money(const char* text) { return *Money::parse(QString::fromLatin1(text)); }

// Lookups answered from the case; counts how often each is asked.
class FakeLookups : public KsgLookups {
 public:
  // Answer of FirstIvfStageEnd. It stays empty unless a case sets it, as
  // IvfRecordsOpenAClassOfTheirOwn does for each row of its table, std::nullopt included.
  std::optional<QDate> ivf;
  // Answer of BodyAreas. The polytrauma cases put their areas here: {1, 7, 8} yields group 220,
  // while {1, 8} leaves group 100.
  std::vector<int> areas;
  // Returned by PolytraumaCost whatever group is asked for. It is a default Money unless the case
  // sets it.
  Money polytraumaCost;
  // Group of the latest PolytraumaCost call, 0 while none was made.
  int polytraumaKsg = 0;

  // Each override hands back the stored field unchanged on every call, so a case's answers depend
  // only on what its setup wrote.
  std::optional<QDate> FirstIvfStageEnd() override { return ivf; }
  std::vector<int> BodyAreas() override { return areas; }
  // Stores the requested group first, then returns the same polytraumaCost whichever group that
  // is.
  Money PolytraumaCost(int ksg) override {
    polytraumaKsg = ksg;
    return polytraumaCost;
  }
};

// Builds rules from the rules year, the last day of the discharge month and the report year and
// month. The discharge day only locates its month's end: 2017-03-15 plus 31 - 15 = 16 days gives
// 2017-03-31, so any March day yields the same rules.
KsgRules rules(int year, const QDate& reportMonth, const QDate& discharge) {
  return KsgRules{year, discharge.addDays(discharge.daysInMonth() - discharge.day()), reportMonth.year(),
                  reportMonth.month()};
}

// A complete round-the-clock treatment of 10 days of group 100 with the tariff 20000.
struct Given {
  // March 2017 report and discharge under the 2017 rules. Cases that need another month replace
  // the whole object through rules(), as the February and August short stays do.
  KsgRules r = rules(2017, QDate(2017, 3, 1), QDate(2017, 3, 15));
  KsgRecord rec;
  KsgServiceRow svc;
  KsgCandidate cand;
  FakeLookups look;
  // Every member is default-built first and this body sets only what the plain case needs, so a
  // setup lambda changes one or two fields and keeps the rest.
  Given() {
    rec.MtlId = 1;
    // Ten days lie between the short stays of 2 or 3 days and the long stays of 45 or 50 used
    // below, so the plain case gets neither a short-stay share nor a time coefficient.
    rec.BedDays = 10;
    rec.StacDiag = QStringLiteral("I10");
    // In 2017 the count of services rows decides the short-stay share: for a two-day August stay
    // one row gives 0.5 and two rows give 0.8, and a February stay with three rows gets 0.2.
    rec.ServiceRows = 1;
    // StanObsl and StanLecen at 1 keep the treatment complete. The incomplete cases raise
    // StanLecen to 3 or StanObsl to 2.
    svc.StanObsl = 1;
    svc.StanLecen = 1;
    // Group 100 is the expected group of every case that does not switch to 68, 69, 216, 220 or
    // 307.
    cand.KsgId = 100;
    // Every expected cost below is traced from this tariff, e.g. 20000 * 0.2 = 4000 or 20000 *
    // 1.125 = 22500.
    cand.Cost = money("20000");
  }
};

// One row of a candidate table: a name for SCOPED_TRACE, a setup applied to a fresh Given, and the
// expected results of PriceKsgCandidate. Aggregate initialisation leaves omitted trailing members
// at -1, which Check skips.
struct Case {
  const char* name;
  std::function<void(Given&)> setup;
  // Expected group after pricing. It can differ from the candidate's group: polytrauma turns 100
  // into 220, and areas weighed in 2016 turn it into 216.
  int ksg;
  // Expected cost as decimal text. It is compared through money(), so "20555.56" must match the
  // cost as rounded to kopecks.
  const char* cost;
  // Expected Tokens text: the priced formula with its markers, e.g. "oversh; 20000*0.2(prv)".
  const char* tokens;
  // Expected Items text: one "t=code,k=coefficient;" entry per applied coefficient, empty when
  // none applies.
  const char* items;
  double time = -1;   // checked when not -1
  // Expected Share. The 2016 short stays put their coefficient in Time and leave Share at 1.
  double share = -1;
  double kf = -1;     // Comb (2017) or KfProduct (2016)
};

// Runs one row on a fresh Given, so no setup leaks into the next case. It then prices with that
// case's rules, record, service row, candidate and lookups.
void Check(const Case& c) {
  SCOPED_TRACE(c.name);
  Given s;
  c.setup(s);
  const KsgPriced p = PriceKsgCandidate(s.r, s.rec, s.svc, s.cand, s.look);
  EXPECT_EQ(p.Ksg, c.ksg);
  // On a mismatch the actual cost is printed with four decimals, enough to show a fraction of a
  // kopeck.
  EXPECT_EQ(p.Cost, money(c.cost)) << p.Cost.toString(4).toStdString();
  EXPECT_EQ(p.Tokens, QString::fromUtf8(c.tokens));
  EXPECT_EQ(p.Items, QString::fromUtf8(c.items));
  // The sentinel test is an exact comparison with the literal that the members default to.
  if (c.time != -1) {
    EXPECT_DOUBLE_EQ(p.Time, c.time);
  }
  if (c.share != -1) {
    EXPECT_DOUBLE_EQ(p.Share, c.share);
  }
  if (c.kf != -1) {
    // The year is read from s.r after setup, so a case that installs 2016 rules is checked against
    // KfProduct and a 2017 case against Comb.
    EXPECT_DOUBLE_EQ(s.r.is2017() ? p.Comb : p.KfProduct, c.kf);
  }
}

// Sets the bed-days only; whether they count as short is up to the rules. Three days are short for
// a March 2017 discharge but not for a February one.
void Short(Given& s, int days) {
  s.rec.BedDays = days;
}

// Sets both the surgical service code and the operation flag. In 2016 the flag alone gives 0.2 in
// May, while this pair gives 0.8 there.
void Surgical(Given& s) {
  s.cand.Uslug = QStringLiteral("A16.12.001");
  s.svc.IsOper = 1;
}

}  // namespace

// KfText writes at most 15 significant digits. 1.6 - 1 reads "0.6" although the double is
// 0.6000000000000001, 1.0 / 3 stops after fifteen threes, and -0.0 loses its sign.
TEST(KsgRules, NumberTexts) {
  EXPECT_EQ(KfText(1.6 - 1), "0.6");
  EXPECT_EQ(KfText(1.05 - 1), "0.05");
  EXPECT_EQ(KfText(0.8 - 1), "-0.2");
  EXPECT_EQ(KfText(1.125), "1.125");
  EXPECT_EQ(KfText(1.0), "1");
  EXPECT_EQ(KfText(1.0 / 3), "0.333333333333333");
  EXPECT_EQ(KfText(1.9 * 1.05), "1.995");
  EXPECT_EQ(KfText(-0.0), "0");
  // 1 + 5 / 45 * 0.25 = 1.02777..., which to seven decimals is 1.0277778. This is the coefficient
  // of the 50-day stay of a long group below.
  EXPECT_DOUBLE_EQ(RoundKf(1.0 + 5.0 / 45 * 0.25, 7), 1.0277778);
  // KsgCostColumn maps care levels 1, 3, 4 and 5 to cost columns. Levels 2 and 0 have no column
  // and give an empty text.
  EXPECT_EQ(KsgCostColumn(1), "R_UR");
  EXPECT_EQ(KsgCostColumn(3), "G_UR");
  EXPECT_EQ(KsgCostColumn(4), "K_UR");
  EXPECT_EQ(KsgCostColumn(5), "F_UR");
  EXPECT_TRUE(KsgCostColumn(2).isEmpty());
  EXPECT_TRUE(KsgCostColumn(0).isEmpty());
}

TEST(KsgRules, CoefficientsRoundTheirDecimalValueHalvesToEven) {
  // The comorbidity coefficient to one decimal, the group coefficient to two: a decimal half
  // goes to the even digit whatever the double holds (1.05 is 1.0500000000000000444 in binary,
  // 1.15 is 1.1499999999999999112).
  struct R {
    double value;
    int decimals;
    double rounded;
  } cases[] = {
      {1.05, 1, 1.0},   {1.15, 1, 1.2},   {1.85, 1, 1.8},   {1.25, 1, 1.2},   {1.35, 1, 1.4},
      {1.251, 1, 1.3},  {1.24, 1, 1.2},   {1.7, 1, 1.7},    {0.95, 1, 1.0},   {9.95, 1, 10.0},
      {1.115, 2, 1.12}, {1.145, 2, 1.14}, {1.125, 2, 1.12}, {1.135, 2, 1.14}, {1.157, 2, 1.16},
      {1.1, 2, 1.1},    {2, 2, 2},        {-1.15, 1, -1.2},
  };
  // EXPECT_EQ rather than EXPECT_DOUBLE_EQ: the result must be exactly the double of the rounded
  // decimal, so 1.115 to two places must equal the literal 1.12. The case -1.15 to -1.2 shows the
  // rule is mirrored below zero.
  for (const R& c : cases) EXPECT_EQ(RoundKf(c.value, c.decimals), c.rounded) << c.value << " to " << c.decimals;
}

// Boundaries as the table fixes them. In 2017, 18 years give 6; 17 or 3 years give 5; 2 years give
// 4; under a year, 200 days give 3, 90 or 29 days give 2, and 28 days give 1. In 2016, 6575 days
// give 5, 6574 give 4, and 120, 60 and 10 days give 3, 2 and 1.
TEST(KsgRules, AgeGroups) {
  struct A {
    int year, vozrast, days, group;
  };
  const A cases[] = {
      {2017, 18, 6600, 6}, {2017, 17, 6300, 5}, {2017, 3, 1100, 5}, {2017, 2, 800, 4}, {2017, 0, 200, 3},
      {2017, 0, 90, 2},    {2017, 0, 28, 1},    {2017, 0, 29, 2},    {2016, 18, 6575, 5}, {2016, 17, 6574, 4},
      {2016, 0, 120, 3},   {2016, 0, 60, 2},    {2016, 0, 10, 1},
  };
  // Each row passes the rules year, the age in years and the age in days.
  for (const A& a : cases) EXPECT_EQ(KsgAgeGroup(a.year, a.vozrast, a.days), a.group) << a.year << " " << a.days;
}

TEST(KsgRules, Candidates2017) {
  // The plain case applies nothing: the cost is the tariff and Time, Share and Comb are 1. In the
  // one-line rows, 45 days give time 1.125 (22500), or 1.2 with intensive care (24000).
  // Comorbidity 1.7 gives 34000; 1.8, 1.81 and 1.85 are capped at 1.8 (36000); 1.15 rounds to 1.2
  // and 1.05 to 1.0. AppKd 2 adds 0.05 (21000).
  const Case cases[] = {
      {"plain", [](Given&) {}, 100, "20000", "20000", "", 1, 1, 1},
      {"short non-surgical stay in February", [](Given& s) {
         // February report and discharge: a two-day stay with three services rows gets share 0.2,
         // item code 17, so 20000 * 0.2 = 4000.
         s.r = rules(2017, QDate(2017, 2, 1), QDate(2017, 2, 10));
         Short(s, 2);
         s.rec.ServiceRows = 3;
       }, 100, "4000", "oversh; 20000*0.2(prv)", "t=17,k=0.2;", 1, 0.2},
      {"short stay in August, one services row", [](Given& s) {
         // August 2017: the same two days with the single default row get 0.5, so 20000 * 0.5 =
         // 10000.
         s.r = rules(2017, QDate(2017, 8, 1), QDate(2017, 8, 10));
         Short(s, 2);
       }, 100, "10000", "oversh; 20000*0.5(prv)", "t=2,k=0.5;", 1, 0.5},
      {"short stay in January 2018", [](Given& s) {
         // A January 2018 report under the 2017 rules behaves as August 2017 does, and so does
         // July 2018 below.
         s.r = rules(2017, QDate(2018, 1, 1), QDate(2018, 1, 10));
         Short(s, 2);
       }, 100, "10000", "oversh; 20000*0.5(prv)", "t=2,k=0.5;", 1, 0.5},
      {"short stay in July 2018", [](Given& s) {
         s.r = rules(2017, QDate(2018, 7, 1), QDate(2018, 7, 10));
         Short(s, 2);
       }, 100, "10000", "oversh; 20000*0.5(prv)", "t=2,k=0.5;", 1, 0.5},
      {"short stay in August, two services rows", [](Given& s) {
         // Two services rows mark the short stay "oversh+oper" and raise its share to 0.8, giving
         // 16000.
         s.r = rules(2017, QDate(2017, 8, 1), QDate(2017, 8, 10));
         Short(s, 2);
         s.rec.ServiceRows = 2;
       }, 100, "16000", "oversh+oper; 20000*0.8(prv)", "t=5,k=0.8;", 1, 0.8},
      {"short stay with a tariff of 0 and two services rows", [](Given& s) {
         s.r = rules(2017, QDate(2017, 8, 1), QDate(2017, 8, 10));
         Short(s, 2);
         s.rec.ServiceRows = 2;
         // An empty tariff keeps the cost at 0, and the share falls to 0.5 without the "+oper"
         // marker that two rows give with a tariff.
         s.cand.Cost = Money();
       }, 100, "0", "oversh; 0*0.5(prv)", "t=2,k=0.5;", 1, 0.5},
      {"short surgical stay", [](Given& s) {
         // Three days with a surgical service in March: share 0.8, giving 16000.
         Short(s, 3);
         Surgical(s);
       }, 100, "16000", "oversh+oper; 20000*0.8(prv)", "t=5,k=0.8;"},
      {"three days discharged in March are short", [](Given& s) { Short(s, 3); }, 100, "4000",
       "oversh; 20000*0.2(prv)", "t=17,k=0.2;"},
      {"three days discharged in February are not", [](Given& s) {
         // A February discharge does not make three days short, so the full 20000 is paid with no
         // markers.
         s.r = rules(2017, QDate(2017, 2, 1), QDate(2017, 2, 10));
         Short(s, 3);
       }, 100, "20000", "20000", ""},
      {"no short-stay coefficient for the group", [](Given& s) {
         Short(s, 2);
         // OvShort set: the "ex_oversh" marker appears and the tariff stays whole, with no item.
         s.cand.OvShort = 1;
       }, 100, "20000", "ex_oversh; 20000", ""},
      {"group 69 short", [](Given& s) {
         Short(s, 2);
         // Group 69 gets 0.8 on a two-day stay and its own "+KSG69" marker.
         s.cand.KsgId = 69;
       }, 69, "16000", "oversh+KSG69; 20000*0.8(prv)", "t=5,k=0.8;"},
      {"incomplete in February, 6 of 10 days", [](Given& s) {
         s.r = rules(2017, QDate(2017, 2, 1), QDate(2017, 2, 10));
         // Six days of a ten-day MSrok term with StanLecen 3: share 0.75 (item code 3), giving
         // 15000.
         s.rec.BedDays = 6;
         s.svc.StanLecen = 3;
         s.svc.MSrok = 10;
       }, 100, "15000", "not_full; 20000*0.75(prv)", "t=3,k=0.75;", 1, 0.75},
      {"incomplete in February, 5 of 10 days (intensive term)", [](Given& s) {
         s.r = rules(2017, QDate(2017, 2, 1), QDate(2017, 2, 10));
         // With StanObsl 2 the term comes from MiSrok. Five of ten days give 0.5 (item code 2),
         // giving 10000.
         s.rec.BedDays = 5;
         s.svc.StanObsl = 2;
         s.svc.MiSrok = 10;
       }, 100, "10000", "not_full; 20000*0.5(prv)", "t=2,k=0.5;", 1, 0.5},
      {"incomplete day care from March", [](Given& s) {
         // Day care of Ts 5 from March: the incomplete treatment is also marked short, "not_full;
         // oversh", at 0.5.
         s.rec.TipStac = 2;
         s.rec.Ts = 5;
         s.svc.StanLecen = 3;
       }, 100, "10000", "not_full; oversh; 20000*0.5(prv)", "t=2,k=0.5;"},
      {"incomplete surgical from March", [](Given& s) {
         // An incomplete surgical stay takes the surgical short share 0.8.
         Surgical(s);
         s.svc.StanLecen = 3;
       }, 100, "16000", "not_full; oversh+oper; 20000*0.8(prv)", "t=5,k=0.8;"},
      {"incomplete short round-the-clock from March", [](Given& s) {
         // With OvShort and StanLecen 3 nothing applies: no marker, full tariff, no items.
         Short(s, 3);
         s.cand.OvShort = 1;
         s.svc.StanLecen = 3;
       }, 100, "20000", "20000", ""},
      {"long stay", [](Given& s) { s.rec.BedDays = 45; }, 100, "22500", "20000*(1+0.125(time))",
       "t=6,k=1.125;", 1.125},
      {"long stay with intensive care", [](Given& s) {
         // Intensive care lifts the 45-day time coefficient from 1.125 to 1.2, giving 24000.
         s.rec.BedDays = 45;
         s.rec.Intensiv = 1;
       }, 100, "24000", "20000*(1+0.2(time))", "t=7,k=1.2;", 1.2},
      {"long stay of a long group", [](Given& s) {
         // An OvLong group counts only the days beyond 45. The five extra days of 50 give 1 + 5 /
         // 45 * 0.25 = 1.0277778, and 20000 * 1.0277778 = 20555.556 is paid as 20555.56.
         s.rec.BedDays = 50;
         s.cand.OvLong = 1;
       }, 100, "20555.56", "overl(45); 20000*(1+0.0277778(time))", "t=6,k=1.0277778;", 1.0277778},
      {"comorbidity below the limit", [](Given& s) { s.svc.CopKf = 1.7; }, 100, "34000", "20000*(1+0.7(cop))",
       "t=14,k=1.7;", 1, 1, 1.7},
      {"comorbidity at the limit", [](Given& s) { s.svc.CopKf = 1.8; }, 100, "36000", "20000*(MAX_KF_1.8)",
       "t=14,k=1.8;", 1, 1, 1.8},
      {"comorbidity, equipment and stage at the limit", [](Given& s) {
         // Items list all three coefficients (1.7, equipment 1.05, stage 1.05). Their sum 1 + 0.7
         // + 0.05 + 0.05 = 1.8 reaches the cap: 36000, Comb 1.8.
         s.svc.CopKf = 1.7;
         s.rec.AppKd = 1;
         s.cand.Stage = 1;
         s.cand.Kv = 1.05;
       }, 100, "36000", "stage_1; 20000*(MAX_KF_1.8)", "t=14,k=1.7;t=1,k=1.05;t=8,k=1.05;", 1, 1, 1.8},
      {"comorbidity just above the limit", [](Given& s) { s.svc.CopKf = 1.81; }, 100, "36000",
       "20000*(MAX_KF_1.8)", "t=14,k=1.8;", 1, 1, 1.8},
      {"capped with a long stay", [](Given& s) {
         // The cap holds the other coefficients to 1.8 and the time part 0.125 is added on top:
         // 20000 * (1.8 + 0.125) = 38500. Time reads 1.125 and Comb 1.8.
         s.svc.CopKf = 1.9;
         s.rec.BedDays = 45;
       }, 100, "38500", "20000*(MAX_KF_1.8+0.125(time))", "t=6,k=1.125;t=14,k=1.9;", 1.125, 1, 1.8},
      {"comorbidity, equipment and stage above the limit", [](Given& s) {
         // 1 + 0.6 + 0.05 + 0.2 = 1.85 exceeds the cap, so the cost is again 36000.
         s.svc.CopKf = 1.6;
         s.rec.AppKd = 1;
         s.cand.Stage = 1;
         s.cand.Kv = 1.2;
       }, 100, "36000", "stage_1; 20000*(MAX_KF_1.8)", "t=14,k=1.6;t=1,k=1.05;t=8,k=1.2;"},
      {"comorbidity rounded to one decimal, January report", [](Given& s) {
         // January 2017: 1.25 rounds half to even, to 1.2 (24000), and its item is coded 13 where
         // the March-on cases use 14.
         s.r = rules(2017, QDate(2017, 1, 1), QDate(2017, 1, 10));
         s.svc.CopKf = 1.25;
       }, 100, "24000", "20000*(1+0.2(cop))", "t=13,k=1.2;"},
      {"comorbidity 1.15 rounds up to 1.2", [](Given& s) { s.svc.CopKf = 1.15; }, 100, "24000",
       "20000*(1+0.2(cop))", "t=14,k=1.2;"},
      {"comorbidity 1.05 rounds down to 1.0", [](Given& s) { s.svc.CopKf = 1.05; }, 100, "20000", "20000", ""},
      {"comorbidity 1.85 rounds down to 1.8", [](Given& s) { s.svc.CopKf = 1.85; }, 100, "36000",
       "20000*(MAX_KF_1.8)", "t=14,k=1.8;"},
      // The code of the comorbidity item changed from March 2017 on, for every later month.
      {"comorbidity in a January 2018 report", [](Given& s) {
         s.r = rules(2017, QDate(2018, 1, 1), QDate(2018, 1, 10));
         s.svc.CopKf = 1.25;
       }, 100, "24000", "20000*(1+0.2(cop))", "t=14,k=1.2;"},
      {"equipment", [](Given& s) { s.rec.AppKd = 2; }, 100, "21000", "20000*(1+0.05(app))", "t=1,k=1.05;"},
      {"stage below 1", [](Given& s) {
         // Stage 2 with Kv 0.8 lowers the tariff: 20000 * 0.8 = 16000, item code 9.
         s.cand.Stage = 2;
         s.cand.Kv = 0.8;
       }, 100, "16000", "stage_2; 20000*(1--0.2)", "t=9,k=0.8;"},
      {"stage cost after a first stage of March", [](Given& s) {
         // Stage 1 with its own stage cost and a first stage that ended 2017-03-31: 15000.5
         // replaces the tariff and no item is written.
         s.cand.Stage = 1;
         s.cand.Kv = 0.8;
         s.cand.StageCost = money("15000.5");
         s.look.ivf = QDate(2017, 3, 31);
       }, 100, "15000.5", "stage_1; 15000.5", ""},
      {"stage resets the share", [](Given& s) {
         // An incomplete February stay with a stage of Kv 1: no share is applied, the cost stays
         // 20000, and only the two markers remain.
         s.r = rules(2017, QDate(2017, 2, 1), QDate(2017, 2, 10));
         s.svc.StanLecen = 3;
         s.svc.MSrok = 10;
         s.cand.Stage = 1;
         s.cand.Kv = 1;
       }, 100, "20000", "not_full; stage_1; 20000", ""},
      {"group 307 by the Rankin scale", [](Given& s) {
         // Group 307 from July 2017 at institution 77 with Rankin 4 gets a cost set by the rules,
         // 47107.25, in place of the tariff.
         s.r = rules(2017, QDate(2017, 7, 1), QDate(2017, 7, 10));
         s.cand.KsgId = 307;
         s.rec.Lpu = 77;
         s.rec.Rankin = 4;
       }, 307, "47107.25", "Rankin=4 -> KSG=307.2; 47107.25", ""},
      {"group 307 before July", [](Given& s) {
         // The same record in June keeps the tariff.
         s.r = rules(2017, QDate(2017, 6, 1), QDate(2017, 6, 10));
         s.cand.KsgId = 307;
         s.rec.Lpu = 77;
         s.rec.Rankin = 4;
       }, 307, "20000", "20000", ""},
      {"group 307 elsewhere", [](Given& s) {
         // Institution 9 with no Rankin value keeps the tariff in July.
         s.r = rules(2017, QDate(2017, 7, 1), QDate(2017, 7, 10));
         s.cand.KsgId = 307;
         s.rec.Lpu = 9;
       }, 307, "20000", "20000", ""},
      {"group 307, Rankin 5", [](Given& s) {
         // Institution 8 with Rankin 5 in September: 55698.5.
         s.r = rules(2017, QDate(2017, 9, 1), QDate(2017, 9, 10));
         s.cand.KsgId = 307;
         s.rec.Lpu = 8;
         s.rec.Rankin = 5;
       }, 307, "55698.5", "Rankin=5 -> KSG=307.3; 55698.5", ""},
      {"polytrauma", [](Given& s) {
         // Area code 1 with areas 1, 7 and 8 turns the group into 220 at the looked-up cost
         // rounded to kopecks (55000.555 to 55000.56). The comorbidity 1.5 is not applied.
         s.cand.KodObl = 1;
         s.look.areas = {1, 7, 8};
         s.look.polytraumaCost = money("55000.555");
         s.svc.CopKf = 1.5;
       }, 220, "55000.56", "55000.56", ""},
      {"two areas besides 8", [](Given& s) {
         // Areas 1 and 2 besides 8 are also enough for group 220.
         s.cand.KodObl = 1;
         s.look.areas = {1, 2, 8};
         s.look.polytraumaCost = money("55000");
       }, 220, "55000", "55000", ""},
      {"one area besides 8: comorbidity", [](Given& s) {
         // Only one area besides 8 is not polytrauma: group 100 keeps its tariff and comorbidity
         // 1.5 gives 30000.
         s.cand.KodObl = 1;
         s.look.areas = {1, 8};
         s.svc.CopKf = 1.5;
       }, 100, "30000", "20000*(1+0.5(cop))", "t=14,k=1.5;"},
  };
  // Each row runs in Check under its own SCOPED_TRACE, so a failure names its case.
  for (const Case& c : cases) Check(c);
}

TEST(KsgRules, Candidates2016) {
  // Builds 2016 rules from a report month and a discharge month, with discharge on day 10.
  const auto r2016 = [](int reportMonth, int dischargeMonth) {
    return rules(2016, QDate(2016, reportMonth, 1), QDate(2016, dischargeMonth, 10));
  };
  const Case cases[] = {
      {"plain", [&](Given& s) { s.r = r2016(7, 7); }, 100, "20000", "20000", "", 1, 1, 1},
      {"incomplete two-day stay, January report", [&](Given& s) {
         // January 2016: an incomplete two-day stay takes share 0.5 with the "ex_oversh" marker,
         // and KfProduct reads 0.5 as well.
         s.r = r2016(1, 1);
         Short(s, 2);
         s.svc.StanLecen = 3;
         s.svc.MSrok = 10;
       }, 100, "10000", "not_full; ex_oversh; 20000*0.5(prv)", "t=2,k=0.5;", 1, 0.5, 0.5},
      {"incomplete two-day stay, February report", [&](Given& s) {
         // February: the same stay is priced as short through a time coefficient 0.2. Share stays
         // 1 and the cost is 4000.
         s.r = r2016(2, 2);
         Short(s, 2);
         s.svc.StanLecen = 3;
         s.svc.MSrok = 10;
       }, 100, "4000", "not_full; oversh; 20000*0.2(time)", "t=17,k=0.2;", 0.2, 1, 0.2},
      {"group 68 in March", [&](Given& s) {
         // Group 68 gets 0.8 on a short stay in March, but 0.2 in February below.
         s.r = r2016(3, 3);
         Short(s, 2);
         s.cand.KsgId = 68;
       }, 68, "16000", "oversh+oper; 20000*0.8(time)", "t=5,k=0.8;", 0.8},
      {"group 68 in February", [&](Given& s) {
         s.r = r2016(2, 2);
         Short(s, 2);
         s.cand.KsgId = 68;
       }, 68, "4000", "oversh; 20000*0.2(time)", "t=17,k=0.2;", 0.2},
      {"an operation in April", [&](Given& s) {
         // The operation flag earns 0.8 in April, but only 0.2 in May below.
         s.r = r2016(4, 4);
         Short(s, 2);
         s.svc.IsOper = 1;
       }, 100, "16000", "oversh+oper; 20000*0.8(time)", "t=5,k=0.8;", 0.8},
      {"an operation in May", [&](Given& s) {
         s.r = r2016(5, 5);
         Short(s, 2);
         s.svc.IsOper = 1;
       }, 100, "4000", "oversh; 20000*0.2(time)", "t=17,k=0.2;", 0.2},
      {"three days are not short", [&](Given& s) {
         // Three days are not short in 2016, so the full tariff is paid.
         s.r = r2016(5, 5);
         Short(s, 3);
       }, 100, "20000", "20000", ""},
      {"surgical with comorbidity and equipment in July", [&](Given& s) {
         // July: 20000 * 0.8 * 1.5 * 1.05 = 25200. KfProduct is 1.5 * 1.05 = 1.575, with the time
         // coefficient left out.
         s.r = r2016(7, 7);
         Short(s, 2);
         Surgical(s);
         s.svc.CopKf = 1.5;
         s.rec.AppKd = 1;
       }, 100, "25200", "oversh+oper; app; 20000*0.8(time)*1.5(cop)*1.05(app)", "t=5,k=0.8;t=14,k=1.5;t=1,k=1.05;",
       0.8, 1, 1.575},
      {"above the limit, brought under by the time in July", [&](Given& s) {
         // 1.9 * 1.05 = 1.995 lies above 1.8, yet in July the product with time 0.8 is 1.596 and
         // 31920 is paid uncapped. KfProduct reads 1.995.
         s.r = r2016(7, 7);
         Short(s, 2);
         Surgical(s);
         s.svc.CopKf = 1.9;
         s.rec.AppKd = 1;
       }, 100, "31920", "oversh+oper; app; 20000*0.8(time)*1.9(cop)*1.05(app)", "t=5,k=0.8;t=14,k=1.9;t=1,k=1.05;",
       0.8, 1, 1.995},
      {"above the limit in May", [&](Given& s) {
         // May caps the product at 1.8, giving 36000 although time 0.8 is still listed among the
         // items.
         s.r = r2016(5, 5);
         Short(s, 2);
         Surgical(s);
         s.svc.CopKf = 1.9;
         s.rec.AppKd = 1;
       }, 100, "36000", "oversh+oper; app; 20000*MAX_KF_1.8", "t=5,k=0.8;t=14,k=1.9;t=1,k=1.05;", 0.8, 1, 1.8},
      {"time in the product up to April", [&](Given& s) {
         // April pays the uncapped 31920 as July does, but KfProduct 1.596 includes the time
         // coefficient.
         s.r = r2016(4, 4);
         Short(s, 2);
         Surgical(s);
         s.svc.CopKf = 1.9;
         s.rec.AppKd = 1;
       }, 100, "31920", "oversh+oper; app; 20000*0.8(time)*1.9(cop)*1.05(app)", "t=5,k=0.8;t=14,k=1.9;t=1,k=1.05;",
       0.8, 1, 1.596},
      {"comorbidity at the limit", [&](Given& s) {
         // Equality with 1.8 is already written as the cap; 1.7 below stays "1.7(cop)".
         s.r = r2016(7, 7);
         s.svc.CopKf = 1.8;
       }, 100, "36000", "20000*MAX_KF_1.8", "t=14,k=1.8;", 1, 1, 1.8},
      {"comorbidity just below the limit", [&](Given& s) {
         s.r = r2016(7, 7);
         s.svc.CopKf = 1.7;
       }, 100, "34000", "20000*1.7(cop)", "t=14,k=1.7;", 1, 1, 1.7},
      {"a long stay", [&](Given& s) {
         // Forty-five days give time 1.125 (22500) as in 2017, but written as a factor rather than
         // "1+0.125".
         s.r = r2016(7, 7);
         s.rec.BedDays = 45;
       }, 100, "22500", "20000*1.125(time)", "t=6,k=1.125;", 1.125},
      {"area 7 in August: no comorbidity", [&](Given& s) {
         // August: area 7 with areas 7 and 8 drops the comorbidity and keeps the tariff.
         s.r = r2016(8, 8);
         s.cand.KodObl = 7;
         s.look.areas = {7, 8};
         s.svc.CopKf = 1.5;
       }, 100, "20000", "20000", ""},
      {"area 7 in September: areas weighed", [&](Given& s) {
         // September: the same areas lead to group 216 at its looked-up cost of 40000.
         s.r = r2016(9, 9);
         s.cand.KodObl = 7;
         s.look.areas = {7, 8};
         s.look.polytraumaCost = money("40000");
         s.svc.CopKf = 1.5;
       }, 216, "40000", "40000", ""},
      {"stage with its own cost", [&](Given& s) {
         // A stage with its own cost pays 12000 in place of the tariff.
         s.r = r2016(7, 7);
         s.cand.Stage = 1;
         s.cand.Kv = 0.9;
         s.cand.StageCost = money("12000");
       }, 100, "12000", "stage_1; 12000", ""},
      {"stage with a coefficient", [&](Given& s) {
         // Without a stage cost the tariff is multiplied by Kv: 20000 * 0.9 = 18000, item code 9.
         s.r = r2016(7, 7);
         s.cand.Stage = 2;
         s.cand.Kv = 0.9;
       }, 100, "18000", "stage_2; 20000*0.9", "t=9,k=0.9;"},
  };
  for (const Case& c : cases) Check(c);
}

TEST(KsgRules, SharesAndTimesAreCodedByTheValueTheyLieWithin005Of) {
  struct S {
    double value;
    int code2017, code2016;
  };
  // 0.75 and 0.8 lie 0.05 apart: each is coded as itself, never as the other.
  for (const S& s : {S{0.5, 2, 2}, S{0.46, 2, 2}, S{0.54, 2, 2}, S{0.75, 3, 3}, S{0.72, 3, 3}, S{0.8, 5, 3},
                     S{0.83, 5, 3}, S{0.2, 17, 3}, S{0.6, 17, 3}, S{0.7, 17, 3}}) {
    // In 2017, values within 0.05 of 0.5, 0.75 or 0.8 are coded 2, 3 and 5, and other values such
    // as 0.2, 0.6 and 0.7 get 17. In 2016 only the band of 0.5 gives 2, and every other listed
    // value gives 3.
    EXPECT_EQ(KsgShareCode(2017, s.value), s.code2017) << s.value;
    EXPECT_EQ(KsgShareCode(2016, s.value), s.code2016) << s.value;
  }
  // The 2016 time codes: 0.8 and 0.76 give 5, 0.7 gives 17, 0.2 with second argument 1 gives 17,
  // 1.125 gives 6, and 1.2 with second argument 1 gives 7.
  EXPECT_EQ(KsgTimeCode2016(0.8, 0), 5);
  EXPECT_EQ(KsgTimeCode2016(0.76, 0), 5);
  EXPECT_EQ(KsgTimeCode2016(0.7, 0), 17);
  EXPECT_EQ(KsgTimeCode2016(0.2, 1), 17);
  EXPECT_EQ(KsgTimeCode2016(1.125, 0), 6);
  EXPECT_EQ(KsgTimeCode2016(1.2, 1), 7);
}

TEST(KsgRules, ExclusionAndGroupConditions) {
  KsgCandidate c;
  c.RecKsg = QStringLiteral("R");
  // A RecKsg of "R" excludes the candidate when the given group appears in the comma-bounded list,
  // so 12 is excluded and 2 is not.
  EXPECT_TRUE(KsgCandidateExcluded(c, 12, QStringLiteral(",5,12,")));
  EXPECT_FALSE(KsgCandidateExcluded(c, 2, QStringLiteral(",5,12,")));
  // Another RecKsg, even one naming 12 itself, leaves the candidate in.
  c.RecKsg = QStringLiteral(",12,");
  EXPECT_FALSE(KsgCandidateExcluded(c, 12, QStringLiteral(",5,12,")));

  // Both rules sit in March, so only the year differs between the two checks.
  const KsgRules r17 = rules(2017, QDate(2017, 3, 1), QDate(2017, 3, 1));
  const KsgRules r16 = rules(2016, QDate(2016, 3, 1), QDate(2016, 3, 1));
  KsgRecord rec;
  KsgServiceRow svc;
  KsgCandidate g;
  g.Gr = 3;
  struct G {
    int sgr, days;
    const char* diag;
    bool in2017, in2016;
  };
  // With subgroup 0, six days apply in both years and five in neither. Subgroup 2 applies at one
  // day in 2017 only. Diagnosis O36.4, also with blanks around it, makes two days enough in 2017
  // but not one day.
  for (const G& x : {G{0, 6, "I10", true, true}, G{0, 5, "I10", false, false}, G{2, 1, "I10", true, false},
                     G{0, 2, " O36.4 ", true, false}, G{0, 1, "O36.4", false, false}}) {
    rec.BedDays = x.days;
    rec.StacDiag = QString::fromLatin1(x.diag);
    g.Sgr = x.sgr;
    EXPECT_EQ(KsgGroupApplies(r17, rec, g), x.in2017) << x.sgr << " " << x.days << " " << x.diag;
    EXPECT_EQ(KsgGroupApplies(r16, rec, g), x.in2016) << x.sgr << " " << x.days << " " << x.diag;
  }
  // Neither the candidate nor the service row names a group, so there are no groups.
  g.Gr = 0;
  rec.BedDays = 10;
  EXPECT_FALSE(KsgHasGroups(r17, rec, svc, g));
  // A group on the service row alone is enough.
  svc.Grp = 1;
  EXPECT_TRUE(KsgHasGroups(r17, rec, svc, g));
}

TEST(KsgRules, IvfRecordsOpenAClassOfTheirOwn) {
  Given s;
  // Day care of Ts 5 in group 5. Between rows only the rules year, Ts and the lookup answer
  // change, and each row sets all three because s is reused.
  s.rec.TipStac = 2;
  s.rec.Ts = 5;
  s.cand.KsgId = 5;
  struct I {
    int year;
    std::optional<QDate> fd;
    int ts;
    bool opens;
  };
  // In 2017 a first stage that ended 2017-02-28 opens the class; one ending 2017-03-01, no date,
  // or Ts 1 does not. In 2016, Ts 5 opens it without any date and Ts 1 does not.
  for (const I& i : {I{2017, QDate(2017, 2, 28), 5, true}, I{2017, QDate(2017, 3, 1), 5, false},
                     I{2017, std::nullopt, 5, false}, I{2017, QDate(2017, 1, 31), 1, false},
                     I{2016, std::nullopt, 5, true}, I{2016, std::nullopt, 1, false}}) {
    // Only Year is replaced; the report and discharge months of the rules stay those of March 2017
    // from Given.
    s.r.Year = i.year;
    s.rec.Ts = i.ts;
    s.look.ivf = i.fd;
    EXPECT_EQ(PriceKsgCandidate(s.r, s.rec, s.svc, s.cand, s.look).OpensIvfClass, i.opens)
        << i.year << " " << (i.fd ? i.fd->toString().toStdString() : "none") << " " << i.ts;
  }
}

namespace {

// Adds the group segments of one record of one candidate to the class.
struct GroupRecord {
  // Record id; segments of one record do not link to each other.
  int mtlId;
  // Service row id; one service row does not pair with itself.
  int operId;
  int ksg;
  const char* cost;
  // Candidate's group and subgroup, 0 for none.
  int gr = 0, sgr = 0;
  double kf = 0;
  // Service row's group and subgroup. Subgroup -1 applies its own coefficient and pairs with
  // nothing.
  int svcGrp = 0, svcSgr = 0;
  double svcKf = 0;
};

// Prices one ten-day I10 record with a single service row, then adds its group segments to cls.
// The ASSERT only leaves this helper, so callers check the segment count with their own ASSERT
// before indexing.
void AddRecord(const KsgRules& r, rLMKB& cls, const GroupRecord& g) {
  KsgRecord rec;
  rec.MtlId = g.mtlId;
  rec.BedDays = 10;
  rec.StacDiag = QStringLiteral("I10");
  KsgServiceRow svc;
  svc.StanObsl = svc.StanLecen = 1;
  svc.OperId = g.operId;
  svc.Grp = g.svcGrp;
  svc.Sgr = g.svcSgr;
  svc.Kf = g.svcKf;
  KsgCandidate c;
  c.KsgId = g.ksg;
  c.Cost = money(g.cost);
  c.Gr = g.gr;
  c.Sgr = g.sgr;
  c.Kf = g.kf;
  FakeLookups look;
  const KsgPriced p = PriceKsgCandidate(r, rec, svc, c, look);
  // A record with no group would add nothing, so the helper stops here.
  ASSERT_TRUE(KsgHasGroups(r, rec, svc, c));
  // AddKsgGroupSegments can add one segment for the service's group and one for the candidate's
  // group, and it updates members already in the class: the first record's coefficient changes
  // once its partner arrives.
  AddKsgGroupSegments(r, cls, KsgSegment(r, p, rec, g.operId, 0), rec, svc, c);
}

}  // namespace

TEST(KsgRules, GroupPairs2017) {
  const KsgRules r = rules(2017, QDate(2017, 3, 1), QDate(2017, 3, 10));
  rLMKB cls{QStringLiteral("I"), {}};
  // Alone in group 3: category 11, Link -2, coefficient 1, and a comment ending at the tariff.
  AddRecord(r, cls, {.mtlId = 1, .operId = 11, .ksg = 30, .cost = "20000", .gr = 3, .kf = 1.1});
  ASSERT_EQ(cls.Segments.size(), 1u);
  EXPECT_EQ(cls.Segments[0].Grp, 3);
  EXPECT_EQ(cls.Segments[0].Category, 11);
  EXPECT_EQ(cls.Segments[0].Link, -2);
  EXPECT_EQ(cls.Segments[0].AppliedKf, 1);  // alone in its class: no pair yet
  EXPECT_EQ(cls.Segments[0].Comment, "MKBG_0||20000");

  // A record of the same group: both members take the coefficient and are linked as a pair.
  AddRecord(r, cls, {.mtlId = 2, .operId = 12, .ksg = 31, .cost = "15000", .gr = 3, .kf = 1.1});
  ASSERT_EQ(cls.Segments.size(), 2u);
  for (const rGRP& s : cls.Segments) {
    EXPECT_DOUBLE_EQ(s.AppliedKf, 1.1);
    EXPECT_TRUE(s.Comment.endsWith("*1.1(G3.0)")) << s.Comment.toStdString();
    EXPECT_EQ(s.CalcKf, "t=11,k=1.1;");
    // Each member carries the pair's sum, 20000 + 15000 = 35000.
    EXPECT_EQ(s.PairCost, money("35000"));
  }
  // The first member's Link is 1 and the second's 0.
  EXPECT_EQ(cls.Segments[0].Link, 1);
  EXPECT_EQ(cls.Segments[1].Link, 0);

  // A service group with a group candidate: A of the service (category 16) and B of the group.
  rLMKB other{QStringLiteral("K"), {}};
  // A record with both service group 25/1 and candidate group 3: the service segment comes first
  // (category 16, Link -1), then the candidate segment (category 11, Link -2).
  AddRecord(r, other, {.mtlId = 3, .operId = 13, .ksg = 40, .cost = "10000", .gr = 3, .kf = 1.2, .svcGrp = 25,
                       .svcSgr = 1, .svcKf = 1.333});
  ASSERT_EQ(other.Segments.size(), 2u);
  EXPECT_EQ(other.Segments[0].Grp, 25);
  EXPECT_EQ(other.Segments[0].Category, 16);
  EXPECT_EQ(other.Segments[0].Link, -1);
  EXPECT_EQ(other.Segments[1].Grp, 3);
  EXPECT_EQ(other.Segments[1].Category, 11);
  EXPECT_EQ(other.Segments[1].Link, -2);
  // Another subgroup of the service group pairs with A (coefficient rounded to 2 decimals);
  // A has no partner link (Link -1).
  AddRecord(r, other, {.mtlId = 4, .operId = 14, .ksg = 41, .cost = "9000", .svcGrp = 25, .svcSgr = 2,
                       .svcKf = 1.333});
  ASSERT_EQ(other.Segments.size(), 3u);
  // AppliedKf and the comment use 1.333 rounded to 1.33, while CalcKf keeps 1.333.
  EXPECT_DOUBLE_EQ(other.Segments[0].AppliedKf, 1.33);
  EXPECT_TRUE(other.Segments[0].Comment.endsWith("*1.33(G25.1)"));
  EXPECT_EQ(other.Segments[0].CalcKf, "t=16,k=1.333;");
  EXPECT_EQ(other.Segments[0].Link, -1);
  EXPECT_TRUE(other.Segments[0].PairCost.isZero());
  // Group 3 still has a single member, so its coefficient stays 1.
  EXPECT_DOUBLE_EQ(other.Segments[1].AppliedKf, 1);
  EXPECT_DOUBLE_EQ(other.Segments[2].AppliedKf, 1.33);
  EXPECT_TRUE(other.Segments[2].Comment.endsWith("*1.33(G25.2)"));
  // Subgroup -1 takes its own coefficient with an item and pairs with nothing.
  AddRecord(r, other, {.mtlId = 5, .operId = 15, .ksg = 42, .cost = "8000", .svcGrp = 2, .svcSgr = -1,
                       .svcKf = 1.157});
  ASSERT_EQ(other.Segments.size(), 4u);
  // Subgroup -1 applies 1.157 unrounded with item code 12, and its comment stays at the tariff.
  EXPECT_DOUBLE_EQ(other.Segments[3].AppliedKf, 1.157);
  EXPECT_EQ(other.Segments[3].CalcKf, "t=12,k=1.157;");
  EXPECT_EQ(other.Segments[3].Comment, "MKBG_0||8000");

  // The same service row never pairs with itself; one record does not link to itself.
  rLMKB same{QStringLiteral("J"), {}};
  AddRecord(r, same, {.mtlId = 6, .operId = 16, .ksg = 50, .cost = "1000", .gr = 4, .kf = 1.5});
  AddRecord(r, same, {.mtlId = 6, .operId = 16, .ksg = 51, .cost = "2000", .gr = 4, .kf = 1.5});
  // Same record and same operation: the second segment stays at 1.
  EXPECT_DOUBLE_EQ(same.Segments[1].AppliedKf, 1);
  AddRecord(r, same, {.mtlId = 6, .operId = 17, .ksg = 52, .cost = "3000", .gr = 4, .kf = 1.5});
  // Another operation of the same record pairs and takes 1.5, yet keeps Link -2 and no pair cost.
  EXPECT_DOUBLE_EQ(same.Segments[2].AppliedKf, 1.5);
  EXPECT_EQ(same.Segments[2].Link, -2);
  EXPECT_TRUE(same.Segments[2].PairCost.isZero());
}

TEST(KsgRules, GroupPairs2016) {
  // Before February 2016: "(G)" and no items; segments without a group are left alone.
  {
    const KsgRules r = rules(2016, QDate(2016, 1, 1), QDate(2016, 1, 10));
    // A segment with no group placed before the records keeps coefficient 1 and its comment.
    rGRP plain;
    plain.MtlId = 9;
    plain.Cost = plain.BaseCost = money("5000");
    plain.Comment = QStringLiteral("MKBG_0||5000");
    rLMKB cls{QStringLiteral("I"), {plain}};
    AddRecord(r, cls, {.mtlId = 1, .operId = 11, .ksg = 30, .cost = "20000", .gr = 3, .kf = 1.1});
    AddRecord(r, cls, {.mtlId = 2, .operId = 12, .ksg = 31, .cost = "15000", .gr = 3, .kf = 1.1});
    ASSERT_EQ(cls.Segments.size(), 3u);
    EXPECT_DOUBLE_EQ(cls.Segments[0].AppliedKf, 1);
    EXPECT_EQ(cls.Segments[0].Comment, "MKBG_0||5000");
    EXPECT_DOUBLE_EQ(cls.Segments[1].AppliedKf, 1.1);
    // Before February 2016 the comment gets "*1.1(G)" without group numbers and no item is
    // written.
    EXPECT_EQ(cls.Segments[1].Comment, "MKBG_0||20000*1.1(G)");
    EXPECT_EQ(cls.Segments[1].CalcKf, "");
    // In this form Link stays 0, and TimeKf and KfProduct stay 1.
    EXPECT_EQ(cls.Segments[1].Link, 0);
    EXPECT_DOUBLE_EQ(cls.Segments[1].TimeKf, 1);
    EXPECT_DOUBLE_EQ(cls.Segments[1].KfProduct, 1);

    // With two members only, each comment carries its own tariff times 1.1.
    rLMKB two{QStringLiteral("I"), {}};
    AddRecord(r, two, {.mtlId = 1, .operId = 11, .ksg = 30, .cost = "20000", .gr = 3, .kf = 1.1});
    AddRecord(r, two, {.mtlId = 2, .operId = 12, .ksg = 31, .cost = "15000", .gr = 3, .kf = 1.1});
    EXPECT_EQ(two.Segments[0].Comment, "MKBG_0||20000*1.1(G)");
    EXPECT_EQ(two.Segments[1].Comment, "MKBG_0||15000*1.1(G)");
    EXPECT_EQ(two.Segments[1].CalcKf, "");
  }
  // From February 2016: the pairs of 2017 without links.
  {
    // July 2016 writes the "(G3.0)" comment and item as 2017 does, but Link 0 and no pair cost.
    const KsgRules r = rules(2016, QDate(2016, 7, 1), QDate(2016, 7, 10));
    rLMKB cls{QStringLiteral("I"), {}};
    AddRecord(r, cls, {.mtlId = 1, .operId = 11, .ksg = 30, .cost = "20000", .gr = 3, .kf = 1.1});
    AddRecord(r, cls, {.mtlId = 2, .operId = 12, .ksg = 31, .cost = "15000", .gr = 3, .kf = 1.1});
    for (const rGRP& s : cls.Segments) {
      EXPECT_TRUE(s.Comment.endsWith("*1.1(G3.0)"));
      EXPECT_EQ(s.CalcKf, "t=11,k=1.1;");
      EXPECT_EQ(s.Link, 0);
      EXPECT_TRUE(s.PairCost.isZero());
    }
  }
  // A lone segment of subgroup -1: its coefficient from the March report on; in January and
  // February the subgroup reads 0.
  for (int month : {2, 3}) {
    // February reads subgroup 0, so no coefficient and no item apply. March keeps -1 and applies
    // 1.15 with item code 12.
    const KsgRules r = rules(2016, QDate(2016, month, 1), QDate(2016, month, 10));
    rLMKB cls{QStringLiteral("I"), {}};
    AddRecord(r, cls, {.mtlId = 1, .operId = 11, .ksg = 30, .cost = "20000", .svcGrp = 2, .svcSgr = -1,
                       .svcKf = 1.15});
    ASSERT_EQ(cls.Segments.size(), 1u);
    EXPECT_EQ(cls.Segments[0].Sgr, month == 2 ? 0 : -1);
    EXPECT_DOUBLE_EQ(cls.Segments[0].AppliedKf, month == 2 ? 1 : 1.15);
    EXPECT_EQ(cls.Segments[0].CalcKf, month == 2 ? "" : "t=12,k=1.15;");
  }
}

TEST(KsgRules, PairCoefficientsAreTheirDecimalValueRoundedHalvesToEven) {
  struct P {
    int year;
    QDate month;
    double kf, applied;
    const char* text;
  } cases[] = {
      {2017, QDate(2017, 3, 1), 1.145, 1.14, "1.14"}, {2017, QDate(2017, 3, 1), 1.115, 1.12, "1.12"},
      {2016, QDate(2016, 7, 1), 1.145, 1.14, "1.14"}, {2016, QDate(2016, 1, 1), 1.115, 1.12, "1.12"},
  };
  for (const P& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << " " << c.kf);
    // Discharge falls nine days into the report month.
    const KsgRules r = rules(c.year, c.month, c.month.addDays(9));
    rLMKB cls{QStringLiteral("I"), {}};
    // To two decimals, 1.145 gives 1.14 and 1.115 gives 1.12, halves going to the even digit, in
    // March 2017, July 2016 and January 2016 alike.
    AddRecord(r, cls, {.mtlId = 1, .operId = 11, .ksg = 30, .cost = "20000", .gr = 3, .kf = c.kf});
    AddRecord(r, cls, {.mtlId = 2, .operId = 12, .ksg = 31, .cost = "15000", .gr = 3, .kf = c.kf});
    ASSERT_EQ(cls.Segments.size(), 2u);
    for (const rGRP& seg : cls.Segments) {
      // Exact comparison: the applied coefficient must be the double of the two-decimal value.
      EXPECT_EQ(seg.AppliedKf, c.applied);
      EXPECT_TRUE(seg.Comment.contains(QStringLiteral("*") + QLatin1String(c.text) + QStringLiteral("(G")))
          << seg.Comment.toStdString();
    }
  }
}

TEST(KsgRules, SwitchesOfA2017MonthHoldForEveryLaterMonth) {
  struct Case {
    int year, month, from;
    bool on;
  } cases[] = {{2017, 3, 4, false}, {2017, 4, 4, true}, {2017, 7, 8, false}, {2017, 12, 8, true},
               {2018, 1, 8, true},  {2018, 7, 8, true}, {2018, 1, 4, true},   {2016, 12, 4, false}};
  for (const auto& c : cases) {
    // Only the report year and month are set; everything else keeps its defaults.
    KsgRules r;
    r.ReportYear = c.year;
    r.ReportMonth = c.month;
    // True from the given month of 2017 on and in any later year (2018 for months 1, 4 and 8);
    // false before that month and throughout 2016.
    EXPECT_EQ(r.reportFrom2017Month(c.from), c.on) << c.year << "-" << c.month << " from " << c.from;
  }
}
