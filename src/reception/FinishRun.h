#pragma once

#include <QString>

struct RunContext;

// The last phase of a run. Forming: the payer documents and registries of both insurers and of
// the out-of-region patients, the run's last commit (CommitRunEnd), then the scratch folder renamed
// to the dated output folder and the working copies cleared. Accepting: the act copied out of the
// scratch folder, which is removed.
void FinishRun(RunContext& ctx);

namespace reception {

// The output folder of a forming run: base, or base + "_1", "_2" ... the first that is free.
QString FreeOutputFolder(const QString& base);

}  // namespace reception
