#include "data/LpuList.h"
#include "data/ScriptRunner.h"
#include "fixtures/FundDb.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <ibase.h>

#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>
#include <set>

TEST(ScriptRunner, SplitsOnTerminatorsKeepingBodiesAndStrings) {
  const QString script =
      "-- comment; here\ncreate table a (x varchar(10));\n/* block; */ insert into a values ('a;b''c');\n"
      "SET TERM ^ ;\ncreate procedure p as begin x = 1; end^\nSET TERM ; ^\ncommit;";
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
  ASSERT_TRUE(list.open(fund.db(), QDate(2017, 3, 1), LpuInogFor(2), &error)) << error.toStdString();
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
  // The driver, loaded later, finds the program's close before the client library's.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "isc_dsql_free_statement"), reinterpret_cast<void*>(&isc_dsql_free_statement));
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  QSqlQuery insert(fund.db());
  ASSERT_TRUE(insert.prepare(QStringLiteral("insert into diags (mtl_id, diag) values (?, ?)")));
  insert.addBindValue(1);
  insert.addBindValue(QStringLiteral("A00"));
  ASSERT_TRUE(insert.exec());
  isc_stmt_handle statement = *static_cast<const isc_stmt_handle*>(insert.result()->handle().constData());
  ISC_STATUS_ARRAY status{};
  EXPECT_EQ(isc_dsql_free_statement(status, &statement, DSQL_close), 0);
  EXPECT_EQ(status[1], 0);

  QSqlQuery select(fund.db());
  select.setForwardOnly(true);
  ASSERT_TRUE(select.exec(QStringLiteral("select diag from diags")));
  ASSERT_TRUE(select.next());
  statement = *static_cast<const isc_stmt_handle*>(select.result()->handle().constData());
  EXPECT_EQ(isc_dsql_free_statement(status, &statement, DSQL_close), 0);
  EXPECT_EQ(status[1], 0);
  EXPECT_EQ(isc_dsql_free_statement(status, &statement, DSQL_close), 0) << "closed again";
  EXPECT_EQ(status[1], 0);

  isc_stmt_handle none = 0;
  EXPECT_NE(isc_dsql_free_statement(status, &none, DSQL_close), 0);
  EXPECT_EQ(status[0], isc_arg_gds);
  EXPECT_NE(status[1], 0);
  EXPECT_NE(status[1], isc_dsql_cursor_close_err);
}
