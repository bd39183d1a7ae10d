#include "pricing/Pricing.h"

#include "common/Calendar.h"
#include "common/Dates.h"
#include "common/Operator.h"
#include "common/ReportPeriod.h"
#include "common/Text.h"
#include "pricing/PricingHelpers.h"
#include "run/RunState.h"

namespace {

// The date whose month prices a stay: the date of death of a dBase report's stay that ended in
// death, else the discharge.
QDate dischargeDate(const PricingContext& ctx, const PricingCursorRow& row) {
  const bool died = row.SRES_LECHEN == 6 || row.SISHOD_LECE == 9;
  return ctx.RegistrySource != 2 && died ? row.DZ : row.OUT_STAC;
}

}  // namespace

PricingContext PricingContextFor(const RunInputs& in, const RunState& st) {
  PricingContext c;
  c.CurOplat = st.CurOplat;
  c.LpuId = st.CurLpuId;
  c.YearText = in.YearText;
  c.MonthIndex = in.MonthIndex;
  c.ReportMonthFirstDay = ReportMonthFirstDay(ReportPeriod{st.PeriodBeg, st.PeriodEnd});
  c.XmlPackagesFound = st.XmlPackagesFound;
  c.RegistrySource = st.RegistrySource;
  c.UpMtlLongForm = st.UpMtlLongForm;
  return c;
}

Pricing::Pricing(const QSqlDatabase& db, Operator& op, const HolidayCalendar& calendar)
    : db_(db), op_(op), calendar_(calendar), statements_(db) {}

Pricing::Pricing(RunTransaction& tx, Operator& op, const HolidayCalendar& calendar)
    : db_(tx.database()), tx_(&tx), op_(op), calendar_(calendar), statements_(tx) {}

void Pricing::StartRun() { ZeroPriceRows.clear(); }

void Pricing::BeginPass() {
  // Writes still kept back (none after a pass that ran to its end or failed) are not lost.
  FlushCalls();
  if (!tx_) statements_.clear();
  writes_.reset();
  writes_.setTransaction(BatchWrites ? WriteTransaction : nullptr);
  KsgData.reset();
  st.CurrentCaseId = 0;
  st.StayClassList.clear();
  st.StayOpen = false;
  st.StayRuleYear = 0;
}

void Pricing::PrepareRow(const PricingCursorRow& row) {
  st.RowBedDays = CountStayDays(calendar_, row.LPU, row.tip_stac, row.STARTD, row.FINISH);
  RowPrice& r = st.Row;
  r.mod_tfoms_cost = r.mod_ffoms_cost = r.MOD_TRAIN_COST = r.ONECH_COST = Money();
  r.mod_kd = 0;
  r.COP1COST = r.COP2COST = r.COP3COST = r.DOPCOST = 0;
  r.KDSvMES = 0;
  r.OCNCOSTPOMES = r.OCNCOSTSVMES = r.COSTINTENSIV = 0;
}

void Pricing::zeroBedDaysAndCosts() {
  RowPrice& r = st.Row;
  st.RowBedDays = 0;
  r.KDOMS = r.KDMES = r.KDSvMES = r.KDNOT = 0;
  r.OCNCOST = r.COP1COST = r.COP2COST = r.COP3COST = r.DOPCOST = 0;
}

void Pricing::PriceCase(const PricingContext& ctx, const PricingCursorRow& row) {
  if (!BatchWrites) return priceCase(ctx, row);
  writes_.keepBack(KeepCallsBack);
  writes_.open();
  try {
    try {
      priceCase(ctx, row);
    } catch (...) {
      writes_.abandon(UndoFailedCall);
      throw;
    }
    writes_.close(UndoFailedCall, {st.CurrentSurname, ZeroPriceRows.size()});
  } catch (...) {
    dropAfterFailedCall();
    throw;
  }
}

void Pricing::FlushCalls() {
  try {
    writes_.flush();
  } catch (...) {
    dropAfterFailedCall();
    throw;
  }
}

void Pricing::dropAfterFailedCall() {
  if (const auto& failed = writes_.failedCall(); failed && failed->call.mark < ZeroPriceRows.size())
    ZeroPriceRows.resize(failed->call.mark);
}

void Pricing::message(const QString& text) {
  writes_.flush();
  if (!tx_) {
    op_.message(text);
    return;
  }
  Operator& op = op_;
  tx_->whenNoRowsHeld([&op, text] { op.message(text); });
}

void Pricing::priceCase(const PricingContext& ctx, const PricingCursorRow& row) {
  if (row.AtEnd) {
    // The end-of-data call only closes the open stay.
    if (st.StayOpen) {
      if (st.StayRuleYear == 2016) CloseStay2016(ctx);
      else if (st.StayRuleYear == 2017) CloseStay2017(ctx);
      else st.StayOpen = false;
    }
    return;
  }

  RowPrice& r = st.Row;
  // Bed-days of the row as the pass counted them: a sanctioned row keeps them even when the
  // pricing part ran for it (to close the stay before it) and zeroed the priced values.
  const int rowBedDays = st.RowBedDays;
  // A row that is not priced decides its own writes by its own discharge month, never by the
  // month of the row before it.
  bool unpriced = false;
  if (row.is_mek == 0 || st.StayOpen) {
    if (TrimSpaces(row.KOD_MES).isEmpty() || (row.PROFILE == 0 && !ctx.XmlPackagesFound)) {
      zeroBedDaysAndCosts();
      unpriced = true;
    } else {
      st.CurrentSurname = TrimSpaces(row.FAMILY.toUpper());
      r.KSG_ID = 0;
      r.UR_COST = 0;
      r.OCNCOST = 0;
      r.CALC_COMMENT.clear();
      r.KF_COST = 1.0;
      st.VmpCost = Money();
      if (row.ID_ILL != st.CurrentCaseId) {
        const QDate date = dischargeDate(ctx, row);
        st.DischargeMonthStart = MonthStart(date);
        st.DischargeMonthEnd = LastDayOfMonth(date);
      }
      switch (ctx.CurOplat) {
        case 1:
        case 7:
          PriceKsgCase(ctx, row, KsgRulesYear(st.DischargeMonthEnd));
          break;
        case 6:
          PriceVmpCase(ctx, row);
          break;
        default:
          break;
      }
      r.COSTINTENSIV = 0;
    }
    if (r.OCNCOST == 0 && r.KSG_ID == 0) zeroBedDaysAndCosts();
    if (ctx.CurOplat == 6) r.ONECH_COST = Money();
  }

  const bool ownRules = ctx.CurOplat == 6;
  const QDate monthEnd = unpriced ? LastDayOfMonth(dischargeDate(ctx, row)) : st.DischargeMonthEnd;
  if (row.is_mek == 0 && (monthEnd < QDate(2016, 1, 1) || ownRules) && !st.StayOpen) writeOwnPrice(ctx, row);
  if (row.is_mek == 0 && (monthEnd <= QDate(2015, 12, 31) || ownRules) && !st.StayOpen) writeStayTotals(ctx, row);
  if (row.is_mek == 1 && !st.StayOpen) {
    st.RowBedDays = rowBedDays;
    writeMekBedDays(row);
  }
  st.PrevRowCaseId = row.ID_ILL;
}
