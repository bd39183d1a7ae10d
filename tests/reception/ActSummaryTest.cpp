/*
 * Tests the act summary that ends a reception run: the plan-cost and month-name helpers, and the
 * summary text, sum verdicts, insurer table and plan table written by WriteActSummary and
 * CloseSummaryAct. The fixture seeds a fund database through CaseRows, opens a run through
 * RunHarness in a temporary folder with a March 2017 period and at most one report per population,
 * and begins the run's transaction, which TearDown or the looping tests roll back. Each test fills
 * the run state that earlier phases would leave, calls the summary functions, then compares the
 * act's lines with lines rebuilt by local helpers that reuse the writer's padding. It also checks
 * the state fields and operator events the summary leaves behind.
 */
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QTemporaryDir>

#include "documents/CombinedAct.h"
#include "data/ActsDatabase.h"
#include "fixtures/ActsDb.h"
#include "fixtures/CaseRows.h"
#include "platform/workbook/Workbook.h"
#include "reception/ActSummary.h"
#include "reception/PricingPass.h"
#include "reception/SumComparison.h"
#include "run/ActWriter.h"
#include "support/RunHarness.h"

using namespace reception;

TEST(ActSummaryHelpers, PlanTableCost) {
  const Money own = Money::fromKopecks(100000);
  const struct {
    double reported;
    Money printed;
  } cases[] = {
      {1000.00, own},    {1000.01, own}, {999.99, own}, {1000.014, own}, {1000.02, Money::fromKopecks(100002)},
      {999.98, Money::fromKopecks(99998)}, {1000.015, Money::fromRaw(10000150)}, {0, Money()},
  };
  for (const auto& c : cases) EXPECT_EQ(PlanTableCost(c.reported, own), c.printed) << c.reported;
  // Month numbers 1 to 12 map to lower-case month names, and any number outside that range gives
  // an empty string.
  EXPECT_EQ(MonthNameLower(1), "январь");
  EXPECT_EQ(MonthNameLower(12), "декабрь");
  EXPECT_EQ(MonthNameLower(13), "");
}

namespace {

// Uses the writer's own padding, so the rebuilt rows match the act's rows character for character.
QString pad(const QString& s, int width) { return ActWriter::padLeft(s, width); }

void expectLines(const QStringList& actual, const QStringList& expected) {
  for (int i = 0; i < std::max(actual.size(), expected.size()); ++i)
    EXPECT_EQ(actual.value(i, "<none>").toStdString(), expected.value(i, "<none>").toStdString()) << "line " << i + 1;
}

// The 79-dash rule that frames the insurer table above and below its header and after its rows.
const QString kRule79(79, '-');
const QString kPlanRule = "|------------------|-----------|-------------|---------------|---------------|-----------|";

// Builds an insurer row: five spaces and the name left-justified to 19, then the total,
// base-tariff and one-channel sums right-aligned to 15, 19 and 16 characters, each followed by a
// bar.
QString insurerRow(const QString& name, const QString& cost, const QString& base, const QString& oneChannel) {
  return "|     " + name.leftJustified(19) + "|" + pad(cost, 15) + "|" + pad(base, 19) + "|" + pad(oneChannel, 16) +
         "|";
}
// Header and rules, then the given rows, then a closing rule and an empty line, in that order.
QStringList insurerTable(const QStringList& rows) {
  return QStringList{kRule79, "|    Наименование СМО    | За счет терр. |               В том числе          |",
                     "|                        |  программы    |   Базовый тариф   |   Доп. тариф   |", kRule79} +
         rows + QStringList{kRule79, ""};
}
// Expects five cells, padded in turn to 11, 13, 15, 15 and 11 characters, which are the plan,
// presented, local, out-of-region and percentage columns.
QString planRow(const QString& label, const QStringList& cells) {
  const int widths[] = {11, 13, 15, 15, 11};
  QString s = label;
  for (int i = 0; i < cells.size(); ++i) s += pad(cells[i], widths[i]) + "|";
  return s;
}
// Builds the caption, the two-line header between rules, and the bed-day, cost and
// cost-per-bed-day rows.
QStringList planTable(const QString& month, const QStringList& kd, const QStringList& cost, const QStringList& day) {
  return {"Исполнение МЗ и сметы за " + month + " (местное и иногороднее население).",
          kPlanRule,
          "|    Показатели    |     МЗ    | Предъявлено |в т.ч. местные |в т.ч. иногорд.|  %исп.МЗ  |",
          "|                  |           | (баз. тариф)|  (баз. тариф) |  (баз. тариф) |           |",
          kPlanRule,
          planRow("| Количество к/д   |", kd),
          planRow("| Затраты (руб.)   |", cost),
          planRow("| Стоимость 1 к/д  |", day),
          kPlanRule};
}

// Owns the harness and the seeded rows, and keeps the current run so TearDown can roll back
// whatever that run wrote.
class ActSummaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every later step needs the fund connection, so the test stops here if it is not open.
    ASSERT_TRUE(h.fund.ok());
    // Empties the institution tables before seeding the reference rows.
    h.fund.exec("delete from lpu_mcod; delete from lpu;");
    rows.seedReference();
    h.in.YearText = "2017";
    h.in.MonthIndex = 2;
  }
  void TearDown() override {
    // Only a started run has a transaction. The looping tests roll back each run themselves and
    // reset ctx to null, so this never rolls back twice.
    if (ctx) ctx->db.rollback();
  }

  // Local report: insurer 2778 (one-channel and modernisation parts), insurer 2779 paid from the
  // reserve, insurer 2989 with a МЭК sum. Out-of-region report: one stay of two records with a
  // МЭК sum. The plan of March: 40 bed-days and 15000.00.
  void fullMonth() {
    local = rows.addReport();
    const int s1 = rows.addStay(local, {{"POLIS", "2778"}});
    // Stay 1 prices at 950.00 once its 50.00 modernisation part is left out, with 900.00 at the
    // base tariff and 100.00 one-channel. These are the figures of the first insurer row.
    rows.addRecord(s1, {{"OCNCOST", 1000}, {"ONECH_COST", 100}, {"MOD_FFOMS_COST", 50}, {"COST_TRP", 900},
                        {"KDOMS", 9}, {"COST_SF", 1000}});
    // DOPFOND marks the reserve stay. Its 2000.00 is the computed НСЗ line and the second insurer
    // row, and its COST_SF of 2100.00 is the invoice's НСЗ line.
    const int s2 = rows.addStay(local, {{"POLIS", "2779"}, {"DOPFOND", 1}});
    rows.addRecord(s2, {{"OCNCOST", 2000}, {"ONECH_COST", 0}, {"COST_TRP", 2000}, {"KDOMS", 10}, {"COST_SF", 2100}});
    // The 500.00 МЭК sum of insurer 2989 counts only in work mode 2989 (see MekSumsAndSumVerdict).
    const int s3 = rows.addStay(local, {{"POLIS", "2989"}, {"SUM_MEK", 500}});
    rows.addRecord(s3, {{"OCNCOST", 300}, {"COST_TRP", 300}, {"KDOMS", 3}});
    // The out-of-region stay totals 1000.00, 960.00 at the base tariff, 40.00 one-channel and 10
    // bed-days, with a 150.00 МЭК sum.
    inog = rows.addReport({{"INOGOR", "1"}});
    const int s4 = rows.addStay(inog, {{"POLIS", "2990"}, {"POL_OBL", "1145"}, {"SUM_MEK", 150}});
    rows.addRecord(s4, {{"OCNCOST", 400}, {"ONECH_COST", 40}, {"COST_TRP", 360}, {"KDOMS", 4}});
    rows.addRecord(s4, {{"OCNCOST", 600}, {"ONECH_COST", 0}, {"COST_TRP", 600}, {"KDOMS", 6}});
    // Plan bed-days are ky+gy+ry: 20+10+0 for profile 5 plus 10 for profile 6 gives 40. Costs are
    // 12000 plus 3000, giving 15000.00.
    plan(5, 20, 10, 0, 12000);
    plan(6, 10, 0, 0, 3000);
  }
  void plan(int profile, double ky, double gy, double ry, double cost) {
    // Writes the March row of each plan index of institution 1, payment type 1, ts 1 and the given
    // profile.
    rows.exec("update plan2month p2 set ky_m=?, gy_m=?, ry_m=?, cost_m=? where p2.n_month=3 and p2.plan_idx in "
              "(select p.id from planindex p where p.lpu=1 and p.oplat=1 and p.ts=1 and p.profile=?)",
              {ky, gy, ry, cost, profile});
  }

  // The mode is the report mode (0 accepting, 1 forming in these tests) and who is the work mode.
  // A report id of 0 means that population is absent: it gets no list entry and a count of 0. The
  // returned run belongs to the harness, and ctx keeps a pointer to it for TearDown.
  RunContext& start(int mode, int who) {
    h.app.WhoDetail = who;
    h.in.ReportMode = mode;
    ctx = &h.newRun(folder.path());
    RunState& st = ctx->st;
    st.PeriodBeg = QDate(2017, 3, 1);
    st.PeriodEnd = QDate(2017, 3, 31);
    st.CurOplat = 1;
    st.CurLpuId = 1;
    if (local) st.ReportLists[0].push_back(rRepn{local, 1, {}, {}, {}});
    if (inog) st.ReportLists[1].push_back(rRepn{inog, 1, {}, {}, {}});
    st.ReportCounts = {local ? 1 : 0, inog ? 1 : 0};
    st.LocalRepn = local;
    st.InogRepn = st.SavedInogRepn = inog;
    st.XmlPackagesFound = true;
    ctx->act.create(folder.filePath("act.txt"));
    st.ActFilePath = ctx->act.path();
    // EXPECT rather than ASSERT, so a failed begin is reported while the run is still returned.
    EXPECT_TRUE(ctx->tx.begin());
    return *ctx;
  }
  // The declared sums of the full month, as the earlier phases leave them.
  void declared(RunState& st) {
    // Invoice sums are net of the one-channel part: 3000.00 + 100.00 prints as the local invoice's
    // 3100.00, and 950.00 + 40.00 prints as 990.00.
    st.InvoiceNetLocal = Money::fromRoubles(3000);
    st.OneChannelSumLocal = Money::fromRoubles(100);
    st.InvoiceNetInog = Money::fromRoubles(950);
    st.OneChannelSumInog = Money::fromRoubles(40);
    st.ComputedBedDaysLocal = 22;
    st.ComputedBedDaysInog = 10;
    // Declared and computed amounts are equal (3250.00 local, 1000.00 out-of-region), so the sum
    // verdict agrees unless a test changes one of them.
    st.LpuAmountLocal = st.ComputedAmountLocal = Money::fromRoubles(3250);
    st.LpuAmountInog = st.ComputedAmountInog = Money::fromRoubles(1000);
  }
  QStringList act() {
    // The act file is closed before its lines are read.
    ctx->act.close();
    return h.actLines();
  }

  RunHarness h;
  // Declared after h, so h is constructed first and the fund database this member uses already
  // exists.
  CaseRows rows{h.fund.db()};
  QTemporaryDir folder;
  RunContext* ctx = nullptr;
  // Zero means no report of that population; start relies on this.
  int local = 0, inog = 0;
};

// The totals of both populations and tariff parts as a forming run writes them; the act ends
// after the additional-tariff block.
QStringList formingTotals(bool mek) {
  // Forming prints no invoice lines. The МЭК-adjusted sums are 0.00 locally and 0 - 150.00 =
  // -150.00 out of region. Bed-days stay 0 because no earlier phase has set the computed counts.
  QStringList l{"", "Общая сумма по отчету: ", "По местным: "};
  if (mek) l << "         Сумма с учётом МЭК: 0.00";
  l << "      Сумма по расчетам: 3250.00"
    << "          В т.ч. за счёт НСЗ: 2000.00"
    << ""
    << "По иногородним: ";
  if (mek) l << "         Сумма с учётом МЭК: -150.00";
  // The base tariff is the computed total less the one-channel part: 3250 - 100 = 3150 and 1000 -
  // 40 = 960. The additional tariff is 100 + 40 = 140.
  l << "      Сумма по расчетам: 1000.00"
    << ""
    << "В том чисте по базовому тарифу: "
    << "По местным: "
    << "      Сумма по расчетам: 3150.00"
    << "          В т.ч. за счёт НСЗ: 2000.00"
    << "  В т.ч. по инт.терапии: 0.00"
    << " Койко-дней по расчетам: 0"
    << "  В т.ч. по инт.терапии: 0"
    << ""
    << "По иногородним: "
    << "      Сумма по расчетам: 960.00"
    << "  В т.ч. по инт.терапии: 0.00"
    << " Койко-дней по расчетам: 0"
    << "  В т.ч. по инт.терапии: 0"
    << ""
    << "В том числе по дополнительному тарифу: "
    << "Всего: "
    << "        -    сумма по расчетам: 140.00"
    << ""
    << "В том числе по местным: "
    << "        -    сумма по расчетам: 100.00"
    << "В том числе по иногородним: "
    << "        -    сумма по расчетам: 40.00"
    << "";
  return l;
}

}  // namespace

// An accepting run in work mode 2: every block of the summary, the verdicts and both tables; the
// act is closed and shown.
TEST_F(ActSummaryTest, AcceptingFullMonth) {
  // Expected figures: local base 3150 - 3000 gives a difference of 150.00, out-of-region 960 - 950
  // gives 10.00, and the out-of-region МЭК line is 990 - 150 = 840.00.
  fullMonth();
  RunContext& run = start(0, 2);
  declared(run.st);
  WriteActSummary(run);
  CloseSummaryAct(run);

  // The out-of-region insurer row's 1300.00 and 1260.00 equal the out-of-region stay's 1000.00 and
  // 960.00 plus the 300.00 of insurer 2989. In the plan table, 32 = 22 + 10 bed-days, 80.00% =
  // 32/40, 4110 = 3150 + 960, 27.40% = 4110/15000, 128.44 ≈ 4110/32, 143.18 ≈ 3150/22, and 34.25%
  // ≈ 128.44/375.
  const QStringList expected =
      QStringList{"",
                  "Общая сумма по отчету: ",
                  "По местным: ",
                  "         Сумма по счету: 3100.00",
                  "          В т.ч. за счёт НСЗ: 2100.00",
                  "         Сумма с учётом МЭК: 3100.00",
                  "      Сумма по расчетам: 3250.00",
                  "          В т.ч. за счёт НСЗ: 2000.00",
                  "",
                  "По иногородним: ",
                  "         Сумма по счету: 990.00",
                  "         Сумма с учётом МЭК: 840.00",
                  "      Сумма по расчетам: 1000.00",
                  "",
                  "В том чисте по базовому тарифу: ",
                  "По местным: ",
                  "         Сумма по счету: 3000.00",
                  "          В т.ч. за счёт НСЗ: 2100.00",
                  "      Сумма по расчетам: 3150.00",
                  "          В т.ч. за счёт НСЗ: 2000.00",
                  "  В т.ч. по инт.терапии: 0.00",
                  "       Разница в суммах: 150.00",
                  "    Койко-дней по счету: не определено",
                  " Койко-дней по расчетам: 22",
                  "  В т.ч. по инт.терапии: 0",
                  "",
                  "По иногородним: ",
                  "         Сумма по счету: 950.00",
                  "      Сумма по расчетам: 960.00",
                  "  В т.ч. по инт.терапии: 0.00",
                  "       Разница в суммах: 10.00",
                  "    Койко-дней по счету: не определено",
                  " Койко-дней по расчетам: 10",
                  "  В т.ч. по инт.терапии: 0",
                  "",
                  "В том числе по дополнительному тарифу: ",
                  "Всего: ",
                  "        -    сумма по счету: 140.00",
                  "        -    сумма по расчетам: 140.00",
                  "",
                  "В том числе по местным: ",
                  "        -    сумма по счету: 100.00",
                  "        -    сумма по расчетам: 100.00",
                  "        -    разница в суммах: 0.00",
                  "В том числе по иногородним: ",
                  "        -    сумма по счету: 40.00",
                  "        -    сумма по расчетам: 40.00",
                  "        -    разница в суммах: 0.00",
                  "",
                  "Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись.",
                  ""} +
      insurerTable({insurerRow("Велнормед-МС", "950.00", "900.00", "100.00"),
                    insurerRow("КРВ-Медицина", "2000.00", "2000.00", "0.00"),
                    insurerRow("Иногородние", "1300.00", "1260.00", "40.00")}) +
      planTable("март 2017", {"40", "32", "22", "10", "80.00%"},
                {"15000.00", "4110.00", "3150.00", "960.00", "27.40%"},
                {"375.00", "128.44", "143.18", "96.00", "34.25%"}) +
      QStringList{"Подпись экономиста:"};
  expectLines(act(), expected);

  const RunState& st = run.st;
  // The summary leaves the current report on the out-of-region one, which it handles last.
  EXPECT_EQ(st.CurRepn, inog);
  EXPECT_EQ(st.ReportCostLocal, Money::fromRoubles(3250));
  EXPECT_EQ(st.MekSumLocal, Money());
  EXPECT_EQ(st.MekSumInog, Money::fromRoubles(150));
  EXPECT_EQ(st.BaseTariffLocal, Money::fromRoubles(3150));
  EXPECT_FALSE(run.act.isOpen());
  // An accepting run in work mode 2 beeps once, shows the closed act once, does not show the join
  // act and posts no message.
  EXPECT_EQ(h.op.beeps, 1);
  EXPECT_EQ(h.op.acts, QStringList{st.ActFilePath});
  EXPECT_FALSE(h.op.joinActShown);
  EXPECT_TRUE(h.op.messages.empty());

  // The combined act finds both tables by their lines.
  auto book = workbook::Workbook::create();
  workbook::Sheet& sheet = book->active();
  TDoubleRec flags;
  // Appending starts at row 3 and gets an extra institution line in front, so the tables are found
  // by their text rather than by a fixed row.
  int row = 3;
  AppendActFileToSheet(sheet, QStringList{"ЛПУ: Больница."} + expected, flags, row);
  const int insurers = sheet.findInColumn(1, "Велнормед-МС");
  ASSERT_GT(insurers, 0);
  EXPECT_EQ(sheet.number(insurers, 3), 950);
  EXPECT_EQ(sheet.number(insurers, 4), 900);
  EXPECT_EQ(sheet.number(insurers, 5), 100);
  // The out-of-region row sits two rows below the first insurer row, right after the reserve
  // insurer.
  EXPECT_EQ(sheet.text(insurers + 2, 1), "Иногородние");
  const int costs = sheet.findInColumn(1, "Затраты (руб.)");
  ASSERT_GT(costs, 0);
  EXPECT_EQ(sheet.number(costs, 3), 15000);
  EXPECT_EQ(sheet.number(costs, 4), 4110);
  EXPECT_EQ(sheet.number(costs, 5), 3150);
  EXPECT_EQ(sheet.number(costs, 6), 960);
  // Only the leading digits are checked, since the percentage cell's exact text form is not fixed
  // here.
  EXPECT_TRUE(sheet.text(costs, 7).startsWith("27.4")) << sheet.text(costs, 7).toStdString();
}

// The sums and both tables count what the run wrote and has not committed yet, although they are
// read on connections of their own.
TEST_F(ActSummaryTest, AcceptingCountsTheRunsOwnWrites) {
  fullMonth();
  RunContext& run = start(0, 2);
  declared(run.st);
  QSqlQuery q(run.db);
  // Runs on the run's own connection inside its open transaction. It adds 100.00 to each of the
  // two out-of-region records, 200.00 in all.
  ASSERT_TRUE(q.exec(QStringLiteral("update mtl set ocncost=ocncost+100, cost_trp=cost_trp+100 where repn=%1").arg(inog)));
  WriteActSummary(run);
  const QStringList lines = act();

  // 1000 + 200 = 1200. The insurer row becomes 1300 + 200 and 1260 + 200, and the plan's
  // 4310/15000 rounds to 28.73%.
  EXPECT_EQ(run.st.ReportCostInog, Money::fromRoubles(1200));
  EXPECT_EQ(run.st.ReportCostLocal, Money::fromRoubles(3250));
  EXPECT_TRUE(lines.contains(insurerRow("Иногородние", "1500.00", "1460.00", "40.00")));
  EXPECT_TRUE(lines.contains(planRow("| Затраты (руб.)   |", {"15000.00", "4310.00", "3150.00", "1160.00", "28.73%"})));
}

// The work mode decides whose МЭК sums count: the stays of the insurer that is the work mode,
// and in work mode 2 the out-of-region stays. A declared sum that differs gives the other verdict.
TEST_F(ActSummaryTest, MekSumsAndSumVerdict) {
  fullMonth();
  const struct {
    int who;
    Money local, inog;
  } cases[] = {{1, Money(), Money()}, {2, Money(), Money::fromRoubles(150)}, {2989, Money::fromRoubles(500), Money()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    // Each pass starts a fresh run over the same seeded rows and rolls it back at the end. ctx is
    // then cleared so TearDown does nothing.
    RunContext& run = start(0, c.who);
    declared(run.st);
    // Declared 1000.01 against the computed 1000.00: one kopeck is enough to give the other
    // verdict.
    run.st.LpuAmountInog = Money::fromKopecks(100001);
    WriteActSummary(run);
    run.act.close();
    EXPECT_EQ(run.st.MekSumLocal, c.local);
    EXPECT_EQ(run.st.MekSumInog, c.inog);
    EXPECT_TRUE(act().contains("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС не сошлись."));
    ctx->db.rollback();
  }
  ctx = nullptr;
}

// The sum verdict compares each population's declared amount with the whole priced total its
// pricing pass kept: out-of-region modernisation parts, which the summary's computed sum leaves
// out, do not part them. A pricing that ended on an error never agrees, nor do packages with cases
// refused at loading (even when what they declared was nothing).
TEST_F(ActSummaryTest, SumVerdictComparesLikeWithLike) {
  inog = rows.addReport({{"INOGOR", "1"}});
  const int s = rows.addStay(inog, {{"POLIS", "2990"}, {"POL_OBL", "1145"}});
  rows.addRecord(s, {{"OCNCOST", 1000}, {"MOD_FFOMS_COST", 50}, {"COST_TRP", 950}, {"KDOMS", 4}});
  const QString agree = "Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись.";
  const QString differ = "Суммы предоставленные ЛПУ и посчитанные ТФ ОМС не сошлись.";
  const struct {
    const char* name;
    // The priced total keeps the 50.00 modernisation part that the summary's own cost of 950.00
    // leaves out.
    qint64 declared;  // kopecks; the priced total is 1000.00
    bool pricingFailed;
    // Binds to agree or differ, which outlive the array.
    const QString& verdict;
    int refused = 0;
  } cases[] = {{"the invoice with the modernisation parts", 100000, false, agree},
               {"the invoice without them", 95000, false, differ},
               {"pricing ended on an error", 100000, true, differ},
               {"cases refused at loading", 100000, false, differ, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunContext& run = start(0, 1);
    // Only the declared amount changes between cases; the computed one stays at 1000.00.
    run.st.LpuAmountInog = Money::fromKopecks(c.declared);
    run.st.ComputedAmountInog = Money::fromKopecks(100000);
    // Either a failed pricing or any refused case makes the verdict differ even when the amounts
    // are equal.
    run.st.PricingFailed = c.pricingFailed;
    run.st.RefusedCases = c.refused;
    WriteActSummary(run);
    run.act.close();
    EXPECT_EQ(run.st.ReportCostInog, Money::fromRoubles(950));
    EXPECT_TRUE(act().contains(c.verdict));
    ctx->db.rollback();
  }
  ctx = nullptr;
}

// Forming: no invoice lines, verdicts, tables or signature. Work mode 2 writes the МЭК lines and
// leaves the act unshown; work mode 1 shows it, without the МЭК lines.
TEST_F(ActSummaryTest, Forming) {
  fullMonth();
  for (int who : {2, 1}) {
    SCOPED_TRACE(who);
    // A fresh operator for each pass, so the beeps, acts and progress texts counted belong to this
    // run only.
    h.op = ScriptedOperator();
    h.in.MinimizeWindow = true;
    RunContext& run = start(1, who);
    WriteActSummary(run);
    CloseSummaryAct(run);
    expectLines(act(), formingTotals(who != 1));
    // The act is shown, with a beep, only in work mode 1; work mode 2 leaves both at zero.
    EXPECT_EQ(h.op.acts.size(), who == 1 ? 1u : 0u);
    EXPECT_EQ(h.op.beeps, who == 1 ? 1 : 0);
    EXPECT_EQ(h.op.progressTexts.last(), "Выборка данных...");
    EXPECT_TRUE(h.op.progressVisible);
    ctx->db.rollback();
  }
  ctx = nullptr;
}

// Without out-of-region patients and reserve stays: the out-of-region blocks with zero amounts,
// no reserve line, no "Иногородние" row; the plan without data prints zeros.
TEST_F(ActSummaryTest, LocalOnlyWithoutReserve) {
  local = rows.addReport();
  const int s = rows.addStay(local, {{"POLIS", "2778"}});
  // One local stay, with no reserve stay and no out-of-region report.
  rows.addRecord(s, {{"OCNCOST", 1234.56}, {"COST_TRP", 1234.56}, {"KDOMS", 7}, {"COST_SF", 1234.56}});
  h.app.config.WHO = "tfoms";
  RunContext& run = start(0, 1);
  run.st.InvoiceNetLocal = Money::fromKopecks(123456);
  run.st.ComputedBedDaysLocal = 7;
  // Declared equals computed at 1234.56, so the verdict agrees.
  run.st.LpuAmountLocal = run.st.ComputedAmountLocal = Money::fromKopecks(123456);
  // Asks for the operations analysis file; the summary reports its path in the single message
  // checked at the end.
  run.st.OperAnaliz = true;
  run.st.OperAnalizPath = folder.filePath("AnalizOperat.txt");
  WriteActSummary(run);
  CloseSummaryAct(run);

  const QStringList lines = act();
  const QStringList inogBlock{"По иногородним: ",
                              "         Сумма по счету: 0.00",
                              "         Сумма с учётом МЭК: 0.00",
                              "      Сумма по расчетам: 0.00",
                              "",
                              "В том чисте по базовому тарифу: "};
  ASSERT_GE(lines.indexOf("По иногородним: "), 0);
  expectLines(lines.mid(lines.indexOf("По иногородним: "), inogBlock.size()), inogBlock);
  EXPECT_FALSE(lines.join('\n').contains("НСЗ"));
  const int table = lines.indexOf(kRule79);
  ASSERT_GE(table, 0);
  // No plan rows were set, so the plan columns print 0 and the percentages 0.00%. The cost per
  // bed-day is 1234.56/7 ≈ 176.37.
  expectLines(lines.mid(table), insurerTable({insurerRow("Велнормед-МС", "1234.56", "1234.56", "0.00")}) +
                                    planTable("март 2017", {"0", "7", "7", "0", "0.00%"},
                                              {"0.00", "1234.56", "1234.56", "0.00", "0.00%"},
                                              {"0.00", "176.37", "176.37", "0.00", "0.00%"}) +
                                    QStringList{"Подпись экономиста:"});
  EXPECT_TRUE(lines.contains("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись."));
  EXPECT_TRUE(h.op.joinActShown);
  ASSERT_EQ(h.op.messages.size(), 1u);
  EXPECT_EQ(h.op.messages[0].text, "Анализ расчёта операций сохранён в файле " + folder.filePath("AnalizOperat.txt"));
}

// The МЭК sanctions of the insurers against the fund's: a source other than 1 among the sanctions
// of the report date stops the acceptance, written once; not asked outside work mode 2.
TEST_F(ActSummaryTest, SanctionVerdict) {
  fullMonth();
  ActsDb acts;
  ASSERT_TRUE(acts.ok());
  // Points the acts connection at the test database; the summary reads sanctions only while
  // ActsDbEnabled is set and the connection is open.
  h.dm.ConfigureActs("QIBASE", acts.path());
  h.dm.ActsDbEnabled = true;
  ASSERT_TRUE(h.dm.Acts().Connect());
  const QString verdict = "Несовпадение санкций МЭК в СМО и в ТФОМС. ПРИЁМ ОТЧЁТА НЕВОЗМОЖЕН.";
  auto sank = [&](int report, const QDate& date, int source) {
    QSqlQuery q(acts.db());
    q.prepare("insert into sank (id_report, date_report, s_ist) values (?, ?, ?)");
    q.addBindValue(report);
    q.addBindValue(date);
    q.addBindValue(source);
    ASSERT_TRUE(q.exec());
  };
  // Runs one accepting pass with the declared sums, counts the sanction verdict lines, then rolls
  // back and clears ctx before the next pass.
  auto verdicts = [&](int who) {
    RunContext& run = start(0, who);
    declared(run.st);
    WriteActSummary(run);
    run.act.close();
    const int n = act().count(verdict);
    ctx->db.rollback();
    ctx = nullptr;
    return n;
  };
  EXPECT_EQ(verdicts(2), 0);
  // Source-1 rows of the local report dated 31 March, the end of the run's period, do not stop
  // acceptance.
  sank(local, QDate(2017, 3, 31), 1);
  sank(local, QDate(2017, 3, 31), 1);
  sank(local, QDate(2017, 2, 28), 2);  // another report date
  sank(inog, QDate(2017, 3, 31), 2);   // another report
  EXPECT_EQ(verdicts(2), 0);
  // Two non-1 rows dated 31 March still give one verdict line, not two.
  sank(local, QDate(2017, 3, 31), 2);
  sank(local, QDate(2017, 3, 31), 3);
  EXPECT_EQ(verdicts(2), 1);
  // Work mode 1 does not check sanctions at all, and neither does work mode 2 with the acts
  // database disabled.
  EXPECT_EQ(verdicts(1), 0);
  h.dm.ActsDbEnabled = false;
  EXPECT_EQ(verdicts(2), 0);
  // Closes and drops the acts connection so later tests do not inherit it.
  h.dm.Acts().Disconnect();
  h.dm.ForgetActsConnection();
}

// A desk of seven reports of hospital types 2, 2, 2, 1, 3, 3, 1 in each population: every sum of
// the act, its bed-days and its list of records priced at zero are those of all seven reports in
// the database, local and out-of-region, forming and accepting.
TEST_F(ActSummaryTest, SevenReportsOfADeskAreSummedWhole) {
  const quint8 types[] = {2, 2, 2, 1, 3, 3, 1};
  std::vector<rRepn> localSlots, inogSlots;
  for (int k = 1; k <= 7; ++k) {
    const int l = rows.addReport({{"TIP_STAC", types[k - 1]}});
    const int s = rows.addStay(l, {{"POLIS", "2778"}});
    // Local report k costs 100k + 0.25 - k without its modernisation part, so the seven sum to
    // 99·28 + 1.75 = 2773.75, with 5k one-channel and k bed-days.
    rows.addRecord(s, {{"OCNCOST", 100 * k + 0.25}, {"ONECH_COST", 5 * k}, {"MOD_FFOMS_COST", k},
                       {"COST_TRP", 90 * k}, {"KDOMS", k}});
    localSlots.push_back(rRepn{l, types[k - 1], {}, {}, {}});
    const int i = rows.addReport({{"TIP_STAC", types[k - 1]}, {"INOGOR", "1"}});
    const int o = rows.addStay(i, {{"POLIS", "2990"}, {"POL_OBL", "1145"}, {"SUM_MEK", 10 * k}});
    // Out-of-region report k has 10k МЭК (280 in all), 7k one-channel and 2k bed-days.
    rows.addRecord(o, {{"OCNCOST", 1000 * k + 0.5}, {"ONECH_COST", 7 * k}, {"COST_TRP", 900 * k}, {"KDOMS", 2 * k}});
    inogSlots.push_back(rRepn{i, types[k - 1], {}, {}, {}});
    // The fifth and seventh reports of each population also have a record priced at zero.
    if (k == 5 || k == 7) {
      // Each zero-priced record adds one bed-day: local 28 + 2 = 30 and out-of-region 56 + 2 = 58.
      rows.addRecord(rows.addStay(l, {{"FAMILY", QString("НУЛЕВОЙ%1").arg(k)}, {"NOMIB", QString("70%1").arg(k)}}),
                     {{"OCNCOST", 0}, {"KDOMS", 1}});
      rows.addRecord(rows.addStay(i, {{"FAMILY", QString("НУЛЕВАЯ%1").arg(k)}, {"NOMIB", QString("80%1").arg(k)},
                                      {"POLIS", "2990"}, {"POL_OBL", "1145"}}),
                     {{"OCNCOST", 0}, {"KDOMS", 1}});
    }
  }
  // The database's figures of a population's seven reports.
  auto db = [&](const QString& expression, const std::vector<rRepn>& slots) {
    QStringList list;
    for (const rRepn& slot : slots) list << QString::number(slot.Repn);
    QSqlQuery q(h.fund.db());
    EXPECT_TRUE(q.exec(QStringLiteral("select sum(%1) from mtl m join stacion s on s.id_ill = m.id_ill "
                                      "where m.oplat = 1 and m.repn in (%2)")
                           .arg(expression, list.join(','))));
    EXPECT_TRUE(q.next());
    return q.value(0).toDouble();
  };
  auto money = [](double v) { return QString::number(v, 'f', 2); };
  const QString cost = "m.ocncost - coalesce(m.mod_ffoms_cost, 0)";
  const double localCost = db(cost, localSlots), inogCost = db(cost, inogSlots);
  const double localOne = db("m.onech_cost", localSlots), inogOne = db("m.onech_cost", inogSlots);
  const double inogMek = db("coalesce(s.sum_mek, 0)", inogSlots);
  // Summing only the first four reports would give 99·10 + 1.00 = 991.00.
  ASSERT_DOUBLE_EQ(localCost, 99 * 28 + 1.75);  // not the first four's 991.00
  ASSERT_DOUBLE_EQ(inogMek, 280);

  for (const int mode : {1, 0}) {
    SCOPED_TRACE(mode == 1 ? "forming" : "accepting");
    RunContext& run = start(mode, 2);
    RunState& st = run.st;
    // Puts all seven reports of each population on the desk, with the first one as the current
    // report.
    st.ReportLists = {localSlots, inogSlots};
    st.ReportCounts = {7, 7};
    st.LocalRepn = localSlots.front().Repn;
    st.InogRepn = st.SavedInogRepn = inogSlots.front().Repn;
    st.DataPresent = true;
    // Runs the comparison phase for each population; this is what fills the computed bed-day
    // counts checked below.
    CompareWithInstitutionSums(run, kLocalPopulation);
    CompareWithInstitutionSums(run, kInogPopulation);
    WriteActSummary(run);
    const QStringList lines = act();

    EXPECT_EQ(st.ComputedBedDaysLocal, int(db("m.kdoms", localSlots)));
    EXPECT_EQ(st.ComputedBedDaysInog, int(db("m.kdoms", inogSlots)));
    EXPECT_EQ(st.ComputedBedDaysLocal, 30);
    // The trailing space pins each surname as a whole field, so each zero-priced record must be
    // listed exactly once.
    for (const char* family : {"НУЛЕВОЙ5 ", "НУЛЕВОЙ7 ", "НУЛЕВАЯ5 ", "НУЛЕВАЯ7 "})
      EXPECT_EQ(lines.filter(QString::fromUtf8(family)).size(), 1) << family;
    if (mode == 1) {
      const int from = lines.indexOf("Общая сумма по отчету: ");
      ASSERT_GE(from, 0);
      // Forming: the МЭК lines are 0.00 locally and minus 280.00 out of region, and the base
      // tariff is the cost less the one-channel part.
      expectLines(lines.mid(from),
                  {"Общая сумма по отчету: ", "По местным: ", "         Сумма с учётом МЭК: 0.00",
                   "      Сумма по расчетам: " + money(localCost), "", "По иногородним: ",
                   "         Сумма с учётом МЭК: " + money(-inogMek), "      Сумма по расчетам: " + money(inogCost), "",
                   "В том чисте по базовому тарифу: ", "По местным: ",
                   "      Сумма по расчетам: " + money(localCost - localOne), "  В т.ч. по инт.терапии: 0.00",
                   " Койко-дней по расчетам: 30", "  В т.ч. по инт.терапии: 0", "", "По иногородним: ",
                   "      Сумма по расчетам: " + money(inogCost - inogOne), "  В т.ч. по инт.терапии: 0.00",
                   " Койко-дней по расчетам: 58", "  В т.ч. по инт.терапии: 0", "",
                   "В том числе по дополнительному тарифу: ", "Всего: ",
                   "        -    сумма по расчетам: " + money(localOne + inogOne), "", "В том числе по местным: ",
                   "        -    сумма по расчетам: " + money(localOne), "В том числе по иногородним: ",
                   "        -    сумма по расчетам: " + money(inogOne), ""});
    } else {
      EXPECT_EQ(st.ReportCostLocal, Money::fromDouble(localCost));
      EXPECT_EQ(st.ReportCostInog, Money::fromDouble(inogCost));
      EXPECT_EQ(st.MekSumInog, Money::fromDouble(inogMek));
      // Accepting: the insurer rows carry the totals of all seven reports, with COST_TRP as the
      // base-tariff column.
      EXPECT_TRUE(lines.contains(insurerRow("Велнормед-МС", money(localCost), money(db("m.cost_trp", localSlots)),
                                            money(localOne))));
      EXPECT_TRUE(lines.contains(insurerRow("Иногородние", money(inogCost), money(db("m.cost_trp", inogSlots)),
                                            money(inogOne))));
    }
    // Rolls back each pass so the accepting run sees the same rows as the forming one.
    ctx->db.rollback();
  }
  ctx = nullptr;
}
