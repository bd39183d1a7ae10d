/*
 * Checks how scripts split into statements and that the key procedures give fresh numbers. It also
 * checks how the institution list flags a month's reports. Last, it tests the program's own
 * isc_dsql_free_statement, which the test binary exports ahead of the client library's, when it
 * closes a statement before each execution.
 */
#include "data/LpuList.h"
#include "data/ScriptRunner.h"
#include "fixtures/FundDb.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <ibase.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>
#include <set>

TEST(ScriptRunner, SplitsOnTerminatorsKeepingBodiesAndStrings) {
  const QString script =
      "-- comment; here\ncreate table a (x varchar(10));\n/* block; */ insert into a values ('a;b''c');\n"
      "SET TERM ^ ;\ncreate procedure p as begin x = 1; end^\nSET TERM ; ^\ncommit;";
  // Semicolons inside comments, quoted strings and a body under SET TERM do not split the script.
  // The SET TERM lines give no statement and each terminator is dropped, which leaves four
  // statements.
  const QStringList s = scripts::splitStatements(script);
  ASSERT_EQ(s.size(), 4);
  EXPECT_EQ(s[0], "create table a (x varchar(10))");
  EXPECT_EQ(s[1], "insert into a values ('a;b''c')");
  EXPECT_EQ(s[2], "create procedure p as begin x = 1; end");
  EXPECT_EQ(s[3], "commit");
}

TEST(FundDatabase, KeyProceduresGiveNewNumbers) {
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  for (const char* proc : {"GETREPN", "GETID_ILL", "GETMTL_ID"}) {
    std::set<int> seen;
    // Three calls per procedure must each give a positive value not seen before; std::set::insert
    // returns false in .second on a repeat.
    for (int i = 0; i < 3; ++i) {
      QSqlQuery q(fund.db());
      ASSERT_TRUE(q.exec(QString("execute procedure %1").arg(proc))) << proc;
      ASSERT_TRUE(q.next());
      const int v = q.value(0).toInt();
      EXPECT_GT(v, 0);
      EXPECT_TRUE(seen.insert(v).second) << proc << " repeated " << v;
    }
  }
}

TEST(FundDatabase, InstitutionListCountsAcceptedReportsPerWorkMode) {
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  fund.exec(
      "insert into lpu (id, name) values (1, 'A');\n"
      "insert into lpu (id, name) values (2, 'B');\n"
      "insert into lpu (id, name) values (3, 'C');\n"
      "insert into lpu_mcod (lpu_id, mcod) values (1, '370001');\n"
      // institution 1: two accepted out-of-region reports, one uploaded
      "insert into reports (repn, lpu, inogor, date_beg, see1, see2, uploaded) values (1, 1, '1', '2017-03-01', 1, 1, 1);\n"
      "insert into reports (repn, lpu, inogor, date_beg, see1, see2, uploaded) values (2, 1, '1', '2017-03-01', 1, 1, 0);\n"
      // institution 2: one accepted, uploaded; one not accepted
      "insert into reports (repn, lpu, inogor, date_beg, see1, see2, uploaded) values (3, 2, '1', '2017-03-01', 1, 1, 1);\n"
      "insert into reports (repn, lpu, inogor, date_beg, see1, see2, uploaded) values (4, 2, '1', '2017-03-01', 0, 0, 0);\n"
      // institution 3: accepted, not uploaded, but another month
      "insert into reports (repn, lpu, inogor, date_beg, see1, see2, uploaded) values (5, 3, '1', '2017-02-01', 1, 1, 0);\n");
  LpuList list;
  list.setWhoDetail(2);
  QString error;
  // In March, institution 1 has one accepted report uploaded and one not, 2 has only an accepted
  // uploaded one, and 3 has none. The expected V+, V and empty fit V for an accepted uploaded
  // report and + for an accepted one not yet uploaded, as February's + for 3 also shows.
  ASSERT_TRUE(list.open(fund.db(), QDate(2017, 3, 1), LpuInogFor(2), &error)) << error.toStdString();
  // All three institutions are listed, including 3 with no March report, and row 0 is institution
  // 1, whose MCOD comes from LPU_MCOD.
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list.flag(0), "V+");
  EXPECT_EQ(list.row(0).value("MCOD").toString(), "370001");
  EXPECT_EQ(list.flag(1), "V");
  EXPECT_EQ(list.flag(2), "");
  ASSERT_TRUE(list.open(fund.db(), QDate(2017, 2, 1), LpuInogFor(2), &error));
  EXPECT_EQ(list.flag(2), "+");
  list.setWhoDetail(1);
  ASSERT_TRUE(list.open(fund.db(), QDate(2017, 3, 1), LpuInogFor(1), &error));
  for (int i = 0; i < list.size(); ++i) EXPECT_EQ(list.flag(i), "");
}

// The close the driver makes before each execution: without a cursor it succeeds quietly; with
// one it closes it; any other failure (a handle that is no statement) is reported as before.
TEST(FundDatabase, StatementCloseWithoutCursorSucceedsAndOtherFailuresRemain) {
  // The driver, loaded later, finds the program's statement calls before the client library's.
  for (const char* name : {"isc_dsql_free_statement", "isc_dsql_prepare", "isc_dsql_execute", "isc_dsql_execute2"})
    EXPECT_NE(dlsym(RTLD_DEFAULT, name), dlsym(RTLD_NEXT, name)) << name;
  // RTLD_DEFAULT resolves to the program's own function and RTLD_NEXT to the one in the client
  // library, so the direct calls below go to the program's.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "isc_dsql_free_statement"), reinterpret_cast<void*>(&isc_dsql_free_statement));
  // The client library's own close tells whether a cursor was left open.
  using Close = ISC_STATUS (*)(ISC_STATUS*, isc_stmt_handle*, unsigned short);
  // The library's own close fails with isc_dsql_cursor_close_err when no cursor is open, which
  // shows whether the program's close really closed one.
  const auto libraryClose = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "isc_dsql_free_statement"));
  ASSERT_NE(libraryClose, nullptr);
  // QSqlResult::handle carries the isc_stmt_handle in its variant data.
  const auto handleOf = [](const QSqlQuery& q) {
    return *static_cast<const isc_stmt_handle*>(q.result()->handle().constData());
  };
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  ISC_STATUS_ARRAY status{};

  QSqlQuery insert(fund.db());
  ASSERT_TRUE(insert.prepare(QStringLiteral("insert into diags (mtl_id, diag) values (?, ?)")));
  for (int i = 1; i <= 2; ++i) {
    insert.addBindValue(i);
    insert.addBindValue(QStringLiteral("A0%1").arg(i));
    ASSERT_TRUE(insert.exec()) << i;
  }
  isc_stmt_handle statement = handleOf(insert);
  // An insert leaves no cursor, so the close returns 0 with no error code in status[1].
  EXPECT_EQ(isc_dsql_free_statement(status, &statement, DSQL_close), 0);
  EXPECT_EQ(status[1], 0);

  // A select read in part, executed again and again: each close before an execution closes it.
  ASSERT_TRUE(fund.db().transaction());
  QSqlQuery select(fund.db());
  select.setForwardOnly(true);
  ASSERT_TRUE(select.prepare(QStringLiteral("select diag from diags where mtl_id >= ? order by mtl_id")));
  for (int round = 0; round < 3; ++round) {
    select.addBindValue(1);
    // Each execution succeeds even though the round before left the cursor open after one row.
    ASSERT_TRUE(select.exec()) << round << select.lastError().text().toStdString();
    ASSERT_TRUE(select.next()) << round;
    EXPECT_EQ(select.value(0).toString(), QStringLiteral("A01"));
  }
  statement = handleOf(select);
  EXPECT_EQ(isc_dsql_free_statement(status, &statement, DSQL_close), 0);
  EXPECT_EQ(status[1], 0);
  EXPECT_NE(libraryClose(status, &statement, DSQL_close), 0) << "the cursor was closed";
  EXPECT_EQ(status[1], isc_dsql_cursor_close_err);
  EXPECT_EQ(isc_dsql_free_statement(status, &statement, DSQL_close), 0) << "closed again";
  EXPECT_EQ(status[1], 0);
  select.addBindValue(2);
  // The statement still runs with a new bind after being closed twice.
  ASSERT_TRUE(select.exec());
  ASSERT_TRUE(select.next());
  EXPECT_EQ(select.value(0).toString(), QStringLiteral("A02"));

  // A cursor the engine closed at the commit: the close still succeeds.
  ASSERT_TRUE(fund.db().commit());
  EXPECT_EQ(isc_dsql_free_statement(status, &statement, DSQL_close), 0);
  EXPECT_EQ(status[1], 0);

  // A zero handle is no statement, so the error is kept: isc_arg_gds in status[0] and a code in
  // status[1] other than the cursor-close one.
  isc_stmt_handle none = 0;
  EXPECT_NE(isc_dsql_free_statement(status, &none, DSQL_close), 0);
  EXPECT_EQ(status[0], isc_arg_gds);
  EXPECT_NE(status[1], 0);
  EXPECT_NE(status[1], isc_dsql_cursor_close_err);
}
