#pragma once

#include "budget/BudgetContext.h"

// The budget run: its start, its act, the phases in their order and its failed end
// (BudgetIntake::ReceiveBudgetReport). The phases take the BudgetContext and know nothing of
// this order.

namespace budget {

// Start of the run: state reset, hospital type, report numbers, time stamp, transaction begun.
void StartRun(BudgetContext& c);
// Creates the act under its name and writes the header.
void OpenAct(BudgetContext& c);
// The whole intake after the start (without the error handling of ReceiveBudgetReport); each
// planned end returns.
void RunPhases(BudgetContext& c);

}  // namespace budget
