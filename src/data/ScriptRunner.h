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

// *statements, when given, gets the number of statements run.
bool runScript(QSqlDatabase& db, const QString& script, QString* error, int* statements = nullptr);
bool runScriptFile(QSqlDatabase& db, const QString& path, QString* error, int* statements = nullptr);

// The *.sql files of the folder, in name order; an empty list with *error set when the folder is
// missing or holds none.
QStringList scriptFiles(const QString& folder, QString* error);

// What a folder's run did.
struct FolderRun {
  int files = 0;
  int statements = 0;
};

// Every *.sql file of the folder, in name order; a folder that is missing or holds none fails.
bool runScriptFolder(QSqlDatabase& db, const QString& folder, QString* error, FolderRun* done = nullptr);

}  // namespace scripts
