#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Runs Firebird SQL scripts of the isql kind: statements end with the current terminator,
// "SET TERM" changes it, "--" and "/* */" comments are skipped, COMMIT commits.
// Definitions run one by one and are committed at once; data statements run in a transaction
// committed at the next definition, COMMIT or the end of the script.
namespace scripts {

QStringList splitStatements(const QString& script);

bool runScript(QSqlDatabase& db, const QString& script, QString* error);
bool runScriptFile(QSqlDatabase& db, const QString& path, QString* error);
// Every *.sql file of the folder, in name order.
bool runScriptFolder(QSqlDatabase& db, const QString& folder, QString* error);

}  // namespace scripts
