#include "reception/ReceptionRun.h"

#include "common/AppState.h"
#include "common/Dates.h"
#include "common/Operator.h"
#include "platform/dbf/RowSet.h"
#include "platform/workbook/Workbook.h"
#include "reception/LoadDbfCases.h"
#include "reception/PreTests.h"
#include "reception/Registration.h"
#include "run/RunContext.h"
#include "reception/FinishRun.h"
#include "reception/documents/InstitutionDocuments.h"
#include "reception/ActSummary.h"
#include "reception/SumComparison.h"
#include "reception/PricingPass.h"
#include "reception/AcceptableErrors.h"
#include "reception/ErrorChecks.h"
#include "reception/FormingCopies.h"
#include "platform/fs/Fs.h"
#include "run/RunEnd.h"
#include "run/RunMark.h"
#include "run/ScratchFolder.h"
#include "run/RunSteps.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>

namespace reception {

void SetUpRun(RunContext& ctx) {
  RunState& st = ctx.st;
  st.UpMtlLongForm = ctx.in.YearText != QStringLiteral("2014");
  st.RequiredFiles = RequiredFileTable();
  st.ErrorSumLocal = st.AcceptableErrorSumLocal = st.ProgramErrorSumLocal = 0;
  st.ErrorSumInog = st.AcceptableErrorSumInog = st.ProgramErrorSumInog = 0;
  st.PricingFailed = false;
  st.LocalRepn = 0;
  st.InogRepn = 0;
  st.RegisteredRepns.clear();
  st.ActFilePath.clear();
  st.RunTimeStamp = RunTimeStampFor(ctx.in.StartTime.time());
  st.DayUnitText = ctx.in.HospitalType == 1 ? QStringLiteral("к/дн.") : QStringLiteral("п/дн.");
}

QString ActFileNameFor(const QString& prefix, const QDate& receptionDate, const QString& timeStamp) {
  return prefix + receptionDate.toString(QStringLiteral("ddMM")) + QStringLiteral("_") + timeStamp +
         QStringLiteral(".txt");
}

void CreateAct(RunContext& ctx) {
  RunState& st = ctx.st;
  const RunInputs& in = ctx.in;
  const QString tail = in.ReceptionDate.toString(QStringLiteral("ddMM")) + QStringLiteral("_") + st.RunTimeStamp +
                       QStringLiteral(".txt");
  ActWriter& a = ctx.act;
  if (st.XmlPackagesFound) {
    // The act leaves the scratch folder for the report folder at the end: its name is free in both.
    a.create(st.OutputBaseDir + QStringLiteral("temp/") + st.RegistryKindName + QStringLiteral("_") + tail,
             {st.OutputBaseDir});
    st.ActFilePath = a.path();
    st.ActFileName = QFileInfo(st.ActFilePath).fileName();
  } else {
    a.create(QDir(in.ReportFolder).filePath(ActFolderWord(in.HospitalType) + tail));
    st.ActFilePath = a.path();
    st.ActFileName = st.RegistryKindName + QStringLiteral("_") + tail;
  }

  static const QStringList kTypes = {QStringLiteral("Тип стационара: круглосуточный."),
                                     QStringLiteral("Тип стационара: дневной при поликлинике."),
                                     QStringLiteral("Тип стационара: на дому."),
                                     QStringLiteral("Тип стационара: дневной при стационаре.")};
  a.line(QStringLiteral("Акт первичного технологического контроля"));
  a.line(QStringLiteral("версия программы: ") + ctx.app.ShortVersionLine);
  a.line();
  a.line(QStringLiteral("ЛПУ: ") + in.LpuFname.trimmed() + QStringLiteral("."));
  a.line(QStringLiteral("Вид оплаты: "));
  a.line(QStringLiteral("Отчет за период с ") + DateText(st.PeriodBeg) +
         QStringLiteral(" по ") + DateText(st.PeriodEnd) + QStringLiteral("."));
  a.line(in.HospitalType >= 1 && in.HospitalType <= 4 ? kTypes[in.HospitalType - 1] : QString());
  a.line(QStringLiteral("Дата приема: ") + in.ReceptionDateText() + QStringLiteral(". Время приема: ") +
         in.StartTime.time().toString(QStringLiteral("H:mm:ss")));
  a.line();
  a.line(QStringLiteral("База данных: ") + in.FundDbName);
  a.line();
}

}  // namespace reception

namespace {

// The checks, tables, pricing and comparison of one population.
void CheckAndPricePass(RunContext& ctx, int population) {
  using namespace reception;
  if (ctx.st.DataPresent) {
    RunErrorChecks(ctx, population);
    RunAcceptableErrorChecks(ctx, population);
  } else if (ctx.st.XmlLoadErrorsFound) {
    RunErrorChecks(ctx, population);  // nothing loaded: the refused cases are listed all the same
  }
  RunPricingPass(ctx, population);
  CompareWithInstitutionSums(ctx, population);
}

// A forming run that failed leaves nothing half-made: besides what the failed end removes, the
// output in its scratch folder goes (a folder marked as holding an earlier run's output stays),
// and the act that tells the failure is shown.
void EndFailedForming(RunContext& ctx) {
  if (ctx.in.Accepting()) return;
  const RunState& st = ctx.st;
  if (!st.OutputBaseDir.isEmpty()) {
    const QString scratch = st.OutputBaseDir + QStringLiteral("temp");
    if (QFileInfo(scratch).isDir() && UnmovedOutputRefusal(scratch).isEmpty()) fs::clearFolder(scratch);
    reception::RemoveEmptyScratchFolder(st);
  }
  if (!st.ActFilePath.isEmpty() && QFileInfo(st.ActFilePath).isFile()) ctx.op.showAct(st.ActFilePath);
}

// The phases of the run; each planned end returns, its work committed with the end of its mark.
void RunPhases(RunContext& ctx) {
  using namespace reception;
  SetUpRun(ctx);
  NoteReportFolderWorkbooks(ctx);
  UndoKilledRuns(ctx);
  ctx.tx.begin();
  CreateAct(ctx);
  if (!ctx.st.DeadRunLines.isEmpty()) {
    for (const QString& line : ctx.st.DeadRunLines) ctx.act.line(line);
    ctx.act.line();
  }
  SetRunMark(ctx);
  const bool forming = !ctx.in.Accepting();
  // Forming in work mode 2 and above registers no report of its own: what it rewrites in the
  // reports accepted before is undone by a rollback if it fails, so nothing is committed before
  // its end.
  const RunTransaction::HeldCommits held(ctx.tx, forming && ctx.in.WhoDetail >= 2);
  // A forming run whose documents cannot be made (the reason was shown) fails as a whole.
  const auto documentsFailed = [&] {
    EndFailedRun(ctx, QStringLiteral("документы ЛПУ не сформированы."), false);
    EndFailedForming(ctx);
  };

  // Local residents.
  const bool passed = RunPreTests(ctx);
  if (passed && ctx.st.FormingCopiesWanted) PrepareFormingCopies(ctx);
  if (!passed || !RegisterLocalReport(ctx)) return CommitRunEnd(ctx);
  if (ctx.st.DataPresent && !ctx.st.XmlPackagesFound) LoadDbfCases(ctx, 0);
  HandOverPass(ctx, 0);
  CheckAndPricePass(ctx, 0);
  if (forming && ctx.st.DataPresent && !documents::WriteInstitutionDocuments(ctx, 0)) return documentsFailed();

  // Out-of-region patients.
  if (!RegisterInogReport(ctx)) return CommitRunEnd(ctx);
  CheckAndPricePass(ctx, 1);
  if (forming && !documents::WriteInstitutionDocuments(ctx, 1)) return documentsFailed();

  // Summary, act shown, finishing.
  WriteActSummary(ctx);
  CommitRun(ctx);
  ctx.op.progressClose();
  CloseSummaryAct(ctx);
  FinishRun(ctx);
  CommitRunEnd(ctx);  // forming made it in FinishRun, before its output took the dated folder's name
}

}  // namespace

void ProcessLpuReport(RunContext& ctx) {
  using reception::EndFailedRun;
  try {
    RunPhases(ctx);
    // Every end leaves the act in its place and no empty scratch folder.
    ctx.act.close();
    reception::RemoveEmptyScratchFolder(ctx.st);
  } catch (const RunError& e) {
    EndFailedRun(ctx, e.text());
    EndFailedForming(ctx);
  } catch (const dbf::Error& e) {
    EndFailedRun(ctx, e.message());
    EndFailedForming(ctx);
  } catch (const workbook::Error& e) {
    EndFailedRun(ctx, e.text());
    EndFailedForming(ctx);
  } catch (const std::exception& e) {
    EndFailedRun(ctx, QString::fromUtf8(e.what()));
    EndFailedForming(ctx);
  }
}
