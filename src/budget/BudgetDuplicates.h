#pragma once

#include "budget/BudgetContext.h"

namespace budget {

// Duplicate and overlapping stays of the report folder, told in the act.
bool ReportDuplicateStaysBudget(BudgetContext& c);
void ReportOverlappingStaysBudget(BudgetContext& c);

}  // namespace budget
