/*
 * Runs the pricing engine against a scratch database and checks what it writes back. The fixture
 * seeds LPU, bed and standard rows and an August 2017 holiday calendar. Each test then adds groups
 * and tariffs through TariffRows, and reports, stays, records, diagnoses and operations through
 * CaseRows. It builds a Pricing on that database and drives it with pass(), which feeds the rows
 * of PricingCursorSql through PrepareRow and PriceCase, then reads results back from mtl, stacion
 * and operat. Other tests compare the services KsgServicesOf reads once per pass with those
 * KsgRecordServices reads for one record.
 */
#include "common/Calendar.h"
#include "fixtures/CaseRows.h"
#include "fixtures/FundDb.h"
#include "fixtures/TariffRows.h"
#include "pricing/KsgPricing.h"
#include "pricing/Pricing.h"
#include "pricing/PricingCursor.h"
#include "support/ScriptedOperator.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <tuple>

namespace {

// Start of validity for every tariff row the tests create, so each is in force for all the 2016
// and 2017 report months used.
const QDate kFrom(2015, 1, 1);

class KsgPricingDb : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed database open stops the test here, before any helper touches the connection.
    ASSERT_TRUE(fund.ok());
    tariffs.lpu(1).lpu(77).koika(5, 5);
    tariffs.mes(QString::fromLatin1(CaseRows::kMes), 10, kFrom);
    // Weekends of August 2017 and 15.08.2017 as a day off.
    for (QDate d(2017, 8, 1); d.month() == 8; d = d.addDays(1))
      if (d.dayOfWeek() >= 6) calendar.addHoliday(d);
    // The day-care test relies on these: of its service dates only 07.08 and 08.08 remain working
    // days.
    calendar.addHoliday(QDate(2017, 8, 15));
  }

  // Builds the context a pass reads. MonthIndex is zero-based, so month 3 gives 2, while
  // ReportMonthFirstDay keeps the calendar month.
  static PricingContext context(int oplat, int year, int month, int lpu = 1) {
    PricingContext c;
    c.CurOplat = oplat;
    c.LpuId = lpu;
    c.YearText = QString::number(year);
    c.MonthIndex = month - 1;
    c.ReportMonthFirstDay = QDate(year, month, 1);
    return c;
  }

  // Adds a report covering the whole month and returns its repn. The end is found by stepping one
  // month forward and one day back, e.g. 2017 month 2 spans 01.02 to 28.02.
  int report(int oplat, int year, int month, int tipStac = 1, int lpu = 1) {
    const QDate first(year, month, 1);
    return rows.addReport({{"OPLAT", oplat},
                           {"LPU", lpu},
                           {"TIP_STAC", tipStac},
                           {"DATE_BEG", first},
                           {"DATE_END", first.addMonths(1).addDays(-1)}});
  }

  // Adds a stay whose DZ defaults to the discharge date. Keys in more replace these defaults,
  // since insert overwrites an existing key.
  int stay(int repn, const QDate& in, const QDate& out, const CaseRows::Values& more = {}) {
    CaseRows::Values v{{"IN_STAC", in}, {"OUT_STAC", out}, {"DZ", out}};
    for (auto it = more.begin(); it != more.end(); ++it) v.insert(it.key(), it.value());
    return rows.addStay(repn, v);
  }

  // Adds a record under a stay with COST_SF zero unless more overrides it. Returns the id that
  // mtl() and expectWritten look up.
  int record(int idIll, const QString& diag, const QDate& start, const QDate& finish, const CaseRows::Values& more = {}) {
    CaseRows::Values v{{"STAC_DIAG", diag}, {"STARTD", start}, {"FINISH", finish}, {"COST_SF", 0.0}};
    for (auto it = more.begin(); it != more.end(); ++it) v.insert(it.key(), it.value());
    return rows.addRecord(idIll, v);
  }

  // Adds an operation tagged with NOM_MTL nomMtl. The tests use 1 and 2 to split services between
  // the records of one stay.
  int operation(int idIll, int nomMtl, const QString& uslug, const QDate& date) {
    return rows.addOperation(idIll, {{"NOM_MTL", nomMtl}, {"USLUG", uslug}, {"DATE_OPER", date}});
  }

  // A candidate group with its tariffs: group row and the same base tariff at every level.
  struct Group {
    // Unset mkb, uslug, los, gr and sgr stay null QVariants; ts and oplat default to 1, matching
    // the default reports with OPLAT 1.
    int ksg = 0;
    QVariant mkb, uslug, los;
    double cost = 0;
    int ts = 1;
    int oplat = 1;
    QVariant gr, sgr;
    QString recKsg;
  };
  // Writes the candidate row, the group row and one cost repeated for all four levels, all valid
  // from kFrom.
  void group(const Group& g) {
    tariffs.ksgGroup({.ksg = g.ksg, .mkb = g.mkb, .uslug = g.uslug, .los = g.los, .ts = g.ts, .beg = kFrom});
    tariffs.ksg({.ksg = g.ksg, .ts = g.ts, .gr = g.gr, .sgr = g.sgr, .recKsg = g.recKsg, .oplat = g.oplat, .beg = kFrom});
    tariffs.ksgCost(g.ksg, g.ts, g.cost, g.cost, g.cost, g.cost, kFrom);
  }

  // Reads every cursor row for the given reports, bound to the context's payment kind and report
  // month; for 2017 month 3 the range is 01.03 to 31.03. EXPECT rather than ASSERT lets a failed
  // prepare fall through to an empty result, which pass() then rejects.
  std::vector<PricingCursorRow> cursor(const PricingContext& ctx, const std::vector<int>& repns) {
    QSqlQuery q(fund.db());
    q.setForwardOnly(true);
    EXPECT_TRUE(q.prepare(PricingCursorSql())) << q.lastError().text().toStdString();
    const QDate first = ctx.ReportMonthFirstDay;
    BindPricingCursor(q, repns, ctx.CurOplat, first, first.addMonths(1).addDays(-1));
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    std::vector<PricingCursorRow> out;
    while (q.next()) out.push_back(ReadPricingCursorRow(q.record()));
    return out;
  }

  // The pricing pass: every row, then the end-of-data call while a stay is open.
  void pass(Pricing& p, const PricingContext& ctx, const std::vector<int>& repns) {
    // All rows are materialised first, so the pass walks a fixed list whatever the engine writes
    // meanwhile.
    const auto rowsOfPass = cursor(ctx, repns);
    ASSERT_FALSE(rowsOfPass.empty());
    p.BeginPass();
    size_t i = 0;
    // After the last row, the loop repeats that row marked AtEnd for as long as the engine reports
    // a stay open. With 3 rows, i = 3 and 4 are such calls and i = 5 trips the guard.
    while (i < rowsOfPass.size() || p.st.StayOpen) {
      ASSERT_LT(i, rowsOfPass.size() + 2) << "the stay does not close";
      PricingCursorRow row = rowsOfPass[std::min(i, rowsOfPass.size() - 1)];
      row.AtEnd = i >= rowsOfPass.size();
      // Every row, the end-of-data ones too, goes through PrepareRow before PriceCase.
      p.PrepareRow(row);
      p.PriceCase(ctx, row);
      ++i;
    }
  }

  // Returns the first row of a one-key query. A missing row records a failure and yields an empty
  // record, so later value checks fail rather than crash.
  QSqlRecord fetch(const QString& sql, int key) {
    QSqlQuery q(fund.db());
    q.prepare(sql);
    q.addBindValue(key);
    if (!q.exec() || !q.next()) {
      ADD_FAILURE() << "no row " << key << " " << q.lastError().text().toStdString();
      return {};
    }
    return q.record();
  }
  QSqlRecord mtl(int id) { return fetch(QStringLiteral("select * from mtl where id=?"), id); }
  QSqlRecord stacion(int idIll) { return fetch(QStringLiteral("select * from stacion where id_ill=?"), idIll); }
  QVariant operatCost(int id) { return fetch(QStringLiteral("select cost from operat where id=?"), id).value(0); }

  // What a written record holds: price, group, comment, items and bed-days.
  struct Written {
    double cost;
    int ksg;
    QString comment;
    QString items;
    int kd;
  };
  // SCOPED_TRACE tags each mismatch with the record id; an absent row reads as zero or empty
  // values.
  void expectWritten(int id, const Written& w) {
    SCOPED_TRACE(testing::Message() << "record " << id);
    const QSqlRecord m = mtl(id);
    EXPECT_DOUBLE_EQ(m.value("OCNCOST").toDouble(), w.cost);
    EXPECT_EQ(m.value("KSG_ID").toInt(), w.ksg);
    EXPECT_EQ(m.value("CALC_COMMENT").toString(), w.comment);
    EXPECT_EQ(m.value("CALC_KF").toString(), w.items);
    EXPECT_EQ(m.value("KD").toInt(), w.kd);
  }

  // Members initialise in declaration order, so fund exists before tariffs and rows take its
  // database.
  FundDb fund;
  TariffRows tariffs{fund.db()};
  CaseRows rows{fund.db()};
  HolidayCalendar calendar;
  // Collects the operator messages the engine emits; the 2017 round-the-clock test expects none.
  ScriptedOperator op;
};

}  // namespace

// Only prepares each statement, for both rule years and each of the four level columns, so syntax
// or name errors surface without any data.
TEST_F(KsgPricingDb, StatementsAreAcceptedByFirebird) {
  QSqlQuery q(fund.db());
  for (int year : {2016, 2017}) {
    for (const char* column : {"R_UR", "G_UR", "K_UR", "F_UR"}) {
      EXPECT_TRUE(q.prepare(KsgCandidateSql(year, QString::fromLatin1(column)))) << q.lastError().text().toStdString();
      EXPECT_TRUE(q.prepare(KsgPolytraumaCostSql(year, QString::fromLatin1(column))))
          << q.lastError().text().toStdString();
    }
    EXPECT_TRUE(q.prepare(KsgServicesSql(year))) << q.lastError().text().toStdString();
    EXPECT_TRUE(q.prepare(KsgReportOperationsSql(year))) << q.lastError().text().toStdString();
  }
  EXPECT_TRUE(q.prepare(KsgReportRecordsSql())) << q.lastError().text().toStdString();
  EXPECT_TRUE(q.prepare(KsgBodyAreaSql())) << q.lastError().text().toStdString();
  EXPECT_TRUE(q.prepare(KsgFirstIvfStageSql())) << q.lastError().text().toStdString();
}

TEST_F(KsgPricingDb, RoundTheClockCare2017) {
  // Group 11 needs both I10 and service A16.12.001, while group 10 needs I10 alone; the record
  // with that operation ends in 11.
  group({.ksg = 11, .mkb = "I10", .uslug = "A16.12.001", .cost = 30000});
  group({.ksg = 10, .mkb = "I10", .cost = 20000});
  group({.ksg = 20, .mkb = "J18.9", .cost = 10000});
  group({.ksg = 30, .mkb = "I20.0", .cost = 20000, .gr = 3});
  group({.ksg = 31, .mkb = "I25.1", .cost = 15000, .gr = 3});
  // Groups 30 and 31 share gr 3, whose coefficient 1.1 appears in their comments as G3.0.
  tariffs.groupKf(3, 1.1, kFrom);
  // Group 12 is dropped by the ",12," of group 13, evaluated before it; 14 and 15 cost the same.
  group({.ksg = 12, .mkb = "I11.0", .cost = 25000, .recKsg = "R"});
  group({.ksg = 13, .mkb = "I11.0", .los = 0, .cost = 20000, .recKsg = ",12,"});
  group({.ksg = 14, .mkb = "I12.0", .cost = 20000});
  group({.ksg = 15, .mkb = "I12.0", .cost = 20000, .recKsg = ",99,"});
  tariffs.uslCost(QStringLiteral("A16.12.001"), 1, 1500.5, QVariant(), kFrom)
      .uslCost(QStringLiteral("A11.01.001"), 1, 700, QVariant(), kFrom)
      .uslCost(QStringLiteral("A11.02.001"), 1, 500, QVariant(), kFrom)
      .uslCost(QStringLiteral("A11.02.002"), 1, 300, QVariant(), kFrom);
  // A valid comorbidity coefficient of the accompanying diagnosis and an expired one of its
  // rubric: only the valid one applies.
  tariffs.copKf(QStringLiteral("E11.9"), 0, 1.25, kFrom).copKf(QStringLiteral("E11"), 1, 1.7, kFrom, QDate(2016, 12, 31));

  const int repn = report(1, 2017, 3);
  const int s1 = stay(repn, QDate(2017, 3, 6), QDate(2017, 3, 15));
  const int r1 = record(s1, "I10", QDate(2017, 3, 6), QDate(2017, 3, 15));
  rows.addDiag(r1, QStringLiteral("E11.9"), 23);
  const int o1 = operation(s1, 1, QStringLiteral("A16.12.001"), QDate(2017, 3, 7));

  const int s2 = stay(repn, QDate(2017, 3, 20), QDate(2017, 3, 22));
  const int r2 = record(s2, "J18.9", QDate(2017, 3, 20), QDate(2017, 3, 22));

  const int s3 = stay(repn, QDate(2017, 3, 23), QDate(2017, 3, 28));
  const int r3 = record(s3, "Z00.0", QDate(2017, 3, 23), QDate(2017, 3, 28));
  const int o3 = operation(s3, 1, QStringLiteral("A11.01.001"), QDate(2017, 3, 24));

  // Two records of one class in the same group: a pair.
  const int s4 = stay(repn, QDate(2017, 3, 1), QDate(2017, 3, 20));
  const int r4a = record(s4, "I20.0", QDate(2017, 3, 1), QDate(2017, 3, 11));
  const int r4b = record(s4, "I25.1", QDate(2017, 3, 11), QDate(2017, 3, 20));
  operation(s4, 1, QStringLiteral("A11.02.001"), QDate(2017, 3, 2));
  operation(s4, 2, QStringLiteral("A11.02.002"), QDate(2017, 3, 12));

  const int s5 = stay(repn, QDate(2017, 3, 2), QDate(2017, 3, 11));
  const int r5 = record(s5, "I11.0", QDate(2017, 3, 2), QDate(2017, 3, 11));
  const int s6 = stay(repn, QDate(2017, 3, 2), QDate(2017, 3, 12));
  const int r6 = record(s6, "I12.0", QDate(2017, 3, 2), QDate(2017, 3, 12));

  // Built after all rows exist, so the pass sees the complete report.
  Pricing p(fund.db(), op, calendar);
  pass(p, context(1, 2017, 3), {repn});
  EXPECT_FALSE(p.st.StayOpen);
  EXPECT_TRUE(op.messages.empty());

  // 37500.5 is 30000 × 1.2 plus the 1500.5 service. KD 9 counts 06.03 to 15.03, and the stay
  // totals equal this single record.
  expectWritten(r1, {37500.5, 11, "MKBG_0||30000*(1+0.2(cop))", "t=14,k=1.2;", 9});
  EXPECT_EQ(mtl(r1).value("UR_COST").toInt(), 4);
  EXPECT_DOUBLE_EQ(operatCost(o1).toDouble(), 1500.5);
  EXPECT_EQ(stacion(s1).value("KDMTL").toInt(), 9);
  EXPECT_DOUBLE_EQ(stacion(s1).value("OCNCOSTMTL").toDouble(), 37500.5);

  // A two-day stay: 10000 × 0.2 = 2000.
  expectWritten(r2, {2000, 20, "MKBG_0||oversh; 10000*0.2(prv)", "t=17,k=0.2;", 2});

  // Z00.0 fits no group, so the record gets no group and costs only its 700 service.
  expectWritten(r3, {700, 0, "NULL_COST", "", 5});
  EXPECT_DOUBLE_EQ(operatCost(o3).toDouble(), 700);

  // 20000 × 1.1 = 22000 plus the record's own 500 service gives 22500.
  expectWritten(r4a, {22500, 30, "MKBG_0||20000*1.1(G3.0)", "t=11,k=1.1;", 10});
  const QSqlRecord b = mtl(r4b);
  EXPECT_EQ(b.value("CALC_COMMENT").toString(), "MKBG_0||15000*1.1(G3.0)");
  EXPECT_EQ(b.value("CALC_KF").toString(), "t=11,k=1.1;");
  // (1.1 + 1 + 1 - 2) x 15000 and the record's own services (300), once.
  EXPECT_DOUBLE_EQ(b.value("OCNCOST").toDouble(), 16800);
  // KDMTL adds r4a's 10 days to r4b's 9.
  EXPECT_EQ(stacion(s4).value("KDMTL").toInt(), 19);
  EXPECT_DOUBLE_EQ(stacion(s4).value("OCNCOSTMTL").toDouble(), 22500 + 16800);

  // r5 is priced by group 13; r6 by group 15, though 14 costs the same.
  expectWritten(r5, {20000, 13, "MKBG_0||20000", "", 9});
  expectWritten(r6, {20000, 15, "MKBG_0||20000", "", 10});
}

TEST_F(KsgPricingDb, DayCare2017CountsTheWorkingDaysOfItsServices) {
  // Day-care groups use ts 5, and the report below is of hospital type 2.
  tariffs.plan(1, 1, 2, 5, 8, 10, 0);  // level 4 in August
  group({.ksg = 50, .mkb = "N80.0", .cost = 12000, .ts = 5});
  group({.ksg = 5, .mkb = "N97.9", .cost = 100000, .ts = 5});
  tariffs.uslCost(QStringLiteral("A11.20.001"), 5, 100, 1, kFrom);

  // First stages of in-vitro fertilisation in reports ending in February and in March 2017.
  const int february = report(1, 2017, 2, 2);
  // see1 and see2 are set on both earlier reports. The maked_eco rows below tie each first stage
  // to its stay by nomib and id_ill.
  rows.exec(QStringLiteral("update reports set see1=1, see2=1 where repn=?"), {february});
  const int march = report(1, 2017, 3, 2);
  rows.exec(QStringLiteral("update reports set see1=1, see2=1 where repn=?"), {march});
  const int firstFeb = stay(february, QDate(2017, 2, 1), QDate(2017, 2, 10), {{"NOMIB", "IVF-1"}});
  const int firstMar = stay(march, QDate(2017, 3, 1), QDate(2017, 3, 10), {{"NOMIB", "IVF-2"}});
  for (const auto& [idIll, nomib, out] : {std::tuple{firstFeb, "IVF-1", QDate(2017, 2, 10)},
                                          std::tuple{firstMar, "IVF-2", QDate(2017, 3, 10)}})
    rows.exec(QStringLiteral("insert into maked_eco (lpu_id, dr, nomib, out_stac, stage, id_ill) "
                             "values (1, '1980-05-15', ?, ?, 1, ?)"),
              {QString::fromLatin1(nomib), out, idIll});

  const int repn = report(1, 2017, 8, 2);
  const int s1 = stay(repn, QDate(2017, 8, 1), QDate(2017, 8, 18));
  const int r1 = record(s1, "N80.0", QDate(2017, 8, 1), QDate(2017, 8, 18));
  // Working days among the services' dates: 07.08 and 08.08 (12.08 is a Saturday, 15.08 a day off).
  std::vector<int> ops;
  // Five services, one repeated on 07.08, fall on two working days.
  for (const QDate& d : {QDate(2017, 8, 7), QDate(2017, 8, 8), QDate(2017, 8, 12), QDate(2017, 8, 15), QDate(2017, 8, 7)})
    ops.push_back(operation(s1, 1, QStringLiteral("A11.20.001"), d));
  const int s2 = stay(repn, QDate(2017, 8, 21), QDate(2017, 8, 23), {{"NOMIB", "IVF-1"}});
  const int r2 = record(s2, "N97.9", QDate(2017, 8, 21), QDate(2017, 8, 23));
  const int s3 = stay(repn, QDate(2017, 8, 21), QDate(2017, 8, 24), {{"NOMIB", "IVF-2"}});
  const int r3 = record(s3, "N97.9", QDate(2017, 8, 21), QDate(2017, 8, 24));

  Pricing p(fund.db(), op, calendar);
  pass(p, context(1, 2017, 8), {repn});

  // 12000 plus five services at 100 gives 12500. KD 2 counts 07.08 and 08.08 once each despite the
  // repeated date.
  expectWritten(r1, {12500, 50, "MKBG_0||12000", "", 2});
  EXPECT_EQ(mtl(r1).value("UR_COST").toInt(), 4);
  for (int id : ops) EXPECT_DOUBLE_EQ(operatCost(id).toDouble(), 100);
  EXPECT_EQ(stacion(s1).value("KDMTL").toInt(), 2);
  // The first stage reported in February 2017: a class of its own.
  expectWritten(r2, {100000, 5, "MKBG_1||100000", "", 3});
  // Tied to the March first stage, r3 keeps the ordinary class. KD counts 21.08 to 24.08
  // inclusively as 4, against 3 for r2.
  expectWritten(r3, {100000, 5, "MKBG_0||100000", "", 4});
}

TEST_F(KsgPricingDb, Rehabilitation2017LongStay) {
  group({.ksg = 300, .mkb = "I69.3", .cost = 25000, .oplat = 7});
  group({.ksg = 301, .mkb = "I69.3", .cost = 90000, .oplat = 1});  // another payment kind
  const int repn = report(7, 2017, 5);
  const int s = stay(repn, QDate(2017, 4, 1), QDate(2017, 5, 16));
  const int r = record(s, "I69.3", QDate(2017, 4, 1), QDate(2017, 5, 16), {{"OPLAT", 7}});
  Pricing p(fund.db(), op, calendar);
  pass(p, context(7, 2017, 5), {repn});
  // The stay starts before the report month; KD 45 counts 01.04 to 16.05, and 25000 × 1.125 =
  // 28125.
  expectWritten(r, {28125, 300, "MKBG_0||25000*(1+0.125(time))", "t=6,k=1.125;", 45});
}

TEST_F(KsgPricingDb, RoundTheClockCare2016) {
  group({.ksg = 60, .mkb = "K80.1", .uslug = "A16.14.009", .cost = 20000});
  // The equipment service has tariff 0, checked at the end.
  tariffs.uslCost(QStringLiteral("A16.14.009"), 1, 0, QVariant(), kFrom);
  tariffs.copKf(QStringLiteral("K76.0"), 0, 1.9, kFrom);
  const int repn = report(1, 2016, 7);
  // Two-day surgical stays with comorbidity and equipment discharged in May and in July.
  std::vector<int> records, ops;
  for (const QDate& out : {QDate(2016, 5, 20), QDate(2016, 7, 20)}) {
    const int s = stay(repn, out.addDays(-2), out);
    const int r = record(s, "K80.1", out.addDays(-2), out, {{"APP_KD", 1}});
    rows.addDiag(r, QStringLiteral("K76.0"), 23);
    ops.push_back(operation(s, 1, QStringLiteral("A16.14.009"), out.addDays(-1)));
    records.push_back(r);
  }
  Pricing p(fund.db(), op, calendar);
  pass(p, context(1, 2016, 7), {repn});
  // The May discharge prices at 20000 × 1.8 = 36000 and the July one at 20000 × 0.8 × 1.9 × 1.05 =
  // 31920. Both write the same three coefficient items.
  expectWritten(records[0], {36000, 60, "MKBG_0||oversh+oper; app; 20000*MAX_KF_1.8",
                             "t=5,k=0.8;t=14,k=1.9;t=1,k=1.05;", 2});
  expectWritten(records[1], {31920, 60, "MKBG_0||oversh+oper; app; 20000*0.8(time)*1.9(cop)*1.05(app)",
                             "t=5,k=0.8;t=14,k=1.9;t=1,k=1.05;", 2});
  // A service of tariff 0 is neither summed nor written.
  for (int id : ops) EXPECT_TRUE(operatCost(id).isNull());
}

TEST_F(KsgPricingDb, ARecordWithoutATariffColumnOrOfASanctionedStayIsLeftAlone) {
  group({.ksg = 10, .mkb = "I10", .cost = 20000});
  const int repn = report(1, 2017, 3);
  // A standard code whose level is 2 (first character 3) becomes level 1: R_UR; one whose
  // level is none of 1, 3, 4, 5 leaves the record unpriced.
  tariffs.mes(QStringLiteral("7011001"), 10, kFrom);
  const int s1 = stay(repn, QDate(2017, 3, 1), QDate(2017, 3, 10));
  const int r1 = record(s1, "I10", QDate(2017, 3, 1), QDate(2017, 3, 10), {{"KOD_MES", "7011001"}});
  // SUM_MEK 0 leaves this stay's record unpriced, though its KD is still written.
  const int s2 = stay(repn, QDate(2017, 3, 11), QDate(2017, 3, 20), {{"SUM_MEK", 0}});
  const int r2 = record(s2, "I10", QDate(2017, 3, 11), QDate(2017, 3, 20));
  const int s3 = stay(repn, QDate(2017, 3, 21), QDate(2017, 3, 30));
  const int r3 = record(s3, "I10", QDate(2017, 3, 21), QDate(2017, 3, 30));
  Pricing p(fund.db(), op, calendar);
  pass(p, context(1, 2017, 3), {repn});
  EXPECT_TRUE(mtl(r1).value("OCNCOST").isNull());
  EXPECT_TRUE(mtl(r1).value("CALC_COMMENT").isNull());
  EXPECT_TRUE(mtl(r2).value("OCNCOST").isNull());
  EXPECT_EQ(mtl(r2).value("KD").toInt(), 9);
  expectWritten(r3, {20000, 10, "MKBG_0||20000", "", 9});
}

// Records alike in every value the group candidates are read by but their further diagnoses
// get the groups of their own: one that asks for a further diagnosis only where it is present,
// also when a record without it comes first in the pass.
TEST_F(KsgPricingDb, RecordsDifferingOnlyInFurtherDiagnosesKeepTheirOwnGroups) {
  group({.ksg = 10, .mkb = "I10", .cost = 20000});
  // Group 16 differs from 10 only by requiring E11.9 as a further diagnosis, at a higher cost.
  tariffs.ksgGroup({.ksg = 16, .mkb = "I10", .dopMkb = "E11.9", .ts = 1, .beg = kFrom});
  tariffs.ksg({.ksg = 16, .ts = 1, .oplat = 1, .beg = kFrom});
  tariffs.ksgCost(16, 1, 26000, 26000, 26000, 26000, kFrom);
  const int repn = report(1, 2017, 3);
  std::vector<std::pair<int, int>> expected;  // record, group
  // Two rounds, each putting a record without the further diagnosis ahead of one with it.
  for (int i = 0; i < 2; ++i) {
    const int plain = record(stay(repn, QDate(2017, 3, 6), QDate(2017, 3, 15)), "I10", QDate(2017, 3, 6), QDate(2017, 3, 15));
    const int further = record(stay(repn, QDate(2017, 3, 6), QDate(2017, 3, 15)), "I10", QDate(2017, 3, 6), QDate(2017, 3, 15));
    rows.addDiag(further, QStringLiteral("E11.9"), 23);
    expected.insert(expected.end(), {{plain, 10}, {further, 16}});
  }
  Pricing p(fund.db(), op, calendar);
  pass(p, context(1, 2017, 3), {repn});
  for (const auto& [id, ksg] : expected) EXPECT_EQ(mtl(id).value("KSG_ID").toInt(), ksg) << "record " << id;
}

// The services read once per report and month are, for every record, those of the statement of
// the one record: several services of a record, stays priced by another month (by discharge or
// by death), a record number that two records share, two comorbidity coefficients of one record
// (rows of equal order that differ), a cancelled service, a service in two groups, an operation
// of a record number that no record has, standards whose terms are doubled (alike or not).
TEST_F(KsgPricingDb, ServicesReadPerReportAreEachRecordsOwn) {
  group({.ksg = 11, .mkb = "I10", .uslug = "A16.12.001", .cost = 30000});
  tariffs.uslCost(QStringLiteral("A16.12.001"), 1, 1500.5, 1, kFrom)
      .uslCost(QStringLiteral("A11.01.001"), 1, 700, 2, kFrom)
      .uslGroup(QStringLiteral("A11.01.001"), 1, 3, 1, kFrom)
      .uslGroup(QStringLiteral("A11.01.002"), 1, 4, 2, kFrom)
      .uslGroup(QStringLiteral("A11.01.002"), 1, 3, 1, kFrom)
      .uslCost(QStringLiteral("A11.01.002"), 1, 300, 2, kFrom)
      .mes(QStringLiteral("5011002"), 10, kFrom)
      .mes(QStringLiteral("5011002"), 10, kFrom)
      .mes(QStringLiteral("5011003"), 10, kFrom)
      .mes(QStringLiteral("5011003"), 12, kFrom)
      .groupKf(3, 1.1, kFrom)
      .copKf(QStringLiteral("E11.9"), 0, 1.25, kFrom)
      .copKf(QStringLiteral("E11"), 1, 1.4, kFrom);

  const int repn = report(1, 2017, 3);
  const int s1 = stay(repn, QDate(2017, 3, 6), QDate(2017, 3, 15));
  const int r1 = record(s1, "I10", QDate(2017, 3, 6), QDate(2017, 3, 10));
  record(s1, "I10", QDate(2017, 3, 10), QDate(2017, 3, 15));
  operation(s1, 1, QStringLiteral("A16.12.001"), QDate(2017, 3, 7));
  operation(s1, 1, QStringLiteral("A11.01.001"), QDate(2017, 3, 8));
  operation(s1, 2, QStringLiteral("A11.01.001"), QDate(2017, 3, 11));
  rows.addOperation(s1, {{"NOM_MTL", 2}, {"USLUG", "A16.12.001"}, {"DATE_OPER", QDate(2017, 3, 12)}, {"NPL", 1}});
  // s2 lies wholly in February, so its services are read for that month.
  const int s2 = stay(repn, QDate(2017, 2, 20), QDate(2017, 2, 27));
  record(s2, "I10", QDate(2017, 2, 20), QDate(2017, 2, 27));
  operation(s2, 1, QStringLiteral("A16.12.001"), QDate(2017, 2, 21));
  // s3 ends in March, but with SRES_LECHEN 6 and DZ 28.02 the loop below takes February as its
  // month.
  const int s3 = stay(repn, QDate(2017, 2, 25), QDate(2017, 3, 2), {{"DZ", QDate(2017, 2, 28)}, {"SRES_LECHEN", 6}});
  rows.addDiag(record(s3, "I10", QDate(2017, 2, 25), QDate(2017, 3, 2)), QStringLiteral("E11.9"), 23);
  operation(s3, 1, QStringLiteral("A11.01.001"), QDate(2017, 2, 26));
  const int s4 = stay(repn, QDate(2017, 3, 16), QDate(2017, 3, 20));
  rows.addDiag(record(s4, "I10", QDate(2017, 3, 16), QDate(2017, 3, 18), {{"NOM_MTL", 1}}), QStringLiteral("E11.9"), 22);
  record(s4, "I10", QDate(2017, 3, 18), QDate(2017, 3, 20), {{"NOM_MTL", 1}});
  operation(s4, 1, QStringLiteral("A16.12.001"), QDate(2017, 3, 17));
  const int s5 = stay(repn, QDate(2017, 3, 20), QDate(2017, 3, 25));
  record(s5, "I10", QDate(2017, 3, 20), QDate(2017, 3, 25));
  operation(s5, 1, QStringLiteral("A11.01.002"), QDate(2017, 3, 21));
  operation(s5, 1, QStringLiteral("A11.01.001"), QDate(2017, 3, 22));
  // NOM_MTL 7 matches no record of the stay.
  operation(s5, 7, QStringLiteral("A11.01.001"), QDate(2017, 3, 22));
  for (const char* mes : {"5011002", "5011003"}) {
    const int s = stay(repn, QDate(2017, 3, 20), QDate(2017, 3, 25));
    record(s, "I10", QDate(2017, 3, 20), QDate(2017, 3, 25), {{"KOD_MES", QString::fromLatin1(mes)}});
    operation(s, 1, QStringLiteral("A11.01.002"), QDate(2017, 3, 21));
  }
  record(stay(repn, QDate(2017, 3, 20), QDate(2017, 3, 25)), "I10", QDate(2017, 3, 20), QDate(2017, 3, 25));

  const PricingContext ctx = context(1, 2017, 3);
  const std::vector<PricingCursorRow> records = cursor(ctx, {repn});
  ASSERT_EQ(records.size(), 12u);  // the doubled standards double their records in the cursor
  // Two 2017 cases, with ts 1 and 5, plus 2016 with ts 1; the cached and per-record reads must
  // agree in each.
  for (const auto& [year, ts] : {std::pair{2017, 1}, std::pair{2017, 5}, std::pair{2016, 1}}) {
    Pricing p(fund.db(), op, calendar);
    p.BeginPass();
    size_t withServices = 0;
    for (const PricingCursorRow& row : records) {
      SCOPED_TRACE(testing::Message() << "record " << row.ID << ", rules " << year << ", ts " << ts);
      // Each row's discharge month follows DZ when SRES_LECHEN is 6, otherwise OUT_STAC, and is
      // set on the state before its services are read.
      const QDate discharge = row.SRES_LECHEN == 6 ? row.DZ : row.OUT_STAC;
      p.st.DischargeMonthStart = QDate(discharge.year(), discharge.month(), 1);
      p.st.DischargeMonthEnd = p.st.DischargeMonthStart.addMonths(1).addDays(-1);
      const std::vector<KsgServiceRow> own = KsgRecordServices(p, row, year, ts);
      EXPECT_EQ(KsgServicesOf(p, row, year, ts), own);
      withServices += std::any_of(own.begin(), own.end(), [](const KsgServiceRow& s) { return s.OperId != 0; });
    }
    // With ts 1, every record but the one on the last stay, which has no operation, gets a service
    // with a nonzero OperId: 11 of 12. With ts 5, none do.
    EXPECT_EQ(withServices, ts == 1 ? 11u : 0u);
  }

  // Read once per pass: a later change of the record's services is not seen within the pass.
  Pricing p(fund.db(), op, calendar);
  p.BeginPass();
  p.st.DischargeMonthStart = QDate(2017, 3, 1);
  p.st.DischargeMonthEnd = QDate(2017, 3, 31);
  const auto first = *std::find_if(records.begin(), records.end(), [r1](const PricingCursorRow& r) { return r.ID == r1; });
  const std::vector<KsgServiceRow> before = KsgServicesOf(p, first, 2017, 1);
  // r1's services are the 07.03 and 08.03 operations of NOM_MTL 1.
  ASSERT_EQ(before.size(), 2u);
  QSqlQuery del(fund.db());
  ASSERT_TRUE(del.exec(QStringLiteral("delete from operat where id_ill=%1").arg(s1)));
  // After the delete, the per-pass read still returns the old list, while the per-record read
  // yields a single row.
  EXPECT_EQ(KsgServicesOf(p, first, 2017, 1), before);
  EXPECT_EQ(KsgRecordServices(p, first, 2017, 1).size(), 1u);
}

// The report's services of the report month, read at once for the report, are those the statement
// of each record reads, for either hospital type.
TEST_F(KsgPricingDb, ReportServicesAreThoseOfEachRecord) {
  group({.ksg = 11, .mkb = "I10", .uslug = "A16.12.001", .cost = 30000});
  tariffs.uslCost(QStringLiteral("A11.01.001"), 1, 700, 2, kFrom)
      .uslGroup(QStringLiteral("A11.01.001"), 1, 3, 1, kFrom)
      .groupKf(3, 1.1, kFrom)
      .copKf(QStringLiteral("E11.9"), 0, 1.25, kFrom);
  const int repn = report(1, 2017, 3);
  const int s1 = stay(repn, QDate(2017, 3, 6), QDate(2017, 3, 15));
  rows.addDiag(record(s1, "I10", QDate(2017, 3, 6), QDate(2017, 3, 10)), QStringLiteral("E11.9"), 23);
  record(s1, "I10", QDate(2017, 3, 10), QDate(2017, 3, 15));
  operation(s1, 1, QStringLiteral("A16.12.001"), QDate(2017, 3, 7));
  operation(s1, 2, QStringLiteral("A11.01.001"), QDate(2017, 3, 11));
  const int s2 = stay(repn, QDate(2017, 2, 20), QDate(2017, 2, 27));
  record(s2, "I10", QDate(2017, 2, 20), QDate(2017, 2, 27));
  operation(s2, 1, QStringLiteral("A16.12.001"), QDate(2017, 2, 21));

  const PricingContext ctx = context(1, 2017, 3);
  const std::vector<PricingCursorRow> records = cursor(ctx, {repn});
  // Two records of s1 and one of s2.
  ASSERT_EQ(records.size(), 3u);
  for (const int tipStac : {1, 2}) {
    Pricing p(fund.db(), op, calendar);
    p.BeginPass();
    for (const PricingCursorRow& row : records) {
      SCOPED_TRACE(testing::Message() << "record " << row.ID << ", hospital type " << tipStac);
      // s2's OUT_STAC moves its month to February.
      p.st.DischargeMonthStart = QDate(row.OUT_STAC.year(), row.OUT_STAC.month(), 1);
      p.st.DischargeMonthEnd = p.st.DischargeMonthStart.addMonths(1).addDays(-1);
      const std::vector<KsgServiceRow> own = KsgRecordServices(p, row, 2017, 1);
      EXPECT_FALSE(own.empty());
      EXPECT_EQ(KsgServicesOf(p, row, 2017, 1), own);
    }
  }
}

// The comorbidity coefficients of a record's services are those of the rows of the list that the
// engine finds for the record's accompanying diagnoses (status 22 and 23): by the code (trailing
// blanks aside, letters as written), by the rubric for a row of group 1 only, within the rows'
// validity; one service row per matching row, one without a coefficient when none matches. A
// long list of rows that match nothing changes nothing.
TEST_F(KsgPricingDb, ComorbidityCoefficientsAreTheEnginesMatches) {
  // E11 is the only rubric row of group 1 among the named codes, and J44 expired before 2017.
  tariffs.copKf(QStringLiteral("E11"), 1, 1.4, kFrom)
      .copKf(QStringLiteral("E11.9"), 0, 1.25, kFrom)
      .copKf(QStringLiteral("I50"), 0, 1.3, kFrom)
      .copKf(QStringLiteral("K76.0"), 0, 1.9, kFrom)
      .copKf(QStringLiteral("J44"), 0, 1.5, kFrom, QDate(2016, 12, 31));
  // 120 rows of N codes, alternating group 0 and 1, that match no case diagnosis.
  for (int i = 0; i < 120; ++i) tariffs.copKf(QStringLiteral("N%1.%2").arg(i % 100, 2, 10, QLatin1Char('0')).arg(i % 10), i % 2, 1.1, kFrom);

  const int repn = report(1, 2017, 3);
  const struct {
    const char* diag;
    int status;
  } cases[] = {{"E11.9", 23}, {"E11.9", 22}, {"I50.1", 22}, {"K76.0  ", 22}, {"J44", 23},
               {"e11.9", 22}, {"E11", 13},   {"E1", 22}};
  for (const auto& c : cases) {
    const int s = stay(repn, QDate(2017, 3, 6), QDate(2017, 3, 15));
    const int r = record(s, "I10", QDate(2017, 3, 6), QDate(2017, 3, 15));
    // The status 13 diagnosis goes to the stay, not the record, so that record has no accompanying
    // diagnosis of its own.
    rows.addDiag(c.status == 13 ? s : r, QString::fromLatin1(c.diag), c.status);
  }
  // Two diagnoses of one record that name the same row: the row counts once.
  const int both = record(stay(repn, QDate(2017, 3, 6), QDate(2017, 3, 15)), "I10", QDate(2017, 3, 6), QDate(2017, 3, 15));
  rows.addDiag(both, QStringLiteral("K76.0"), 22);
  rows.addDiag(both, QStringLiteral("K76.0"), 23);

  QSqlQuery engine(fund.db());
  // Reference statement: a row matches a status 22 or 23 diagnosis by exact code, or by its first
  // three characters when the row's group is 1, and must be valid across the discharge month.
  ASSERT_TRUE(engine.prepare(QStringLiteral(
      "select cf.kf from cop_kf cf where cf.dbeg<=:dbeg and (cf.dend>=:dend or cf.dend is null) and "
      "(cf.mkb in (select d.diag from diags d where d.mtl_id=:id and d.status in (22,23)) or "
      "(cf.grp=1 and cf.mkb in (select substring(d.diag from 1 for 3) from diags d where d.mtl_id=:id and "
      "d.status in (22,23))))")));
  const PricingContext ctx = context(1, 2017, 3);
  const std::vector<PricingCursorRow> records = cursor(ctx, {repn});
  ASSERT_EQ(records.size(), std::size(cases) + 1);
  Pricing p(fund.db(), op, calendar);
  p.BeginPass();
  p.st.DischargeMonthStart = QDate(2017, 3, 1);
  p.st.DischargeMonthEnd = QDate(2017, 3, 31);
  std::vector<std::vector<double>> found;
  for (const PricingCursorRow& row : records) {
    SCOPED_TRACE(testing::Message() << "record " << row.ID);
    engine.bindValue(QStringLiteral(":dbeg"), p.st.DischargeMonthStart);
    engine.bindValue(QStringLiteral(":dend"), p.st.DischargeMonthEnd);
    engine.bindValue(QStringLiteral(":id"), row.ID);
    ASSERT_TRUE(engine.exec()) << engine.lastError().text().toStdString();
    std::vector<double> expected;
    while (engine.next()) expected.push_back(engine.value(0).toDouble());
    // A record with no match is expected to carry one service row with coefficient 0.
    if (expected.empty()) expected.push_back(0);
    std::sort(expected.begin(), expected.end());
    // Both reads must give the same multiset of coefficients as the reference statement.
    for (const std::vector<KsgServiceRow>& services : {KsgServicesOf(p, row, 2017, 1), KsgRecordServices(p, row, 2017, 1)}) {
      std::vector<double> kfs;
      for (const KsgServiceRow& s : services) kfs.push_back(s.CopKf);
      std::sort(kfs.begin(), kfs.end());
      EXPECT_EQ(kfs, expected);
    }
    found.push_back(expected);
  }
  // The cases themselves, in the order of the records.
  const std::vector<std::vector<double>> want{{1.25, 1.4}, {1.25, 1.4}, {0}, {1.9}, {0}, {0}, {0}, {0}, {1.9}};
  // I50.1 finds nothing because I50 is group 0, and trailing blanks still match K76.0. J44 is
  // expired, lower-case e11.9 and E1 miss, and the last record's two K76.0 diagnoses count once.
  EXPECT_EQ(found, want);
}
