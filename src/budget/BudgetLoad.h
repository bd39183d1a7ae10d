#pragma once

#include "budget/BudgetContext.h"

namespace budget {

// The REPORTS row of the run, then the stays of the period with their records, leaves,
// services and operations.
void RegisterReport(BudgetContext& c);
void LoadStays(BudgetContext& c);

}  // namespace budget
