#include "data/SchemaUpgrade.h"
#include "fixtures/FundDb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlQuery>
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

}  // namespace

// An existing database gets what the fund's upgrade scripts add; a second run passes over it.
TEST(SchemaUpgrade, FundUpgradeAddsTheMissingIndexesOnce) {
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  fund.exec(QStringLiteral("drop index PARENTS_REPN"));
  QSqlDatabase db = fund.db();
  ASSERT_FALSE(hasIndex(db, QStringLiteral("PARENTS_REPN")));
  const QString folder = FundDb::sourceDir() + QStringLiteral("/db/fund/upgrade");
  QString error;
  int applied = 0, skipped = 0;
  ASSERT_TRUE(scripts::runUpgradeFolder(db, folder, &error, &applied, &skipped)) << error.toStdString();
  EXPECT_TRUE(hasIndex(db, QStringLiteral("PARENTS_REPN")));
  EXPECT_GE(applied, 1);
  int again = 0, skippedAgain = 0;
  ASSERT_TRUE(scripts::runUpgradeFolder(db, folder, &error, &again, &skippedAgain)) << error.toStdString();
  EXPECT_EQ(skippedAgain, skipped + 1);
}

// Which statements pass over an object that is there: indexes, tables, columns, constraints,
// procedures by name (quoted names as written); others run each time.
TEST(SchemaUpgrade, StatementsOfExistingObjectsArePassedOver) {
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  QSqlDatabase db = fund.db();
  QTemporaryDir dir;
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
  write(QStringLiteral("502_b.sql"),
        QStringLiteral("SET TERM ^ ;\n"
                       "CREATE PROCEDURE UP_P RETURNS (X INTEGER) AS BEGIN X = 1; SUSPEND; END^\n"
                       "CREATE OR ALTER PROCEDURE UP_Q RETURNS (X INTEGER) AS BEGIN X = 2; SUSPEND; END^\n"
                       "SET TERM ; ^\n"
                       "INSERT INTO UP_T (ID, NOTE) VALUES ((SELECT COUNT(*) FROM UP_T) + 1, 'x');\n"));
  QString error;
  int applied = 0, skipped = 0;
  ASSERT_TRUE(scripts::runUpgradeFolder(db, dir.path(), &error, &applied, &skipped)) << error.toStdString();
  EXPECT_EQ(applied, 8);
  EXPECT_EQ(skipped, 2);  // STACION_REPN and STACION.REPN were there
  EXPECT_TRUE(hasIndex(db, QStringLiteral("X_UP_DESC")));
  EXPECT_TRUE(has(db, QStringLiteral("select note from up_t")));
  EXPECT_TRUE(has(db, QStringLiteral("select x from up_p")));
  EXPECT_TRUE(has(db, QStringLiteral("select x from up_q")));
  EXPECT_TRUE(has(db, QStringLiteral("select count(*) from \"Up Quoted\"")));

  ASSERT_TRUE(scripts::runUpgradeFolder(db, dir.path(), &error, &applied, &skipped)) << error.toStdString();
  EXPECT_EQ(applied, 2);  // CREATE OR ALTER and the insert
  EXPECT_EQ(skipped, 8);
  QSqlQuery q(db);
  ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from up_t")));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toInt(), 2);

  EXPECT_FALSE(scripts::runUpgradeFolder(db, dir.filePath(QStringLiteral("none")), &error));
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
