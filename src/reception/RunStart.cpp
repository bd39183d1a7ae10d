/*
 * Starts an accept or form run from the operator's button and calls CalcRunPeriod to set the run's
 * reporting period. bbVornakClick checks that the point is the decimal separator, resets the run
 * state, optionally creates the operative-analysis file, connects the acts database, looks for
 * registry packages and passes the run to the institution reception or the budget intake according
 * to the payment kind. Whatever the dispatch does, the acts database is disconnected and the
 * scratch folder released before the function returns its refresh flag.
 */
#include "reception/RunStart.h"

#include "common/AppState.h"
#include "common/Operator.h"
#include "common/ReportPeriod.h"
#include "data/ActsDatabase.h"
#include "data/DataModule.h"
#include "reception/ReceptionRun.h"
#include "run/RunContext.h"
#include "run/RunEnd.h"
#include "run/ScratchFolder.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>

// CalcReportPeriod needs st.CurOplat, so the caller sets the payment kind before calling this.
void CalcRunPeriod(RunContext& ctx) {
  const ReportPeriod p = CalcReportPeriod(ctx.in.Month(), ctx.in.Year(), ctx.st.CurOplat, ctx.in.LpuId);
  ctx.st.PeriodBeg = p.PeriodBeg;
  ctx.st.PeriodEnd = p.PeriodEnd;
}

bool bbVornakClick(RunContext& ctx) {
  RunState& st = ctx.st;
  const RunInputs& in = ctx.in;

  // 1. Number texts must carry a point.
  if (QString::number(0.5, 'f', 1) != QStringLiteral("0.5")) {
    // The run stops here before the run state is reset, so the state of the previous run is kept.
    ctx.op.message(QStringLiteral("Для корректной работы программы необходимо, чтобы системный разделитель целой и "
                                  "дробной части\n\rбыл равен \"точке\". Установите через \"Панель управления - Язык и "
                                  "региональные стандарты\""),
                   QStringLiteral("Предупреждение"), MsgIcon::Warning);
    return false;
  }

  // 2-5. A fresh run state.
  st = RunState{};
  // The reset wipes CurOplat, so it is copied back from the application before CalcRunPeriod reads
  // it.
  st.CurOplat = ctx.app.CurOplat;
  st.CurLpuId = in.LpuId;
  CalcRunPeriod(ctx);
  if (in.OperAnalizChecked && in.HospitalType == 1) {
    // The analysis file is truncated here, so each run starts it empty; failing to create it ends
    // the run before the acts database is touched.
    st.OperAnalizPath = QDir(in.ReportFolder).filePath(QStringLiteral("AnalizOperat.txt"));
    QFile f(st.OperAnalizPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      ctx.op.message(QStringLiteral("Не удалось создать файл ") + st.OperAnalizPath, QStringLiteral("Ошибка"),
                     MsgIcon::Error);
      return false;
    }
    st.OperAnaliz = true;
  }

  // 6. Acts database.
  if (!ConnectActsForRun(ctx.dm, ctx.op)) return false;

  // The refresh answer is fixed before the run: a WhoDetail of 1 never refreshes.
  bool refresh = in.WhoDetail != 1;
  try {
    // 7-8. Registry packages.
    bool found = false, confirmed = false;
    // Without a package loader, found and confirmed stay false and the run takes the dBase route
    // (RegistrySource 0).
    if (ctx.packages) ctx.packages->PrepareXmlPackages(ctx, 0, found, confirmed);
    st.XmlPackagesFound = found;
    st.XmlSelectionConfirmed = confirmed;
    st.RegistrySource = found ? 2 : 0;

    // 9. Folders of a forming run.
    if (!in.Accepting() && (st.CurOplat == 1 || st.CurOplat == 6 || st.CurOplat == 7)) {
      st.OplatName = OplatNameFor(st.CurOplat);
      // The working copies are made once the pre-tests pass.
      st.FormingCopiesWanted = !found;
    }

    // 10. Patient identification for packages.
    if (found) {
      QSqlDatabase cs = ctx.dm.CS_base();
      // The database is connected only when it is configured (a non-empty name) and not already
      // open.
      if (!cs.databaseName().isEmpty() && !cs.isOpen()) ctx.dm.ConnectCSBase();
    }

    // 11. Dispatch by payment kind.
    if (confirmed || !found) {
      // Packages that were found but not confirmed skip the dispatch entirely; the cleanup below
      // still runs.
      switch (st.CurOplat) {
        case 1:
        case 6:
        case 7: ProcessLpuReport(ctx); break;
        case 2:
          if (ctx.budget) ctx.budget->ReceiveBudgetReport(ctx);
          break;
        default:
          ctx.op.message(QStringLiteral("Отчеты с видом оплаты \"%1\" программа не принимает и не формирует.\n"
                                        "Выберите вид оплаты ОМС, бюджет, ВМП или реабилитация.")
                             .arg(PaymentKindNames().value(st.CurOplat - 1)),
                         QStringLiteral("Предупреждение"), MsgIcon::Warning);
          reception::RemoveEmptyScratchFolder(st);
          break;
      }
    }
  } catch (const RunError& e) {
    // Catching RunError here lets the disconnect and the release below run after a fatal end too.
    ctx.op.message(e.text(), QStringLiteral("Ошибка"), MsgIcon::Error);
  }

  // 12. Acts database off until the next run; the report folder free for other runs.
  ctx.dm.Acts().Disconnect();
  ReleaseScratchFolder(ctx);

  // 13.
  return refresh && st.CurOplat != 3;
}
