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

void CommitRun(RunContext& ctx) {
  if (!ctx.db.commit()) throw RunError(QStringLiteral("Не удалось сохранить данные приема: ") + ctx.db.lastError().text());
  if (!ctx.db.transaction())
    throw RunError(QStringLiteral("Ошибка начала транзакции: ") + ctx.db.lastError().text());
}

void CommitForReaders(RunContext& ctx) {
  if (!ctx.db.transaction()) CommitRun(ctx);
  else ctx.db.rollback();  // the transaction just begun: none was open
}

void WriteFatalSignature(RunContext& ctx) {
  ctx.act.line();
  ctx.act.rule(65, QLatin1Char('='));
  ctx.act.line();
  ctx.act.line(QStringLiteral("Подпись экономиста:"));
}

}  // namespace reception
