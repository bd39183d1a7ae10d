#include "reception/PricingPass.h"
#include "run/RunSteps.h"

#include "common/AppState.h"
#include "common/Calendar.h"
#include "data/CalendarRows.h"
#include "common/ConversionError.h"
#include "common/Operator.h"
#include "common/ReportPeriod.h"
#include "common/Text.h"
#include "documents/DocumentCommon.h"
#include "pricing/Pricing.h"
#include "pricing/PricingCursor.h"
#include "data/Statements.h"
#include "reception/ActTables.h"
#include "reception/ReportSlots.h"
#include "run/Gauge.h"
#include "run/RunContext.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace reception {

namespace {

QString errorText(const std::exception& e) {
  if (const auto* r = dynamic_cast<const RunError*>(&e)) return r->text();
  if (const auto* c = dynamic_cast<const ConversionError*>(&e)) return c->message();
  return QString::fromUtf8(e.what());
}

Money moneyOf(const QVariant& v) { return v.isNull() ? Money() : Money::fromDouble(v.toDouble()); }

// The pricing cursor read whole, in discharge-date, stay and record order.
// expectedRows: room made for the rows beforehand (0: none).
std::vector<PricingCursorRow> ReadCursor(RunContext& ctx, const std::vector<int>& repns, size_t expectedRows) {
  const ReportPeriod period{ctx.st.PeriodBeg, ctx.st.PeriodEnd};
  Statement q(ctx.db);
  q.prepare(PricingCursorUnorderedSql());
  BindPricingCursor(q.query(), repns, ctx.st.CurOplat, ReportMonthFirstDay(period), ReportMonthLastDay(period));
  q.exec();
  std::vector<PricingCursorPart> parts;
  parts.push_back(ReadPricingCursorPart(q.query(), expectedRows));
  return OrderPricingCursor(parts);
}

// The calls of the loop: every row, then once more at the end of data while a stay is open.
template <class Call>
void CallRows(Pricing& pricing, const std::vector<PricingCursorRow>& rows, Gauge& gauge, size_t& i, Call call) {
  const size_t n = rows.size();
  std::optional<PricingCursorRow> atEnd;  // the last row again, past the end of data
  while (i < n || (i == n && n > 0 && pricing.st.StayOpen)) {
    if (i >= n && !atEnd) {
      atEnd = rows[n - 1];
      atEnd->AtEnd = true;
    }
    const PricingCursorRow& row = i < n ? rows[i] : *atEnd;
    call(row);
    ++i;
    gauge.step();
  }
}

// Calls the pricing for every row, then once more at the end of data while a stay is open.
// guarded: a failing call leaves nothing written, and an error ends the loop (reported through
// the message box and the act) instead of the run.
void PriceRows(RunContext& ctx, Pricing& pricing, const std::vector<PricingCursorRow>& rows, int population,
               bool guarded, Gauge& gauge) {
  const PricingContext pctx = PricingContextFor(ctx.in, ctx.st);
  const QString word = population == kLocalPopulation ? QStringLiteral("мест.") : QStringLiteral("иног.");
  // The run works inside a transaction of the connection (starting one here fails): the calls'
  // writes can run together.
  const bool inTransaction = ctx.tx.isOpen();
  pricing.BatchWrites = inTransaction;
  pricing.KeepCallsBack = inTransaction;
  pricing.WriteTransaction = ctx.tx.handle();
  pricing.UndoFailedCall = guarded;
  gauge.restart(qint64(rows.size()));

  const size_t n = rows.size();
  size_t i = 0;
  pricing.BeginPass();
  try {
    CallRows(pricing, rows, gauge, i, [&](const PricingCursorRow& row) {
      pricing.PrepareRow(row);
      pricing.PriceCase(pctx, row);
    });
    pricing.FlushCalls();
  } catch (const std::exception& e) {
    if (!guarded) throw;
    ctx.st.PricingFailed = true;
    const QString text = errorText(e);
    // A call kept back failed after the calls after it were priced: the error is that call's.
    QString surname = pricing.st.CurrentSurname;
    if (const auto& failed = pricing.FailedCall()) {
      i = failed->number;
      surname = failed->call.label;
    }
    TellWhenNoRowsHeld(ctx, QStringLiteral("Ошибка при расчёте - ") + surname + QStringLiteral("\n") + text +
                   QStringLiteral("\n") + PricingCursorSql());
    const PricingCursorRow& row = rows[std::min(i, n - 1)];
    ctx.act.line(QStringLiteral("Расчет стоимости лечения (%1) прерван ошибкой на ист.бол. ").arg(word) +
                 TrimSpaces(row.NOMIB) + QStringLiteral(" (") + TrimSpaces(row.FAMILY) + QStringLiteral("): ") +
                 TrimSpaces(text.section(QLatin1Char('\n'), 0, 0)));
    ctx.act.line(QStringLiteral("Записи, не рассчитанные до ошибки, сохранили загруженные значения; "
                                "суммы ниже учитывают только рассчитанные записи."));
  }
}

// Sums of double columns added in the order of the records' ids, so that the last bits do not
// depend on where the engine placed the records. A column whose values are all null sums to
// null, as in SQL. The query gives the record's id first and the columns after it; it is read
// unordered and sorted here: ordered by the engine, it walked the whole key index of the table.
class OrderedSums {
 public:
  explicit OrderedSums(int columns) : sums_(size_t(columns), 0.0), seen_(size_t(columns), false) {}
  void add(const std::vector<QVariant>& values) {
    for (size_t c = 0; c < sums_.size(); ++c) {
      const QVariant& v = values[c];
      if (v.isNull()) continue;
      sums_[c] += v.toDouble();
      seen_[c] = true;
    }
  }
  QVariant value(int column) const {
    return seen_[size_t(column)] ? QVariant(sums_[size_t(column)]) : QVariant(QMetaType::fromType<double>());
  }

 private:
  std::vector<double> sums_;
  std::vector<bool> seen_;
};

OrderedSums SumRows(Statement& q, int columns) {
  q.exec();
  std::vector<std::pair<int, std::vector<QVariant>>> rows;
  while (q.next()) {
    std::vector<QVariant> values;
    values.reserve(size_t(columns));
    for (int c = 0; c < columns; ++c) values.push_back(q.value(c + 1));
    rows.emplace_back(q.value(0).toInt(), std::move(values));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  OrderedSums sums(columns);
  for (const auto& row : rows) sums.add(row.second);
  return sums;
}

// A report's records read once: both of its computed totals (OCNCOST, OCNCOST less ONECH_COST)
// over all of them, and over those of the report's payment kind their priced and institution's
// costs (OCNCOST, COST_SF or 0), the population's sums when it is the population's one report.
struct ReportRecordSums {
  OrderedSums totals{2}, population{2};
};

ReportRecordSums ReadReportRecordSums(const QSqlDatabase& db, int repn) {
  Statement select(db);
  // The report's payment kind is read once (a subquery on the report alone), not joined to each record.
  select.prepare(QStringLiteral("select m.id, m.ocncost, m.ocncost-m.onech_cost,\n"
                                "iif(m.oplat=(select r.oplat from reports r where r.repn=:repn),1,0),\n"
                                "coalesce(m.cost_sf,0) from mtl m\n"
                                "where m.repn=:repn"));
  select.bind(QStringLiteral(":repn"), repn);
  select.exec();
  struct Row {
    int id;
    QVariant ocncost, withoutOneChannel, costSf;
    bool population;
  };
  std::vector<Row> rows;
  while (select.next())
    rows.push_back({select.value(0).toInt(), select.value(1), select.value(2), select.value(4),
                    select.value(3).toInt() == 1});
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
  ReportRecordSums sums;
  for (const Row& row : rows) {
    sums.totals.add({row.ocncost, row.withoutOneChannel});
    if (row.population) sums.population.add({row.ocncost, row.costSf});
  }
  return sums;
}

// Both computed totals of reports from their priced records: each report's records are read once,
// when first needed; write() stores the totals in the order the reports were named.
class ReportTotals {
 public:
  explicit ReportTotals(const QSqlDatabase& db) : db_(db) {}
  // A report already named is not read again: nothing in between changes it.
  void start(int repn) {
    if (std::find(repns_.begin(), repns_.end(), repn) != repns_.end()) return;
    repns_.push_back(repn);
    read_.emplace_back();
  }
  // The population's sums from the reading of its one report, when that was started.
  std::optional<OrderedSums> populationOf(const std::vector<int>& repns) {
    if (repns.empty() || std::any_of(repns.begin(), repns.end(), [&](int r) { return r != repns.front(); }))
      return std::nullopt;
    const auto it = std::find(repns_.begin(), repns_.end(), repns.front());
    if (it == repns_.end()) return std::nullopt;
    return sums(size_t(it - repns_.begin())).population;
  }
  void write() {
    Statement update(db_);
    update.prepare(QStringLiteral("update reports r set r.sum_dbf=:sum_dbf, r.summ=:summ where r.repn=:repn"));
    for (size_t i = 0; i < repns_.size(); ++i) {
      const OrderedSums& totals = sums(i).totals;
      update.bind(QStringLiteral(":sum_dbf"), totals.value(0));
      update.bind(QStringLiteral(":summ"), totals.value(1));
      update.bind(QStringLiteral(":repn"), repns_[i]);
      update.exec();
    }
  }

 private:
  const ReportRecordSums& sums(size_t i) {
    if (!read_[i]) read_[i] = ReadReportRecordSums(db_, repns_[i]);
    return *read_[i];
  }

  QSqlDatabase db_;
  std::vector<int> repns_;
  std::vector<std::optional<ReportRecordSums>> read_;
};

struct PopulationSums {
  Money& LpuAmount;
  Money& ComputedAmount;
  Money& InvoiceNet;
  Money& OneChannelSum;
  double ErrorSum;
};

// The local reports whose totals the out-of-region pass writes: the local pass's and the local
// slots'.
std::vector<int> LocalReportsToTotal(const RunState& st) {
  std::vector<int> out{st.SavedLocalRepn};
  for (int repn : ReportNumbers(st, kLocalPopulation)) out.push_back(repn);
  return out;
}

PopulationSums SumsOf(RunState& st, int population) {
  if (population == kLocalPopulation)
    return {st.LpuAmountLocal, st.ComputedAmountLocal, st.InvoiceNetLocal, st.OneChannelSumLocal, st.ErrorSumLocal};
  return {st.LpuAmountInog, st.ComputedAmountInog, st.InvoiceNetInog, st.OneChannelSumInog, st.ErrorSumInog};
}

// The institution's declared sums of the population's slots (registry packages).
Money SlotSum(const RunState& st, int population, Money rRepn::*field) {
  Money sum;
  for (const rRepn& slot : UsedSlots(st, population)) sum += slot.*field;
  return sum;
}

bool ReportRowExists(RunContext& ctx, int repn) {
  Statement q(ctx.db);
  q.prepare(QStringLiteral("select r.repn from reports r where r.repn=:repn"));
  q.bind(QStringLiteral(":repn"), repn);
  q.exec();
  return q.next();
}

// SUM_DBF of one report row from the pass's total.
void PostSumDbf(RunContext& ctx, int repn, Money total) {
  Statement q(ctx.db);
  q.prepare(QStringLiteral("update reports r set r.sum_dbf=:sum_dbf where r.repn=:repn"));
  q.bind(QStringLiteral(":sum_dbf"), total.toDouble());
  q.bind(QStringLiteral(":repn"), repn);
  q.exec();
}

// SUM_DBF of every report of the list from its own records of the report's payment kind.
void UpdateSumDbfOfReports(RunContext& ctx, const std::vector<int>& repns) {
  Statement select(ctx.db), update(ctx.db);
  select.prepare(QStringLiteral("select m.id, m.ocncost from stacion s\n"
                                "join mtl m on m.id_ill=s.id_ill\n"
                                "join reports r on r.repn=m.repn\n"
                                "where m.repn=:repn and m.oplat=r.oplat"));
  update.prepare(QStringLiteral("update reports r set r.sum_dbf=:sum_dbf where r.repn=:repn"));
  for (int repn : repns) {
    select.bind(QStringLiteral(":repn"), repn);
    update.bind(QStringLiteral(":sum_dbf"), SumRows(select, 1).value(0));
    update.bind(QStringLiteral(":repn"), repn);
    update.exec();
  }
}

// The priced total taken to kopecks, half up; within 0.02 of the declared amount the declared
// amount stands for it (and for the priced total).
Money WithinTolerance(RunState& st, Money declared) {
  const Money computed = RoundHalfUpToKopecks(st.PricedCostTotal);
  const Money gap = computed - declared;
  if (gap < Money::fromKopecks(2) && gap > Money::fromKopecks(-2)) {
    st.PricedCostTotal = declared;
    return declared;
  }
  return computed;
}

// The cases of the population's packages refused at loading are part of what the institution
// declares: added to its amount, they show as a difference.
void AddRefusedAmounts(RunContext& ctx, int population) {
  RunState& st = ctx.st;
  if (!ctx.in.Accepting() || !st.XmlPackagesFound) return;
  const bool local = population == kLocalPopulation;
  const Money sum = local ? st.RefusedSumLocal : st.RefusedSumInog;
  const Money one = local ? st.RefusedOneLocal : st.RefusedOneInog;
  PopulationSums sums = SumsOf(st, population);
  sums.LpuAmount += sum;
  sums.OneChannelSum += one;
  sums.InvoiceNet += sum - one;
}

// The version line of the institution's report is the program's own: the bare version or the
// line that the program writes into its registers.
bool ProducerVersionIsCurrent(const RunContext& ctx) {
  const QString v = TrimSpaces(ctx.st.ProducerVersionText);
  return v == ctx.app.VersionText || (!ctx.app.ReportVersionLine.isEmpty() && v == ctx.app.ReportVersionLine);
}

}  // namespace

Money RoundHalfUpToKopecks(Money value) {
  // floor((raw + 50) / 100) kopecks
  const qint64 shifted = value.raw() + 50;
  qint64 kopecks = shifted / 100;
  if (shifted % 100 != 0 && shifted < 0) --kopecks;
  return Money::fromKopecks(kopecks);
}

void RunPricingPass(RunContext& ctx, int population) {
  if (population == kLocalPopulation && !ctx.st.DataPresent) return AddRefusedAmounts(ctx, population);
  HolidayCalendar calendar;
  QString error;
  if (!LoadHolidayCalendar(ctx.db, calendar, &error)) throw RunError(error);
  Pricing pricing(ctx.tx, ctx.op, calendar);
  RunPricingPass(ctx, population, pricing);
}

void RunPricingPass(RunContext& ctx, int population, Pricing& pricing) {
  RunState& st = ctx.st;
  const bool local = population == kLocalPopulation;
  if (local && !st.DataPresent) return AddRefusedAmounts(ctx, population);
  const bool accepting = ctx.in.Accepting();
  const std::vector<int> repns = ReportNumbers(st, population);

  ReportTotals totals(ctx.db);
  if (st.DataPresent) {
    // Forming in work mode 2 and above prices nothing: its reports were priced when accepted.
    const bool formingLater = ctx.in.WhoDetail >= 2 && !accepting;
    // The pass's gauge shows from the reading of its cursor on.
    Gauge gauge(ctx.op, QStringLiteral("Расчет стоимости лечения (%1)...")
                            .arg(local ? QStringLiteral("мест.") : QStringLiteral("иног.")));
    if (!formingLater && !local && (st.CurOplat == 1 || st.CurOplat == 7))
      for (int repn : LocalReportsToTotal(st))
        if (repn != st.CurRepn && std::find(repns.begin(), repns.end(), repn) == repns.end()) totals.start(repn);
    // The error checks of the pass read the same records (fewer when they deleted stays).
    const size_t expectedRows = st.CheckRowsPopulation == population && !formingLater ? st.CheckRows.size() : 0;
    const std::vector<PricingCursorRow> rows =
        ReadCursor(ctx, formingLater ? std::vector<int>{} : repns, expectedRows);
    (local ? st.SavedLocalRepn : st.SavedInogRepn) = st.CurRepn;
    pricing.ZeroPriceRows = std::move(st.ZeroPriceRows);
    try {
      PriceRows(ctx, pricing, rows, population, local, gauge);
    } catch (...) {
      st.ZeroPriceRows = std::move(pricing.ZeroPriceRows);
      throw;
    }
    st.ZeroPriceRows = std::move(pricing.ZeroPriceRows);
    pricing.ZeroPriceRows.clear();
    if (!local) CommitRun(ctx);
  }

  // Computed totals of the report rows. An accepting run writes SUMM only here, in the
  // out-of-region pass, for the reports of both populations (also when that pass has no data).
  // They are read while the population's totals are read.
  if (local) {
    if (!accepting && st.SavedLocalRepn != 0) totals.start(st.SavedLocalRepn);
  } else {
    for (int repn : LocalReportsToTotal(st)) totals.start(repn);
    totals.start(st.SavedInogRepn);
    for (int repn : repns) totals.start(repn);
  }
  pricing.st.Row.ONECH_COST = Money();

  // Totals of the population.
  PopulationSums sums = SumsOf(st, population);
  {
    // One report, whose totals are read: its records are read once for both.
    std::optional<OrderedSums> priced = totals.populationOf(repns);
    if (!priced) {
      Statement q(ctx.db);
      // Every record has its stay (MTL.ID_ILL is not null and references STACION): the stays are
      // not joined.
      const auto reports = documents::ReportSet::Slots(st, population);
      q.prepare(reports.sql(QStringLiteral("select m.id, m.ocncost, coalesce(m.cost_sf,0) from mtl m\n"
                                           "join reports r on r.repn=m.repn\n"
                                           " where (m.repn in (:repns)) and r.oplat=m.oplat")));
      reports.bind(q);
      priced = SumRows(q, 2);
    }
    st.PricedCostTotal = moneyOf(priced->value(0));
    const Money costSf = moneyOf(priced->value(1));
    sums.LpuAmount = local ? RoundToKopecks(costSf) : costSf;
  }
  totals.write();

  // The report row of the pass.
  const bool xml = st.XmlPackagesFound;
  const bool found = (local || st.DataPresent) && ReportRowExists(ctx, st.CurRepn);
  if (found) {
    if (!xml) PostSumDbf(ctx, st.CurRepn, RoundHalfUpToKopecks(st.PricedCostTotal));
    else if (!repns.empty()) UpdateSumDbfOfReports(ctx, repns);
  }
  if (st.RegistrySource == 0) {
    // A report of dBase tables carries no COST_SF: what the institution declares is the invoice
    // total this run registered for the pass (its SUM_SF), whether or not the report row is
    // found; the invoice amounts read from its workbooks stay as read.
    sums.LpuAmount = accepting ? RoundToKopecks(st.InvoiceSum) : Money();
    if (local || accepting) sums.ComputedAmount = WithinTolerance(st, sums.LpuAmount);
  } else if (found) {
    if (accepting && xml) {
      sums.OneChannelSum = SlotSum(st, population, &rRepn::SumOne);
      sums.InvoiceNet = sums.LpuAmount - sums.OneChannelSum;
    }
    if (local && !accepting) sums.LpuAmount = Money();
    if (local || accepting) sums.ComputedAmount = RoundToKopecks(st.PricedCostTotal);
  } else if (local) {
    // Without a report row the institution's amount stays its COST_SF total when accepting.
    if (accepting) {
      if (xml) {
        sums.LpuAmount = SlotSum(st, population, &rRepn::SumSf);
        sums.OneChannelSum = SlotSum(st, population, &rRepn::SumOne);
        sums.InvoiceNet = sums.LpuAmount - sums.OneChannelSum;
      }
    } else {
      sums.LpuAmount = Money();
    }
    sums.ComputedAmount = WithinTolerance(st, sums.LpuAmount);
  } else {
    sums.LpuAmount = Money();
    if (accepting) {
      sums.ComputedAmount = RoundHalfUpToKopecks(st.PricedCostTotal);
      if (xml) {
        sums.LpuAmount = SlotSum(st, population, &rRepn::SumSf);
        sums.OneChannelSum = SlotSum(st, population, &rRepn::SumOne);
        sums.InvoiceNet = sums.LpuAmount - sums.OneChannelSum;
      }
    }
  }

  AddRefusedAmounts(ctx, population);

  // The difference in the act.
  st.ComparisonTableOpen = false;
  if (!accepting) return;
  const QString people = local ? QStringLiteral("местному") : QStringLiteral("иногороднему");
  const Money d = RoundHalfUpToKopecks(sums.LpuAmount - sums.ComputedAmount - Money::fromDouble(sums.ErrorSum));
  ActWriter& act = ctx.act;
  act.line(QStringLiteral("Обнаружена разница в сумме по ошибкам и в расчитанной сумме по %1 населению: ").arg(people) +
           d.shortText());
  if (!ProducerVersionIsCurrent(ctx))
    act.line(QStringLiteral("Необходимо установить последнюю версию программы по формированию отчетов (") +
             ctx.app.ShortVersionLine + QStringLiteral(")."));
  const bool head = !d.isZero() && sums.LpuAmount > Money() &&
                    (local || TrimSpaces(st.ProducerVersionText) == ctx.app.ReportVersionLine || xml);
  if (!head) return;
  act.line(QStringLiteral("В связи с этим проведено сравнение реестров пролеченных больных по %1 населению, "
                          "предоставленного ЛПУ и")
               .arg(people));
  act.line(QStringLiteral("сформированного в ТФ ОМС."));
  act.line(QStringLiteral("Получены следующие результаты:"));
  WriteDifferenceHead(act, QStringLiteral("Сумма в ОМС"));
  st.ComparisonTableOpen = true;
}

}  // namespace reception
