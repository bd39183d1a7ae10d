#pragma once

#include <QSqlQuery>

class QSqlDatabase;
class QString;

// Prepares a statement to be read forwards only; a refusal raises RunError with the driver's text
// and the statement.
void PrepareOrThrow(QSqlQuery& q, const QString& sql);
// Executes a prepared statement; a refusal raises RunError with the driver's text and the statement.
void ExecOrThrow(QSqlQuery& q);

// Raises RunError with the driver's text of the query's last error.
[[noreturn]] void ThrowQueryError(const QSqlQuery& q);
// A statement on the database prepared to be read forwards only; a refusal raises RunError with
// the driver's text.
QSqlQuery PrepareForward(const QSqlDatabase& db, const QString& sql);
