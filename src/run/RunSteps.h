#pragma once

struct RunContext;

namespace reception {

// Closes the act, beeps and shows it (fatal ends and finished runs alike).
void CloseAndShowAct(RunContext& ctx, bool show = true);

// Commits the run's transaction and starts the next one; a failed commit raises RunError.
void CommitRun(RunContext& ctx);
// Commits what the run has written since its last commit, for connections of its own to read it,
// and goes on in a new transaction, which sees what other connections committed; outside a
// transaction everything is committed already. A statement prepared before a commit does not run
// after it: none may be kept across this.
void CommitForReaders(RunContext& ctx);

// The last lines of a fatal end, after its own lines: empty, 65 "=", empty, signature.
void WriteFatalSignature(RunContext& ctx);

}  // namespace reception
