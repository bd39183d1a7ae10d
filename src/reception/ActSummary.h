#pragma once

#include <QString>

#include "common/Money.h"

struct RunContext;

// The act's summary after both passes: the declared and computed sums of each population and
// tariff part; when accepting, the sum verdict, the МЭК sanction verdict (acts database on, work
// mode 2), the table of computed sums per insurer, the plan-execution table and the signature
// line. A forming run ends the act after the additional-tariff block. Computes the summary
// totals of RunState (ReportCost*, OneChannelCost*, MekSum*, Ncz*, BaseTariff*) and sets
// CurRepn to the saved out-of-region report and ComputedAmountInog to ReportCostInog.
// Database failures raise RunError.
void WriteActSummary(RunContext& ctx);

// Closes the act after the summary; when accepting, or forming in work mode 1, beeps and shows
// it (with the combined-act button when the joint report is in use) and names the operation
// analysis file. A forming run then shows "Выборка данных..." for its documents.
void CloseSummaryAct(RunContext& ctx);

namespace reception {

// "январь" .. "декабрь"; empty outside 1-12.
QString MonthNameLower(int month);

// A presented cost of the plan-execution table: the run's own base-tariff total when the
// procedure's value, rounded to kopecks, is less than 0.02 away from it; else the procedure's.
Money PlanTableCost(double reported, Money own);

}  // namespace reception
