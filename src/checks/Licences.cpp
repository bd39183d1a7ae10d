#include "checks/Licences.h"

#include "common/Operator.h"
#include "run/RunContext.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

QSqlQuery prepared(RunContext& ctx, const QString& sql) {
  QSqlQuery q(ctx.db);
  q.setForwardOnly(true);
  if (!q.prepare(sql)) throw RunError(q.lastError().text() + QStringLiteral("\n") + sql);
  return q;
}

void run(QSqlQuery& q) {
  if (!q.exec()) throw RunError(q.lastError().text() + QStringLiteral("\n") + q.lastQuery());
}

const QString kRule = QStringLiteral("|--------|---------------------------|-----------------------------------------------------------|");

}  // namespace

bool FindLicenceDuplicates(RunContext& ctx) {
  QSqlQuery q = prepared(ctx, QStringLiteral(
      "SELECT P.Name, PL.VOZRAST, COUNT(P.name) as CN "
      "from PASS_LPU pl join PROFIL p on pl.PROF_CODE=p.TIP_PROF "
      "where (pl.MZ in (1,3)) and (pl.LPU_CODE=:lpu) and (pl.TIP_STAC=:tip) "
      "group by P.Name, PL.VOZRAST "
      "having (COUNT(P.name)>1)"));
  q.bindValue(QStringLiteral(":lpu"), ctx.in.LpuId);
  q.bindValue(QStringLiteral(":tip"), ctx.in.HospitalType);
  run(q);
  return q.next();
}

void WarnEndingLicences(RunContext& ctx) {
  QSqlQuery q = prepared(ctx, QStringLiteral(
      "select p.NAME, pl.DATE_END "
      "from PASS_LPU pl join PROFIL p on pl.PROF_CODE=p.TIP_PROF "
      "where (pl.MZ in (1,3)) and (pl.LPU_CODE=:lpu) and (pl.TIP_STAC=:tip) "
      "and (pl.DATE_END>=:d) and (pl.DATE_BEG<=:d) and (pl.DATE_END-cast(:d as date))<=30 "
      "order by pl.DATE_END, p.NAME"));
  q.bindValue(QStringLiteral(":lpu"), ctx.in.LpuId);
  q.bindValue(QStringLiteral(":tip"), ctx.in.HospitalType);
  q.bindValue(QStringLiteral(":d"), ctx.in.ReceptionDate);
  run(q);
  QString message;
  bool first = true;
  while (q.next()) {
    const QString name = q.value(0).toString().trimmed();
    const QString end = q.value(1).toDate().toString(QStringLiteral("dd.MM.yyyy"));
    message += name + QStringLiteral(". Окончание лицензии: ") + end + QLatin1Char('\n');
    if (first) ctx.act.line(QStringLiteral("Обнаружены заканчивающиеся лицензии:"));
    first = false;
    ctx.act.line(name + QStringLiteral(". Окончание лицензии: ") + end);
  }
  if (!message.isEmpty()) {
    ctx.op.message(message, QStringLiteral("Внимание, обнаружены заканчивающиеся лицензии..."), MsgIcon::Information);
    ctx.op.beep();
  }
}

void WriteUnidentifiedHeader(ActWriter& f, bool& written) {
  f.line();
  f.line(QStringLiteral("Дальнейший формирование/прием отчета не возможен, в связи с тем, что обнаружены записи "));
  f.line(QStringLiteral("не прошедшие идентификацию в ТФ ОМС:"));
  f.line(kRule);
  f.line(QStringLiteral("| № И.Б. |           ФИО             |                          Причина                          |"));
  f.line(kRule);
  written = true;
}

void WriteUnidentifiedRow(ActWriter& f, const QString& nomib, const QString& fullName, const QString& reason) {
  f.row({{nomib.trimmed(), 8}, {fullName.trimmed(), 27}, {reason.trimmed(), 59}});
  f.line(kRule);
}
