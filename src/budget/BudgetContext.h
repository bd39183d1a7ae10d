#pragma once

#include "budget/BudgetHelpers.h"
#include "budget/BudgetIntake.h"
#include "common/Calendar.h"
#include "common/Operator.h"
#include "platform/dbf/LocalSql.h"
#include "platform/workbook/Workbook.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

// State of one budget intake; set at the start of the run and by its phases.
struct BudgetState {
  bool BudgetReportAcceptable = true;
  bool RequiredFilesMissing = false;
  bool MtlReanimMissing = false;        // mtl.dbf without REANIM
  bool MtlOplatOtdelMissing = false;    // mtl.dbf without OPLAT or OTDELENIE
  bool LoadWithoutBudgetRows = false;
  bool ReportRegistered = false;        // this run registered a REPORTS row (CurRepn)

  Money InvoiceSum;  // from the institution's invoice workbook
  int InvoiceBedDays = 0;

  // Error sums of the three tables of the checks (roubles).
  double BudgetBlockingErrorSum = 0;
  double BudgetAcceptableErrorSum = 0;
  double BudgetFormationErrorSum = 0;
  bool BudgetBlockingStopped = false;  // the blocking pass stopped at an error before its end

  // Pricing.
  QDate BudgetMonthStart;
  Money PricedCostTotal;
  int RunIntensiveDays = 0;
  double RunIntensiveAmount = 0;

  // Sum comparison and summary.
  Money ReportInvoiceSum;
  Money ComputedSum;  // rounded half up to kopecks
  qint64 ComputedBedDays = 0;

  // Loading.
  int NewStayId = 0;
  int BudgetStayDays = 0;
};

// Everything one budget intake works with: the run's context, the intake's options, its state,
// what is read once (the holiday calendar, the institution's register workbook) and the
// transaction of the run. The phases of the run take it; it knows none of them.
class BudgetContext {
 public:
  BudgetContext(RunContext& ctx, const BudgetIntake::Options& options);
  ~BudgetContext();
  BudgetContext(const BudgetContext&) = delete;
  BudgetContext& operator=(const BudgetContext&) = delete;

  dbf::RowSet SelectDbf(const QString& sql, const dbf::Params& params = {});
  // The stays of stacion.dbf in the period (kPeriodCondition).
  dbf::RowSet StaysOfThePeriod();
  dbf::Params PeriodParams() const;

  const HolidayCalendar& Calendar();
  // The institution's register workbook sreestrN (accepting), opened once.
  const workbook::SheetReader* RegisterSheet();

  // Transaction of the run: begun at the start, committed where the phases commit, a new one
  // started at once.

  RunContext& ctx;
  const BudgetIntake::Options& opt;
  BudgetState b;
  ActWriter& act;
  int N = 1;  // hospital type

 private:
  HolidayCalendar calendar_;
  std::unique_ptr<workbook::BookReader> register_;
  bool registerTried_ = false;
};

// The parts of the context a phase works with, under the short names its code reads.
struct BudgetPhase {
  explicit BudgetPhase(BudgetContext& c) : bc(c), ctx(c.ctx), opt(c.opt), b(c.b), act(c.act), N(c.N) {}

  BudgetContext& bc;
  RunContext& ctx;
  const BudgetIntake::Options& opt;
  BudgetState& b;
  ActWriter& act;
  const int& N;
};

namespace budget {

// Planned ends written by the phases.
// Ends the run: act closed, beep, act viewer.
void EndRun(BudgetContext& c, bool restoreWindow);
// The closing lines of a refused report: the reason, a rule and the signature line.
void WriteRefusal(BudgetContext& c, const QStringList& reason);
void WriteMissingFilesEnd(BudgetContext& c);  // the six closing lines of missing files

}  // namespace budget
