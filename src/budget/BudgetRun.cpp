#include "budget/BudgetRun.h"

#include "common/AppState.h"
#include "common/Operator.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "run/RunEnd.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>

using namespace budget;

namespace {

QString ActPrefix(int hospitalType) {
  switch (hospitalType) {
    case 1: return QStringLiteral("КрБ");
    case 2: return QStringLiteral("ДнПолБ");
    case 3: return QStringLiteral("ДомБ");
    case 4: return QStringLiteral("ДнСтБ");
    default: return {};
  }
}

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

BudgetRun::BudgetRun(RunContext& c, const BudgetIntake::Options& options)
    : ctx(c), opt(options), act(c.act), N(c.in.HospitalType) {}

BudgetRun::~BudgetRun() = default;

dbf::RowSet BudgetRun::SelectDbf(const QString& sql, const dbf::Params& params) {
  return ctx.reportSql().select(sql, params);
}

dbf::RowSet BudgetRun::StaysOfThePeriod() {
  return SelectDbf(QStringLiteral("select s.* from stacion.dbf s where ") + QLatin1String(kPeriodCondition),
                   PeriodParams());
}

dbf::Params BudgetRun::PeriodParams() const {
  return {{QStringLiteral("tip_stac"), N}, {QStringLiteral("ps"), ctx.st.PeriodBeg}, {QStringLiteral("pp"), ctx.st.PeriodEnd}};
}

const HolidayCalendar& BudgetRun::Calendar() {
  if (!calendar_.isLoaded()) {
    QString error;
    if (!calendar_.load(ctx.db, &error)) throw RunError(error);
  }
  return calendar_;
}

const workbook::SheetReader* BudgetRun::RegisterSheet() {
  if (!registerTried_) {
    registerTried_ = true;
    const QString path = workbook::findWorkbook(ctx.in.ReportFolder, QStringLiteral("sreestr%1.xls").arg(N));
    if (!path.isEmpty()) register_ = workbook::openBook(path);
  }
  return register_ ? &register_->activeSheet() : nullptr;
}

void BudgetRun::CommitRetaining() {
  if (!inTx_) return;
  if (!ctx.db.commit()) throw RunError(ctx.db.lastError().text());
  inTx_ = ctx.db.transaction();
}

void BudgetRun::CommitFinal() {
  if (!inTx_) return;
  inTx_ = false;
  if (!ctx.db.commit()) throw RunError(ctx.db.lastError().text());
}

void BudgetRun::Rollback() {
  if (inTx_) ctx.db.rollback();
  inTx_ = false;
}

void BudgetRun::Start() {
  RunState& st = ctx.st;
  b = BudgetState{};
  N = ctx.in.HospitalType;
  st.CurLpuId = ctx.in.LpuId;
  st.LocalRepn = 0;
  st.InogRepn = 0;
  st.CurRepn = 0;
  st.RegisteredRepns.clear();
  st.ActFilePath.clear();
  st.RunTimeStamp = RunTimeStampFor(ctx.in.StartTime.time());
  inTx_ = ctx.db.isOpen() && ctx.db.transaction();
}

void BudgetRun::OpenAct() {
  RunState& st = ctx.st;
  const RunInputs& in = ctx.in;
  const QString date = in.ReceptionDateText();
  const QString name = ActPrefix(N) + date.mid(0, 2) + date.mid(3, 2) + QStringLiteral("_") + st.RunTimeStamp +
                       QStringLiteral(".txt");
  // A forming run moves its act into the archive folder at the end: the name is free there too.
  QStringList alsoFreeIn;
  if (!in.Accepting()) alsoFreeIn << QDir(in.ReportFolder).filePath(QStringLiteral("Бюджет"));
  act.create(QDir(in.ReportFolder).filePath(name), alsoFreeIn);
  st.ActFilePath = act.path();
  st.ActFileName = QFileInfo(st.ActFilePath).fileName();
  act.line(QStringLiteral("Акт первичного технологического контроля"));
  act.line();
  act.line(QStringLiteral("ЛПУ: ") + TrimSpaces(in.LpuFname) + QStringLiteral("."));
  act.line(QStringLiteral("Вид оплаты: бюджет"));
  act.line(QStringLiteral("Отчет за период с ") + st.PeriodBeg.toString(QStringLiteral("dd.MM.yyyy")) +
           QStringLiteral(" по ") + st.PeriodEnd.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral("."));
  act.line(HospitalTypeLine(N));
  act.line(QStringLiteral("Дата приема: ") + date + QStringLiteral(". Время приема: ") +
           in.StartTime.time().toString(QStringLiteral("H:mm:ss")));
  act.line();
  act.line(QStringLiteral("База данных: ") + in.FundDbName);
  act.line();
}

void BudgetRun::EndRun(bool restoreWindow) {
  if (restoreWindow) ctx.op.restoreMainWindow();
  act.close();
  ctx.op.beep();
  ctx.op.showAct(ctx.st.ActFilePath);
}

void BudgetRun::WriteRefusal(const QStringList& reason) {
  act.line();
  for (const QString& line : reason) act.line(line);
  act.line();
  act.rule(65, QLatin1Char('='));
  act.line();
  act.line(QStringLiteral("Подпись экономиста:"));
}

void BudgetRun::WriteMissingFilesEnd() {
  WriteRefusal({QStringLiteral(
      "Дальнейший прием отчета не возможен, в связи с тем, что не найдены все необходимые файлы.")});
}

void BudgetRun::Run() {
  const bool accepting = ctx.in.Accepting();
  Start();
  OpenAct();
  const PreCheck pre = PreChecks();
  if (pre == PreCheck::Ended) return;
  if (pre == PreCheck::Go) {
    if (ctx.in.MinimizeWindow) ctx.op.minimizeMainWindow();
    RegisterReport();
    LoadStays();
    if (b.LoadWithoutBudgetRows) {
      RecountBudgetBedDays(ctx.st.CurRepn);
      ctx.op.progressClose();
      ctx.op.restoreMainWindow();
      ctx.op.message(QStringLiteral("Все записи были успешно загружены."), kCaption, MsgIcon::Information);
      act.close();
      CommitFinal();
      return;
    }
    RunChecks();
    PriceStays();
    if (accepting) CompareSums();
    ReadComputedBedDays();
    if (!accepting) WriteRegisters();
  }
  WriteSummary();
  FinishRun();
}

void BudgetIntake::ReceiveBudgetReport(RunContext& ctx) {
  BudgetRun run(ctx, options_);
  const auto abort = [&](const QString& why) {
    run.Rollback();
    reception::EndFailedRun(ctx, why);
  };
  try {
    run.Run();
    run.CommitFinal();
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
