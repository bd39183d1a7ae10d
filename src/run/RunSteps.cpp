/*
 * Small steps shared by the ends of runs: closing and showing the act, committing, holding an
 * operator message until the run holds no uncommitted rows, and the last lines of a fatal act.
 */
#include "run/RunSteps.h"

#include "common/Operator.h"
#include "common/RunError.h"
#include "run/RunContext.h"

#include <QSqlError>

namespace reception {

void CloseAndShowAct(RunContext& ctx, bool show) {
  ctx.act.close();
  ctx.op.beep();
  if (show) ctx.op.showAct(ctx.st.ActFilePath);
}

void CommitRun(RunContext& ctx) { ctx.tx.commit(); }

void TellWhenNoRowsHeld(RunContext& ctx, const QString& text, const QString& caption, MsgIcon icon,
                        std::function<void(Operator&)> then) {
  Operator& op = ctx.op;
  // All is captured by value except the operator, since the callback may run after this call
  // returns, once the transaction ends.
  ctx.tx.whenNoRowsHeld([&op, text, caption, icon, then = std::move(then)] {
    op.message(text, caption, icon);
    if (then) then(op);
  });
}

void WriteFatalSignature(RunContext& ctx) {
  ctx.act.line();
  ctx.act.rule(65, QLatin1Char('='));
  ctx.act.line();
  ctx.act.line(QStringLiteral("Подпись экономиста:"));
}

}  // namespace reception
