#pragma once

struct RunContext;

namespace reception {

// The comparison of a population (0 local residents, 1 out-of-region patients) with the
// institution's sums, right after its pricing pass. It writes into the act only:
// - when the pricing pass opened the per-patient comparison (accepting, a non-zero difference),
//   one row per registry-package patient whose amount differs from the computed cost, and the
//   total of the differences (a report of dBase tables has no package amounts: no rows, total 0);
// - the population's computed bed-days (ComputedBedDaysLocal / ComputedBedDaysInog);
// - the table of records priced with zero cost, with the reason the pricing gave for each.
// Local residents: nothing when the population has no data (DataPresent false).
void CompareWithInstitutionSums(RunContext& ctx, int population);

}  // namespace reception
