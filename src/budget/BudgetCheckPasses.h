#pragma once

#include "budget/BudgetContext.h"

namespace budget {

// The checks of the loaded report: the blocking, acceptable and formation passes and their total.
void RunChecks(BudgetContext& c);

}  // namespace budget
