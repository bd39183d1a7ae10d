/*
 * Builds the error texts of Refusal, runs Statement, which prepares itself again when its
 * transaction's generation has moved on, and looks up Fields' columns by name. A statement made
 * from a Transaction records the generation when it is prepared. bind, exec and tryExec call
 * renew, which calls remake when the generation differs. Failures raise RunError, except in
 * tryPrepare and tryExec.
 */
#include "data/Statements.h"

#include <QSqlError>

#include "common/RunError.h"
#include "data/Transaction.h"

// WithStatement falls through to the driver's text, a newline, then the statement.
QString Refusal::text(const QString& driverText, const QString& statement) const {
  switch (form_) {
    case Form::DriverText: return driverText;
    case Form::Captioned: return caption_ + QStringLiteral(": ") + driverText;
    case Form::WithStatement: break;
  }
  return driverText + QStringLiteral("\n") + statement;
}

Statement::Statement(const QSqlDatabase& db, Refusal refusal) : q_(db), refusal_(std::move(refusal)) {
  q_.setForwardOnly(true);
}

Statement::Statement(const QSqlDatabase& db, const QString& sql, Refusal refusal) : Statement(db, std::move(refusal)) {
  prepare(sql);
}

Statement::Statement(const Transaction& tx, Refusal refusal) : Statement(tx.database(), std::move(refusal)) {
  tx_ = &tx;
  prepared_ = tx.generation();
}

Statement::Statement(const Transaction& tx, const QString& sql, Refusal refusal) : Statement(tx, std::move(refusal)) {
  prepare(sql);
}

Statement::Statement(const OutsideTransaction& outside, Refusal refusal) : Statement(outside.db, std::move(refusal)) {}

unsigned Statement::txGeneration() const { return tx_->generation(); }

// Replaces the query with a fresh one and prepares the stored text again; one never prepared only
// records the generation.
void Statement::remake() {
  prepared_ = tx_->generation();
  if (sql_.isEmpty()) return;
  q_ = QSqlQuery(tx_->database());
  q_.setForwardOnly(true);
  if (!q_.prepare(sql_)) throw RunError(refusal_.text(q_.lastError().text(), sql_));
}

void Statement::prepare(const QString& sql) {
  if (tx_) prepared_ = tx_->generation();
  sql_ = sql;
  if (!q_.prepare(sql)) throw RunError(refusal_.text(q_.lastError().text(), sql));
}

void Statement::exec() {
  renew();
  if (!q_.exec()) fail();
}

bool Statement::tryPrepare(const QString& sql, QString* error) {
  if (tx_) prepared_ = tx_->generation();
  sql_ = sql;
  if (q_.prepare(sql)) return true;
  if (error) *error = q_.lastError().text();
  return false;
}

// A failed re-preparation also returns false, with RunError's text.
bool Statement::tryExec(QString* error) {
  try {
    renew();
  } catch (const RunError& e) {
    if (error) *error = e.text();
    return false;
  }
  if (q_.exec()) return true;
  if (error) *error = q_.lastError().text();
  return false;
}

bool Statement::first() {
  exec();
  return q_.next();
}

QVariant Statement::scalar() {
  exec();
  QVariant v;
  if (q_.next()) v = q_.value(0);
  // Closes the result even when more rows remain.
  q_.finish();
  return v;
}

void Statement::fail(const Refusal& refusal) const {
  throw RunError(refusal.text(q_.lastError().text(), q_.lastQuery()));
}

void Statement::checkRead(const Refusal& refusal) const {
  if (q_.lastError().isValid()) fail(refusal);
}

// The cache is keyed by pointer: the same literal is found without a record lookup, and another
// pointer to the same name gets its own entry.
QVariant data::Fields::value(const char* name) const {
  auto it = index_.constFind(name);
  if (it == index_.constEnd()) {
    const int i = rec_.indexOf(QLatin1String(name));
    if (i < 0)
      throw RunError(QString::fromLatin1(source_) + QStringLiteral(": нет поля ") + QString::fromLatin1(name));
    it = index_.insert(name, i);
  }
  return q_.value(*it);
}

QDate data::Fields::toDate(const char* name) const {
  const QVariant v = value(name);
  // A null value gives an invalid QDate rather than the driver's conversion.
  return v.isNull() ? QDate() : v.toDate();
}
