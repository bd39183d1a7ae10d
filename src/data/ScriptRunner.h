#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <utility>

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

// A function, procedure or trigger of a schema folder: one file each in its subfolders
// functions/, procedures/ and triggers/, named after the object and written to run again
// (CREATE OR ALTER).
struct RoutineScript {
  QString name;    // as listed in DB_ROUTINES: "procedures/CHK_ROWS.sql"
  QString object;  // CHK_ROWS
  QString text;
  QString digest;  // MD5 of the file's bytes, in hex
  QStringList uses;  // the folder's other routines its text names
};

// The routines of the folder in an order they can be made in: functions, procedures, triggers,
// each after the routines it names. None (and true) when the folder has no such subfolder.
bool routineScripts(const QString& folder, QList<RoutineScript>* routines, QString* error);

// What a run of a folder's routines did.
struct RoutineRun {
  int run = 0;     // routines made or made anew
  int passed = 0;  // routines DB_ROUTINES lists with their present text
};

// Makes each routine of the folder whose text DB_ROUTINES does not list with its digest, and each
// that names one made anew (so that it is compiled against the new one), and lists it there; a
// database without DB_ROUTINES gets every routine, listed nowhere.
bool runRoutines(QSqlDatabase& db, const QString& folder, QString* error, RoutineRun* done = nullptr);

// Writes (name, digest) rows into a list table of the schema (DB_UPGRADES, DB_ROUTINES) with the
// present time, in a transaction of their own.
bool listDigests(QSqlDatabase& db, const char* table, const QList<std::pair<QString, QString>>& rows, QString* error);

// What a folder's run did.
struct FolderRun {
  int files = 0;
  int statements = 0;  // the routines' included
};

// Every *.sql file of the folder, in name order, then the folder's routines (runRoutines); a
// folder that is missing or holds no *.sql file fails.
bool runScriptFolder(QSqlDatabase& db, const QString& folder, QString* error, FolderRun* done = nullptr);

}  // namespace scripts
