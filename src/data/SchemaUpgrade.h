#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Bringing an existing fund database up to the present scripts, and keeping its index statistics
// current as it fills.
namespace scripts {

// The last file of db/fund/upgrade. DB_UPGRADES holds a row for each upgrade file whose changes
// the database has (written by the upgrade, and by db/fund for the files it holds already): a
// database without the row of this file was made or upgraded by an earlier version.
inline constexpr char kLastFundUpgrade[] = "620_stacion_person_stay.sql";

// What an upgrade did.
struct UpgradeRun {
  int files = 0;        // files of the folder
  int filesPassed = 0;  // files passed over whole: the database has them already
  int applied = 0;      // statements run
  int skipped = 0;      // statements passed over
  int recorded = 0;     // rows written into DB_UPGRADES
  int routines = 0;        // functions, procedures and triggers made anew
  int routinesPassed = 0;  // those the database has with their present text
  bool changed() const { return applied > 0 || recorded > 0 || routines > 0; }
};

// Applies the *.sql files of the folder in name order (ScriptRunner's syntax); a folder that is
// missing or holds none fails. A file that DB_UPGRADES lists with the same text (or with none:
// built in when the database was made) is passed over whole. In any other file, a statement that
// creates an object the database has already is passed over: CREATE [UNIQUE] [ASC|DESC] INDEX,
// CREATE TABLE, CREATE PROCEDURE, TRIGGER, VIEW, GENERATOR, SEQUENCE, EXCEPTION, DOMAIN,
// ALTER TABLE ... ADD column, ALTER TABLE ... ADD CONSTRAINT; every other statement runs (write
// those to be repeatable: CREATE OR ALTER, RECREATE). Each file applied is listed in DB_UPGRADES
// as soon as the database has that table. Then the routines of the schema folder the upgrade
// folder lies in (db/fund: its functions/, procedures/, triggers/) are made where their text
// changed (runRoutines). Upgrade files change tables and data only; they run before the
// routines, so one that needs a routine's new text makes that routine itself.
bool runUpgradeFolder(QSqlDatabase& db, const QString& folder, QString* error, UpgradeRun* done = nullptr);

// The folder of the fund's upgrade files for a program in programDir: the installed one
// (<prefix>/share/vornak/db/fund/upgrade beside <prefix>/bin), the source tree's (a build folder
// in it), or db/fund/upgrade of the working folder, the first that exists; empty when none does.
QString findFundUpgradeFolder(const QString& programDir);
// The places findFundUpgradeFolder looks at, in its order.
QStringList fundUpgradeFolderCandidates(const QString& programDir);

// Whether a fund database has the last upgrade and every routine of db/fund as this program's
// text (Empty: it has not even the tables of db/fund).
enum class SchemaState { Current, NotUpgraded, Empty, Unknown };
// Unknown when the check itself failed; *error then holds the driver's text.
SchemaState fundSchemaState(const QSqlDatabase& db, QString* error);

// The operator's message for a fund database that must be upgraded before the program runs on it.
QString describeNotUpgraded(const QString& databaseName);
// The operator's message for a fund database without the tables of db/fund.
QString describeEmpty(const QString& databaseName);
// The operator's message when an open fund database cannot serve this version: without the
// tables, not upgraded, or the check failed (with the engine's text); empty when it can.
QString fundSchemaProblem(const QSqlDatabase& db);

// Recomputes the selectivity of every index of the tables (SET STATISTICS INDEX), so that the
// statements prepared afterwards choose their plans by the tables' present size. Runs in the
// connection's current transaction; an index that fails is passed over, and the result is false with
// the driver's text of the first failure.
bool refreshIndexStatistics(QSqlDatabase& db, const QStringList& tables, QString* error);

}  // namespace scripts
