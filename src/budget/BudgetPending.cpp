/*
 * Closes a run: commits, recounts bed-days when a report was registered, then closes and shows the
 * act.
 */
#include "budget/BudgetRun.h"

void BudgetRun::WriteSummary() {}
void BudgetRun::FinishRun() {
  CommitRetaining();
  if (b.ReportRegistered) RecountBudgetBedDays(ctx.st.CurRepn);
  act.close();
  ctx.op.beep();
  ctx.op.showAct(ctx.st.ActFilePath);
}
void BudgetRun::ArchiveBudgetReportFiles() {}
