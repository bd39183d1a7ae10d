#pragma once

#include "common/Operator.h"

#include <QString>
#include <functional>

struct RunContext;

namespace reception {

// Closes the act, beeps and shows it (fatal ends and finished runs alike).
void CloseAndShowAct(RunContext& ctx, bool show = true);

// Commits what the run has written and goes on (RunTransaction::commit).
void CommitRun(RunContext& ctx);

// Shows the message when the run holds no row another desk's run can need (RunTransaction::whenNoRowsHeld),
// followed by then (a beep, the progress closed) if given.
void TellWhenNoRowsHeld(RunContext& ctx, const QString& text, const QString& caption = QString(),
                        MsgIcon icon = MsgIcon::None, std::function<void(Operator&)> then = {});

// The last lines of a fatal end, after its own lines: empty, 65 "=", empty, signature.
void WriteFatalSignature(RunContext& ctx);

}  // namespace reception
