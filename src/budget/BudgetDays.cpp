/*
 * Counts the bed-days of stays by the holiday calendar, recounts the bed-days of a report's loaded
 * treatment records and of their stays in the database, and warns of the institution's licences
 * that end soon. Each free function builds a short-lived DaySteps over the BudgetContext, so they
 * all share its calendar, its transaction and its state.
 */
#include "budget/BudgetDays.h"

#include "common/Dates.h"
#include "common/Operator.h"
#include "common/Text.h"
#include "run/RunSteps.h"

#include <QDate>
#include <array>
#include <vector>

using namespace budget;

namespace {

// Day counting, recount and licences over the context.
class DaySteps : BudgetPhase {
 public:
  using BudgetPhase::BudgetPhase;
  int CountStayDaysBudget(int kind, const QDate& dateIn, const QDate& dateOut);
  void RecountBudgetBedDays(int repn);
  void WarnEndingLicencesBudget();
};

// Institutions whose day care counts 11.01.2009 one day more in the budget recount.
constexpr std::array<int, 2> kBudgetExtraDayLpus{25, 27};

}  // namespace

int DaySteps::CountStayDaysBudget(int kind, const QDate& dateIn, const QDate& dateOut) {
  // The calendar comes from the context and is loaded on first use; the institution is the run's
  // current one (ctx.st.CurLpuId), with kBudgetExtraDayLpus passed for its extra day.
  return CountStayDays(bc.Calendar(), ctx.st.CurLpuId, kind, dateIn, dateOut, kBudgetExtraDayLpus);
}

// Adding a month to the first day and stepping back one day avoids any month-length rules: month 2
// of a non-leap year gives day 28, and month 12 rolls into January of the next year and back to
// December 31.
QDate budget::EndOfMonthDate(int year, int month) { return QDate(year, month, 1).addMonths(1).addDays(-1); }

void DaySteps::RecountBudgetBedDays(int repn) {
  struct Rec {
    int id;
    QDate start, finish;
  };
  // Only records of the report not yet counted (kd null) are read, all into memory before any
  // update, and the select is closed at the end of the block.
  std::vector<Rec> recs;
  {
    Statement q(ctx.db, QStringLiteral(
        "select m.id, m.id_ill, m.startd, m.finish from mtl m where m.repn=:repn and m.kd is null"));
    q.bind(QStringLiteral(":repn"), repn);
    q.exec();
    const data::Fields f(q, "MTL");
    while (q.next()) recs.push_back({f.toInt("ID"), f.value("STARTD").toDate(), f.value("FINISH").toDate()});
  }
  Gauge gauge(ctx.op, kWindowEveryStep);
  gauge.start(QStringLiteral("Расчет кол-ва койко-дней..."), int(recs.size()));
  Statement up(ctx.db, QStringLiteral(
      "update mtl m set m.kd=:kd, m.kdfmtl=:kd, m.kdoms=:kd, m.kdmes=:kd where m.id=:id"));
  for (const Rec& r : recs) {
    ctx.op.processEvents();
    up.bind(QStringLiteral(":kd"), CountStayDaysBudget(N, r.start, r.finish));
    up.bind(QStringLiteral(":id"), r.id);
    up.exec();
    gauge.step();
  }
  up.finish();
  // The record updates are committed before the stays are summed from them.
  bc.ctx.tx.commit(QString());
  ctx.op.processEvents();
  // Each stay of the report whose kdmtl is still null gets the sum of its records' kd in both kdf
  // and kdmtl; this update is not committed here.
  Statement stays(ctx.db, QStringLiteral(
      "update stacion s set s.kdf=(select sum(m.kd) from mtl m where m.id_ill=s.id_ill), "
      "s.kdmtl=(select sum(m.kd) from mtl m where m.id_ill=s.id_ill) "
      "where s.repn=:repn and s.kdmtl is null"));
  stays.bind(QStringLiteral(":repn"), repn);
  stays.exec();
}

void DaySteps::WarnEndingLicencesBudget() {
  // Selects licences of the institution and hospital type that are in force on the reception date
  // and end within 30 days of it, earliest first.
  Statement q(ctx.db, QStringLiteral(
      "select p.NAME, pl.DATE_END from PASS_LPU pl join PROFIL p on pl.PROF_CODE=p.TIP_PROF "
      "where (pl.MZ in (2,3)) and (pl.LPU_CODE=:lpu) and (pl.TIP_STAC=:ts) "
      "and (pl.DATE_END>=:d) and (pl.DATE_BEG<=:d) and (pl.DATE_END-cast(:d as date))<=30 "
      "order by pl.DATE_END, p.NAME"));
  q.bind(QStringLiteral(":lpu"), ctx.in.LpuId);
  q.bind(QStringLiteral(":ts"), N);
  q.bind(QStringLiteral(":d"), ctx.in.ReceptionDate);
  q.exec();
  QString message;
  const data::Fields f(q, "PASS_LPU");
  while (q.next()) {
    const QString text = TrimSpaces(f.text("NAME")) + QStringLiteral(". Окончание лицензии: ") +
                         DateText(f.value("DATE_END").toDate());
    // The heading goes into the act only before the first licence.
    if (message.isEmpty()) act.line(QStringLiteral("Обнаружены заканчивающиеся лицензии:"));
    act.line(text);
    message += text + QLatin1Char('\r');
  }
  if (!message.isEmpty()) {
    // The licences, one per line and separated by '\r', are shown with a beep through
    // TellWhenNoRowsHeld.
    reception::TellWhenNoRowsHeld(ctx, message, QStringLiteral("Внимание, обнаружены заканчивающиеся лицензии..."),
                                  MsgIcon::Information, [](Operator& op) { op.beep(); });
  }
}

int budget::CountStayDaysBudget(BudgetContext& c, int kind, const QDate& dateIn, const QDate& dateOut) {
  return DaySteps(c).CountStayDaysBudget(kind, dateIn, dateOut);
}
void budget::RecountBudgetBedDays(BudgetContext& c, int repn) { DaySteps(c).RecountBudgetBedDays(repn); }
void budget::WarnEndingLicencesBudget(BudgetContext& c) { DaySteps(c).WarnEndingLicencesBudget(); }
