#pragma once

struct RunContext;

namespace reception {

// A reception run marks itself in the fund's database (RUN_MARKS: institution, period, desk,
// process, the run's connection and its act) from the moment its act exists until it ends,
// committed at once. A mark whose connection is gone belongs to a run that was killed.

// Undoes the killed runs of the run's institution and period, once per run: their committed
// report rows go with everything below them (as after a failed run), their unfinished act (a
// ".part" left in place or in the scratch folder) becomes "<name>_прерван.txt" in the report
// folder with a closing line that says so, an act already in place gets that line, and the
// working dBase copies of a killed forming run in this report folder go. What was done is kept
// in RunState::DeadRunLines for this run's act.
void UndoKilledRuns(RunContext& ctx);

// Sets the run's mark (after the act is created) and commits it.
void SetRunMark(RunContext& ctx);
// Clears the run's mark in a transaction of its own.
void ClearRunMark(RunContext& ctx);

}  // namespace reception
