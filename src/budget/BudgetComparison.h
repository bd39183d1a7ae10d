#pragma once

#include "budget/BudgetContext.h"

namespace budget {

// Accepting: the comparison of the invoice with the computed sum and, on a difference, of the
// institution's register with the computed costs.
void CompareSums(BudgetContext& c);
// The computed bed-days of the report.
void ReadComputedBedDays(BudgetContext& c);

}  // namespace budget
