#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Bringing an existing fund database up to the present scripts, and keeping its index statistics
// current as it fills.
namespace scripts {

// Applies the *.sql files of the folder in name order (ScriptRunner's syntax). A statement that
// creates an object the database has already is passed over: CREATE [UNIQUE] [ASC|DESC] INDEX,
// CREATE TABLE, CREATE PROCEDURE, TRIGGER, VIEW, GENERATOR, SEQUENCE, EXCEPTION, DOMAIN,
// ALTER TABLE ... ADD column, ALTER TABLE ... ADD CONSTRAINT; every other statement runs (write
// those to be repeatable: CREATE OR ALTER, RECREATE). *applied and *skipped count the statements.
bool runUpgradeFolder(QSqlDatabase& db, const QString& folder, QString* error, int* applied = nullptr,
                      int* skipped = nullptr);

// Recomputes the selectivity of every index of the tables (SET STATISTICS INDEX), so that the
// statements prepared afterwards choose their plans by the tables' present size. Runs in the
// connection's current transaction; an index that fails is passed over, and the result is false with
// the driver's text of the first failure.
bool refreshIndexStatistics(QSqlDatabase& db, const QStringList& tables, QString* error);

}  // namespace scripts
