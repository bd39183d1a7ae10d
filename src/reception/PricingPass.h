#pragma once

#include "common/Money.h"

#include <QString>
#include <cstddef>
#include <vector>

class Pricing;
struct RunContext;
struct RunState;

namespace reception {

// Populations of a run: the local residents and the out-of-region patients.
inline constexpr int kLocalPopulation = 0;
inline constexpr int kInogPopulation = 1;

// The amount taken to kopecks with halves rounded up: Trunc(x * 100 + 0.5000001) / 100 for
// amounts from 0 up, and the same rule for negative amounts (-265.44 stays -265.44).
Money RoundHalfUpToKopecks(Money value);

// The pricing pass of a population after its error checks: prices every treatment record of the
// population's reports, stores the totals in REPORTS, works out the sums compared with the
// institution's own and, when accepting, writes the difference into the act (and the head of the
// per-patient comparison, whose rows CompareWithInstitutionSums writes).
//
// Local residents: nothing when the population has no data (DataPresent false). An error while
// pricing shows "Ошибка при расчёте - ..." and ends the pricing loop; the failing record is
// undone whole (the stay it closed included), the act says where pricing stopped, and the pass
// goes on with the totals of what was priced.
// Out-of-region patients: an error while pricing ends the run. After the loop the fund
// transaction is committed. Without data the loop and the commit are skipped; the totals, the
// report sums and the act lines are still worked out.
void RunPricingPass(RunContext& ctx, int population);
// The same, pricing through the given object (its zero-priced list is replaced by the run's
// for the pass and handed back at its end).
void RunPricingPass(RunContext& ctx, int population, Pricing& pricing);

}  // namespace reception
