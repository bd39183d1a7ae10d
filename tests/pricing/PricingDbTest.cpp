// The pricing of treatment records against the fund database (Pricing). One file: every case runs on
// one fixture, a fresh fund database with its tariff rows, and its group-rules stand-in.

#include "common/Calendar.h"
#include "fixtures/CaseRows.h"
#include "fixtures/FundDb.h"
#include "fixtures/TariffRows.h"
#include "pricing/Pricing.h"
#include "pricing/PricingCursor.h"
#include "pricing/StayClose.h"
#include "support/ScriptedOperator.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

namespace {

// A service code that VMP method 10 lists. The VMP tests price records by how many times it occurs
// among their operations.
const QString kStent = QStringLiteral("A16.12.004.009");

// Group rules stand-in: opens the row's stay, closes the previous one when a new stay begins,
// and appends one segment per record to the class of its diagnosis letter (cost = COST_SF,
// services sum 100), as the group rules leave a stay for the close.
class StandInKsgPricing : public Pricing {
 public:
  using Pricing::Pricing;
  // One PriceKsgCase call: the rules year passed and the record id.
  struct Call {
    int rulesYear;
    int mtlId;
  };
  // Every call is recorded, so tests can see whether, and with which rules year, the dispatcher
  // reached the group rules.
  std::vector<Call> calls;

 protected:
  void PriceKsgCase(const PricingContext& ctx, const PricingCursorRow& row, int rulesYear) override {
    calls.push_back({rulesYear, row.ID});
    // Closes the stay in progress when this row belongs to another one. The rules year kept at its
    // opening chooses the close, so a 2016 stay closes by 2016 rules even when a 2017 row ends it.
    if (row.ID_ILL != st.CurrentCaseId && st.CurrentCaseId > 0 && st.StayOpen) {
      if (st.StayRuleYear == 2016) CloseStay2016(ctx);
      else CloseStay2017(ctx);
    }
    // A row with is_mek 1 may close the previous stay, but it opens none and adds no segment.
    if (row.is_mek == 1) return;
    // First row of a new stay: the class list starts empty and the rules year is kept for the
    // close.
    if (row.ID_ILL != st.CurrentCaseId) {
      st.StayClassList.clear();
      st.CurrentCaseId = row.ID_ILL;
      st.StayOpen = true;
      st.StayRuleYear = rulesYear;
    }
    const QString letter = row.STAC_DIAG.left(1);
    int index = 0;
    while (index < int(st.StayClassList.size()) && st.StayClassList[size_t(index)].Class != letter) ++index;
    // An unseen letter appends a class. Its position goes into the comment, so the first class
    // gives MKBG_0.
    if (index == int(st.StayClassList.size())) st.StayClassList.push_back(rLMKB{letter, {}});
    rGRP s;
    s.MtlId = row.ID;
    // Group 100 plus the record number, so the record numbered 11 is written with KSG_ID 111.
    s.Ksg = 100 + row.NOM_MTL;
    s.Cost = s.BaseCost = Money::fromDouble(row.COST_SF);
    // The tests expect these 100 roubles added to the written cost, e.g. 20000 + 100 = 20100.
    s.ServicesSum = Money::fromRoubles(100);
    // Bed-days as the pricing state holds them for this row.
    s.Kd = st.RowBedDays;
    s.PrOms = row.PR_OMS;
    // Written back as UR_COST 4.
    s.Level = 4;
    s.Comment = QStringLiteral("MKBG_%1||stand-in").arg(index);
    s.CalcKf = QStringLiteral("t=1,k=1.05;");
    st.StayClassList[size_t(index)].Segments.push_back(s);
  }
};

// A test operation: a service code and an anaesthesia value. The value is a QVariant so that a
// null can be stored, which the "anaesthesia required" case needs.
struct Op {
  QString uslug;
  QVariant anaesthes;
};

class PricingDb : public ::testing::Test {
 protected:
  // Each test gets this base: institution 1, institution 2 with the extra flag (the federal one in
  // CareLevels), bed profiles 5 and 8 with ОМС profiles 5 and 18, and standard 1011001 valid from
  // 2010.
  void SetUp() override {
    ASSERT_TRUE(fund.ok());
    tariffs.lpu(1).lpu(2, true).koika(5, 5).koika(8, 18);
    tariffs.mes(QStringLiteral("1011001"), 10, QDate(2010, 1, 1));
  }

  // MonthIndex counts from 0. UpMtlLongForm is off only for 2014, which ShortPriceWriterOf2014
  // relies on.
  static PricingContext context(int oplat, int year, int month) {
    PricingContext c;
    c.CurOplat = oplat;
    c.LpuId = 1;
    c.YearText = QString::number(year);
    c.MonthIndex = month - 1;
    c.ReportMonthFirstDay = QDate(year, month, 1);
    c.UpMtlLongForm = year != 2014;
    return c;
  }

  // A report spanning the whole month, e.g. September 2017 from the 1st to the 30th.
  int report(int oplat, int year, int month) {
    const QDate first(year, month, 1);
    return rows.addReport({{"OPLAT", oplat}, {"LPU", 1}, {"DATE_BEG", first}, {"DATE_END", first.addMonths(1).addDays(-1)}});
  }

  // DZ defaults to the discharge date. Keys in more override the defaults, as DZ does for the stay
  // without a discharge date.
  int stay(int repn, const QDate& in, const QDate& out, const CaseRows::Values& more = {}) {
    CaseRows::Values v{{"IN_STAC", in}, {"OUT_STAC", out}, {"DZ", out}};
    for (auto it = more.begin(); it != more.end(); ++it) v.insert(it.key(), it.value());
    return rows.addStay(repn, v);
  }

  // The cursor over the reports, read whole, as the pricing pass reads it.
  std::vector<PricingCursorRow> cursor(const PricingContext& ctx, const std::vector<int>& repns) {
    // EXPECT rather than ASSERT: gtest's ASSERT macros need a void function and this one returns
    // rows.
    QSqlQuery q(fund.db());
    q.setForwardOnly(true);
    EXPECT_TRUE(q.prepare(PricingCursorSql())) << q.lastError().text().toStdString();
    const QDate first = ctx.ReportMonthFirstDay;
    // Binds the whole report month of the context as the date range.
    BindPricingCursor(q, repns, ctx.CurOplat, first, first.addMonths(1).addDays(-1));
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    std::vector<PricingCursorRow> out;
    while (q.next()) out.push_back(ReadPricingCursorRow(q.record()));
    return out;
  }

  // The pricing pass: every row, then the end-of-data calls while a stay is open.
  void pass(Pricing& p, const PricingContext& ctx, const std::vector<int>& repns) {
    // All rows are read before pricing begins.
    const auto rowsOfPass = cursor(ctx, repns);
    p.BeginPass();
    size_t i = 0;
    // After the last row the loop repeats that row with AtEnd set for as long as a stay stays
    // open. A third such call fails the test instead of looping.
    while (i < rowsOfPass.size() || p.st.StayOpen) {
      ASSERT_LT(i, rowsOfPass.size() + 2) << "the stay does not close";
      PricingCursorRow row = rowsOfPass[std::min(i, rowsOfPass.size() - 1)];
      row.AtEnd = i >= rowsOfPass.size();
      // PrepareRow precedes PriceCase for every row, the order the other tests call them in.
      p.PrepareRow(row);
      p.PriceCase(ctx, row);
      ++i;
    }
  }

  QSqlRecord fetch(const QString& sql, int key) {
    QSqlQuery q(fund.db());
    q.prepare(sql);
    q.addBindValue(key);
    // A missing row adds a failure and returns an empty record whose values read as null or 0, so
    // the test still runs on.
    if (!q.exec() || !q.next()) {
      ADD_FAILURE() << "no row " << key << " " << q.lastError().text().toStdString();
      return {};
    }
    return q.record();
  }
  QSqlRecord mtl(int id) { return fetch(QStringLiteral("select * from mtl where id=?"), id); }
  QSqlRecord stacion(int idIll) { return fetch(QStringLiteral("select * from stacion where id_ill=?"), idIll); }

  // First entry for the record id, or nullopt when it has none; callers turn that into an empty
  // reason.
  std::optional<QString> zeroReason(const Pricing& p, int mtlId) {
    for (const rNull& z : p.ZeroPriceRows)
      if (z.MtlId == mtlId) return z.Reason;
    return std::nullopt;
  }

  // gtest builds the fixture anew for each test, so every test starts on a fresh database. The
  // members below take its connection and must stay declared after it.
  FundDb fund;
  TariffRows tariffs{fund.db()};
  CaseRows rows{fund.db()};
  HolidayCalendar calendar;
  // Collects operator messages. CareLevels clears it per case because one fixture serves all its
  // cases.
  ScriptedOperator op;
};

}  // namespace

// The cursor read unordered and sorted here gives the statement's order: discharge date, stay,
// record number, a null before any value; records sharing stay and number by id, wherever stored.
TEST_F(PricingDb, CursorReadUnorderedComesInTheStatementsOrder) {
  const int repn = report(1, 2017, 3);
  const QDate in(2017, 3, 1);
  // Stays a, b and d enter on the same date; b and d both leave on March 5, and c has no discharge
  // date but a DZ of March 6.
  const int a = stay(repn, in, QDate(2017, 3, 10));
  const int b = stay(repn, in, QDate(2017, 3, 5));
  const int c = stay(repn, in, QDate(), {{"DZ", QDate(2017, 3, 6)}});
  const int d = stay(repn, in, QDate(2017, 3, 5));
  // A typed null, for a record with no number.
  const QVariant noNumber(QMetaType::fromType<int>());
  auto record = [&](int idIll, const QVariant& nom, const QVariant& id = {}) {
    CaseRows::Values v{{"KOD_MES", QStringLiteral("")}, {"NOM_MTL", nom}};
    if (id.isValid()) v.insert(QStringLiteral("ID"), id);
    return rows.addRecord(idIll, v);
  };
  // Record numbers of stay a are inserted in the order 2, 1, then none.
  const int a2 = record(a, 2), a1 = record(a, 1), aNone = record(a, noNumber);
  // Two records of b with the same number, inserted with the higher id first.
  record(b, 1, 800002);
  record(b, 1, 800001);
  const int c1 = record(c, 1), d1 = record(d, 1);

  const PricingContext ctx = context(1, 2017, 3);
  QSqlQuery q(fund.db());
  q.setForwardOnly(true);
  ASSERT_TRUE(q.prepare(PricingCursorUnorderedSql())) << q.lastError().text().toStdString();
  BindPricingCursor(q, {repn}, 1, QDate(2017, 3, 1), QDate(2017, 3, 31));
  ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
  std::vector<int> ids;
  for (const PricingCursorRow& row : ReadPricingCursor(q)) ids.push_back(row.ID);
  // c comes first with its null discharge. Then b and d, both March 5, ordered by stay, with b's
  // two records by id. Then a, where the record with no number precedes 1 and 2.
  EXPECT_EQ(ids, (std::vector<int>{c1, 800001, 800002, d1, aNone, a1, a2}));

  // Read in parts that split the stays by id, ordered together: the same order.
  std::vector<PricingCursorPart> parts;
  // Split at stay c: the ids of c and d lie at or above it, those of a and b below.
  for (const char* range : {" and s.id_ill>=:id", " and s.id_ill<:id"}) {
    QSqlQuery part(fund.db());
    part.setForwardOnly(true);
    ASSERT_TRUE(part.prepare(PricingCursorUnorderedSql() + QLatin1String(range))) << part.lastError().text().toStdString();
    BindPricingCursor(part, {repn}, 1, QDate(2017, 3, 1), QDate(2017, 3, 31));
    // The extra condition's parameter is bound after the shared bindings.
    part.bindValue(QStringLiteral(":id"), c);
    ASSERT_TRUE(part.exec()) << part.lastError().text().toStdString();
    parts.push_back(ReadPricingCursorPart(part));
  }
  ASSERT_EQ(parts.front().rows.size(), 2u);  // stays c and d
  std::vector<int> partIds;
  // OrderPricingCursor merges the parts into the order of the single statement.
  for (const PricingCursorRow& row : OrderPricingCursor(parts)) partIds.push_back(row.ID);
  EXPECT_EQ(partIds, ids);

  // The ordered statement agrees wherever its order is total.
  std::vector<int> ordered;
  for (const PricingCursorRow& row : cursor(ctx, {repn})) ordered.push_back(row.ID);
  ASSERT_EQ(ordered.size(), ids.size());
  // Positions 1 and 2 hold b's two records, which share stay and number, so the ordered statement
  // leaves their order open. Sorting them by id lets the rest be compared.
  std::sort(ordered.begin() + 1, ordered.begin() + 3);
  EXPECT_EQ(ordered, ids);
}

TEST_F(PricingDb, CareLevels) {
  // Plans of institution 1 (day care of ОМС and ВМП) and of the federal institution 2.
  tariffs.plan(1, 1, 2, 5, 3, 10, 0)    // regional volume: 4
      .plan(1, 1, 2, 5, 4, 0, 10)       // town volume: 3
      .plan(1, 1, 2, 5, 5, 0, 0)        // no volume: 1
      .plan(2, 1, 2, 5, 3, 10, 0)       // federal: 5
      .plan(1, 6, 1, 5, 3, 0, 10);      // ВМП, round-the-clock care, by plan
  struct Case {
    const char* name;
    int lpu, oplat, tipStac;
    const char* kodMes;
    QDate out;
    int level;
    bool noLicence;
    bool message;
  };
  // Round-the-clock care takes its level from the first character of a short standard code (3
  // gives 1, 4 gives 3, 5 gives 4, 1 gives 0) or from the twelfth of a twelve-character code (3
  // gives 4, 1 gives 1). Eleven characters give 0, institution 2 gets 5 where others get 4, and a
  // non-digit gives 0 and a message. Day care reads the plan of the discharge month: regional
  // volume 4, town volume 3, none 1, no plan 0 plus a zero-price row.
  const Case cases[] = {
      {"short code beginning with 3", 1, 1, 1, "30101", QDate(2017, 3, 5), 1, false, false},
      {"short code beginning with 4", 1, 1, 1, "4010101", QDate(2017, 3, 5), 3, false, false},
      {"short code beginning with 5", 1, 7, 1, "50101", QDate(2017, 3, 5), 4, false, false},
      {"short code beginning with 5, federal", 2, 1, 1, "50101", QDate(2017, 3, 5), 5, false, false},
      {"short code beginning with 1", 1, 1, 1, "10101", QDate(2017, 3, 5), 0, false, false},
      {"long code, 12th character 3", 1, 1, 1, "10101010103", QDate(2017, 3, 5), 0, false, false},
      {"twelve characters, 12th 3", 1, 1, 1, "101010101013", QDate(2017, 3, 5), 4, false, false},
      {"twelve characters, 12th 3, federal", 2, 1, 1, "101010101013", QDate(2017, 3, 5), 5, false, false},
      {"twelve characters, 12th 1", 1, 1, 1, "101010101011", QDate(2017, 3, 5), 1, false, false},
      {"not a digit", 1, 1, 1, "A0101", QDate(2017, 3, 5), 0, false, true},
      {"day care, regional volume", 1, 1, 2, "A0101", QDate(2017, 3, 5), 4, false, false},
      {"day care, town volume", 1, 1, 2, "A0101", QDate(2017, 4, 5), 3, false, false},
      {"day care, no volume", 1, 1, 2, "A0101", QDate(2017, 5, 5), 1, false, false},
      {"day care, federal", 2, 1, 2, "A0101", QDate(2017, 3, 5), 5, false, false},
      {"day care without a plan for the month", 1, 1, 2, "A0101", QDate(2017, 6, 5), 0, true, false},
      {"ВМП by plan", 1, 6, 1, "14001", QDate(2017, 3, 5), 3, false, false},
      {"ВМП without a plan", 1, 6, 1, "14001", QDate(2017, 4, 5), 0, true, false},
  };
  // Distinct record ids, so each zero-price row names its own case.
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new pricing per case, so ZeroPriceRows starts empty.
    StandInKsgPricing p(fund.db(), op, calendar);
    op.messages.clear();
    PricingContext ctx = context(c.oplat, 2017, 3);
    ctx.LpuId = c.lpu;
    PricingCursorRow row;
    row.ID = id++;
    row.tip_stac = c.tipStac;
    row.KOD_MES = QString::fromUtf8(c.kodMes);
    row.PR_OMS = 5;
    row.OUT_STAC = c.out;
    row.FAMILY = QStringLiteral("ПЕТРОВ");
    row.NAME = QStringLiteral("ПЁТР");
    row.FATHER = QStringLiteral("ПЕТРОВИЧ");
    // The level is also left in the state row as UR_COST.
    EXPECT_EQ(p.GetCareLevel(ctx, row), c.level);
    EXPECT_EQ(p.st.Row.UR_COST, c.level);
    ASSERT_EQ(p.ZeroPriceRows.size(), c.noLicence ? 1u : 0u);
    if (c.noLicence) {
      EXPECT_EQ(p.ZeroPriceRows[0].MtlId, row.ID);
      // The zero-price reason is the fixed text saying no licence was found.
      EXPECT_EQ(p.ZeroPriceRows[0].Reason, "Не найдена лицензия");
    }
    ASSERT_EQ(op.messages.size(), c.message ? 1u : 0u);
    if (c.message) {
      // The message gives the missing-standard text, the full name, then the code on its own line,
      // with no caption.
      EXPECT_EQ(op.messages[0].text, "Не указан код МЭС ПЕТРОВ ПЁТР ПЕТРОВИЧ\nA0101");
      EXPECT_TRUE(op.messages[0].caption.isEmpty());
    }
  }
}

TEST_F(PricingDb, DoubledPlanRowsGiveTheLevelOfTheLowestId) {
  // Rows inserted with the higher id first: the one of id 10 decides (no volume: level 1),
  // whichever the database returns first. Doubled month rows of one plan: the greatest volumes.
  rows.exec(QStringLiteral("insert into planindex (id, lpu, oplat, ts, profile) values (20, 1, 1, 2, 5)"));
  rows.exec(QStringLiteral("insert into planindex (id, lpu, oplat, ts, profile) values (10, 1, 1, 2, 5)"));
  // In March plan 20 has regional volume, but plan 10 with none decides, giving level 1.
  rows.exec(QStringLiteral("insert into plan2month (plan_idx, n_month, pgk_m, pgg_m) values (20, 3, 10, 0)"));
  rows.exec(QStringLiteral("insert into plan2month (plan_idx, n_month, pgk_m, pgg_m) values (10, 3, 0, 0)"));
  // Plan 10 has two April rows: the greater of each volume counts, regional 10, so level 4.
  rows.exec(QStringLiteral("insert into plan2month (plan_idx, n_month, pgk_m, pgg_m) values (10, 4, 0, 10)"));
  rows.exec(QStringLiteral("insert into plan2month (plan_idx, n_month, pgk_m, pgg_m) values (10, 4, 10, 0)"));
  // In May the second row's town volume of 10 gives level 3.
  rows.exec(QStringLiteral("insert into plan2month (plan_idx, n_month, pgk_m, pgg_m) values (10, 5, 0, 0)"));
  rows.exec(QStringLiteral("insert into plan2month (plan_idx, n_month, pgk_m, pgg_m) values (10, 5, 0, 10)"));
  StandInKsgPricing p(fund.db(), op, calendar);
  PricingCursorRow row;
  row.tip_stac = 2;
  row.PR_OMS = 5;
  // tip_stac 2 and PR_OMS 5 match ts 2 and profile 5 of both plans.
  for (const auto& [month, level] : {std::pair{3, 1}, std::pair{4, 4}, std::pair{5, 3}}) {
    row.OUT_STAC = QDate(2017, month, 10);
    EXPECT_EQ(p.GetCareLevel(context(1, 2017, month), row), level) << month;
  }
}

TEST_F(PricingDb, NormalizeMkb) {
  // I21.0 maps to I21.00, and K35.8+ maps to an empty code.
  tariffs.mkbMap(QStringLiteral("I21.0"), QStringLiteral("I21.00")).mkbMap(QStringLiteral("K35.8+"), QString());
  StandInKsgPricing p(fund.db(), op, calendar);
  struct Case {
    int year, month;
    QString code, expected;
  };
  // In 2017 the code is trimmed and one trailing + or * is dropped, so "I21.+*" loses only the *.
  // An empty code stays empty and a code of blanks comes back unchanged. From January to March
  // 2015 the mapping table applies after trimming: an unmapped code keeps its suffix, and a code
  // mapped to nothing becomes empty. April 2015 and January 2016 leave I21.0 as it is.
  const Case cases[] = {
      {2017, 3, " J18.9 ", "J18.9"},
      {2017, 3, "I21.0+", "I21.0"},
      {2017, 3, "I21.+*", "I21.+"},  // one character at most
      {2017, 3, "A09", "A09"},
      {2017, 3, "", ""},
      {2017, 3, "   ", "   "},
      {2015, 1, "I21.0", "I21.00"},   // January to March before 2016: the mapping table
      {2015, 3, "I21.0", "I21.00"},
      {2015, 2, " J18.9+", "J18.9+"},  // not mapped: trimmed only
      {2015, 2, "K35.8+", ""},        // mapped to nothing
      {2015, 4, "I21.0", "I21.0"},
      {2016, 1, "I21.0", "I21.0"},
  };
  // Quotes around the code make blanks visible on failure.
  for (const Case& c : cases)
    EXPECT_EQ(p.NormalizeMkb(context(1, c.year, c.month), c.code), c.expected)
        << c.year << "/" << c.month << " '" << c.code.toStdString() << "'";
}

TEST_F(PricingDb, VmpVerdictsAndTariffs) {
  // A plan for every month number, so a care level is found whatever the discharge month.
  for (int m = 1; m <= 12; ++m) tariffs.plan(1, 6, 1, 5, m, 10, 0);
  // Method 10 (code 12) lists I25.1, I20.0 and the stent at 150000. Method 11 requires
  // anaesthesia. Method 12 is valid March to August 2017 with empty lists, and method 13 begins
  // 2017-03-15 with diagnosis I25.
  tariffs.vmp({.id = 10, .vmpMes = "14001", .metKod = 12, .diags = ",I25.1,I20.0,", .uslug = ",A16.12.004.009,",
               .cost = 150000, .grp = 27, .from = QDate(2017, 1, 1)})
      .vmp({.id = 11, .vmpMes = "14002", .metKod = 13, .diags = ",I25.1,", .cost = 120000, .anaestes = 1,
            .grp = 28, .from = QDate(2017, 1, 1)})
      .vmp({.id = 12, .vmpMes = "14003", .metKod = 14, .diags = "", .uslug = "", .cost = 99999.99, .anaestes = 0,
            .grp = 5, .from = QDate(2017, 3, 1), .to = QDate(2017, 8, 31)})
      .vmp({.id = 13, .vmpMes = "14004", .metKod = 15, .diags = ",I25,", .cost = 50000, .grp = 27,
            .from = QDate(2017, 3, 15)});
  struct Case {
    const char* name;
    const char* kodMes;
    int met;
    const char* diag;
    QDate out;
    std::vector<Op> ops;
    double cost;
    int ksg;
    QString reason;
  };
  // Costs grow with the stents: one in July 2017 gives 150000, two in September 214154.71, four in
  // December 272560.54; method 11 gives 138869.51 for one and 190945.58 for two. From January 2018
  // one stent gives 155748.88, and method 11 without a stent gives its base 120000. I25.10 passes
  // the entry I25.1 and I25.9 the entry I25. When two checks fail, the service check's reason is
  // kept. A null anaesthesia fails the method that requires it.
  const Case cases[] = {
      {"one stent in July", "14001", 12, "I25.10", QDate(2017, 7, 20), {{kStent, 0}}, 150000, 10, {}},
      {"two stents in September", "14001", 12, "I25.1", QDate(2017, 9, 10), {{kStent, 0}, {kStent, 0}}, 214154.71,
       10, {}},
      {"four stents in December", "14001", 12, "I20.0", QDate(2017, 12, 10),
       {{kStent, 0}, {kStent, 0}, {kStent, 0}, {kStent, 0}}, 272560.54, 10, {}},
      {"group 28, one stent", "14002", 13, "I25.1", QDate(2017, 8, 1), {{kStent, 1}}, 138869.51, 11, {}},
      {"group 28, two stents, one with anaesthesia", "14002", 13, "I25.1+", QDate(2017, 10, 1),
       {{kStent, 0}, {kStent, 2}}, 190945.58, 11, {}},
      {"unknown method", "14001", 99, "I25.1", QDate(2017, 7, 20), {{kStent, 0}}, 0, 0,
       "Код ВМП, либо метод ВМП не найден в справочнике"},
      {"diagnosis not listed", "14001", 12, "J18.9", QDate(2017, 7, 20), {{kStent, 0}}, 0, 0,
       "МКБ по осн.заболеванию не подходит для данного вида ВМП"},
      {"last service not listed", "14001", 12, "I25.1", QDate(2017, 7, 20),
       {{kStent, 0}, {"A16.12.028", 0}}, 0, 0, "Услуга не подходит для данного вида ВМП"},
      {"two checks fail: the last one is listed", "14001", 12, "J18.9", QDate(2017, 7, 20), {{"B01.001", 0}}, 0, 0,
       "Услуга не подходит для данного вида ВМП"},
      {"anaesthesia required", "14002", 13, "I25.1", QDate(2017, 7, 20), {{kStent, 0}, {kStent, QVariant()}}, 0, 0,
       "Значение анест.не соотв.требованию данного метода ВМП"},
      {"method ending on the last day of the month", "14003", 14, "Q21.0", QDate(2017, 8, 31), {}, 99999.99, 12, {}},
      {"method ended", "14003", 14, "Q21.0", QDate(2017, 9, 1), {}, 0, 0,
       "Код ВМП, либо метод ВМП не найден в справочнике"},
      {"method not begun", "14003", 14, "Q21.0", QDate(2017, 2, 28), {}, 0, 0,
       "Код ВМП, либо метод ВМП не найден в справочнике"},
      // Validity is tested at the end of the discharge month.
      {"method beginning within the month", "14004", 15, "I25.9", QDate(2017, 3, 2), {}, 50000, 13, {}},
      // The stenting tariffs of August 2017 hold for every later month.
      {"open-ended method two years on", "14001", 12, "I20.0", QDate(2019, 2, 10), {{kStent, 0}}, 155748.88, 10, {}},
      {"one stent in January 2018", "14001", 12, "I25.1", QDate(2018, 1, 15), {{kStent, 0}}, 155748.88, 10, {}},
      {"group 28, two stents in July 2018", "14002", 13, "I25.1", QDate(2018, 7, 15), {{kStent, 1}, {kStent, 0}},
       190945.58, 11, {}},
      {"no stent in July 2018", "14002", 13, "I25.1", QDate(2018, 7, 15), {{"A16.12.028", 1}}, 120000, 11, {}},
  };
  // Each case gets its own report, stay and pricing, so rows and zero-price lists never mix.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PricingContext ctx = context(6, c.out.year(), c.out.month());
    const int repn = report(6, c.out.year(), c.out.month());
    // A seven-day stay, so a priced record shows 7 bed-days and a rejected one 0.
    const int idIll = stay(repn, c.out.addDays(-7), c.out);
    const int id = rows.addRecord(idIll, {{"KOD_MES", c.kodMes}, {"VMP_MET", c.met}, {"STAC_DIAG", c.diag}});
    // The operations belong to record number 1 of the stay, the record just added.
    for (const Op& o : c.ops) rows.addOperation(idIll, {{"NOM_MTL", 1}, {"USLUG", o.uslug}, {"ANAESTHES", o.anaesthes}});
    StandInKsgPricing p(fund.db(), op, calendar);
    pass(p, ctx, {repn});
    const QSqlRecord m = mtl(id);
    EXPECT_DOUBLE_EQ(m.value("OCNCOST").toDouble(), c.cost);
    EXPECT_DOUBLE_EQ(m.value("OCNCOSTPOMES").toDouble(), c.cost);
    EXPECT_EQ(m.value("KSG_ID").toInt(), c.ksg);
    EXPECT_EQ(m.value("KDOMS").toInt(), c.cost > 0 ? 7 : 0);
    EXPECT_EQ(m.value("KD").toInt(), c.cost > 0 ? 7 : 0);
    EXPECT_EQ(zeroReason(p, id).value_or(QString()), c.reason);
    // VMP rows never reach the group rules.
    EXPECT_TRUE(p.calls.empty());
  }
}

TEST_F(PricingDb, VmpReportRowByRow) {
  for (int m = 1; m <= 12; ++m) tariffs.plan(1, 6, 1, 5, m, 10, 0);
  tariffs.vmp({.id = 10, .vmpMes = "14001", .metKod = 12, .diags = ",I25.1,", .uslug = ",A16.12.004.009,",
               .cost = 150000, .grp = 27, .from = QDate(2017, 1, 1)})
      .vmp({.id = 11, .vmpMes = "14002", .metKod = 13, .diags = ",I25.1,", .cost = 120000, .anaestes = 1,
            .grp = 28, .from = QDate(2017, 1, 1)});
  const int repn = report(6, 2017, 9);
  // A stay of two priced records (and one record of another payment kind).
  const int s1 = stay(repn, QDate(2017, 8, 28), QDate(2017, 9, 5));
  // Bed profile 8 leads to ОМС profile 18.
  const int r1 = rows.addRecord(s1, {{"KOD_MES", "14001"}, {"VMP_MET", 12}, {"STAC_DIAG", "I25.1"}, {"PROFILE", 8}});
  const int r2 = rows.addRecord(s1, {{"KOD_MES", "14002"}, {"VMP_MET", 13}, {"STAC_DIAG", "I25.1"}});
  // A record of payment kind 1 in a pass of kind 6.
  const int r0 = rows.addRecord(s1, {{"OPLAT", 1}, {"OCNCOST", 500.0}});
  // Two stents for record 1 and one with anaesthesia for record 2, matching the two-stent and
  // one-stent tariffs of the verdict table.
  rows.addOperation(s1, {{"NOM_MTL", 1}, {"USLUG", kStent}});
  rows.addOperation(s1, {{"NOM_MTL", 1}, {"USLUG", kStent}});
  rows.addOperation(s1, {{"NOM_MTL", 2}, {"USLUG", kStent}, {"ANAESTHES", 1}});
  // A stay whose sanction sum is 0: bed-days only.
  const int s2 = stay(repn, QDate(2017, 9, 1), QDate(2017, 9, 10), {{"SUM_MEK", 0}});
  // The two records of s2 cover three and six days.
  const int r3 = rows.addRecord(s2, {{"KOD_MES", "14001"}, {"STARTD", QDate(2017, 9, 1)}, {"FINISH", QDate(2017, 9, 4)}});
  const int r4 = rows.addRecord(s2, {{"KOD_MES", "14001"}, {"STARTD", QDate(2017, 9, 4)}, {"FINISH", QDate(2017, 9, 10)}});
  // A stay whose record fails the diagnosis check.
  const int s3 = stay(repn, QDate(2017, 9, 12), QDate(2017, 9, 20));
  const int r5 = rows.addRecord(s3, {{"KOD_MES", "14001"}, {"VMP_MET", 12}, {"STAC_DIAG", "J18.9"}});
  rows.addOperation(s3, {{"NOM_MTL", 1}, {"USLUG", kStent}});

  StandInKsgPricing p(fund.db(), op, calendar);
  // StartRun runs once before the pass.
  p.StartRun();
  pass(p, context(6, 2017, 9), {repn});

  QSqlRecord m = mtl(r1);
  // August 28 to September 5 gives 8 bed-days in every counted column.
  EXPECT_EQ(m.value("KD").toInt(), 8);
  EXPECT_EQ(m.value("KDFMTL").toInt(), 8);
  EXPECT_EQ(m.value("KDOMS").toInt(), 8);
  EXPECT_EQ(m.value("KDMES").toInt(), 8);
  EXPECT_EQ(m.value("KDSVMES").toInt(), 0);
  EXPECT_EQ(m.value("KDNOT").toInt(), 0);
  EXPECT_DOUBLE_EQ(m.value("OCNCOST").toDouble(), 214154.71);
  EXPECT_DOUBLE_EQ(m.value("OCNCOSTPOMES").toDouble(), 214154.71);
  EXPECT_DOUBLE_EQ(m.value("DOPCOST").toDouble(), 0);
  EXPECT_DOUBLE_EQ(m.value("COSTINTENSIV").toDouble(), 0);
  EXPECT_EQ(m.value("PR_OMS").toInt(), 18);  // the bed profile's ОМС profile
  EXPECT_EQ(m.value("KSG_ID").toInt(), 10);
  EXPECT_EQ(m.value("UR_COST").toInt(), 4);
  EXPECT_DOUBLE_EQ(m.value("KF_COST").toDouble(), 1.0);
  // The comment is written as an empty text, not left null.
  EXPECT_FALSE(m.value("CALC_COMMENT").isNull());
  EXPECT_EQ(m.value("CALC_COMMENT").toString(), "");
  EXPECT_EQ(m.value("CALC_KF").toString(), "");
  EXPECT_DOUBLE_EQ(m.value("ONECH_COST").toDouble(), 0);
  EXPECT_DOUBLE_EQ(mtl(r2).value("OCNCOST").toDouble(), 138869.51);
  EXPECT_DOUBLE_EQ(mtl(r0).value("OCNCOST").toDouble(), 500.0);  // another payment kind: untouched

  QSqlRecord s = stacion(s1);
  // Both records count the stay's 8 days, so the stay shows 16, and its costs are the two records'
  // sum.
  EXPECT_EQ(s.value("KDMTL").toInt(), 16);
  EXPECT_DOUBLE_EQ(s.value("OCNCOSTMTL").toDouble(), 214154.71 + 138869.51);
  EXPECT_DOUBLE_EQ(s.value("MTLCOSTMTL").toDouble(), 214154.71 + 138869.51);
  EXPECT_DOUBLE_EQ(s.value("COPALLCOSTMTL").toDouble(), 0);

  for (int id : {r3, r4}) {
    m = mtl(id);
    const int days = id == r3 ? 3 : 6;
    for (const char* col : {"KD", "KDOMS", "KDFMTL", "KDMES"}) EXPECT_EQ(m.value(col).toInt(), days) << col;
    // The sanction-0 stay gets days only: 3 and 6 on its records, 9 on the stay, and the costs
    // stay null.
    EXPECT_TRUE(m.value("OCNCOST").isNull());
  }
  EXPECT_EQ(stacion(s2).value("KDMTL").toInt(), 9);

  m = mtl(r5);
  // A failed check writes 0 days, cost 0 and group 0, and adds the only zero-price row.
  EXPECT_EQ(m.value("KD").toInt(), 0);
  EXPECT_DOUBLE_EQ(m.value("OCNCOST").toDouble(), 0);
  EXPECT_EQ(m.value("KSG_ID").toInt(), 0);
  EXPECT_EQ(stacion(s3).value("KDMTL").toInt(), 0);
  EXPECT_DOUBLE_EQ(stacion(s3).value("OCNCOSTMTL").toDouble(), 0);
  ASSERT_EQ(p.ZeroPriceRows.size(), 1u);
  EXPECT_EQ(p.ZeroPriceRows[0].MtlId, r5);
  // The last row priced belonged to stay s3.
  EXPECT_EQ(p.st.PrevRowCaseId, s3);
}

TEST_F(PricingDb, ShortPriceWriterOf2014) {
  tariffs.plan(1, 6, 1, 5, 9, 10, 0);
  // Method code 1 with no lists, at 1000.
  tariffs.vmp({.id = 20, .vmpMes = "14001", .metKod = 1, .cost = 1000, .from = QDate(2014, 1, 1)});
  const int repn = report(6, 2014, 9);
  const int idIll = stay(repn, QDate(2014, 9, 1), QDate(2014, 9, 3));
  const int id = rows.addRecord(idIll, {{"KOD_MES", "14001"}, {"VMP_MET", 1}, {"CALC_COMMENT", "old"}});
  StandInKsgPricing p(fund.db(), op, calendar);
  // The 2014 short form writes cost and group, leaves UR_COST and KF_COST null, and keeps the
  // earlier comment.
  pass(p, context(6, 2014, 9), {repn});
  const QSqlRecord m = mtl(id);
  EXPECT_DOUBLE_EQ(m.value("OCNCOST").toDouble(), 1000);
  EXPECT_EQ(m.value("KSG_ID").toInt(), 20);
  EXPECT_TRUE(m.value("UR_COST").isNull());
  EXPECT_TRUE(m.value("KF_COST").isNull());
  EXPECT_EQ(m.value("CALC_COMMENT").toString(), "old");
}

TEST_F(PricingDb, KopecksFromJune2013) {
  tariffs.vmp({.id = 30, .vmpMes = "14001", .metKod = 1, .cost = 12345.675, .from = QDate(2013, 1, 1)})
      .vmp({.id = 31, .vmpMes = "14001", .metKod = 2, .cost = 12345.665, .from = QDate(2013, 1, 1)});
  for (int m : {5, 6}) tariffs.plan(1, 6, 1, 5, m, 10, 0);
  struct Case {
    int month, met;
    double written;
  };
  // May 2013 keeps the third decimal. From June the cost is written in kopecks: 12345.675 as
  // 12345.68 and 12345.665 as 12345.66, each half going to the even kopeck.
  for (const Case& c : {Case{5, 1, 12345.675}, Case{5, 2, 12345.665}, Case{6, 1, 12345.68}, Case{6, 2, 12345.66}}) {
    const int repn = report(6, 2013, c.month);
    const int idIll = stay(repn, QDate(2013, c.month, 1), QDate(2013, c.month, 10));
    const int id = rows.addRecord(idIll, {{"KOD_MES", "14001"}, {"VMP_MET", c.met}});
    StandInKsgPricing p(fund.db(), op, calendar);
    pass(p, context(6, 2013, c.month), {repn});
    EXPECT_DOUBLE_EQ(mtl(id).value("OCNCOST").toDouble(), c.written) << c.month << " " << c.met;
  }
}

TEST_F(PricingDb, DischargeMonthChoosesTheRules) {
  struct Case {
    const char* name;
    int oplat;
    QDate out, dz;
    int sres, sishod, registrySource;
    int profile;
    bool xml;
    const char* kodMes;
    int rulesYear;  // 0: not dispatched
    QDate monthStart;
  };
  // The rules year follows the discharge month: December 2016 gives 2016 and 2017-01-01 gives
  // 2017, oplat 7 included. A death (SRES_LECHEN 6 or SISHOD_LECE 9) in a registry of source 0 or
  // 1 takes DZ, 2016-12-30, so 2016; source 2 keeps the discharge date. Without a bed profile a
  // record is dispatched only when XML packages were found; a blank standard is not dispatched;
  // the budget kind is not dispatched but still sets the month.
  const Case cases[] = {
      {"December 2016", 1, QDate(2016, 12, 31), {}, 1, 1, 0, 5, false, "1011001", 2016, QDate(2016, 12, 1)},
      {"January 2017", 1, QDate(2017, 1, 1), {}, 1, 1, 0, 5, false, "1011001", 2017, QDate(2017, 1, 1)},
      {"rehabilitation", 7, QDate(2017, 1, 1), {}, 1, 1, 0, 5, false, "1011001", 2017, QDate(2017, 1, 1)},
      {"death in a dBase report: date of death", 1, QDate(2017, 1, 2), QDate(2016, 12, 30), 6, 1, 0, 5, false,
       "1011001", 2016, QDate(2016, 12, 1)},
      {"death by outcome 9", 1, QDate(2017, 1, 2), QDate(2016, 12, 30), 1, 9, 1, 5, false, "1011001", 2016,
       QDate(2016, 12, 1)},
      {"death in an XML report: discharge date", 1, QDate(2017, 1, 2), QDate(2016, 12, 30), 6, 9, 2, 5, false,
       "1011001", 2017, QDate(2017, 1, 1)},
      {"no bed profile in a dBase report", 1, QDate(2017, 1, 2), {}, 1, 1, 0, 0, false, "1011001", 0, {}},
      {"no bed profile in an XML report", 1, QDate(2017, 1, 2), {}, 1, 1, 2, 0, true, "1011001", 2017,
       QDate(2017, 1, 1)},
      {"blank standard", 1, QDate(2017, 1, 2), {}, 1, 1, 0, 5, false, "  ", 0, {}},
      {"budget kind", 2, QDate(2017, 1, 2), {}, 1, 1, 0, 5, false, "1011001", 0, QDate(2017, 1, 1)},
  };
  // Record ids differ per case, and each stay id is 100 above its record id.
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInKsgPricing p(fund.db(), op, calendar);
    PricingContext ctx = context(c.oplat, c.out.year(), c.out.month());
    ctx.RegistrySource = c.registrySource;
    ctx.XmlPackagesFound = c.xml;
    PricingCursorRow row;
    row.ID = id++;
    row.ID_ILL = 100 + row.ID;
    row.tip_stac = 1;
    row.KOD_MES = QString::fromLatin1(c.kodMes);
    row.PROFILE = c.profile;
    row.OUT_STAC = c.out;
    // Without a death date, DZ equals the discharge date.
    row.DZ = c.dz.isValid() ? c.dz : c.out;
    row.SRES_LECHEN = c.sres;
    row.SISHOD_LECE = c.sishod;
    row.STAC_DIAG = QStringLiteral("I10");
    row.STARTD = c.out.addDays(-3);
    row.FINISH = c.out;
    // The sequence pass() runs for one row, with no end-of-data call after it.
    p.BeginPass();
    p.PrepareRow(row);
    p.PriceCase(ctx, row);
    if (c.rulesYear == 0) {
      EXPECT_TRUE(p.calls.empty());
    } else {
      ASSERT_EQ(p.calls.size(), 1u);
      EXPECT_EQ(p.calls[0].rulesYear, c.rulesYear);
    }
    if (c.monthStart.isValid()) {
      EXPECT_EQ(p.st.DischargeMonthStart, c.monthStart);
      EXPECT_EQ(p.st.DischargeMonthEnd, c.monthStart.addMonths(1).addDays(-1));
    } else {
      // Without dispatch the month end stays the zero date.
      EXPECT_EQ(p.st.DischargeMonthEnd, kZeroDate);
    }
  }
}

TEST_F(PricingDb, StaysOfTheGroupRulesAreWrittenWhenTheyClose) {
  // A second standard, for r2.
  tariffs.mes(QStringLiteral("1012001"), 10, QDate(2010, 1, 1));
  const int repn = report(1, 2017, 3);
  // Two records of class I, the second dearer.
  const int s1 = stay(repn, QDate(2017, 3, 1), QDate(2017, 3, 10));
  // r1: March 1 to 4, three days, class I, 10000.
  const int r1 = rows.addRecord(s1, {{"KOD_MES", "1011001"}, {"STAC_DIAG", "I10"}, {"COST_SF", 10000.0},
                                     {"STARTD", QDate(2017, 3, 1)}, {"FINISH", QDate(2017, 3, 4)}});
  // r2: March 4 to 10, six days, also class I, 20000.
  const int r2 = rows.addRecord(s1, {{"KOD_MES", "1012001"}, {"STAC_DIAG", "I20.0"}, {"COST_SF", 20000.0},
                                     {"STARTD", QDate(2017, 3, 4)}, {"FINISH", QDate(2017, 3, 10)}});
  // A stay whose sanction sum is 0 arrives while the first is open.
  const int s0 = stay(repn, QDate(2017, 3, 12), QDate(2017, 3, 15), {{"SUM_MEK", 0}});
  const int r0 = rows.addRecord(s0, {{"KOD_MES", "1011001"}});
  // The last stay is closed by the end-of-data call.
  const int s2 = stay(repn, QDate(2017, 3, 18), QDate(2017, 3, 20));
  const int r3 = rows.addRecord(s2, {{"KOD_MES", "1011001"}, {"STAC_DIAG", "J18.9"}, {"COST_SF", 7000.5}});
  // A record without a standard after it, in the same month: not written by the dispatcher.
  const int s4 = stay(repn, QDate(2017, 3, 25), QDate(2017, 3, 28));
  const int r4 = rows.addRecord(s4, {{"KOD_MES", ""}});

  StandInKsgPricing p(fund.db(), op, calendar);
  pass(p, context(1, 2017, 3), {repn});

  // Four calls: r1, r2, r0 (which closes the first stay) and r3. The end-of-data call closes s2
  // without a fifth call.
  ASSERT_EQ(p.calls.size(), 4u);  // r1, r2, r0 (closes the first stay) and r3
  EXPECT_FALSE(p.st.StayOpen);
  // Closing resets the rules year to 0.
  EXPECT_EQ(p.st.StayRuleYear, 0);

  QSqlRecord m = mtl(r1);
  // The cheaper record of the class is written with its services only, 100, and a ZERO marker
  // naming both costs.
  EXPECT_DOUBLE_EQ(m.value("OCNCOST").toDouble(), 100);
  EXPECT_EQ(m.value("CALC_COMMENT").toString(), "MKBG_0||stand-in; ZERO(10000<20000)");
  EXPECT_EQ(m.value("KD").toInt(), 3);
  EXPECT_EQ(m.value("KDOMS").toInt(), 3);
  EXPECT_EQ(m.value("KDSVMES").toInt(), 3);
  EXPECT_EQ(m.value("KSG_ID").toInt(), 101);
  m = mtl(r2);
  // The dearer record: 20000 + 100.
  EXPECT_DOUBLE_EQ(m.value("OCNCOST").toDouble(), 20100);
  EXPECT_DOUBLE_EQ(m.value("OCNCOSTPOMES").toDouble(), 20100);
  EXPECT_EQ(m.value("CALC_COMMENT").toString(), "MKBG_0||stand-in");
  EXPECT_EQ(m.value("CALC_KF").toString(), "t=1,k=1.05;");
  EXPECT_TRUE(m.value("KF_COST").isNull());
  EXPECT_EQ(m.value("UR_COST").toInt(), 4);
  EXPECT_EQ(m.value("PR_OMS").toInt(), 5);
  QSqlRecord s = stacion(s1);
  // 3 + 6 = 9 bed-days and 100 + 20100 = 20200 on the stay.
  EXPECT_EQ(s.value("KDMTL").toInt(), 9);
  EXPECT_DOUBLE_EQ(s.value("OCNCOSTMTL").toDouble(), 20200);

  // The sanction-0 stay still gets its three days, March 12 to 15.
  EXPECT_EQ(mtl(r0).value("KD").toInt(), 3);
  EXPECT_EQ(stacion(s0).value("KDMTL").toInt(), 3);

  // 7000.5 + 100, over the two days from March 18 to 20.
  EXPECT_DOUBLE_EQ(mtl(r3).value("OCNCOST").toDouble(), 7100.5);
  EXPECT_EQ(stacion(s2).value("KDMTL").toInt(), 2);

  // The record without a standard and its stay are left unwritten.
  EXPECT_TRUE(mtl(r4).value("OCNCOST").isNull());
  EXPECT_TRUE(stacion(s4).value("KDMTL").isNull());
}

// The writes of a call run together (as the pass runs them, inside its transaction), and those of
// many calls kept back and run together, leave every column as the writes run one at a time: a stay of more records than one block takes, a stay of
// a sanction sum 0, costs in kopecks and beyond.
TEST_F(PricingDb, CallWritesRunTogetherWriteWhatEachWrites) {
  // together: 0 each write at once, 1 a call's writes together, 2 many calls' writes together,
  // 3 as 2 through the client library.
  const auto price = [&](int together) {
    // Each run adds its own report, so the four runs share one database while each pass reads only
    // its own rows.
    const int repn = report(1, 2017, 3);
    std::vector<int> ids;
    const int big = stay(repn, QDate(2017, 3, 1), QDate(2017, 3, 20));
    // Eleven records in one stay alternate between J18.9 and I10, filling two classes with costs
    // that carry fractions of a kopeck.
    for (int i = 0; i < 11; ++i)
      ids.push_back(rows.addRecord(big, {{"KOD_MES", "1011001"}, {"STAC_DIAG", i % 2 ? "I10" : "J18.9"},
                                         {"COST_SF", 1000.125 + 333.3333 * i}, {"STARTD", QDate(2017, 3, 1 + i)},
                                         {"FINISH", QDate(2017, 3, 2 + i)}}));
    const int mek = stay(repn, QDate(2017, 3, 21), QDate(2017, 3, 24), {{"SUM_MEK", 0}});
    ids.push_back(rows.addRecord(mek, {{"KOD_MES", "1011001"}}));
    ids.push_back(rows.addRecord(stay(repn, QDate(2017, 3, 25), QDate(2017, 3, 28)),
                                 {{"KOD_MES", "1011001"}, {"STAC_DIAG", "K29.0"}, {"COST_SF", 7000.5}}));
    StandInKsgPricing p(fund.db(), op, calendar);
    // Modes 1 to 3 open a native transaction and batch the writes. Modes 2 and 3 keep calls back,
    // and mode 3 also hands over the handle so that the client library writes.
    if (together) {
      firebird::ApiHandle* handle = nullptr;
      QSqlDatabase db = fund.db();
      EXPECT_TRUE(firebird::beginTransaction(db, &handle));
      p.BatchWrites = true;
      p.KeepCallsBack = together >= 2;
      if (together == 3) p.WriteTransaction = handle;
    }
    pass(p, context(1, 2017, 3), {repn});
    if (together) {
      // Kept-back writes run here, before the commit.
      p.FlushCalls();
      // Bound blocks are counted only on the client-library path.
      EXPECT_EQ(p.writes().boundBlocks() > 0, together == 3);
      EXPECT_TRUE(fund.db().commit());
    }
    QStringList written;
    // Every priced column of each record and of its stay as "column=value", so the runs compare as
    // lists.
    for (int id : ids) {
      const QSqlRecord m = mtl(id);
      for (const char* c : {"KD", "KDFMTL", "OCNCOST", "DOPCOST", "PR_OMS", "KDOMS", "KDMES", "KDSVMES", "KDNOT",
                            "OCNCOSTPOMES", "ONECH_COST", "KSG_ID", "UR_COST", "KF_COST", "CALC_COMMENT", "CALC_KF"})
        written << QStringLiteral("%1=%2").arg(QLatin1String(c), m.value(QLatin1String(c)).toString());
      const QSqlRecord s = stacion(m.value("ID_ILL").toInt());
      for (const char* c : {"KDMTL", "OCNCOSTMTL", "COPALLCOSTMTL", "MTLCOSTMTL"})
        written << QStringLiteral("%1=%2").arg(QLatin1String(c), s.value(QLatin1String(c)).toString());
    }
    return written;
  };
  const QStringList alone = price(0);
  // KSG_ID 111 is 100 + 11, so the eleventh record of the big stay was priced.
  EXPECT_TRUE(alone.contains(QStringLiteral("KSG_ID=111")));
  // Each batched mode must reproduce run 0 column for column.
  EXPECT_EQ(price(1), alone);
  EXPECT_EQ(price(2), alone);
  EXPECT_EQ(price(3), alone);
}

// Many calls kept back, each writing the price writer's longest texts: the blocks that span the
// calls stay within what the engine takes, and every text is written whole, through QtSql and
// through the client library.
TEST_F(PricingDb, CallsKeptBackWriteTheLongestTexts) {
  for (const bool clientLibrary : {false, true}) {
    SCOPED_TRACE(clientLibrary);
    const int repn = report(1, 2017, 3);
    const int idIll = stay(repn, QDate(2017, 3, 1), QDate(2017, 3, 20));
    std::vector<int> ids;
    // Forty records in one stay.
    for (int i = 0; i < 40; ++i) ids.push_back(rows.addRecord(idIll, {{"KOD_MES", "1011001"}}));
    // A comment of the longest length the writer takes, made of a non-Latin letter.
    const QString comment = QString(kMaxCalcComment, QChar(u'Ж'));
    const QString kf = QString(500, QChar(u'Щ'));
    firebird::ApiHandle* handle = nullptr;
    QSqlDatabase db = fund.db();
    ASSERT_TRUE(firebird::beginTransaction(db, &handle));
    // The plain Pricing is enough here, since WriteMtlPrice is called directly.
    Pricing p(fund.db(), op, calendar);
    p.BatchWrites = true;
    if (clientLibrary) p.WriteTransaction = handle;
    p.BeginPass();
    // keepBack is switched on after BeginPass.
    p.writes().keepBack(true);
    const PricingContext ctx = context(1, 2017, 3);
    // The long form writes CALC_COMMENT; the 2014 short form keeps it as it was.
    ASSERT_TRUE(ctx.UpMtlLongForm);
    for (int id : ids) {
      // Each open and close pair brackets the writes of one call.
      p.writes().open();
      p.st.Row.CALC_COMMENT = comment;
      p.WriteMtlPrice(ctx, id, 1, 1, kf);
      p.writes().close(false);
    }
    p.FlushCalls();
    EXPECT_EQ(p.writes().boundBlocks() > 0, clientLibrary);
    ASSERT_TRUE(fund.db().commit());
    for (int id : ids) {
      const QSqlRecord m = mtl(id);
      // Each text must come back whole.
      EXPECT_EQ(m.value("CALC_COMMENT").toString(), comment) << id;
      EXPECT_EQ(m.value("CALC_KF").toString(), kf) << id;
    }
  }
}

TEST_F(PricingDb, RecordsWithoutAStandardBefore2016AreWrittenAsZero) {
  const int repn = report(1, 2015, 12);
  const int s1 = stay(repn, QDate(2015, 12, 1), QDate(2015, 12, 5));
  // A blank standard and a cost of 99 already stored.
  const int r1 = rows.addRecord(s1, {{"KOD_MES", " "}, {"OCNCOST", 99.0}});
  // A standard but bed profile 0, with 98 stored.
  const int r2 = rows.addRecord(s1, {{"KOD_MES", "1011001"}, {"PROFILE", 0}, {"OCNCOST", 98.0}});
  StandInKsgPricing p(fund.db(), op, calendar);
  pass(p, context(1, 2015, 12), {repn});
  for (int id : {r1, r2}) {
    const QSqlRecord m = mtl(id);
    // Before 2016 both records are overwritten with zeros and nothing is dispatched.
    EXPECT_EQ(m.value("KD").toInt(), 0);
    EXPECT_EQ(m.value("KDOMS").toInt(), 0);
    EXPECT_DOUBLE_EQ(m.value("OCNCOST").toDouble(), 0);
  }
  EXPECT_EQ(stacion(s1).value("KDMTL").toInt(), 0);
  EXPECT_DOUBLE_EQ(stacion(s1).value("OCNCOSTMTL").toDouble(), 0);
  EXPECT_TRUE(p.calls.empty());
}

TEST_F(PricingDb, RecordsWithoutAStandardAfter2015AreNotWrittenWhereverTheyStand) {
  // A 2017 report: a record without a standard first in the pass (its stay discharged first),
  // and another between two priced stays. Neither is written: the loaded values stay.
  const int repn = report(1, 2017, 3);
  const int s1 = stay(repn, QDate(2017, 3, 1), QDate(2017, 3, 2));
  const int first = rows.addRecord(s1, {{"KOD_MES", " "}, {"OCNCOST", 99.0}, {"KD", 9}});
  const int s2 = stay(repn, QDate(2017, 3, 1), QDate(2017, 3, 5));
  rows.addRecord(s2, {{"KOD_MES", "1011001"}, {"COST_SF", 1000.0}});
  const int s3 = stay(repn, QDate(2017, 3, 1), QDate(2017, 3, 8));
  const int middle = rows.addRecord(s3, {{"KOD_MES", ""}, {"OCNCOST", 98.0}, {"KD", 8}});
  const int s4 = stay(repn, QDate(2017, 3, 1), QDate(2017, 3, 9));
  rows.addRecord(s4, {{"KOD_MES", "1011001"}, {"COST_SF", 2000.0}});
  StandInKsgPricing p(fund.db(), op, calendar);
  pass(p, context(1, 2017, 3), {repn});
  // Only the two records with a standard are dispatched.
  EXPECT_EQ(p.calls.size(), 2u);
  for (const auto& [id, idIll, kd, cost] : {std::tuple{first, s1, 9, 99.0}, std::tuple{middle, s3, 8, 98.0}}) {
    EXPECT_EQ(mtl(id).value("KD").toInt(), kd) << id;
    EXPECT_DOUBLE_EQ(mtl(id).value("OCNCOST").toDouble(), cost) << id;
    // Their stays are not written either: KDMTL stays null.
    EXPECT_TRUE(stacion(idIll).value("KDMTL").isNull()) << idIll;
  }
}

TEST_F(PricingDb, EndOfDataClosesTheOpenStayOnly) {
  const int repn = report(1, 2016, 5);
  const int idIll = stay(repn, QDate(2016, 5, 1), QDate(2016, 5, 9));
  const int a = rows.addRecord(idIll, {{"COST_SF", 12345.68}});
  const int b = rows.addRecord(idIll, {});
  // 8 + 170 = 178 characters, beyond the 150 that are written.
  const QString longComment = QStringLiteral("MKBG_0||") + QString(170, u'k');

  StandInKsgPricing p(fund.db(), op, calendar);
  p.BeginPass();
  // The state is set as if a 2016 stay of this id held two segments in class I.
  p.st.StayOpen = true;
  p.st.StayRuleYear = 2016;
  p.st.CurrentCaseId = idIll;
  rGRP sa;
  sa.MtlId = a;
  // sa: cost 12345.67 against a COST_SF of 12345.68.
  sa.Cost = sa.BaseCost = Money::fromDouble(12345.67);
  sa.CostSf = Money::fromDouble(12345.68);
  sa.Kd = 4;
  sa.Comment = longComment;
  rGRP sb = sa;
  sb.MtlId = b;
  sb.Cost = sb.BaseCost = Money::fromDouble(20000);
  // sb: no COST_SF and a services sum of 10.5.
  sb.CostSf = Money();
  sb.Kd = 5;
  sb.ServicesSum = Money::fromDouble(10.5);
  p.st.StayClassList = {rLMKB{QStringLiteral("I"), {sa, sb}}};

  PricingCursorRow last;
  last.ID_ILL = idIll;
  last.ID = b;
  last.is_mek = 1;  // whatever the last row holds
  last.KOD_MES.clear();
  // AtEnd makes this the end-of-data call.
  last.AtEnd = true;
  p.PrepareRow(last);
  p.PriceCase(context(1, 2016, 5), last);

  EXPECT_FALSE(p.st.StayOpen);
  // The close runs without calling the group rules.
  EXPECT_TRUE(p.calls.empty());
  ASSERT_EQ(op.messages.size(), 1u);
  // A single message, holding the first 150 characters, though both segments carry the long text.
  EXPECT_EQ(op.messages[0].text, QStringLiteral("Слишком длинный комментарий:\n") + longComment.left(150));
  QSqlRecord m = mtl(a);
  // a is written as 0 and b as 20000 + 10.5. Both comments are cut to 150, and the stay gets 4 + 5
  // = 9 days.
  EXPECT_DOUBLE_EQ(m.value("OCNCOST").toDouble(), 0);
  EXPECT_EQ(m.value("CALC_COMMENT").toString(), longComment.left(150));
  m = mtl(b);
  EXPECT_DOUBLE_EQ(m.value("OCNCOST").toDouble(), 20010.5);
  EXPECT_EQ(m.value("CALC_COMMENT").toString().size(), 150);
  EXPECT_EQ(stacion(idIll).value("KDMTL").toInt(), 9);
  EXPECT_DOUBLE_EQ(stacion(idIll).value("OCNCOSTMTL").toDouble(), 20010.5);
}

TEST(PricingDemoTariffs, EveryGroupHasItsTariffs) {
  // The demo data in a database of its own.
  FundDb fund(FundDb::Data::Demo, QStringLiteral("pricing_demo"));
  ASSERT_TRUE(fund.ok());
  const auto count = [&](const char* sql) {
    QSqlQuery q(fund.db());
    EXPECT_TRUE(q.exec(QString::fromLatin1(sql))) << q.lastError().text().toStdString();
    // Gives -1 when the query returns no row.
    return q.next() ? q.value(0).toInt() : -1;
  };
  EXPECT_GT(count("select count(*) from ksg16_group"), 0);
  // Every group row has a ksg2016 row with the same group and ts.
  EXPECT_EQ(count("select count(*) from ksg16_group g where not exists (select 1 from ksg2016 k "
                  "where k.ksg_id=g.ksg_id and k.ts=g.ts)"),
            0);
  // Every ksg2016 row has a cost row whose four level columns, the ones KsgCostColumn names for
  // levels 1, 3, 4 and 5, strictly increase.
  EXPECT_EQ(count("select count(*) from ksg2016 k where not exists (select 1 from ksg16_cost c "
                  "where c.ksg=k.ksg_id and c.ts=k.ts and c.r_ur<c.g_ur and c.g_ur<c.k_ur and c.k_ur<c.f_ur)"),
            0);
}

TEST_F(PricingDb, CursorTakesTheReportsOfThePartInDischargeOrder) {
  // Three reports of one month, whose stays leave on September 20, 10 and 5.
  const int a = report(6, 2017, 9), b = report(6, 2017, 9), c = report(6, 2017, 9);
  const int sa = stay(a, QDate(2017, 9, 1), QDate(2017, 9, 20));
  const int sb = stay(b, QDate(2017, 9, 1), QDate(2017, 9, 10));
  const int sc = stay(c, QDate(2017, 9, 1), QDate(2017, 9, 5));
  rows.addRecord(sa, {{"KOD_MES", "14001"}, {"PROFILE", 8}});
  rows.addRecord(sa, {{"KOD_MES", "14001"}});
  rows.addRecord(sa, {{"KOD_MES", " "}});             // ВМП rows need a standard
  // A VIDMTL 1 record is not returned either, as the row counts below show.
  rows.addRecord(sa, {{"KOD_MES", "14001"}, {"VIDMTL", 1}});
  rows.addRecord(sb, {{"KOD_MES", "14001"}});
  rows.addRecord(sc, {{"KOD_MES", "14001"}});
  const auto ids = [&](const std::vector<int>& repns) {
    std::vector<std::pair<int, int>> out;
    for (const auto& r : cursor(context(6, 2017, 9), repns)) out.push_back({r.ID_ILL, r.NOM_MTL});
    return out;
  };
  using V = std::vector<std::pair<int, int>>;
  // Stays come in discharge order across reports: sb (the 10th) before sa's two records.
  EXPECT_EQ(ids({a, b}), (V{{sb, 1}, {sa, 1}, {sa, 2}}));
  // Neither the order nor a repeat of report ids changes the rows: each comes once, sc, sb, then
  // sa.
  EXPECT_EQ(ids({c, b, a, c}), (V{{sc, 1}, {sb, 1}, {sa, 1}, {sa, 2}}));
  EXPECT_TRUE(ids({}).empty());
  const auto first = cursor(context(6, 2017, 9), {a});
  ASSERT_EQ(first.size(), 2u);
  // OMS 18 comes from bed profile 8; the other fields are the fixture's defaults.
  EXPECT_EQ(first[0].OMS, 18);
  EXPECT_EQ(first[0].tip_stac, 1);
  EXPECT_EQ(first[0].LPU, 1);
  EXPECT_EQ(first[0].lpu_mcod, "370001");
  EXPECT_EQ(first[0].OUT_STAC, QDate(2017, 9, 20));
  EXPECT_EQ(first[0].DATE_END, QDate(2017, 9, 30));
  EXPECT_EQ(first[0].FAMILY, "ИВАНОВ");
  EXPECT_EQ(first[0].is_mek, 0);
  // The report's end as a date: a time of day in it changes nothing.
  QSqlQuery late(fund.db());
  // Stores a time of day in the report end.
  ASSERT_TRUE(late.exec(QStringLiteral("update reports set date_end = timestamp '2017-09-30 23:59:59' where repn=%1").arg(c)));
  EXPECT_EQ(cursor(context(6, 2017, 9), {c}).at(0).DATE_END, QDate(2017, 9, 30));
}

TEST_F(PricingDb, OnePricingServesBothPassesAcrossACommit) {
  for (int m = 1; m <= 12; ++m) tariffs.plan(1, 6, 1, 5, m, 10, 0);
  tariffs.vmp({.id = 10, .vmpMes = "14001", .metKod = 12, .cost = 1500, .from = QDate(2017, 1, 1)});
  // Two reports of one month, priced in separate passes.
  const int local = report(6, 2017, 9), inog = report(6, 2017, 9);
  const int a = rows.addRecord(stay(local, QDate(2017, 9, 1), QDate(2017, 9, 5)), {{"KOD_MES", "14001"}, {"VMP_MET", 12}});
  // Method code 99 is not in the reference table.
  const int b = rows.addRecord(stay(inog, QDate(2017, 9, 1), QDate(2017, 9, 6)), {{"KOD_MES", "14001"}, {"VMP_MET", 99}});
  QSqlDatabase db = fund.db();
  StandInKsgPricing p(db, op, calendar);
  // StartRun runs once for both passes; each pass runs in its own transaction, committed before
  // the next begins.
  p.StartRun();
  ASSERT_TRUE(db.transaction());
  pass(p, context(6, 2017, 9), {local});
  ASSERT_TRUE(db.commit());
  ASSERT_TRUE(db.transaction());
  pass(p, context(6, 2017, 9), {inog});
  ASSERT_TRUE(db.commit());
  EXPECT_DOUBLE_EQ(mtl(a).value("OCNCOST").toDouble(), 1500);
  EXPECT_EQ(mtl(b).value("KSG_ID").toInt(), 0);
  // The rejected record is written as 0, not left null.
  EXPECT_FALSE(mtl(b).value("OCNCOST").isNull());
  ASSERT_EQ(p.ZeroPriceRows.size(), 1u);  // the list runs over both passes
  EXPECT_EQ(p.ZeroPriceRows[0].MtlId, b);
}
