#pragma once

struct RunContext;

namespace reception {

// Closes the act, beeps and shows it (fatal ends and finished runs alike).
void CloseAndShowAct(RunContext& ctx, bool show = true);

// Commits the run's transaction and starts the next one (RunTransaction::commit); a failed commit
// raises RunError.
void CommitRun(RunContext& ctx);

// The last lines of a fatal end, after its own lines: empty, 65 "=", empty, signature.
void WriteFatalSignature(RunContext& ctx);

}  // namespace reception
