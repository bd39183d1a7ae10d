#pragma once

#include "budget/BudgetContext.h"

namespace budget {

// The pricing of the loaded records and services by budget tariffs, and the report's sum.
void PriceStays(BudgetContext& c);

}  // namespace budget
