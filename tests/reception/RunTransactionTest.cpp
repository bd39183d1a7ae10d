// The run's transaction as a scope: what it leaves uncommitted is rolled back, a failed start
// raises, statements made from it outlive its commits, and what waits for the operator waits for
// the rows the run holds to be let go.
#include "common/RunError.h"
#include "data/StatementCache.h"
#include "data/Statements.h"
#include "fixtures/FundDb.h"
#include "run/RunTransaction.h"

#include <gtest/gtest.h>

#include <QSqlQuery>

namespace {

const char* const kInsert = "insert into run_mark_reports (mark_id, repn) values (7, 1)";

int marks(const QSqlDatabase& db) {
  QSqlQuery q(db);
  return q.exec(QStringLiteral("select count(*) from run_mark_reports")) && q.next() ? q.value(0).toInt() : -1;
}

}  // namespace

TEST(RunTransaction, LeftWithoutACommitIsRolledBackByItsObject) {
  FundDb fund;
  ASSERT_TRUE(fund.ok()) << fund.error().toStdString();
  {
    RunTransaction tx(fund.db());
    ASSERT_TRUE(tx.begin());
    Statement(tx, QString::fromLatin1(kInsert)).exec();
    EXPECT_TRUE(tx.written());
  }  // a run that left by a path without a commit or a rollback
  RunTransaction next(fund.db());
  QString error;
  ASSERT_TRUE(next.tryBegin(&error)) << error.toStdString();
  EXPECT_EQ(marks(fund.db()), 0);
  next.rollback();
}

TEST(RunTransaction, AStartThatFailsRaises) {
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  QSqlDatabase closed = fund.db();
  closed.close();
  RunTransaction tx(closed);
  EXPECT_THROW(tx.begin(), RunError);
  QString error;
  EXPECT_FALSE(tx.tryBegin(&error));
  EXPECT_FALSE(error.isEmpty());
}

// A statement and a cache made from the transaction run on in the transactions after a commit,
// and see what the commit kept.
TEST(RunTransaction, StatementsMadeFromItArePreparedAgainAfterACommit) {
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  RunTransaction tx(fund.db());
  ASSERT_TRUE(tx.begin());
  Statement insert(tx, QString::fromLatin1(kInsert));
  Statement count(tx, QStringLiteral("select count(*) from run_mark_reports where mark_id=:mark"));
  StatementCache cache(tx);
  const QString countSql = QStringLiteral("select count(*) from run_mark_reports");
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    insert.exec();
    EXPECT_EQ(count.bind(QStringLiteral(":mark"), 7).scalar().toInt(), round);
    EXPECT_EQ(cache.get(QStringLiteral("count"), countSql).scalar().toInt(), round);
    tx.commit();
  }
  tx.rollback();
  EXPECT_EQ(marks(fund.db()), 3);
}

// A message waits while the run holds rows it wrote, and is shown once they are committed or
// rolled back; with nothing written it is shown at once.
TEST(RunTransaction, WhatWaitsForTheOperatorWaitsForTheRowsToBeLetGo) {
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  RunTransaction tx(fund.db());
  ASSERT_TRUE(tx.begin());
  QStringList shown;
  tx.whenNoRowsHeld([&] { shown << QStringLiteral("before"); });
  EXPECT_EQ(shown, QStringList{QStringLiteral("before")});
  Statement(tx, QString::fromLatin1(kInsert)).exec();
  tx.whenNoRowsHeld([&] { shown << QStringLiteral("held"); });
  EXPECT_EQ(shown.size(), 1);
  {
    const RunTransaction::HeldCommits held(tx, true);
    tx.commit();  // held: nothing committed, nothing let go
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(tx.written());
  }
  tx.commit();
  EXPECT_EQ(shown, (QStringList{QStringLiteral("before"), QStringLiteral("held")}));
  Statement(tx, QString::fromLatin1(kInsert)).exec();
  tx.whenNoRowsHeld([&] { shown << QStringLiteral("rolled back"); });
  tx.rollback();
  EXPECT_EQ(shown.size(), 3);
  EXPECT_EQ(marks(fund.db()), 1);
}

TEST(RunTransaction, ALockConflictIsToldAsRowsHeldByAnotherDesk) {
  const struct {
    const char* engine;
    bool conflict;
  } cases[] = {
      {"lock time-out on wait transaction\nobject RUN_MARKS is in use", true},
      {"deadlock\nupdate conflicts with concurrent update\nconcurrent transaction number is 42", true},
      {"violation of PRIMARY or UNIQUE KEY constraint", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine);
    const QString reason = RunTransaction::failureReason(QString::fromLatin1(c.engine));
    EXPECT_EQ(reason.contains(QStringLiteral("заняты приемом на другом рабочем месте")), c.conflict);
    EXPECT_TRUE(reason.endsWith(QString::fromLatin1(c.engine)));
  }
}
