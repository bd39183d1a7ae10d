#include "data/Statements.h"

#include <QSqlError>
#include <QString>

#include "common/RunError.h"

void PrepareOrThrow(QSqlQuery& q, const QString& sql) {
  q.setForwardOnly(true);
  if (!q.prepare(sql)) throw RunError(q.lastError().text() + QStringLiteral("\n") + sql);
}

void ExecOrThrow(QSqlQuery& q) {
  if (!q.exec()) throw RunError(q.lastError().text() + QStringLiteral("\n") + q.lastQuery());
}

void ThrowQueryError(const QSqlQuery& q) { throw RunError(q.lastError().text()); }

QSqlQuery PrepareForward(const QSqlDatabase& db, const QString& sql) {
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.prepare(sql)) ThrowQueryError(q);
  return q;
}
