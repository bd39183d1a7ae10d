// The main window's run buttons. Every one starts through StartRun: the accept/form button and the
// joint report run a reception, the out-of-region check reads the report folder, the batch upload
// sends the marked institutions' packages.
#include "app/TfmVornak.h"

#include "common/AppState.h"
#include "common/Operator.h"
#include "data/Firebird.h"
#include "data/SchemaUpgrade.h"
#include "joint/BatchUpload.h"
#include "joint/InogCheck.h"
#include "joint/JointReport.h"
#include "run/RunContext.h"
#include "reception/RunStart.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QSpinBox>
#include <QSqlRecord>

RunInputs TfmVornak::CollectRunInputs() const {
  RunInputs in;
  if (const QSqlRecord* row = CurrentLpuRow()) {
    in.LpuId = row->value(QStringLiteral("ID")).toInt();
    in.LpuFname = row->value(QStringLiteral("FNAME")).toString();
    in.LpuAttach = row->value(QStringLiteral("ATTACH")).toInt();
  }
  in.MonthIndex = MonthIndex();
  // The year is passed as the spin box's displayed text, not its int value.
  in.YearText = seYear->text();
  in.PaymentKindIndex = cbVidOp->currentIndex();
  in.ReportMode = ReportMode();
  in.HospitalType = HospitalType();
  in.OperAnalizChecked = ch_OperAnaliz->isChecked();
  in.MinimizeWindow = cbWind->isChecked();
  in.ReportFolder = CurrentFolder();
  in.ReceptionDate = deDVornak->date();
  // Only the connection's database name is read; the connection is not opened here.
  in.FundDbName = QSqlDatabase::database(QString::fromLatin1(kFundConnection), false).databaseName();
  in.WhoDetail = app_.WhoDetail;
  in.StartTime = QDateTime::currentDateTime();
  return in;
}

void TfmVornak::StartRun(bool needsFundDb, const std::function<RunOutcome(const QSqlDatabase&)>& run) {
  // RunActive stops a second run from starting while one is in progress.
  if (RunActive) return;
  // Every run needs a current institution row, including runs that do not use the fund database.
  if (!CurrentLpuRow()) {
    op_.message(QStringLiteral("Не выбрано ЛПУ: список ЛПУ пуст. Проверьте подключение к базе данных фонда "
                               "(ключ IBDBase в vornak.ini) и перезапустите программу."),
                QStringLiteral("Ошибка"), MsgIcon::Error);
    return;
  }
  QSqlDatabase ibdb = QSqlDatabase::database(QString::fromLatin1(kFundConnection), false);
  QString error;
  if (needsFundDb && !firebird::openLive(ibdb, &error)) {
    op_.message(firebird::describeOpenFailure(ibdb.databaseName(), error), QStringLiteral("Ошибка подключения"),
                MsgIcon::Error);
    return;
  }
  // A database the upgrade has not reached fails a run half-way: said before it starts.
  if (const QString problem = needsFundDb ? scripts::fundSchemaProblem(ibdb) : QString(); !problem.isEmpty()) {
    op_.message(problem, QStringLiteral("Ошибка базы данных"), MsgIcon::Error);
    return;
  }
  RunOutcome out;
  RunActive = true;
  try {
    out = run(ibdb);
  } catch (...) {
    RunActive = false;
    throw;
  }
  RunActive = false;
  // The outcome is applied only after RunActive is cleared.
  applyRunOutcome(out);
}

void TfmVornak::applyRunOutcome(const RunOutcome& out) {
  // The window is restored in case the run minimized it.
  if (isMinimized()) showNormal();
  if (out.PeriodBeg.isValid()) {
    PeriodBeg = out.PeriodBeg;
    PeriodEnd = out.PeriodEnd;
  }
  // An Oplat of 0 leaves the payment kind unchanged.
  if (out.Oplat != 0) SetPaymentKind(out.Oplat);
  // Only a mode that has a radio button is applied. The label is then updated by a direct call,
  // because checking in code does not emit idClicked.
  if (out.ReportMode >= 0 && rgpsGroup->button(out.ReportMode)) {
    rgpsGroup->button(out.ReportMode)->setChecked(true);
    rgpsClick();
  }
  // If no folder was returned or it cannot be opened, the current folder is reloaded so new files
  // appear in the list.
  if (out.Folder.isEmpty() || !SetFolder(out.Folder)) SetFolder(CurrentFolder());
  if (out.RefreshList) reopenLpuListForChosenMonth();
}

TfmVornak::RunOutcome TfmVornak::RunReception(const QSqlDatabase& db, bool (*run)(RunContext&)) {
  RunContext ctx(app_, dm_, op_, db);
  ctx.in = CollectRunInputs();
  ctx.packages = packages_;
  ctx.budget = budget_;
  RunOutcome out;
  // The reception's return value decides whether the institution list is reopened.
  out.RefreshList = run(ctx);
  out.PeriodBeg = ctx.st.PeriodBeg;
  out.PeriodEnd = ctx.st.PeriodEnd;
  out.Oplat = ctx.st.CurOplat;
  return out;
}

void TfmVornak::bbVornakClick() {
  StartRun(true, [this](const QSqlDatabase& db) { return RunReception(db, &::bbVornakClick); });
}

void TfmVornak::obVornakClick() {
  StartRun(true, [this](const QSqlDatabase& db) {
    RunOutcome out = RunReception(db, &::obVornakClick);
    out.RefreshList = false;  // the joint report leaves the institution list as it is
    return out;
  });
}

void TfmVornak::btChIngClick() {
  StartRun(false, [this](const QSqlDatabase&) {
    InogCheckInputs in;
    in.Folder = CurrentFolder();
    in.MonthIndex = MonthIndex();
    in.YearText = seYear->text();
    in.HospitalType = HospitalType();
    if (const QSqlRecord* row = CurrentLpuRow()) {
      in.LpuName = row->value(QStringLiteral("NAME")).toString();
      in.LpuUrov = row->value(QStringLiteral("UROV")).toString();
    }
    in.Now = QDateTime::currentDateTime();
    try {
      ::btChIngClick(in, app_.config, op_);
    } catch (const dbf::Error& e) {
      op_.progressClose();
      op_.message(e.message(), QString(), MsgIcon::Error);
    } catch (const RunError& e) {
      op_.progressClose();
      op_.message(e.text(), QString(), MsgIcon::Error);
    }
    // A default outcome applies nothing except reloading the current folder's listing.
    return RunOutcome{};
  });
}

void TfmVornak::btnUPLClick() {
  StartRun(true, [this](const QSqlDatabase& db) {
    BatchUpload batch(app_, dm_, op_, db, packages_);
    const BatchUpload::Result r = batch.btnUPLClick(CollectRunInputs(), MarkedLpuList);
    RunOutcome out;
    out.RefreshList = true;  // the uploaded institutions lose their marks
    out.Oplat = r.LastKind;
    // When the batch formed reports, the window switches to form mode and shows the scratch
    // folder.
    if (r.Forming) {
      out.ReportMode = 1;
      out.Folder = r.Scratch;
    }
    return out;
  });
}
