#pragma once

#include "budget/BudgetContext.h"

namespace budget {

// The summary of the act (sums, verdicts, plan execution).
void WriteSummary(BudgetContext& c);
// The finishing: commit, recount, act shown, archiving when forming.
void FinishRun(BudgetContext& c);

}  // namespace budget
