#include "reception/ReceptionRun.h"

#include "common/AppState.h"
#include "common/Operator.h"
#include "platform/dbf/RowSet.h"
#include "platform/workbook/Workbook.h"
#include "reception/LoadDbfCases.h"
#include "reception/PreTests.h"
#include "reception/Registration.h"
#include "reception/RunContext.h"
#include "reception/FinishRun.h"
#include "reception/documents/InstitutionDocuments.h"
#include "reception/ActSummary.h"
#include "reception/SumComparison.h"
#include "reception/PricingPass.h"
#include "reception/AcceptableErrors.h"
#include "reception/ErrorChecks.h"

#include <QDir>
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
  if (st.XmlPackagesFound) {
    st.ActFilePath = st.OutputBaseDir + QStringLiteral("temp/") + st.RegistryKindName + QStringLiteral("_") + tail;
  } else {
    st.ActFilePath = QDir(in.ReportFolder).filePath(ActFolderWord(in.HospitalType) + tail);
  }
  st.ActFileName = st.RegistryKindName + QStringLiteral("_") + tail;

  ActWriter& a = ctx.act;
  a.create(st.ActFilePath);
  static const QStringList kTypes = {QStringLiteral("Тип стационара: круглосуточный."),
                                     QStringLiteral("Тип стационара: дневной при поликлинике."),
                                     QStringLiteral("Тип стационара: на дому."),
                                     QStringLiteral("Тип стационара: дневной при стационаре.")};
  a.line(QStringLiteral("Акт первичного технологического контроля"));
  a.line(QStringLiteral("версия программы: ") + ctx.app.ShortVersionLine);
  a.line();
  a.line(QStringLiteral("ЛПУ: ") + in.LpuFname.trimmed() + QStringLiteral("."));
  a.line(QStringLiteral("Вид оплаты: "));
  a.line(QStringLiteral("Отчет за период с ") + st.PeriodBeg.toString(QStringLiteral("dd.MM.yyyy")) +
         QStringLiteral(" по ") + st.PeriodEnd.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral("."));
  a.line(in.HospitalType >= 1 && in.HospitalType <= 4 ? kTypes[in.HospitalType - 1] : QString());
  a.line(QStringLiteral("Дата приема: ") + in.ReceptionDateText() + QStringLiteral(". Время приема: ") +
         in.StartTime.time().toString(QStringLiteral("H:mm:ss")));
  a.line();
  a.line(QStringLiteral("База данных: ") + in.FundDbName);
  a.line();
}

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

void WriteFatalSignature(RunContext& ctx) {
  ctx.act.line();
  ctx.act.rule(65, QLatin1Char('='));
  ctx.act.line();
  ctx.act.line(QStringLiteral("Подпись экономиста:"));
}

}  // namespace reception

namespace {

// Ends the run on an unexpected error: nothing uncommitted stays, the act says why.
void AbortRun(RunContext& ctx, const QString& why) {
  if (ctx.db.isOpen()) ctx.db.rollback();
  if (ctx.act.isOpen()) {
    try {
      ctx.act.line();
      ctx.act.line(QStringLiteral("Прием прерван из-за ошибки: ") + why);
      ctx.act.line(QStringLiteral("Изменения этого приема в базе данных отменены."));
      ctx.act.close();
    } catch (const RunError&) {
    }
  }
  ctx.op.progressClose();
  ctx.op.restoreMainWindow();
  ctx.op.message(why, QStringLiteral("Ошибка"), MsgIcon::Error);
}

}  // namespace

namespace {

// The checks, tables, pricing and comparison of one population.
void CheckAndPricePass(RunContext& ctx, int population) {
  using namespace reception;
  if (ctx.st.DataPresent) {
    RunErrorChecks(ctx, population);
    RunAcceptableErrorChecks(ctx, population);
  }
  RunPricingPass(ctx, population);
  CompareWithInstitutionSums(ctx, population);
}

}  // namespace

void ProcessLpuReport(RunContext& ctx) {
  using namespace reception;
  bool inTransaction = false;
  try {
    SetUpRun(ctx);
    inTransaction = ctx.db.transaction();
    CreateAct(ctx);
    const bool forming = !ctx.in.Accepting();

    // Local residents.
    if (!RunPreTests(ctx) || !RegisterLocalReport(ctx)) {
      if (inTransaction) ctx.db.commit();
      return;
    }
    if (ctx.st.DataPresent && !ctx.st.XmlPackagesFound) LoadDbfCases(ctx, 0);
    HandOverPass(ctx, 0);
    CheckAndPricePass(ctx, 0);
    if (forming && ctx.st.DataPresent && !documents::WriteInstitutionDocuments(ctx, 0)) {
      CommitRun(ctx);
      ctx.act.close();
      return;
    }

    // Out-of-region patients.
    if (!RegisterInogReport(ctx)) {
      CommitRun(ctx);
      return;
    }
    CheckAndPricePass(ctx, 1);
    if (forming && !documents::WriteInstitutionDocuments(ctx, 1)) {
      CommitRun(ctx);
      ctx.act.close();
      return;
    }

    // Summary, act shown, finishing.
    WriteActSummary(ctx);
    CommitRun(ctx);
    ctx.op.progressClose();
    CloseSummaryAct(ctx);
    FinishRun(ctx);
    CommitRun(ctx);
  } catch (const RunError& e) {
    AbortRun(ctx, e.text());
  } catch (const dbf::Error& e) {
    AbortRun(ctx, e.message());
  } catch (const workbook::Error& e) {
    AbortRun(ctx, e.text());
  } catch (const std::exception& e) {
    AbortRun(ctx, QString::fromUtf8(e.what()));
  }
}
