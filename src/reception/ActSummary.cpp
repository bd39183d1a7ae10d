/*
 * Writes the closing summary of the reception act and then closes the act. WriteActSummary runs
 * up_reports over each out-of-region report, reads both populations' computed sums with Itog into
 * RunState, and prints the totals, the base-tariff and the one-channel parts through
 * SummaryWriter. The invoice figures it prints come from RunState fields filled earlier in the
 * run. Only an accepting run goes on to the verdict on the sums, the sanction check, the insurer
 * table and the plan table. CloseSummaryAct then closes the act file and shows it, and keeps a
 * committed reception even when the act cannot be moved into place.
 */
#include "reception/ActSummary.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>
#include <vector>

#include "common/AppState.h"
#include "common/Operator.h"
#include "common/RunError.h"
#include "data/ActsDatabase.h"
#include "data/DataModule.h"
#include "data/Statements.h"
#include "documents/DocumentCommon.h"
#include "platform/fs/Fs.h"
#include "reception/PricingPass.h"
#include "reception/ReportSlots.h"
#include "run/RunContext.h"
#include "run/RunSteps.h"

namespace reception {

// Months 1 to 12 give their lower-case name, for example 3 gives "март"; any other value gives an
// empty string.
QString MonthNameLower(int month) {
  static const char* const kNames[] = {"январь", "февраль", "март",     "апрель",  "май",    "июнь",
                                       "июль",   "август",  "сентябрь", "октябрь", "ноябрь", "декабрь"};
  return month >= 1 && month <= 12 ? QString::fromUtf8(kNames[month - 1]) : QString();
}

// Keeps the run's own figure when the reported one, rounded to kopecks, is less than 2 kopecks
// away on either side; otherwise returns the reported value unrounded. For example, reported
// 100.013 against own 100.00 rounds to 100.01, a gap of 1 kopeck, and returns 100.00, while
// reported 100.05 returns 100.05.
Money PlanTableCost(double reported, Money own) {
  const Money value = Money::fromDouble(reported);
  const Money gap = RoundToKopecks(value) - own;
  return gap < Money::fromKopecks(2) && gap > Money::fromKopecks(-2) ? own : value;
}

}  // namespace reception

namespace {

using documents::ReportSet;
using reception::kInogPopulation;
using reception::kLocalPopulation;
using reception::BindReportNumbers;
using reception::ReportNumbers;

// A null column, which an aggregate gives over no rows, becomes zero.
Money moneyOf(const QVariant& v) { return v.isNull() ? Money() : Money::fromDouble(v.toDouble()); }

// The computed sums of a set of reports: cost less the modernisation parts, one-channel cost,
// МЭК sums of the stays that the work mode concerns (each stay once), and the cost and the
// institution's cost of the stays paid from the reserve.
struct ItogSums {
  Money Cost, OneChannel, Mek, NczCost, NczInvoice;
};

// What the sums are read with.
struct ItogKeys {
  // The payment kind the records and reports are filtered on.
  int oplat;
  // The work mode; sum_mek compares it with the stay's trimmed polis as text.
  int who;
};

// The records and their stays are each read by their reports (a record's REPN is its stay's) and
// matched by a hash join (keys as expressions): cheaper than finding each record's stay by its key.
// The stay's first record stays a subquery: a window function over the records costs more.
ItogSums Itog(const QSqlDatabase& db, const ItogKeys& keys, const ReportSet& reports) {
  Statement q(db);
  // sum_mek counts each stay's МЭК sum once, on its first record by nom_mtl then id. It counts
  // only stays whose trimmed polis equals the work mode as text, plus stays of out-of-region
  // reports when the mode is 2. The cost sum subtracts the three modernisation parts, treating
  // nulls as zero.
  q.prepare(
      reports.sql(QStringLiteral(
             "select sum(m.ocncost-coalesce(m.mod_ffoms_cost,0)-coalesce(m.mod_tfoms_cost,0)-"
             "coalesce(m.mod_train_cost,0)) ocncost,\n"
             "sum(m.onech_cost) onech_cost,\n"
             "sum(iif(s.sum_mek is not null and\n"
             "  m.id=(select first 1 m2.id from mtl m2 where m2.id_ill=m.id_ill and m2.oplat=r.oplat\n"
             "        order by m2.nom_mtl, m2.id) and\n"
             "  ((trim(s.polis)=:who_text) or (r.inogor='1' and 2=:who)), coalesce(s.sum_mek,0), 0)) sum_mek,\n"
             "sum(iif(coalesce(s.dopfond,0)=1,m.ocncost,0)) sum_ncz,\n"
             "sum(iif(coalesce(s.dopfond,0)=1,m.cost_sf,0)) sum_nczSF\n"
             "from mtl m\n"
             "join reports r on r.repn=m.repn\n"
             "join stacion s on s.id_ill+0=m.id_ill+0\n"
             "where r.repn in (:repns) and s.repn in (:repns)\n"
             "  and r.oplat=:oplat and m.oplat=r.oplat")));
  reports.bind(q);
  q.bind(QStringLiteral(":oplat"), keys.oplat);
  q.bind(QStringLiteral(":who"), keys.who);
  // The same value is bound twice, as a number for the mode test and as text for the polis
  // comparison.
  q.bind(QStringLiteral(":who_text"), QString::number(keys.who));
  q.exec();
  ItogSums sums;
  // An aggregate without grouping returns one row. Its nulls, when nothing matched, become zero
  // sums through moneyOf.
  if (q.next()) {
    sums.Cost = moneyOf(q.value(0));
    sums.OneChannel = moneyOf(q.value(1));
    sums.Mek = moneyOf(q.value(2));
    sums.NczCost = moneyOf(q.value(3));
    sums.NczInvoice = moneyOf(q.value(4));
  }
  return sums;
}

QDate ReportDateEnd(RunContext& ctx, int repn) {
  Statement q(ctx.db);
  q.prepare(QStringLiteral("select r.date_end from reports r where r.repn=:repn"));
  q.bind(QStringLiteral(":repn"), repn);
  q.exec();
  // An unknown report gives an invalid date.
  return q.next() ? q.value(0).toDate() : QDate();
}

// The sums of one population as the summary prints them.
struct PopulationLines {
  Money InvoiceNet, OneChannelSum, NczInvoice, MekSum, ReportCost, NczCost, BaseTariff;
  double IntensiveSum;
  int ComputedBedDays, IntensiveDays;
  // Any positive reserve amount, on the invoice or the computed side, turns on the reserve lines
  // for that population.
  bool Reserve() const { return NczInvoice > Money() || NczCost > Money(); }
};

PopulationLines LinesOf(const RunState& st, int population) {
  // kLocalPopulation picks the local fields; every other value picks the out-of-region ones.
  if (population == kLocalPopulation)
    return {st.InvoiceNetLocal, st.OneChannelSumLocal, st.NczInvoiceLocal,   st.MekSumLocal,
            st.ReportCostLocal, st.NczCostLocal,       st.BaseTariffLocal,   st.IntensiveSumLocal,
            st.ComputedBedDaysLocal, st.IntensiveDaysLocal};
  return {st.InvoiceNetInog, st.OneChannelSumInog, st.NczInvoiceInog,   st.MekSumInog,
          st.ReportCostInog, st.NczCostInog,       st.BaseTariffInog,   st.IntensiveSumInog,
          st.ComputedBedDaysInog, st.IntensiveDaysInog};
}

class SummaryWriter {
 public:
  // The accepting mode is read once here; every method prints its invoice lines only when it is
  // set.
  explicit SummaryWriter(RunContext& ctx) : ctx_(ctx), act_(ctx.act), accepting_(ctx.in.Accepting()) {}

  void amount(const QString& label, Money value) { act_.line(label + FormatMoney(value)); }
  void reserve(Money value) { amount(QStringLiteral("          В т.ч. за счёт НСЗ: "), value); }

  // Invoice, МЭК and computed totals of a population.
  void totals(const PopulationLines& p) {
    if (accepting_) {
      amount(QStringLiteral("         Сумма по счету: "), p.InvoiceNet + p.OneChannelSum);
      if (p.Reserve()) reserve(p.NczInvoice);
    }
    // For example, an invoice net of 1000, a one-channel sum of 200 and МЭК of 50 print 1150.
    if (ctx_.in.WhoDetail != 1 || accepting_)
      amount(QStringLiteral("         Сумма с учётом МЭК: "), p.InvoiceNet + p.OneChannelSum - p.MekSum);
    amount(QStringLiteral("      Сумма по расчетам: "), p.ReportCost);
    if (p.Reserve()) reserve(p.NczCost);
  }

  // The base-tariff part of a population with its bed-days.
  void baseTariff(const PopulationLines& p) {
    if (accepting_) {
      amount(QStringLiteral("         Сумма по счету: "), p.InvoiceNet);
      if (p.Reserve()) reserve(p.NczInvoice);
    }
    amount(QStringLiteral("      Сумма по расчетам: "), p.BaseTariff);
    if (p.Reserve()) reserve(p.NczCost);
    amount(QStringLiteral("  В т.ч. по инт.терапии: "), RoundToKopecks(p.IntensiveSum));
    if (accepting_) {
      const Money difference = p.InvoiceNet - p.BaseTariff;
      // Printed as an absolute value: an invoice of 900 against a base of 1000 prints 100.
      amount(QStringLiteral("       Разница в суммах: "), difference < Money() ? -difference : difference);
      act_.line(QStringLiteral("    Койко-дней по счету: не определено"));
    }
    act_.line(QStringLiteral(" Койко-дней по расчетам: ") + QString::number(p.ComputedBedDays));
    act_.line(QStringLiteral("  В т.ч. по инт.терапии: ") + QString::number(p.IntensiveDays));
  }

  // The one-channel part of a population: declared, computed and their difference.
  void oneChannel(Money declared, Money computed) {
    if (accepting_) amount(QStringLiteral("        -    сумма по счету: "), declared);
    amount(QStringLiteral("        -    сумма по расчетам: "), computed);
    // Unlike the base-tariff difference, this one keeps its sign.
    if (accepting_) amount(QStringLiteral("        -    разница в суммах: "), declared - computed);
  }

 private:
  RunContext& ctx_;
  ActWriter& act_;
  bool accepting_;
};

void WriteSanctionVerdict(RunContext& ctx, const std::vector<int>& local) {
  // Only with the acts database enabled, in work mode 2, and when there are local reports.
  if (!ctx.dm.ActsDbEnabled || ctx.in.WhoDetail != 2 || local.empty()) return;
  // The date of the first local report and at most its first four report numbers select the
  // sanctions.
  const QDate reportDate = ReportDateEnd(ctx, local.front());
  const std::vector<int> repns(local.begin(), local.begin() + std::min<size_t>(local.size(), 4));
  for (int source : ctx.dm.Acts().SanctionSources(reportDate, repns)) {
    // The first source other than 1 prints the refusal once and stops; when all are 1, nothing is
    // printed.
    if (source != 1) {
      ctx.act.line(QStringLiteral("Несовпадение санкций МЭК в СМО и в ТФОМС. ПРИЁМ ОТЧЁТА НЕВОЗМОЖЕН."));
      return;
    }
  }
}

// The sums of the stays of each insurer, in the order of the insurers' codes.
struct InsurerSums {
  QString polis;
  Money cost, base, oneChannel;
};

// The stays are read by their reports and their records by stay ("s.id_ill+0" keeps the engine from
// scanning every record of the database instead).
std::vector<InsurerSums> ReadInsurerSums(const QSqlDatabase& db, int oplat, const ReportSet& reports) {
  Statement q(db);
  q.prepare(reports.sql(QStringLiteral("select s.polis,\n"
                                       "sum(m.ocncost-coalesce(m.mod_ffoms_cost,0)-coalesce(m.mod_tfoms_cost,0)-"
                                       "coalesce(m.mod_train_cost,0)) ocncost,\n"
                                       "sum(m.cost_trp) base_trp, sum(m.onech_cost) ok_fin\n"
                                       "from stacion s\n"
                                       "join mtl m on m.id_ill=s.id_ill+0\n"
                                       "where s.repn in (:repns)\n"
                                       "  and m.oplat=:oplat\n"
                                       "group by s.polis\n"
                                       "order by s.polis")));
  reports.bind(q);
  q.bind(QStringLiteral(":oplat"), oplat);
  q.exec();
  std::vector<InsurerSums> rows;
  // The polis is trimmed, so it compares equal to the codes matched in WriteInsurerTable.
  while (q.next())
    rows.push_back({q.value(0).toString().trimmed(), moneyOf(q.value(1)), moneyOf(q.value(2)), moneyOf(q.value(3))});
  q.checkRead(Refusal::DriverText());
  return rows;
}

void WriteInsurerTable(ActWriter& act, const std::vector<InsurerSums>& insurers) {
  const QString rule(79, QLatin1Char('-'));
  act.line(rule);
  act.line(QStringLiteral("|    Наименование СМО    | За счет терр. |               В том числе          |"));
  act.line(QStringLiteral("|                        |  программы    |   Базовый тариф   |   Доп. тариф   |"));
  act.line(rule);
  // The name is padded to 19 characters and the amounts are right-aligned in 15, 19 and 16,
  // matching the rule of 79 dashes.
  auto row = [&](const QString& name, Money cost, Money base, Money oneChannel) {
    act.line(QStringLiteral("|     ") + name.leftJustified(19, QLatin1Char(' ')) + QLatin1Char('|') +
             ActWriter::padLeft(FormatMoney(cost), 15) + QLatin1Char('|') + ActWriter::padLeft(FormatMoney(base), 19) +
             QLatin1Char('|') + ActWriter::padLeft(FormatMoney(oneChannel), 16) + QLatin1Char('|'));
  };
  // Stays of the region's two insurers have rows of their own; all others are out-of-region.
  Money otherCost, otherBase, otherOneChannel;
  // Codes 2778 and 2779 each get a named row of their own; every other code is summed into one
  // row.
  for (const InsurerSums& i : insurers) {
    if (i.polis == QLatin1String("2778")) {
      row(QStringLiteral("Велнормед-МС"), i.cost, i.base, i.oneChannel);
    } else if (i.polis == QLatin1String("2779")) {
      row(QStringLiteral("КРВ-Медицина"), i.cost, i.base, i.oneChannel);
    } else {
      otherCost += i.cost;
      otherBase += i.base;
      otherOneChannel += i.oneChannel;
    }
  }
  // The combined row appears only when its cost is positive; base and one-channel amounts of a
  // zero-cost group are not printed.
  if (otherCost > Money()) row(QStringLiteral("Иногородние"), otherCost, otherBase, otherOneChannel);
  act.line(rule);
  act.line();
}

// The plan execution row of the run's reports; empty when the procedure gave none.
QSqlRecord ReadPlanRow(const QSqlDatabase& db, const std::vector<int>& local, const std::vector<int>& inog) {
  Statement q(db);
  q.prepare(QStringLiteral("select * from print_summary(:repn_m1, :repn_m2, :repn_m3, :repn_m4, :repn_i1, "
                           ":repn_i2, :repn_i3, :repn_i4)"));
  BindReportNumbers(q, QStringLiteral(":repn_m"), local, false);
  BindReportNumbers(q, QStringLiteral(":repn_i"), inog, false);
  q.exec();
  // Only the first row is used; when there is none, the record returned is empty.
  if (q.next()) return q.record();
  q.checkRead(Refusal::DriverText());
  return {};
}

void WritePlanTable(const RunState& st, ActWriter& act, const QSqlRecord& plan) {
  // An empty record yields null values: text cells print empty, and numeric cells format zero.
  auto value = [&](const char* column) { return plan.isEmpty() ? QVariant() : plan.value(QString::fromLatin1(column)); };
  auto fixed = [&](const char* column) { return ActWriter::fixed(value(column).toDouble(), 2); };
  auto percent = [&](const char* column) { return fixed(column) + QLatin1Char('%'); };
  // Keeps the run's base tariffs when the procedure's costs are within 2 kopecks of them, so the
  // table agrees with the totals above.
  const Money localCost = reception::PlanTableCost(value("COST_PR_M").toDouble(), st.BaseTariffLocal);
  const Money inogCost = reception::PlanTableCost(value("COST_PR_I").toDouble(), st.BaseTariffInog);

  // The month comes from the period's end, the year from its beginning.
  act.line(QStringLiteral("Исполнение МЗ и сметы за ") + reception::MonthNameLower(st.PeriodEnd.month()) +
           QStringLiteral(" ") + QString::number(st.PeriodBeg.year()) +
           QStringLiteral(" (местное и иногороднее население)."));
  const QString rule =
      QStringLiteral("|------------------|-----------|-------------|---------------|---------------|-----------|");
  act.line(rule);
  act.line(
      QStringLiteral("|    Показатели    |     МЗ    | Предъявлено |в т.ч. местные |в т.ч. иногорд.|  %исп.МЗ  |"));
  act.line(
      QStringLiteral("|                  |           | (баз. тариф)|  (баз. тариф) |  (баз. тариф) |           |"));
  act.line(rule);
  auto row = [&](const QString& label, const QStringList& cells) {
    // One width per cell, in column order after the label.
    static const int kWidths[] = {11, 13, 15, 15, 11};
    QString line = label;
    for (int i = 0; i < cells.size(); ++i) line += ActWriter::padLeft(cells[i], kWidths[i]) + QLatin1Char('|');
    act.line(line);
  };
  row(QStringLiteral("| Количество к/д   |"), {value("KD_MZ").toString(), value("KD_PR").toString(),
                                              value("KD_PR_M").toString(), value("KD_PR_I").toString(),
                                              percent("KD_PRC")});
  // The presented cost is the sum of the two chosen costs, not a column of the procedure.
  row(QStringLiteral("| Затраты (руб.)   |"), {fixed("COST_MZ"), FormatMoney(localCost + inogCost),
                                              FormatMoney(localCost), FormatMoney(inogCost), percent("COST_PR_PRC")});
  row(QStringLiteral("| Стоимость 1 к/д  |"), {fixed("COST_KD_MZ"), fixed("COST_KD_PR"), fixed("COST_KD_PR_M"),
                                              fixed("COST_KD_PR_I"), percent("COST_KD_PRC")});
  act.line(rule);
}

}  // namespace

void WriteActSummary(RunContext& ctx) {
  RunState& st = ctx.st;
  ActWriter& act = ctx.act;
  const bool accepting = ctx.in.Accepting();
  const std::vector<int> local = ReportNumbers(st, kLocalPopulation);
  const std::vector<int> inog = ReportNumbers(st, kInogPopulation);
  // The sums read every report of a population, however many.
  const ReportSet localReports = ReportSet::Slots(st, kLocalPopulation);
  const ReportSet inogReports = ReportSet::Slots(st, kInogPopulation);

  // Preparation.
  st.CurRepn = st.SavedInogRepn;
  {
    // One prepared statement is rebound for each out-of-region report, and all run before any sums
    // are read.
    Statement up(ctx.db);
    up.prepare(QStringLiteral("execute procedure up_reports(:repn)"));
    for (int repn : inog) {
      up.bind(QStringLiteral(":repn"), repn);
      up.exec();
    }
  }
  const ItogKeys keys{st.CurOplat, ctx.in.WhoDetail};
  const QSqlDatabase db = ctx.db;
  const ItogSums localSums = Itog(db, keys, localReports);
  st.ReportCostLocal = localSums.Cost;
  st.OneChannelCostLocal = localSums.OneChannel;
  st.MekSumLocal = localSums.Mek;
  st.NczCostLocal = localSums.NczCost;
  st.NczInvoiceLocal = localSums.NczInvoice;
  // Out-of-region sums are read only when there is an out-of-region report; otherwise they are all
  // zero.
  const ItogSums inogSums = st.InogRepn > 0 ? Itog(db, keys, inogReports) : ItogSums{};
  st.ReportCostInog = inogSums.Cost;
  st.OneChannelCostInog = inogSums.OneChannel;
  st.MekSumInog = inogSums.Mek;
  st.NczCostInog = inogSums.NczCost;
  st.NczInvoiceInog = inogSums.NczInvoice;
  // The base tariff is the cost less the one-channel part; for example, 1500 − 300 gives 1200.
  st.BaseTariffLocal = st.ReportCostLocal - st.OneChannelCostLocal;
  st.BaseTariffInog = st.ReportCostInog - st.OneChannelCostInog;
  ctx.op.progressClose();
  ctx.op.restoreMainWindow();

  // Totals.
  SummaryWriter w(ctx);
  // Taken after the computed fields are set, so the lines carry this call's sums.
  const PopulationLines localLines = LinesOf(st, kLocalPopulation);
  const PopulationLines inogLines = LinesOf(st, kInogPopulation);
  act.line();
  act.line(QStringLiteral("Общая сумма по отчету: "));
  act.line(QStringLiteral("По местным: "));
  w.totals(localLines);
  act.line();
  act.line(QStringLiteral("По иногородним: "));
  w.totals(inogLines);

  act.line();
  act.line(QStringLiteral("В том чисте по базовому тарифу: "));
  act.line(QStringLiteral("По местным: "));
  w.baseTariff(localLines);
  act.line();
  act.line(QStringLiteral("По иногородним: "));
  w.baseTariff(inogLines);

  act.line();
  act.line(QStringLiteral("В том числе по дополнительному тарифу: "));
  act.line(QStringLiteral("Всего: "));
  if (accepting)
    w.amount(QStringLiteral("        -    сумма по счету: "), st.OneChannelSumLocal + st.OneChannelSumInog);
  w.amount(QStringLiteral("        -    сумма по расчетам: "), st.OneChannelCostLocal + st.OneChannelCostInog);
  act.line();
  act.line(QStringLiteral("В том числе по местным: "));
  w.oneChannel(st.OneChannelSumLocal, st.OneChannelCostLocal);
  act.line(QStringLiteral("В том числе по иногородним: "));
  w.oneChannel(st.OneChannelSumInog, st.OneChannelCostInog);
  act.line();
  // Forming ends here; the verdicts and tables follow only in an accepting run.
  if (!accepting) return;

  // Verdicts and tables of an accepting run. The institution's amounts include the modernisation
  // parts, which ReportCostInog leaves out: both populations are compared, like with like, with
  // the whole priced totals their pricing passes kept. Sums of a pricing that ended on an error,
  // or of packages with cases refused at loading, never agree.
  act.line(!st.PricingFailed && st.RefusedCases == 0 && st.LpuAmountLocal == st.ComputedAmountLocal &&
                   st.LpuAmountInog == st.ComputedAmountInog
               ? QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись.")
               : QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС не сошлись."));
  WriteSanctionVerdict(ctx, local);
  act.line();
  // One query covers both populations' reports, so each code's row adds up local and out-of-region
  // stays.
  WriteInsurerTable(act, ReadInsurerSums(db, keys.oplat, localReports.with(inogReports)));
  WritePlanTable(st, act, ReadPlanRow(db, local, inog));
  act.line(QStringLiteral("Подпись экономиста:"));
}

void CloseSummaryAct(RunContext& ctx) {
  RunState& st = ctx.st;
  try {
    ctx.act.close();
  } catch (const RunError& e) {
    // Rethrows unless the act was written somewhere it could not be moved from; that path is then
    // kept as the act's location.
    if (ctx.act.unplaced().isEmpty()) throw;
    // The reception has finished and is committed: it stays, and its act where it was written.
    st.ActFilePath = ctx.act.unplaced();
    // Forming that holds its commits saves its data with the run's last commit: told after it.
    reception::TellWhenNoRowsHeld(
        ctx,
        QStringLiteral("Прием завершен, его данные сохранены в базе данных, но акт не удалось поместить на "
                       "место (%1).\nАкт приема находится в файле %2")
            .arg(e.text(), fs::nativePath(st.ActFilePath)),
        QStringLiteral("Предупреждение"), MsgIcon::Warning);
  }
  const bool accepting = ctx.in.Accepting();
  // The act is shown only when accepting or in work mode 1.
  if (accepting || ctx.in.WhoDetail == 1) {
    ctx.op.beep();
    // The join-act button is shown unless the configured WHO is "lpu".
    if (ctx.app.config.WHO != QStringLiteral("lpu")) ctx.op.showJoinActButton();
    ctx.op.showAct(st.ActFilePath);
    if (st.OperAnaliz) ctx.op.message(QStringLiteral("Анализ расчёта операций сохранён в файле ") + st.OperAnalizPath);
  }
  // Forming minimizes the main window on request and shows progress for the next data selection.
  if (!accepting) {
    if (ctx.in.MinimizeWindow) ctx.op.minimizeMainWindow();
    ctx.op.progressShow(QStringLiteral("Выборка данных..."));
  }
}
