#include "data/SchemaUpgrade.h"
#include "data/ScriptRunner.h"
#include "fixtures/FundDb.h"
#include "fixtures/PreviousFundDb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>

namespace {

bool has(const QSqlDatabase& db, const QString& sql) {
  QSqlQuery q(db);
  EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
  return q.next();
}

bool hasIndex(const QSqlDatabase& db, const QString& name) {
  return has(db, QStringLiteral("select 1 from rdb$indices where rdb$index_name = '%1'").arg(name));
}

// The database's own objects, one line each, sorted: columns, indexes (names the engine gave
// left out), sequences, functions, procedures with their parameters, triggers, with the texts.
QStringList schemaOf(const QSqlDatabase& db) {
  static const char* const kQueries[] = {
      "select 'column', f.rdb$relation_name, f.rdb$field_name, t.rdb$field_type, t.rdb$field_length, "
      "t.rdb$field_scale, f.rdb$null_flag, f.rdb$default_source from rdb$relation_fields f "
      "join rdb$fields t on t.rdb$field_name = f.rdb$field_source where coalesce(f.rdb$system_flag, 0) = 0",
      "select 'index', iif(i.rdb$index_name starting with 'RDB$', '', i.rdb$index_name), i.rdb$relation_name, "
      "i.rdb$unique_flag, i.rdb$index_type, i.rdb$expression_source, s.rdb$field_name, s.rdb$field_position "
      "from rdb$indices i left join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name "
      "where coalesce(i.rdb$system_flag, 0) = 0",
      "select 'sequence', rdb$generator_name from rdb$generators "
      "where coalesce(rdb$system_flag, 0) = 0 and rdb$generator_name not starting with 'RDB$'",
      "select 'function', rdb$function_name, rdb$function_source from rdb$functions where coalesce(rdb$system_flag, 0) = 0",
      "select 'procedure', rdb$procedure_name, rdb$procedure_source from rdb$procedures "
      "where coalesce(rdb$system_flag, 0) = 0",
      "select 'parameter', rdb$procedure_name, rdb$parameter_name, rdb$parameter_type, rdb$parameter_number, "
      "rdb$field_source starting with 'RDB$', rdb$default_source from rdb$procedure_parameters "
      "where coalesce(rdb$system_flag, 0) = 0",
      "select 'trigger', rdb$trigger_name, rdb$relation_name, rdb$trigger_type, rdb$trigger_sequence, "
      "rdb$trigger_source from rdb$triggers where coalesce(rdb$system_flag, 0) = 0",
  };
  QStringList lines;
  for (const char* sql : kQueries) {
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(QString::fromLatin1(sql))) << sql;
    while (q.next()) {
      QStringList values;
      for (int i = 0; i < q.record().count(); ++i) values << q.value(i).toString().trimmed();
      lines << values.join(QLatin1Char('|'));
    }
  }
  lines.sort();
  return lines;
}

int routineFiles() {
  QList<scripts::RoutineScript> routines;
  QString error;
  EXPECT_TRUE(scripts::routineScripts(FundDb::sourceDir() + QStringLiteral("/db/fund"), &routines, &error));
  return int(routines.size());
}

}  // namespace

// A database made by the previous version's scripts: the program tells it from a present one, the
// upgrade gives it what the upgrade files add, makes every routine anew and lists them, after which
// it equals a fresh database; a second upgrade changes nothing.
TEST(SchemaUpgrade, APreviousVersionsDatabaseIsToldAndUpgradedOnce) {
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  QSqlDatabase db = fund.db();
  QString error;
  EXPECT_EQ(scripts::fundSchemaState(db, &error), scripts::SchemaState::Current) << error.toStdString();
  ASSERT_TRUE(fixtures::RevertToPreviousVersion(db, &error)) << error.toStdString();
  ASSERT_FALSE(hasIndex(db, QStringLiteral("PARENTS_REPN")));
  EXPECT_EQ(scripts::fundSchemaState(db, &error), scripts::SchemaState::NotUpgraded) << error.toStdString();

  const QString folder = FundDb::sourceDir() + QStringLiteral("/db/fund/upgrade");
  scripts::UpgradeRun first;
  ASSERT_TRUE(scripts::runUpgradeFolder(db, folder, &error, &first)) << error.toStdString();
  EXPECT_TRUE(hasIndex(db, QStringLiteral("PARENTS_REPN")));
  EXPECT_TRUE(has(db, QStringLiteral("select 1 from rdb$relations where rdb$relation_name = 'RUN_MARKS'")));
  EXPECT_TRUE(has(db, QStringLiteral("select 1 from rdb$procedures where rdb$procedure_name = 'CHK_ROWS'")));
  EXPECT_GE(first.applied, 5);
  EXPECT_EQ(first.filesPassed, 0);
  EXPECT_EQ(first.recorded, first.files);
  EXPECT_EQ(first.routines, routineFiles());
  EXPECT_TRUE(first.changed());
  EXPECT_EQ(scripts::fundSchemaState(db, &error), scripts::SchemaState::Current) << error.toStdString();
  FundDb fresh(FundDb::Data::Schema, QStringLiteral("fresh_fund"));
  ASSERT_TRUE(fresh.ok());
  const QStringList upgraded = schemaOf(db);
  EXPECT_GT(upgraded.size(), 500);
  EXPECT_EQ(upgraded, schemaOf(fresh.db()));

  scripts::UpgradeRun again;
  ASSERT_TRUE(scripts::runUpgradeFolder(db, folder, &error, &again)) << error.toStdString();
  EXPECT_EQ(again.files, first.files);
  EXPECT_EQ(again.filesPassed, again.files);
  EXPECT_EQ(again.applied, 0);
  EXPECT_EQ(again.recorded, 0);
  EXPECT_EQ(again.routines, 0);
  EXPECT_EQ(again.routinesPassed, routineFiles());
  EXPECT_FALSE(again.changed());
}

// A database whose routine was made from another text than this program's is not current; the
// upgrade makes that routine anew, and the routines that name it, and no other.
TEST(SchemaUpgrade, ARoutineOfAnotherTextIsMadeAnewWithTheRoutinesThatNameIt) {
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  QSqlDatabase db = fund.db();
  fund.exec(QStringLiteral("update db_routines set digest = '0' where name = 'procedures/CHK_ROWS.sql'"));
  QString error;
  EXPECT_EQ(scripts::fundSchemaState(db, &error), scripts::SchemaState::NotUpgraded) << error.toStdString();
  fund.exec(QStringLiteral("update db_routines set applied = null"));
  scripts::UpgradeRun run;
  ASSERT_TRUE(scripts::runUpgradeFolder(db, FundDb::sourceDir() + QStringLiteral("/db/fund/upgrade"), &error, &run))
      << error.toStdString();
  EXPECT_EQ(run.applied, 0);
  QStringList made;
  QSqlQuery q(db);
  ASSERT_TRUE(q.exec(QStringLiteral("select trim(name) from db_routines where applied is not null order by name")));
  while (q.next()) made << q.value(0).toString();
  EXPECT_EQ(made, (QStringList{QStringLiteral("procedures/CHK_ROWS.sql"), QStringLiteral("procedures/SP_PROVERKI.sql")}));
  EXPECT_EQ(run.routines, 2);
  EXPECT_EQ(run.routinesPassed, routineFiles() - 2);
  EXPECT_EQ(scripts::fundSchemaState(db, &error), scripts::SchemaState::Current) << error.toStdString();
}

// The list of a fresh database names every upgrade file (their changes are in db/fund), and the
// program asks for the last of them.
TEST(SchemaUpgrade, AFreshDatabaseListsEveryUpgradeFile) {
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  const QStringList files = QDir(FundDb::sourceDir() + QStringLiteral("/db/fund/upgrade"))
                                .entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
  ASSERT_FALSE(files.isEmpty());
  EXPECT_EQ(files.last(), QString::fromLatin1(scripts::kLastFundUpgrade));
  QStringList listed;
  QSqlQuery q(fund.db());
  ASSERT_TRUE(q.exec(QStringLiteral("select trim(name) from db_upgrades order by name")));
  while (q.next()) listed << q.value(0).toString();
  EXPECT_EQ(listed, files);
  QString error;
  scripts::UpgradeRun run;
  QSqlDatabase db = fund.db();
  ASSERT_TRUE(scripts::runUpgradeFolder(db, FundDb::sourceDir() + QStringLiteral("/db/fund/upgrade"), &error, &run))
      << error.toStdString();
  EXPECT_FALSE(run.changed());
}

// Which statements pass over an object that is there: indexes, tables, columns, constraints,
// procedures by name (quoted names as written); others run each time. A file listed as applied
// with the same text is passed over whole; a changed one runs again.
TEST(SchemaUpgrade, StatementsOfExistingObjectsArePassedOver) {
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  QSqlDatabase db = fund.db();
  QTemporaryDir schema;
  const QDir dir(schema.filePath(QStringLiteral("upgrade")));
  ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
  auto write = [&](const QString& name, const QString& text) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
  };
  write(QStringLiteral("501_a.sql"),
        QStringLiteral("-- a comment\n"
                       "CREATE INDEX STACION_REPN ON STACION (REPN);\n"
                       "create descending index x_up_desc on mtl (id);\n"
                       "CREATE TABLE UP_T (ID INTEGER);\n"
                       "ALTER TABLE UP_T ADD NOTE VARCHAR(10);\n"
                       "ALTER TABLE STACION ADD REPN INTEGER;\n"
                       "ALTER TABLE UP_T ADD CONSTRAINT UP_T_ID UNIQUE (ID);\n"
                       "CREATE TABLE \"Up Quoted\" (ID INTEGER);\n"));
  const QString second = QStringLiteral(
      "SET TERM ^ ;\n"
      "CREATE PROCEDURE UP_P RETURNS (X INTEGER) AS BEGIN X = 1; SUSPEND; END^\n"
      "CREATE OR ALTER PROCEDURE UP_Q RETURNS (X INTEGER) AS BEGIN X = 2; SUSPEND; END^\n"
      "SET TERM ; ^\n"
      "INSERT INTO UP_T (ID, NOTE) VALUES ((SELECT COUNT(*) FROM UP_T) + 1, 'x');\n");
  write(QStringLiteral("502_b.sql"), second);
  const auto rows = [&] {
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(QStringLiteral("select count(*) from up_t")));
    EXPECT_TRUE(q.next());
    return q.value(0).toInt();
  };
  QString error;
  scripts::UpgradeRun run;
  ASSERT_TRUE(scripts::runUpgradeFolder(db, dir.path(), &error, &run)) << error.toStdString();
  EXPECT_EQ(run.applied, 8);
  EXPECT_EQ(run.skipped, 2);  // STACION_REPN and STACION.REPN were there
  EXPECT_EQ(run.recorded, 2);
  EXPECT_TRUE(hasIndex(db, QStringLiteral("X_UP_DESC")));
  EXPECT_TRUE(has(db, QStringLiteral("select note from up_t")));
  EXPECT_TRUE(has(db, QStringLiteral("select x from up_p")));
  EXPECT_TRUE(has(db, QStringLiteral("select x from up_q")));
  EXPECT_TRUE(has(db, QStringLiteral("select count(*) from \"Up Quoted\"")));

  // Listed with the same text: passed over whole.
  ASSERT_TRUE(scripts::runUpgradeFolder(db, dir.path(), &error, &run)) << error.toStdString();
  EXPECT_EQ(run.filesPassed, 2);
  EXPECT_EQ(run.applied, 0);
  EXPECT_EQ(run.skipped, 10);
  EXPECT_FALSE(run.changed());
  EXPECT_EQ(rows(), 1);

  // Not listed (a database upgraded by an earlier version): statement by statement.
  fund.exec(QStringLiteral("delete from db_upgrades where name in ('501_a.sql', '502_b.sql')"));
  ASSERT_TRUE(scripts::runUpgradeFolder(db, dir.path(), &error, &run)) << error.toStdString();
  EXPECT_EQ(run.applied, 2);  // CREATE OR ALTER and the insert
  EXPECT_EQ(run.skipped, 8);
  EXPECT_EQ(run.recorded, 2);
  EXPECT_EQ(rows(), 2);

  // A file whose text changed since it was applied runs again.
  write(QStringLiteral("502_b.sql"), second + QStringLiteral("-- changed\n"));
  ASSERT_TRUE(scripts::runUpgradeFolder(db, dir.path(), &error, &run)) << error.toStdString();
  EXPECT_EQ(run.filesPassed, 1);
  EXPECT_EQ(run.applied, 2);
  EXPECT_EQ(run.recorded, 1);
  EXPECT_EQ(rows(), 3);

  // A missing folder and one without scripts are refused, naming the folder.
  EXPECT_FALSE(scripts::runUpgradeFolder(db, dir.filePath(QStringLiteral("none")), &error));
  EXPECT_TRUE(error.contains(QStringLiteral("none"))) << error.toStdString();
  QTemporaryDir empty;
  EXPECT_FALSE(scripts::runUpgradeFolder(db, empty.path(), &error));
  EXPECT_TRUE(error.contains(QStringLiteral("нет сценариев"))) << error.toStdString();
}

// A schema folder's routines are made in the order their texts name each other (comments aside),
// after the upgrade files; again only where a text changed, with the routines that name it.
TEST(SchemaUpgrade, RoutinesAreMadeInOrderAndAnewWhereTheirTextChanged) {
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  QSqlDatabase db = fund.db();
  QTemporaryDir schema;
  const QDir root(schema.path());
  auto write = [&](const QString& name, const QString& text) {
    ASSERT_TRUE(root.mkpath(QFileInfo(name).path()));
    QFile f(root.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
  };
  write(QStringLiteral("upgrade/501_t.sql"), QStringLiteral("CREATE TABLE UP_T (ID INTEGER, X INTEGER);\n"));
  write(QStringLiteral("functions/UP_F.sql"),
        QStringLiteral("SET TERM ^ ;\nCREATE OR ALTER FUNCTION UP_F RETURNS INTEGER AS BEGIN RETURN 1; END^\n"
                       "SET TERM ; ^\n"));
  write(QStringLiteral("procedures/UP_A.sql"),
        QStringLiteral("SET TERM ^ ;\nCREATE OR ALTER PROCEDURE UP_A RETURNS (X INTEGER) AS BEGIN "
                       "SELECT X + UP_F() FROM UP_Z INTO :X; SUSPEND; END^\nSET TERM ; ^\n"));
  const QString z = QStringLiteral(
      "-- read by UP_A\nSET TERM ^ ;\nCREATE OR ALTER PROCEDURE UP_Z RETURNS (X INTEGER) AS BEGIN X = %1; SUSPEND; "
      "END^\nSET TERM ; ^\n");
  write(QStringLiteral("procedures/UP_Z.sql"), z.arg(2));
  write(QStringLiteral("triggers/UP_T_BI.sql"),
        QStringLiteral("SET TERM ^ ;\nCREATE OR ALTER TRIGGER UP_T_BI FOR UP_T BEFORE INSERT AS BEGIN "
                       "SELECT X FROM UP_A INTO NEW.X; END^\nSET TERM ; ^\n"));

  QList<scripts::RoutineScript> routines;
  QString error;
  ASSERT_TRUE(scripts::routineScripts(root.path(), &routines, &error)) << error.toStdString();
  QStringList order;
  for (const auto& r : routines) order << r.name + QLatin1Char(':') + r.uses.join(QLatin1Char(','));
  EXPECT_EQ(order, (QStringList{"functions/UP_F.sql:", "procedures/UP_Z.sql:", "procedures/UP_A.sql:UP_F,UP_Z",
                                "triggers/UP_T_BI.sql:UP_A"}));

  const QString upgrade = root.filePath(QStringLiteral("upgrade"));
  scripts::UpgradeRun run;
  ASSERT_TRUE(scripts::runUpgradeFolder(db, upgrade, &error, &run)) << error.toStdString();
  EXPECT_EQ(run.applied, 1);
  EXPECT_EQ(run.routines, 4);
  auto inserted = [&] {
    fund.exec(QStringLiteral("delete from up_t; insert into up_t (id) values (1);"));
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(QStringLiteral("select x from up_t")) && q.next());
    return q.value(0).toInt();
  };
  EXPECT_EQ(inserted(), 3);

  ASSERT_TRUE(scripts::runUpgradeFolder(db, upgrade, &error, &run)) << error.toStdString();
  EXPECT_EQ(run.routines, 0);
  EXPECT_EQ(run.routinesPassed, 4);
  EXPECT_FALSE(run.changed());

  write(QStringLiteral("procedures/UP_Z.sql"), z.arg(5));
  ASSERT_TRUE(scripts::runUpgradeFolder(db, upgrade, &error, &run)) << error.toStdString();
  EXPECT_EQ(run.routines, 3);  // UP_Z, UP_A that reads it, the trigger that reads UP_A
  EXPECT_EQ(run.routinesPassed, 1);
  EXPECT_EQ(inserted(), 6);
}

// The upgrade folder of a program: beside an installed one (<prefix>/bin and
// <prefix>/share/vornak/db/fund/upgrade), else the source tree's above a build folder.
TEST(SchemaUpgrade, TheUpgradeFolderIsFoundBesideTheProgram) {
  QTemporaryDir prefix;
  QDir root(prefix.path());
  ASSERT_TRUE(root.mkpath(QStringLiteral("bin")));
  ASSERT_TRUE(root.mkpath(QStringLiteral("db/fund/upgrade")));
  const QString bin = root.filePath(QStringLiteral("bin"));
  EXPECT_EQ(scripts::findFundUpgradeFolder(bin), root.filePath(QStringLiteral("db/fund/upgrade")));
  ASSERT_TRUE(root.mkpath(QStringLiteral("share/vornak/db/fund/upgrade")));
  EXPECT_EQ(scripts::findFundUpgradeFolder(bin), root.filePath(QStringLiteral("share/vornak/db/fund/upgrade")));
  QTemporaryDir bare;
  QDir(bare.path()).mkpath(QStringLiteral("bin"));
  if (!QFileInfo::exists(QStringLiteral("db/fund/upgrade"))) {
    EXPECT_TRUE(scripts::findFundUpgradeFolder(bare.filePath(QStringLiteral("bin"))).isEmpty());
  }
}

// The statistics of a filled table's indexes are recomputed: the selectivity of an index over
// distinct values falls from what it was when the table was empty.
TEST(SchemaUpgrade, IndexStatisticsFollowTheTablesSize) {
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  QSqlDatabase db = fund.db();
  auto selectivity = [&] {
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(QStringLiteral("select rdb$statistics from rdb$indices where rdb$index_name = 'REPORTS_LPU_DATE'")));
    EXPECT_TRUE(q.next());
    return q.value(0).toDouble();
  };
  ASSERT_TRUE(db.transaction());
  QSqlQuery ins(db);
  ASSERT_TRUE(ins.prepare(QStringLiteral("insert into reports (repn, lpu, date_beg) values (?, ?, '2017-03-01')")));
  for (int i = 1; i <= 200; ++i) {
    ins.bindValue(0, i);
    ins.bindValue(1, i);
    ASSERT_TRUE(ins.exec());
  }
  const double before = selectivity();
  QString error;
  ASSERT_TRUE(scripts::refreshIndexStatistics(db, {QStringLiteral("reports")}, &error)) << error.toStdString();
  ASSERT_TRUE(db.commit());
  const double after = selectivity();
  EXPECT_GT(after, 0);
  EXPECT_LT(after, 0.01);
  EXPECT_NE(after, before);
}
