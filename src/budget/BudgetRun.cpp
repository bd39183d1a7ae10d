/*
 * Runs one budget report intake from start to end. StartRun resets the run's state and begins the
 * transaction, and OpenAct creates the act file and writes its header. RunPhases then calls the
 * phases in a fixed order and ends at one of three points: PreChecks ending the run, a load
 * without budget rows that recounts bed-days and commits at once, or the full path ending in the
 * summary and FinishRun. ReceiveBudgetReport commits the run end on success. On any of four error
 * kinds it rolls the transaction back and ends the run as failed.
 */
#include "budget/BudgetRun.h"

#include "budget/BudgetCheckPasses.h"
#include "budget/BudgetComparison.h"
#include "budget/BudgetDays.h"
#include "budget/BudgetLoad.h"
#include "budget/BudgetPreChecks.h"
#include "budget/BudgetPricingPass.h"
#include "budget/BudgetRegisters.h"
#include "budget/BudgetSummary.h"
#include "common/Dates.h"

#include "common/AppState.h"
#include "common/Operator.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "run/RunEnd.h"
#include "run/RunMark.h"
#include "run/RunSteps.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>

using namespace budget;

namespace {

// The act file's name prefix for hospital types 1 to 4; any other type gives an empty prefix.
QString ActPrefix(int hospitalType) {
  switch (hospitalType) {
    case 1: return QStringLiteral("КрБ");
    case 2: return QStringLiteral("ДнПолБ");
    case 3: return QStringLiteral("ДомБ");
    case 4: return QStringLiteral("ДнСтБ");
    default: return {};
  }
}

// The act's header line for the hospital type; types other than 1 to 4 give an empty string.
QString HospitalTypeLine(int hospitalType) {
  switch (hospitalType) {
    case 1: return QStringLiteral("Тип стационара: круглосуточный.");
    case 2: return QStringLiteral("Тип стационара: дневной при поликлинике.");
    case 3: return QStringLiteral("Тип стационара: на дому.");
    case 4: return QStringLiteral("Тип стационара: дневной при стационаре.");
    default: return {};
  }
}

}  // namespace

void budget::StartRun(BudgetContext& c) {
  RunContext& ctx = c.ctx;
  RunState& st = ctx.st;
  // A fresh BudgetState, so no figure of a previous run carries over; N, the hospital type, feeds
  // the act name, the header and the plan queries.
  c.b = BudgetState{};
  c.N = ctx.in.HospitalType;
  st.CurLpuId = ctx.in.LpuId;
  st.LocalRepn = 0;
  st.InogRepn = 0;
  st.CurRepn = 0;
  st.RegisteredRepns.clear();
  st.ActFilePath.clear();
  // The time stamp comes from the start time and becomes part of the act's file name in OpenAct.
  st.RunTimeStamp = RunTimeStampFor(ctx.in.StartTime.time());
  // Called before the run's transaction begins.
  reception::UndoKilledRuns(ctx);
  ctx.tx.begin();
}

void budget::OpenAct(BudgetContext& c) {
  RunContext& ctx = c.ctx;
  ActWriter& act = c.act;
  const int N = c.N;
  RunState& st = ctx.st;
  const RunInputs& in = ctx.in;
  const QString date = in.ReceptionDateText();
  // Characters 0–1 and 3–4 of the reception date text. For type 1, a date text starting "05.03"
  // and stamp S, the name is "КрБ0503_S.txt".
  const QString name = ActPrefix(N) + date.mid(0, 2) + date.mid(3, 2) + QStringLiteral("_") + st.RunTimeStamp +
                       QStringLiteral(".txt");
  // A forming run moves its act into the archive folder at the end: the name is free there too.
  QStringList alsoFreeIn;
  // Only a forming run also needs the name free in the report folder's "Бюджет" subfolder; an
  // accepting run checks the report folder alone.
  if (!in.Accepting()) alsoFreeIn << QDir(in.ReportFolder).filePath(QStringLiteral("Бюджет"));
  act.create(QDir(in.ReportFolder).filePath(name), alsoFreeIn);
  // The path is read back from the writer rather than taken from the built name.
  st.ActFilePath = act.path();
  st.ActFileName = QFileInfo(st.ActFilePath).fileName();
  act.line(QStringLiteral("Акт первичного технологического контроля"));
  act.line();
  act.line(QStringLiteral("ЛПУ: ") + TrimSpaces(in.LpuFname) + QStringLiteral("."));
  act.line(QStringLiteral("Вид оплаты: бюджет"));
  act.line(QStringLiteral("Отчет за период с ") + DateText(st.PeriodBeg) +
           QStringLiteral(" по ") + DateText(st.PeriodEnd) + QStringLiteral("."));
  act.line(HospitalTypeLine(N));
  act.line(QStringLiteral("Дата приема: ") + date + QStringLiteral(". Время приема: ") +
           in.StartTime.time().toString(QStringLiteral("H:mm:ss")));
  act.line();
  act.line(QStringLiteral("База данных: ") + in.FundDbName);
  act.line();
}

void budget::RunPhases(BudgetContext& c) {
  RunContext& ctx = c.ctx;
  const bool accepting = ctx.in.Accepting();
  StartRun(c);
  OpenAct(c);
  // Lines collected in DeadRunLines go into the act right after the header, followed by one blank
  // line.
  if (!ctx.st.DeadRunLines.isEmpty()) {
    for (const QString& line : ctx.st.DeadRunLines) c.act.line(line);
    c.act.line();
  }
  reception::SetRunMark(ctx);
  const PreCheck pre = PreChecks(c);
  // Ended returns without a summary. Any result other than Go skips the phases but still writes
  // the summary and finishes the run.
  if (pre == PreCheck::Ended) return;
  if (pre == PreCheck::Go) {
    if (ctx.in.MinimizeWindow) ctx.op.minimizeMainWindow();
    RegisterReport(c);
    LoadStays(c);
    // A load that left no budget rows recounts bed-days and commits the run end here, skipping
    // checks, pricing, summary and FinishRun.
    if (c.b.LoadWithoutBudgetRows) {
      RecountBudgetBedDays(c, ctx.st.CurRepn);
      ctx.op.progressClose();
      ctx.op.restoreMainWindow();
      // Shown once the run's last commit has let its rows go.
      reception::TellWhenNoRowsHeld(ctx, QStringLiteral("Все записи были успешно загружены."), kCaption,
                                    MsgIcon::Information);
      c.act.close();
      reception::CommitRunEnd(ctx, QString());
      return;
    }
    RunChecks(c);
    PriceStays(c);
    // Only an accepting run compares sums, and only a forming run writes the registers.
    if (accepting) CompareSums(c);
    ReadComputedBedDays(c);
    if (!accepting) WriteRegisters(c);
  }
  WriteSummary(c);
  FinishRun(c);
}

void BudgetIntake::ReceiveBudgetReport(RunContext& ctx) {
  BudgetContext c(ctx, options_);
  // The rollback comes before EndFailedRun, so the failed end is recorded outside the undone work.
  const auto abort = [&](const QString& why) {
    ctx.tx.rollback();
    reception::EndFailedRun(ctx, why);
  };
  try {
    RunPhases(c);
    // The successful end: commit the run end, close the act, then remove the scratch folder if it
    // is empty.
    reception::CommitRunEnd(ctx, QString());
    ctx.act.close();
    reception::RemoveEmptyScratchFolder(ctx.st);
  } catch (const RunError& e) {
    abort(e.text());
  } catch (const dbf::Error& e) {
    abort(e.message());
  } catch (const workbook::Error& e) {
    abort(e.text());
  } catch (const std::exception& e) {
    abort(QString::fromUtf8(e.what()));
  }
}
