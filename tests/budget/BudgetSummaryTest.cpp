/*
 * Checks the summary block that a budget run writes at the end of its act: invoice and computed
 * sums and bed-days, their differences, the two verdict lines, the plan-execution tables and the
 * economist's signature line. Each test builds a Summary, which sets the harness inputs and opens
 * a phase run on a folder holding one budget stay. It then overwrites the run's totals with set(),
 * optionally seeds plan rows with plan(), and reads the result with lines(). lines() closes the
 * act, so it must be the last call on a Summary.
 */
#include "budget/BudgetSupport.h"

#include <gtest/gtest.h>

using fixtures::ReportFolder;
using budget::Pad;

namespace {

// Keeps the harness, the report folder and the phase run together, so the folder's files exist for
// as long as the run that reads them.
struct Summary {
  BudgetHarness t;
  std::unique_ptr<ReportFolder> folder;
  std::unique_ptr<BudgetPhases> run;
  // The inputs go into the harness before phaseRun, because phaseRun computes the run period from
  // them. The month is 1-based here and stored 0-based, so March (3) becomes MonthIndex 2.
  explicit Summary(int mode, int month = 3, int year = 2014) {
    t.h.in.ReportMode = mode;
    t.h.in.MonthIndex = month - 1;
    t.h.in.YearText = QString::number(year);
    folder = std::make_unique<ReportFolder>(QList<fixtures::Stay>{BudgetStay()}, BudgetOptions());
    run = t.phaseRun(folder->path());
  }
  // invoice and computed sums in roubles, bed-days of both
  void set(double invoice, double computed, int invoiceDays, int computedDays) {
    // Money holds ten-thousandths of a rouble, so 150000 roubles becomes raw 1500000000 and 100.5
    // becomes 1005000. The qint64 cast truncates anything finer.
    run->b.ReportInvoiceSum = Money::fromRaw(qint64(invoice * 10000));
    run->b.PricedCostTotal = Money::fromRaw(qint64(computed * 10000));
    run->b.InvoiceBedDays = invoiceDays;
    run->b.ComputedBedDays = computedDays;
  }
  QStringList lines() {
    // The act is closed right after the summary is written, so actLines reads the finished file.
    run->WriteSummary();
    run->act.close();
    // Drops the fixed act header (ten lines with the harness defaults), leaving only what
    // WriteSummary added.
    return t.actLines().mid(BudgetHeader().size());
  }
  // plan data of institution 1: health-authority bed-days per month, the yearly estimate and
  // the report's bed-days
  void plan(double kyPerMonth, double stfin, double pimedhelp, double pimoneyout, int kdoms) {
    // A single plan index, id 1, for institution 1, payment kind 1, hospital type 1 and profile
    // 35. The month rows below hang off it.
    t.exec(QString("insert into planindex (id, lpu, oplat, ts, profile) values (1, 1, 1, 1, 35);"));
    // Writes the same monthly volume into all twelve months, so the table's monthly figure does
    // not depend on which month is reported.
    for (int m = 1; m <= 12; ++m)
      t.exec(QString("insert into plan2month (plan_idx, n_month, ky_m, gy_m, ry_m) values (1, %1, %2, 0, 0);")
                 .arg(m)
                 .arg(kyPerMonth));
    // Only the first stfin column gets a value. The other four stay 0.
    t.exec(QString("insert into pistac (lpu, ts, stfin1, stfin2, stfin3, stfin4, stfin5, pimedhelp, pimoneyout) "
                   "values (1, 1, %1, 0, 0, 0, 0, %2, %3);")
               .arg(stfin)
               .arg(pimedhelp)
               .arg(pimoneyout));
    // The run's current report number is set to 77 so that the stay and record inserted below,
    // both under report 77, are the ones the summary counts. kdoms is that record's bed-days.
    run->ctx.st.CurRepn = 77;
    t.exec(QString("insert into stacion (id_ill, repn) values (9001, 77);"
                   "insert into mtl (id_ill, repn, oplat, kdoms) values (9001, 77, 2, %1);")
               .arg(kdoms));
  }
};

// Last line of an acceptance summary. The forming mode does not write it.
const QString kSigned = "Подпись экономиста:";

}  // namespace

// Equal sums but bed-days of 300 against 299 give a difference of 1. The sum verdict is "matched"
// and the bed-day verdict is "not matched", so the report is not acceptable. The progress
// indicator is hidden afterwards.
TEST(BudgetSummary, VerdictsOfSumsAndBedDays) {
  Summary s(0);
  s.set(150000, 150000, 300, 299);
  ExpectLines(s.lines(), {"", "         Сумма по счету: 150000.00", "      Сумма по расчетам: 150000.00",
                          "  В т.ч. по инт.терапии: 0.00", "       Разница в суммах: 0.00", "    Койко-дней по счету: 300",
                          " Койко-дней по расчетам: 299", "  В т.ч. по инт.терапии: 0", "   Разница в койко-днях: 1", "",
                          "Суммы предоставленные ЛПУ и посчитанные МИАЦ сошлись.",
                          "Количество койко-дней предоставленное ЛПУ и посчитанное МИАЦ не сошлось.", "", kSigned});
  EXPECT_FALSE(s.run->b.BudgetReportAcceptable);
  EXPECT_FALSE(s.t.h.op.progressVisible);
}

// With PensChecked both difference lines are left out. 100.50 against 100.00 is a mismatch of
// sums, while 3 against 3 days match. The intensive-care amount 12.345 is printed rounded to
// 12.35.
TEST(BudgetSummary, HiddenBoxLeavesOutTheDifferences) {
  Summary s(0);
  s.t.intake.options().PensChecked = true;
  s.set(100.5, 100, 3, 3);
  s.run->b.RunIntensiveAmount = 12.345;
  s.run->b.RunIntensiveDays = 2;
  ExpectLines(s.lines(), {"", "         Сумма по счету: 100.50", "      Сумма по расчетам: 100.00",
                          "  В т.ч. по инт.терапии: 12.35", "    Койко-дней по счету: 3", " Койко-дней по расчетам: 3",
                          "  В т.ч. по инт.терапии: 2", "", "Суммы предоставленные ЛПУ и посчитанные МИАЦ не сошлись.",
                          "Количество койко-дней предоставленное ЛПУ и посчитанное МИАЦ сошлось.", "", kSigned});
}

// Report mode 1 writes only the computed sum, bed-days and intensive-care lines, with no invoice
// side, verdicts or signature.
TEST(BudgetSummary, FormingWritesTheComputedLinesOnly) {
  Summary s(1);
  s.set(0, 2500.25, 0, 7);
  ExpectLines(s.lines(), {"", "      Сумма по расчетам: 2500.25", "  В т.ч. по инт.терапии: 0.00",
                          " Койко-дней по расчетам: 7", "  В т.ч. по инт.терапии: 0", ""});
}

// One plan, checked three ways: May 2006 with both tables, April 2006 with the first table only,
// and May 2006 with GoDirEnabled off, which has no tables at all. The expected figures: 80
// presented bed-days of 100 is 80.00%; 150 thousand roubles against 100 and 200 is 150% and 75%;
// 150000/80 = 1875 per bed-day against 1000 and 2000 is 187.50% and 93.75%.
TEST(BudgetSummary, PlanTablesFromMay2006) {
  const QString title1 = "Исполнение МЗ и сметы за май 2006 (местное и иногороднее население).";
  const QString head1 = "|    Показатели    |     МЗ    | Смета(ОМС)|Предъявлено|  %исп.МЗ  | %исп.сметы|";
  const QStringList table1 = {
      title1, QString(80, '-'), head1, QString(80, '-'),
      "|Количество к/д    |" + Pad("100", 11) + "|" + Pad("100", 11) + "|" + Pad("80", 11) + "|" + Pad("80.00", 10) +
          "%|" + Pad("80.00", 10) + "%|",
      "|Затраты (тыс.руб.)|" + Pad("100", 11) + "|" + Pad("200", 11) + "|" + Pad("150", 11) + "|" + Pad("150", 10) +
          "%|" + Pad("75", 10) + "%|",
      "|Стоимость 1 к/д   |" + Pad("1000", 11) + "|" + Pad("2000", 11) + "|" + Pad("1875", 11) + "|" +
          Pad("187.50", 10) + "%|" + Pad("93.75", 10) + "%|",
      QString(80, '-')};
  // Blank cells of the three per-insurer columns. Only the totals columns are filled in this
  // scenario.
  const QString empty3 = "|        |        |        ";
  const QStringList table2 = {
      "",
      "Исполнение МЗ за май 2006 в разрезе страховых компаний, (местное и иногороднее население).",
      QString(104, '-'),
      "|                  |         |            Предъявлено             |         %исполнения МЗ             |",
      "|    Показатели    |   МЗ    |--------------------------------------------------------------------------",
      "|                  |         |  всего  |БЕЛЬТАР |КРВ-мед.| Иногор.|  всего  |БЕЛЬТАР |КРВ-мед.| Иногор.|",
      QString(104, '-'),
      "|Количество к/д    |" + Pad("100", 9) + "|" + Pad("80", 9) + empty3 + "|" + Pad("80.00", 8) + "%" + empty3 + "|",
      "|Затраты (тыс.руб.)|" + Pad("100", 9) + "|" + Pad("150", 9) + empty3 + "|" + Pad("150", 8) + "%" + empty3 + "|",
      "|Стоимость 1 к/д   |" + Pad("1000", 9) + "|" + Pad("1875", 9) + empty3 + "|" + Pad("187.50", 8) + "%" + empty3 +
          "|",
      QString(104, '-')};
  {
    Summary s(0, 5, 2006);
    s.plan(100, 1200, 1200, 2400, 80);
    s.set(150000, 150000, 80, 80);
    const QStringList lines = s.lines();
    // Thirteen summary lines (sums, bed-days, verdicts and blank separators) come before the
    // tables, so the tables start at index 13.
    ASSERT_GE(lines.size(), 13);
    // Self-check of the expected strings: every ruled line of the first table is 80 characters
    // wide and every ruled line of the second is 104. The title and blank lines are skipped by the
    // start index.
    for (int i = 1; i < table1.size(); ++i) EXPECT_EQ(table1[i].size(), 80) << i;
    for (int i = 2; i < table2.size(); ++i) EXPECT_EQ(table2[i].size(), 104) << i;
    ExpectLines(lines.mid(13), table1 + table2 + QStringList{kSigned});
    // The sum verdict stays at index 10 when tables follow it.
    EXPECT_EQ(lines[10], "Суммы предоставленные ЛПУ и посчитанные МИАЦ сошлись.");
  }
  {
    Summary s(0, 4, 2006);
    s.plan(100, 1200, 1200, 2400, 80);
    s.set(150000, 150000, 80, 80);
    QStringList expected = table1;
    expected[0] = "Исполнение МЗ и сметы за апрель 2006 (местное и иногороднее население).";
    // For April only the first table appears, with the month name changed in its title.
    ExpectLines(s.lines().mid(13), expected + QStringList{kSigned});
  }
  {
    Summary s(0, 5, 2006);
    s.t.intake.options().GoDirEnabled = false;
    s.plan(100, 1200, 1200, 2400, 80);
    s.set(150000, 150000, 80, 80);
    // With GoDirEnabled off, the signature follows the verdicts directly.
    ExpectLines(s.lines().mid(13), {kSigned});
  }
}

// A zero monthly volume and a zero pimedhelp give the table header followed by two messages that
// name where each plan value is entered, then a line saying the table cannot be formed. The table
// rows are not written.
TEST(BudgetSummary, MissingPlanDataIsNamed) {
  Summary s(0, 5, 2006);
  s.plan(0, 1200, 0, 2400, 80);
  s.set(150000, 150000, 80, 80);
  ExpectLines(s.lines().mid(13),
              {"Исполнение МЗ и сметы за май 2006 (местное и иногороднее население).", QString(80, '-'),
               "|    Показатели    |     МЗ    | Смета(ОМС)|Предъявлено|  %исп.МЗ  | %исп.сметы|", QString(80, '-'),
               "Количество к\\д по МЗ равно 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели (по профилям)\" ).",
               "Количество к\\д по Смете равно 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели (общие)\" ).",
               "В связи с этим формирование таблицы невозможно.", kSigned});
}
