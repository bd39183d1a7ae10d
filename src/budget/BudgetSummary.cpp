#include "budget/BudgetRun.h"

#include "common/Money.h"
#include "common/Operator.h"
#include "common/RunError.h"

#include <cmath>

using namespace budget;

namespace {

QString Amount(double roubles) { return FormatMoney(roubles); }
QString Fixed2(double v) { return QString::number(v, 'f', 2); }
double Round(double v) { return std::round(v); }
// A share in percent; 0 when there is nothing to divide by.
double Share(double value, double base) { return base == 0 ? 0 : value * 100 / base; }

QString MonthName(int month) {
  static const char* const kNames[] = {"январь", "февраль", "март",     "апрель",  "май",    "июнь",
                                       "июль",   "август",  "сентябрь", "октябрь", "ноябрь", "декабрь"};
  return month >= 1 && month <= 12 ? QString::fromUtf8(kNames[month - 1]) : QString();
}

struct PlanFigures {
  double MZ = 0;
  double STFIN = 0, PIMEDHELP = 0, PIMONEYOUT = 0;
  double KD = 0;
};

}  // namespace

void BudgetRun::WriteSummary() {
  RunState& st = ctx.st;
  const bool accepting = ctx.in.Accepting();
  b.ComputedSum = HalfUpToKopecks(b.PricedCostTotal);
  b.RunIntensiveAmount = RoundKop(b.RunIntensiveAmount);
  if (b.ComputedSum == 0) b.BudgetReportAcceptable = false;
  ctx.op.progressClose();
  ctx.op.restoreMainWindow();
  act.line();

  const double invoice = double(b.ReportInvoiceSum) / 10000.0;
  const double computed = double(b.ComputedSum) / 10000.0;
  if (accepting) act.line(QStringLiteral("         Сумма по счету: ") + Amount(invoice));
  act.line(QStringLiteral("      Сумма по расчетам: ") + Amount(computed));
  act.line(QStringLiteral("  В т.ч. по инт.терапии: ") + Amount(b.RunIntensiveAmount));
  if (accepting && !opt.PensChecked)
    act.line(QStringLiteral("       Разница в суммах: ") + Amount(RoundKop(invoice - computed)));
  if (accepting) act.line(QStringLiteral("    Койко-дней по счету: ") + QString::number(b.InvoiceBedDays));
  act.line(QStringLiteral(" Койко-дней по расчетам: ") + QString::number(b.ComputedBedDays));
  act.line(QStringLiteral("  В т.ч. по инт.терапии: ") + QString::number(b.RunIntensiveDays));
  if (accepting && !opt.PensChecked)
    act.line(QStringLiteral("   Разница в койко-днях: ") + QString::number(b.InvoiceBedDays - b.ComputedBedDays));
  act.line();
  if (!accepting) return;

  if (b.ReportInvoiceSum / 100 == b.ComputedSum / 100) {
    act.line(QStringLiteral("Суммы предоставленные ЛПУ и посчитанные МИАЦ сошлись."));
  } else {
    b.BudgetReportAcceptable = false;
    act.line(QStringLiteral("Суммы предоставленные ЛПУ и посчитанные МИАЦ не сошлись."));
  }
  if (b.InvoiceBedDays == b.ComputedBedDays) {
    act.line(QStringLiteral("Количество койко-дней предоставленное ЛПУ и посчитанное МИАЦ сошлось."));
  } else {
    b.BudgetReportAcceptable = false;
    act.line(QStringLiteral("Количество койко-дней предоставленное ЛПУ и посчитанное МИАЦ не сошлось."));
  }
  act.line();

  if (opt.GoDirEnabled && b.BudgetReportAcceptable) {
    const auto readPlan = [&]() {
      PlanFigures f;
      QSqlQuery mz = Prepare(ctx.db, QStringLiteral(
          "select sum(p2.ky_m) KY, sum(p2.gy_m) GY, sum(p2.ry_m) RY from PLANINDEX p "
          "join plan2month p2 on p.id=p2.plan_idx "
          "where (p.lpu=:p_lpu) and (p.ts=:p_ts) and (p.oplat=1) and (p2.n_month between :m1 and :m2)"));
      mz.bindValue(QStringLiteral(":p_lpu"), ctx.in.LpuId);
      mz.bindValue(QStringLiteral(":p_ts"), N);
      // the health authority's plan of the whole year, divided by 12 like the yearly estimate
      mz.bindValue(QStringLiteral(":m1"), 1);
      mz.bindValue(QStringLiteral(":m2"), 12);
      Exec(mz);
      while (mz.next()) f.MZ += mz.value(0).toDouble() + mz.value(1).toDouble() + mz.value(2).toDouble();
      mz.finish();
      QSqlQuery smeta = Prepare(ctx.db, QStringLiteral(
          "select STFIN5, STFIN4, STFIN3, STFIN2, STFIN1, PIMEDHELP, PIMONEYOUT from PISTAC "
          "where LPU=:p_lpu and TS=:p_ts"));
      smeta.bindValue(QStringLiteral(":p_lpu"), ctx.in.LpuId);
      smeta.bindValue(QStringLiteral(":p_ts"), N);
      Exec(smeta);
      if (smeta.next()) {
        for (int i = 0; i < 5; ++i) f.STFIN += smeta.value(i).toDouble();
        f.PIMEDHELP = smeta.value(5).toDouble();
        f.PIMONEYOUT = smeta.value(6).toDouble();
      }
      smeta.finish();
      QSqlQuery kd = Prepare(ctx.db, st.PeriodBeg < QDate(2006, 5, 1)
                                         ? QStringLiteral("select sum(KDOMS) from MTL where (repn=:p_repn) or "
                                                          "(repn=:p_repn_i) or (repn=0) or (repn=0)")
                                         : QStringLiteral("select sum(KDOMS) from MTL where ((repn=:p_repn) or "
                                                          "(repn=:p_repn_i))"));
      kd.bindValue(QStringLiteral(":p_repn"), st.CurRepn);
      kd.bindValue(QStringLiteral(":p_repn_i"), st.CurRepn);
      f.KD = Scalar(kd).toDouble();
      return f;
    };
    const QString monthYear = MonthName(st.PeriodBeg.month()) + QStringLiteral(" ") + QString::number(st.PeriodBeg.year());
    act.line(QStringLiteral("Исполнение МЗ и сметы за ") + monthYear + QStringLiteral(" (местное и иногороднее население)."));
    act.rule(80);
    act.line(QStringLiteral("|    Показатели    |     МЗ    | Смета(ОМС)|Предъявлено|  %исп.МЗ  | %исп.сметы|"));
    act.rule(80);
    PlanFigures f = readPlan();
    const double Sm = Round(f.STFIN / 12 * 100) / 100;
    const auto complete = [&](const PlanFigures& x, double sm) {
      return x.MZ != 0 && x.PIMEDHELP != 0 && x.KD != 0 && sm != 0 && x.PIMONEYOUT != 0 && b.ReportInvoiceSum != 0;
    };
    if (!complete(f, Sm)) {
      if (f.MZ == 0)
        act.line(QStringLiteral("Количество к\\д по МЗ равно 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели (по "
                                "профилям)\" )."));
      if (f.PIMEDHELP == 0)
        act.line(QStringLiteral("Количество к\\д по Смете равно 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели "
                                "(общие)\" )."));
      if (f.KD == 0) act.line(QStringLiteral("Количество к\\д по реестру равно 0."));
      if (Sm == 0)
        act.line(QStringLiteral("Затраты (т.руб.) по МЗ равны 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели "
                                "(общие)\" )."));
      if (f.PIMONEYOUT == 0)
        act.line(QStringLiteral("Затраты (т.руб.) по Смете равны 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели "
                                "(общие)\" )."));
      if (b.ReportInvoiceSum == 0) act.line(QStringLiteral("Затраты (т.руб.) по реестру равны 0."));
      act.line(QStringLiteral("В связи с этим формирование таблицы невозможно."));
    } else {
      const double MZm = Round(f.MZ / 12), Pm = Round(f.PIMEDHELP / 12);
      const double Om = Round(f.PIMONEYOUT / 12 * 100) / 100;
      const double Iv = Round(double(b.ReportInvoiceSum) / 100 / 10000) / 10;
      const double CM = MZm == 0 ? 0 : Round(Sm * 1000 / MZm);
      const double CE = Pm == 0 ? 0 : Round(Om / Pm * 1000);
      const double CP = Round(Iv / f.KD * 1000);
      const auto pct2 = [](double v) { return Pad(Fixed2(v), 10) + QStringLiteral("%"); };
      const auto pctText = [](double v) { return Pad(GeneralFloat(v), 10) + QStringLiteral("%"); };
      const auto row = [&](const QString& label, const QString& a, const QString& c, const QString& d,
                           const QString& e, const QString& g) {
        act.line(label + QStringLiteral("|") + Pad(a, 11) + QStringLiteral("|") + Pad(c, 11) + QStringLiteral("|") +
                 Pad(d, 11) + QStringLiteral("|") + e + QStringLiteral("|") + g + QStringLiteral("|"));
      };
      row(QStringLiteral("|Количество к/д    "), QString::number(MZm, 'f', 0), QString::number(Pm, 'f', 0),
          QString::number(f.KD, 'f', 0), pct2(Share(f.KD, MZm)), pct2(Share(f.KD, Pm)));
      row(QStringLiteral("|Затраты (тыс.руб.)"), GeneralFloat(Sm), GeneralFloat(Om), GeneralFloat(Iv),
          pctText(Round(Share(Iv, Sm) * 100) / 100), pctText(Round(Share(Iv, Om) * 100) / 100));
      row(QStringLiteral("|Стоимость 1 к/д   "), QString::number(CM, 'f', 0), QString::number(CE, 'f', 0),
          GeneralFloat(CP), pct2(Round(Share(CP, CM) * 100) / 100), pct2(Round(Share(CP, CE) * 100) / 100));
      act.rule(80);

      if (st.PeriodBeg >= QDate(2006, 5, 1)) {
        act.line();
        act.line(QStringLiteral("Исполнение МЗ за ") + monthYear +
                 QStringLiteral(" в разрезе страховых компаний, (местное и иногороднее население)."));
        act.rule(104);
        act.line(QStringLiteral("|                  |         |            Предъявлено             |         %исполнения МЗ             |"));
        act.line(QStringLiteral("|    Показатели    |   МЗ    |--------------------------------------------------------------------------"));
        act.line(QStringLiteral("|                  |         |  всего  |БЕЛЬТАР |КРВ-мед.| Иногор.|  всего  |БЕЛЬТАР |КРВ-мед.| Иногор.|"));
        act.rule(104);
        f = readPlan();
        if (complete(f, Sm)) {
          const QString empty3 = QStringLiteral("|        |        |        ");
          const auto irow = [&](const QString& label, const QString& mz, const QString& all, const QString& pct) {
            act.line(QStringLiteral("|") + label + QStringLiteral("|") + Pad(mz, 9) + QStringLiteral("|") + Pad(all, 9) +
                     empty3 + QStringLiteral("|") + Pad(pct, 8) + QStringLiteral("%") + empty3 + QStringLiteral("|"));
          };
          irow(QStringLiteral("Количество к/д    "), QString::number(MZm, 'f', 0), QString::number(f.KD, 'f', 0),
               Fixed2(Share(f.KD, MZm)));
          irow(QStringLiteral("Затраты (тыс.руб.)"), GeneralFloat(Sm), GeneralFloat(Iv),
               GeneralFloat(Round(Share(Iv, Sm) * 100) / 100));
          irow(QStringLiteral("Стоимость 1 к/д   "), QString::number(CM, 'f', 0), GeneralFloat(CP),
               Fixed2(Round(Share(CP, CM) * 100) / 100));
        }
        act.rule(104);
      }
    }
  }
  act.line(QStringLiteral("Подпись экономиста:"));
}

void BudgetRun::FinishRun() {
  CommitRetaining();
  if (b.ReportRegistered) RecountBudgetBedDays(ctx.st.CurRepn);
  ctx.op.progressClose();  // the recount showed it again after the summary
  act.close();
  ctx.op.beep();
  ctx.op.showAct(ctx.st.ActFilePath);
  if (!ctx.in.Accepting()) ArchiveBudgetReportFiles();
  if (ctx.in.MinimizeWindow) ctx.op.restoreMainWindow();
}
