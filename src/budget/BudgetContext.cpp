/*
 * Holds the shared state of one budget intake and the reads every phase needs. These are selects
 * on the report folder's dBase tables through the run's report SQL, the period's stays with their
 * parameters, and two resources opened on first use: the holiday calendar and the register
 * workbook. The free functions at the end write the planned closing lines of the act and end the
 * run.
 */
#include "budget/BudgetContext.h"

#include "common/RunError.h"
#include "data/CalendarRows.h"

#include <QSqlError>

using namespace budget;

BudgetContext::BudgetContext(RunContext& c, const BudgetIntake::Options& options)
    : ctx(c), opt(options), act(c.act), N(c.in.HospitalType) {}

BudgetContext::~BudgetContext() = default;

dbf::RowSet BudgetContext::SelectDbf(const QString& sql, const dbf::Params& params) {
  return ctx.reportSql().select(sql, params);
}

dbf::RowSet BudgetContext::StaysOfThePeriod() {
  return SelectDbf(QStringLiteral("select s.* from stacion.dbf s where ") + QLatin1String(kPeriodCondition),
                   PeriodParams());
}

dbf::Params BudgetContext::PeriodParams() const {
  return {{QStringLiteral("tip_stac"), N}, {QStringLiteral("ps"), ctx.st.PeriodBeg}, {QStringLiteral("pp"), ctx.st.PeriodEnd}};
}

// Loaded on the first call and reused afterwards; a failed load raises RunError carrying the
// loader's message.
const HolidayCalendar& BudgetContext::Calendar() {
  if (!calendar_.isLoaded()) {
    QString error;
    if (!LoadHolidayCalendar(ctx.db, calendar_, &error)) throw RunError(error);
  }
  return calendar_;
}

const workbook::SheetReader* BudgetContext::RegisterSheet() {
  // The search runs once per run: when no sreestrN workbook is found, every later call returns
  // nullptr without searching again.
  if (!registerTried_) {
    registerTried_ = true;
    const QString path = workbook::findWorkbook(ctx.in.ReportFolder, QStringLiteral("sreestr%1.xls").arg(N));
    if (!path.isEmpty()) register_ = workbook::openBook(path);
  }
  return register_ ? &register_->activeSheet() : nullptr;
}

void budget::EndRun(BudgetContext& c, bool restoreWindow) {
  if (restoreWindow) c.ctx.op.restoreMainWindow();
  c.act.close();
  c.ctx.op.beep();
  c.ctx.op.showAct(c.ctx.st.ActFilePath);
}

void budget::WriteRefusal(BudgetContext& c, const QStringList& reason) {
  ActWriter& act = c.act;
  act.line();
  for (const QString& line : reason) act.line(line);
  act.line();
  act.rule(65, QLatin1Char('='));
  act.line();
  act.line(QStringLiteral("Подпись экономиста:"));
}

void budget::WriteMissingFilesEnd(BudgetContext& c) {
  WriteRefusal(c, {QStringLiteral(
      "Дальнейший прием отчета не возможен, в связи с тем, что не найдены все необходимые файлы.")});
}
