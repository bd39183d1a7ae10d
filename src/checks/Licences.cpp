/*
 * Checks the licence rows of PASS_LPU, joined to PROFIL, for the run's institution and hospital
 * type, counting only rows with MZ 1 or 3. It also writes the act table of records that failed
 * identification. The duplicate check only answers yes or no. The ending-licence warning writes to
 * the act and gathers the same lines into one message text. The table header sets a flag so that
 * callers write it only once before the rows.
 */
#include "checks/Licences.h"

#include "common/Dates.h"
#include "common/Operator.h"
#include "data/Statements.h"
#include "run/RunContext.h"
#include "run/RunSteps.h"

#include <QVariant>

namespace {

// Separator line drawn under the table header and after every row.
const QString kRule = QStringLiteral("|--------|---------------------------|-----------------------------------------------------------|");

}  // namespace

bool FindLicenceDuplicates(RunContext& ctx) {
  Statement q(ctx.db, QStringLiteral(
      "SELECT P.Name, PL.VOZRAST, COUNT(P.name) as CN "
      "from PASS_LPU pl join PROFIL p on pl.PROF_CODE=p.TIP_PROF "
      "where (pl.MZ in (1,3)) and (pl.LPU_CODE=:lpu) and (pl.TIP_STAC=:tip) "
      "group by P.Name, PL.VOZRAST "
      "having (COUNT(P.name)>1)"));
  q.bind(QStringLiteral(":lpu"), ctx.in.LpuId);
  q.bind(QStringLiteral(":tip"), ctx.in.HospitalType);
  q.exec();
  // Only whether the query returns any row matters: a profile name and age group with more than
  // one licence row; the rows themselves are not read.
  return q.next();
}

void WarnEndingLicences(RunContext& ctx) {
  // Selects licences valid on the reception date whose end is at most 30 days later. An end 24
  // days after :d is listed; one 35 days after is not.
  Statement q(ctx.db, QStringLiteral(
      "select p.NAME, pl.DATE_END "
      "from PASS_LPU pl join PROFIL p on pl.PROF_CODE=p.TIP_PROF "
      "where (pl.MZ in (1,3)) and (pl.LPU_CODE=:lpu) and (pl.TIP_STAC=:tip) "
      "and (pl.DATE_END>=:d) and (pl.DATE_BEG<=:d) and (pl.DATE_END-cast(:d as date))<=30 "
      "order by pl.DATE_END, p.NAME"));
  q.bind(QStringLiteral(":lpu"), ctx.in.LpuId);
  q.bind(QStringLiteral(":tip"), ctx.in.HospitalType);
  q.bind(QStringLiteral(":d"), ctx.in.ReceptionDate);
  q.exec();
  QString message;
  bool first = true;
  while (q.next()) {
    const QString name = q.value(0).toString().trimmed();
    const QString end = DateText(q.value(1).toDate());
    message += name + QStringLiteral(". Окончание лицензии: ") + end + QLatin1Char('\n');
    // The section heading is written just before the first licence, so nothing is written when
    // none end soon.
    if (first) ctx.act.line(QStringLiteral("Обнаружены заканчивающиеся лицензии:"));
    first = false;
    ctx.act.line(name + QStringLiteral(". Окончание лицензии: ") + end);
  }
  // The gathered text goes to TellWhenNoRowsHeld with a beep callback, only when at least one
  // licence was found.
  if (!message.isEmpty()) {
    reception::TellWhenNoRowsHeld(ctx, message, QStringLiteral("Внимание, обнаружены заканчивающиеся лицензии..."),
                                  MsgIcon::Information, [](Operator& op) { op.beep(); });
  }
}

void WriteUnidentifiedHeader(ActWriter& f, bool& written) {
  f.line();
  f.line(QStringLiteral("Дальнейший формирование/прием отчета не возможен, в связи с тем, что обнаружены записи "));
  f.line(QStringLiteral("не прошедшие идентификацию в ТФ ОМС:"));
  f.line(kRule);
  f.line(QStringLiteral("| № И.Б. |           ФИО             |                          Причина                          |"));
  f.line(kRule);
  // Setting written lets the caller skip the header for later rows.
  written = true;
}

void WriteUnidentifiedRow(ActWriter& f, const QString& nomib, const QString& fullName, const QString& reason) {
  f.row({{nomib.trimmed(), 8}, {fullName.trimmed(), 27}, {reason.trimmed(), 59}});
  f.line(kRule);
}
