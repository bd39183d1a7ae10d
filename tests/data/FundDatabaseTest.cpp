#include "data/LpuList.h"
#include "data/ScriptRunner.h"
#include "fixtures/FundDb.h"

#include <gtest/gtest.h>

#include <QSqlQuery>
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
