#pragma once

#include "budget/BudgetContext.h"

namespace budget {

// The pre-checks up to the loading: Ended when a pre-check ended the run, Declined when the
// operator chose not to load a report without budget records, Go otherwise.
enum class PreCheck { Ended, Declined, Go };
PreCheck PreChecks(BudgetContext& c);

}  // namespace budget
