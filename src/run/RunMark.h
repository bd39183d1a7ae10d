#pragma once

#include <QString>

struct RunContext;

namespace reception {

// A run marks itself in the fund's database (RUN_MARKS: institution, period, desk, process, the
// run's connection and its act) from the moment its act exists until it ends: the mark is
// committed at once, each report number the run takes is listed under it (RUN_MARK_REPORTS) in
// the run's transaction, and the mark goes in the run's last transaction, so that the run's work
// and the end of its mark commit together. A mark whose connection is gone belongs to a run that
// was killed; a mark this window's failed run left (AppState::LeftRunMarks) to one whose removal
// failed.

// Undoes the killed and failed runs of the run's institution and period, once per run: in one
// transaction a run's mark is taken and its committed report rows (those listed under the mark,
// and those of the institution that name its act) go with everything below them; a mark another
// desk takes at the same moment is left to it, and when the removal fails the mark stays for
// the next run. A killed run's unfinished act (a ".part" left in place or in the scratch folder)
// becomes "<name>_прерван.txt" in the report folder with a closing line that says so, an act
// already in place gets that line, and the working dBase copies of a killed forming run in this
// report folder go. What was done is kept in RunState::DeadRunLines for this run's act.
void UndoKilledRuns(RunContext& ctx);

// Closes the acts of earlier runs left unfinished (".part") in the report folder and its scratch
// folder that no run mark accounts for (a failed run whose act could not be put in place, a run
// killed before it marked itself): one that ended with its signature is put in place under its
// name, any other becomes "<name>_прерван.txt" with a closing line. Called while the run holds
// the report folder, after UndoKilledRuns; what was done goes to RunState::DeadRunLines.
void CloseLeftActs(RunContext& ctx);

// Sets the run's mark (after the act is created) and commits it.
void SetRunMark(RunContext& ctx);
// A report number the run has taken: kept for its failed end (RunState::RegisteredRepns) and
// listed under its mark in the run's transaction, so that it commits with the report's rows.
void NoteRunReport(RunContext& ctx, int repn);
// The run's last commit, with the end of its mark (a failed commit raises RunError(failure + the
// engine's text) and leaves the mark to the failed end).
void CommitRunEnd(RunContext& ctx, const QString& failure = QStringLiteral("Не удалось сохранить данные приема: "));

}  // namespace reception
