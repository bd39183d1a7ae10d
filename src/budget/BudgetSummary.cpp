/*
 * Writes the closing part of a budget run's act and finishes the run. SummarySteps works on the
 * shared state of its BudgetPhase base (b, ctx, act, opt, N, bc). WriteSummary rounds the computed
 * totals and writes the sum and bed-day lines. For an accepting run it adds the verdicts and, when
 * GoDirEnabled is set and the report is still acceptable, the plan-execution tables built from
 * PLANINDEX, PISTAC and MTL. FinishRun commits, recounts bed-days of a registered report, shows
 * the act and, for a forming run, archives the files.
 */
#include "budget/BudgetSummary.h"
#include "budget/BudgetArchive.h"
#include "budget/BudgetDays.h"

#include "common/Money.h"
#include "common/Operator.h"

#include <cmath>

using namespace budget;

namespace {

// The summary of the act and the finishing of the run.
class SummarySteps : BudgetPhase {
 public:
  using BudgetPhase::BudgetPhase;
  void WriteSummary();
  void FinishRun();

 private:
  void WriteSumLines();
  void WriteVerdicts();
  void WritePlanExecution();
};

// Two fixed decimals, e.g. 3.14159 gives "3.14".
QString Fixed2(double v) { return QString::number(v, 'f', 2); }
// std::round rounds halves away from zero, e.g. 2.5 gives 3 and -2.5 gives -3.
double Round(double v) { return std::round(v); }
// A share in percent; 0 when there is nothing to divide by.
double Share(double value, double base) { return base == 0 ? 0 : value * 100 / base; }

// Names for months 1 to 12; any other number gives an empty string.
QString MonthName(int month) {
  static const char* const kNames[] = {"январь", "февраль", "март",     "апрель",  "май",    "июнь",
                                       "июль",   "август",  "сентябрь", "октябрь", "ноябрь", "декабрь"};
  return month >= 1 && month <= 12 ? QString::fromUtf8(kNames[month - 1]) : QString();
}

// The plan figures of the year: the health authority's bed-days (MZ), the estimate's costs and
// bed-days (PISTAC) and the report's bed-days.
struct PlanFigures {
  // The sum of KY+GY+RY over all plan rows of months 1 to 12 for the institution, hospital type N
  // and payment kind 1.
  double MZ = 0;
  // STFIN is the sum of the five STFIN columns of the first PISTAC row; all three stay 0 when
  // there is no row.
  double STFIN = 0, PIMEDHELP = 0, PIMONEYOUT = 0;
  // KD is the sum of KDOMS of the current report's MTL rows.
  double KD = 0;
};

PlanFigures ReadPlan(const RunContext& ctx, int N) {
  const RunState& st = ctx.st;
  PlanFigures f;
  Statement mz(ctx.db, QStringLiteral(
      "select sum(p2.ky_m) KY, sum(p2.gy_m) GY, sum(p2.ry_m) RY from PLANINDEX p "
      "join plan2month p2 on p.id=p2.plan_idx "
      "where (p.lpu=:p_lpu) and (p.ts=:p_ts) and (p.oplat=1) and (p2.n_month between :m1 and :m2)"));
  mz.bind(QStringLiteral(":p_lpu"), ctx.in.LpuId);
  mz.bind(QStringLiteral(":p_ts"), N);
  // the health authority's plan of the whole year, divided by 12 like the yearly estimate
  mz.bind(QStringLiteral(":m1"), 1);
  mz.bind(QStringLiteral(":m2"), 12);
  mz.exec();
  {
    // The loop adds every returned row, although the aggregate query yields at most one.
    const data::Fields p(mz, "PLANINDEX");
    while (mz.next()) f.MZ += p.toDouble("KY") + p.toDouble("GY") + p.toDouble("RY");
  }
  mz.finish();
  Statement smeta(ctx.db, QStringLiteral(
      "select STFIN5, STFIN4, STFIN3, STFIN2, STFIN1, PIMEDHELP, PIMONEYOUT from PISTAC "
      "where LPU=:p_lpu and TS=:p_ts"));
  smeta.bind(QStringLiteral(":p_lpu"), ctx.in.LpuId);
  smeta.bind(QStringLiteral(":p_ts"), N);
  smeta.exec();
  // Only the first PISTAC row for the institution and type is used.
  if (smeta.next()) {
    const data::Fields p(smeta, "PISTAC");
    for (const char* col : {"STFIN5", "STFIN4", "STFIN3", "STFIN2", "STFIN1"}) f.STFIN += p.toDouble(col);
    f.PIMEDHELP = p.toDouble("PIMEDHELP");
    f.PIMONEYOUT = p.toDouble("PIMONEYOUT");
  }
  smeta.finish();
  // For periods starting before 1 May 2006 the query also counts MTL rows with repn 0.
  Statement kd(ctx.db, st.PeriodBeg < QDate(2006, 5, 1)
                                     ? QStringLiteral("select sum(KDOMS) from MTL where (repn=:p_repn) or "
                                                      "(repn=:p_repn_i) or (repn=0) or (repn=0)")
                                     : QStringLiteral("select sum(KDOMS) from MTL where ((repn=:p_repn) or "
                                                      "(repn=:p_repn_i))"));
  kd.bind(QStringLiteral(":p_repn"), st.CurRepn);
  kd.bind(QStringLiteral(":p_repn_i"), st.CurRepn);
  f.KD = kd.scalar().toDouble();
  return f;
}

// The month's figures of the tables: the plan's share of a month, the report's and the cost
// of one bed-day of each.
struct MonthFigures {
  double Sm = 0;            // the estimate's costs of a month (thousand roubles)
  double MZm = 0, Pm = 0;   // bed-days of a month by the plan and by the estimate
  double Om = 0;            // the estimate's money of a month (thousand roubles)
  double Iv = 0;            // the invoice (thousand roubles)
  double CM = 0, CE = 0, CP = 0;  // cost of one bed-day: plan, estimate, report
};

// Monthly figures from the yearly plan. With MZ=1200, PIMEDHELP=1200 and PIMONEYOUT=600: MZm=100,
// Pm=100 and Om=Round(5000)/100=50, so CE=Round(50/100*1000)=500.
MonthFigures MonthOf(const PlanFigures& f, double sm, Money invoice) {
  MonthFigures m;
  m.Sm = sm;
  m.MZm = Round(f.MZ / 12);
  m.Pm = Round(f.PIMEDHELP / 12);
  m.Om = Round(f.PIMONEYOUT / 12 * 100) / 100;
  // Turns the invoice into thousands with one decimal, e.g. 123456 gives Round(1234.56)=1235, then
  // 123.5.
  m.Iv = Round(invoice.toDouble() / 100) / 10;
  m.CM = m.MZm == 0 ? 0 : Round(m.Sm * 1000 / m.MZm);
  m.CE = m.Pm == 0 ? 0 : Round(m.Om / m.Pm * 1000);
  // No zero test on KD is needed: the only caller runs after PlanComplete has required KD to be
  // non-zero.
  m.CP = Round(m.Iv / f.KD * 1000);
  return m;
}

// The table of plan and estimate execution.
void WritePlanTable(ActWriter& act, const PlanFigures& f, const MonthFigures& m) {
  // pct2 shows two fixed decimals, while pctText shows the general format of an already rounded
  // value; both are padded to 10 and followed by "%".
  const auto pct2 = [](double v) { return Pad(Fixed2(v), 10) + QStringLiteral("%"); };
  const auto pctText = [](double v) { return Pad(GeneralFloat(v), 10) + QStringLiteral("%"); };
  const auto row = [&](const QString& label, const QString& a, const QString& c, const QString& d, const QString& e,
                       const QString& g) {
    act.line(label + QStringLiteral("|") + Pad(a, 11) + QStringLiteral("|") + Pad(c, 11) + QStringLiteral("|") +
             Pad(d, 11) + QStringLiteral("|") + e + QStringLiteral("|") + g + QStringLiteral("|"));
  };
  // Row of bed-days: the report's KD as a share of the plan's and of the estimate's monthly
  // bed-days.
  row(QStringLiteral("|Количество к/д    "), QString::number(m.MZm, 'f', 0), QString::number(m.Pm, 'f', 0),
      QString::number(f.KD, 'f', 0), pct2(Share(f.KD, m.MZm)), pct2(Share(f.KD, m.Pm)));
  // The cost shares are rounded to two decimals before formatting, e.g. 123.5 of 100 gives 123.5%.
  row(QStringLiteral("|Затраты (тыс.руб.)"), GeneralFloat(m.Sm), GeneralFloat(m.Om), GeneralFloat(m.Iv),
      pctText(Round(Share(m.Iv, m.Sm) * 100) / 100), pctText(Round(Share(m.Iv, m.Om) * 100) / 100));
  row(QStringLiteral("|Стоимость 1 к/д   "), QString::number(m.CM, 'f', 0), QString::number(m.CE, 'f', 0),
      GeneralFloat(m.CP), pct2(Round(Share(m.CP, m.CM) * 100) / 100), pct2(Round(Share(m.CP, m.CE) * 100) / 100));
  act.rule(80);
}

// The plan's execution by insurers: only the totals are known to the intake.
void WriteInsurerTable(ActWriter& act, const QString& monthYear, double reportDays, const MonthFigures& m,
                       bool complete) {
  // The insurer columns are written blank (empty3), since only totals are filled.
  act.line();
  act.line(QStringLiteral("Исполнение МЗ за ") + monthYear +
           QStringLiteral(" в разрезе страховых компаний, (местное и иногороднее население)."));
  act.rule(104);
  act.line(QStringLiteral("|                  |         |            Предъявлено             |         %исполнения МЗ             |"));
  act.line(QStringLiteral("|    Показатели    |   МЗ    |--------------------------------------------------------------------------"));
  act.line(QStringLiteral("|                  |         |  всего  |БЕЛЬТАР |КРВ-мед.| Иногор.|  всего  |БЕЛЬТАР |КРВ-мед.| Иногор.|"));
  act.rule(104);
  // When the figures are incomplete, only the headings and the closing rule are written.
  if (complete) {
    const QString empty3 = QStringLiteral("|        |        |        ");
    const auto row = [&](const QString& label, const QString& mz, const QString& all, const QString& pct) {
      act.line(QStringLiteral("|") + label + QStringLiteral("|") + Pad(mz, 9) + QStringLiteral("|") + Pad(all, 9) +
               empty3 + QStringLiteral("|") + Pad(pct, 8) + QStringLiteral("%") + empty3 + QStringLiteral("|"));
    };
    row(QStringLiteral("Количество к/д    "), QString::number(m.MZm, 'f', 0), QString::number(reportDays, 'f', 0),
        Fixed2(Share(reportDays, m.MZm)));
    row(QStringLiteral("Затраты (тыс.руб.)"), GeneralFloat(m.Sm), GeneralFloat(m.Iv),
        GeneralFloat(Round(Share(m.Iv, m.Sm) * 100) / 100));
    row(QStringLiteral("Стоимость 1 к/д   "), QString::number(m.CM, 'f', 0), GeneralFloat(m.CP),
        Fixed2(Round(Share(m.CP, m.CM) * 100) / 100));
  }
  act.rule(104);
}

// The lines naming what the plan tables lack.
void WriteMissingPlanData(ActWriter& act, const PlanFigures& f, double sm, Money invoice) {
  // One line per zero figure, in the same order as PlanComplete tests them.
  if (f.MZ == 0)
    act.line(QStringLiteral("Количество к\\д по МЗ равно 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели (по "
                            "профилям)\" )."));
  if (f.PIMEDHELP == 0)
    act.line(QStringLiteral("Количество к\\д по Смете равно 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели "
                            "(общие)\" )."));
  if (f.KD == 0) act.line(QStringLiteral("Количество к\\д по реестру равно 0."));
  if (sm == 0)
    act.line(QStringLiteral("Затраты (т.руб.) по МЗ равны 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели "
                            "(общие)\" )."));
  if (f.PIMONEYOUT == 0)
    act.line(QStringLiteral("Затраты (т.руб.) по Смете равны 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели "
                            "(общие)\" )."));
  if (invoice.isZero()) act.line(QStringLiteral("Затраты (т.руб.) по реестру равны 0."));
  // Written every time this function runs.
  act.line(QStringLiteral("В связи с этим формирование таблицы невозможно."));
}

// All six figures must be non-zero. This also protects the divisions by KD in MonthOf.
bool PlanComplete(const PlanFigures& f, double sm, Money invoice) {
  return f.MZ != 0 && f.PIMEDHELP != 0 && f.KD != 0 && sm != 0 && f.PIMONEYOUT != 0 && !invoice.isZero();
}

}  // namespace

void SummarySteps::WriteSummary() {
  // A zero computed sum makes the report unacceptable before any verdict is written.
  b.ComputedSum = HalfUpToKopecks(b.PricedCostTotal);
  b.RunIntensiveAmount = RoundKop(b.RunIntensiveAmount);
  if (b.ComputedSum.isZero()) b.BudgetReportAcceptable = false;
  ctx.op.progressClose();
  ctx.op.restoreMainWindow();
  act.line();
  WriteSumLines();
  act.line();
  // A forming run ends after the sum lines, with no verdicts, plan tables or signature line.
  if (!ctx.in.Accepting()) return;
  WriteVerdicts();
  act.line();
  // Must follow WriteVerdicts: a mismatch found there clears BudgetReportAcceptable and so
  // suppresses the plan tables.
  if (opt.GoDirEnabled && b.BudgetReportAcceptable) WritePlanExecution();
  act.line(QStringLiteral("Подпись экономиста:"));
}

void SummarySteps::WriteSumLines() {
  const bool accepting = ctx.in.Accepting();
  // The difference lines appear only when accepting and PensChecked is off.
  const bool differences = accepting && !opt.PensChecked;
  if (accepting) act.line(QStringLiteral("         Сумма по счету: ") + FormatMoney(b.ReportInvoiceSum));
  act.line(QStringLiteral("      Сумма по расчетам: ") + FormatMoney(b.ComputedSum));
  act.line(QStringLiteral("  В т.ч. по инт.терапии: ") + FormatMoney(b.RunIntensiveAmount));
  if (differences)
    act.line(QStringLiteral("       Разница в суммах: ") +
             FormatMoney(HalfUpToKopecks(b.ReportInvoiceSum - b.ComputedSum)));
  if (accepting) act.line(QStringLiteral("    Койко-дней по счету: ") + QString::number(b.InvoiceBedDays));
  act.line(QStringLiteral(" Койко-дней по расчетам: ") + QString::number(b.ComputedBedDays));
  act.line(QStringLiteral("  В т.ч. по инт.терапии: ") + QString::number(b.RunIntensiveDays));
  if (differences)
    act.line(QStringLiteral("   Разница в койко-днях: ") + QString::number(b.InvoiceBedDays - b.ComputedBedDays));
}

void SummarySteps::WriteVerdicts() {
  // the sums agree in their whole kopecks
  if (b.ReportInvoiceSum.raw() / 100 == b.ComputedSum.raw() / 100) {
    act.line(QStringLiteral("Суммы предоставленные ЛПУ и посчитанные МИАЦ сошлись."));
  } else {
    b.BudgetReportAcceptable = false;
    act.line(QStringLiteral("Суммы предоставленные ЛПУ и посчитанные МИАЦ не сошлись."));
  }
  // Bed-days must match exactly.
  if (b.InvoiceBedDays == b.ComputedBedDays) {
    act.line(QStringLiteral("Количество койко-дней предоставленное ЛПУ и посчитанное МИАЦ сошлось."));
  } else {
    b.BudgetReportAcceptable = false;
    act.line(QStringLiteral("Количество койко-дней предоставленное ЛПУ и посчитанное МИАЦ не сошлось."));
  }
}

void SummarySteps::WritePlanExecution() {
  const RunState& st = ctx.st;
  const QString monthYear =
      MonthName(st.PeriodBeg.month()) + QStringLiteral(" ") + QString::number(st.PeriodBeg.year());
  act.line(QStringLiteral("Исполнение МЗ и сметы за ") + monthYear +
           QStringLiteral(" (местное и иногороднее население)."));
  act.rule(80);
  act.line(QStringLiteral("|    Показатели    |     МЗ    | Смета(ОМС)|Предъявлено|  %исп.МЗ  | %исп.сметы|"));
  act.rule(80);
  // Sm is a twelfth of the estimate's costs, rounded to two decimals, e.g. STFIN 1000 gives
  // Round(8333.33)/100=83.33.
  const PlanFigures f = ReadPlan(ctx, N);
  const double Sm = Round(f.STFIN / 12 * 100) / 100;
  if (!PlanComplete(f, Sm, b.ReportInvoiceSum)) {
    WriteMissingPlanData(act, f, Sm, b.ReportInvoiceSum);
    return;
  }
  const MonthFigures m = MonthOf(f, Sm, b.ReportInvoiceSum);
  WritePlanTable(act, f, m);
  // Periods starting before 1 May 2006 get only the first table.
  if (st.PeriodBeg < QDate(2006, 5, 1)) return;
  // the plan is read again for the table by insurers, which takes its report bed-days from it
  const PlanFigures again = ReadPlan(ctx, N);
  // Whether the insurer rows are filled depends on the second reading, not on the first.
  WriteInsurerTable(act, monthYear, again.KD, m, PlanComplete(again, Sm, b.ReportInvoiceSum));
}

void SummarySteps::FinishRun() {
  // The commit comes first, so the recount runs after the run's work is committed.
  bc.ctx.tx.commit(QString());
  if (b.ReportRegistered) RecountBudgetBedDays(bc, ctx.st.CurRepn);
  ctx.op.progressClose();  // the recount showed it again after the summary
  act.close();
  ctx.op.beep();
  ctx.op.showAct(ctx.st.ActFilePath);
  // Archiving happens only for a forming run, after the act is closed and shown.
  if (!ctx.in.Accepting()) ArchiveBudgetReportFiles(bc);
  if (ctx.in.MinimizeWindow) ctx.op.restoreMainWindow();
}

// Each call builds a new SummarySteps; all state lives in the BudgetContext.
void budget::WriteSummary(BudgetContext& c) { SummarySteps(c).WriteSummary(); }
void budget::FinishRun(BudgetContext& c) { SummarySteps(c).FinishRun(); }
