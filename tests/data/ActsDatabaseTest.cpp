/*
 * Tests the acts database reached through TDM: storing sanctions with SetSank, then reading them
 * back by case with CaseSanctions and by report with SanctionSources. The ActsDb fixture supplies
 * a QIBASE database with a sank table and a stored procedure; it gives its path, a handle for
 * direct queries and a row count. The tests also cover errors with no connection or a dropped
 * procedure, the SQL Server call text, the parsing of connection strings, and ConnectActsForRun,
 * which shuts the database off when it cannot be reached. One test uses SQLite to run the readers
 * on a driver that commits by itself.
 */
#include "data/ActsDatabase.h"
#include "data/DataModule.h"
#include "fixtures/ActsDb.h"
#include "run/ActWriter.h"
#include "support/ScriptedOperator.h"

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

namespace {

// One sanction with every field set. SSum holds 1234.5678 and is expected back rounded to 1234.57,
// while Sumv is a double and is expected back whole.
SankParams sample() {
  SankParams p;
  p.UslOk = 11;
  p.IdReport = 501;
  p.DateReport = QDate(2017, 3, 31);
  p.IdCase = 9001;
  p.Mcod = 370012;
  p.Smo = 45001;
  p.SSum = Money::fromRaw(12345678);  // 1234.5678 -> 1234.57
  p.Sumv = 1234.5678;
  p.SPenalty = Money();
  p.STip = 1;
  p.SOsn = 71;
  p.SCom = QStringLiteral("Запись дублируется в ОМС (КС)");
  p.SIst = 2;
  p.IdAkt = -1;
  p.ParamGroup = 0;
  return p;
}

}  // namespace

TEST(ActsDatabase, StoresOneSanctionPerCallWithEveryValue) {
  ActsDb acts;
  ASSERT_TRUE(acts.ok());
  TDM dm;
  dm.ConfigureActs(QStringLiteral("QIBASE"), acts.path());
  ASSERT_TRUE(dm.Acts().Connect());

  SankParams p = sample();
  // Each call adds one row. The second call has a zero sum and a 300-character comment.
  dm.Acts().SetSank(p);
  p.SSum = Money();
  p.SOsn = 70;
  p.SCom = QString(300, QChar(0x0416));  // longer than the column: cut to 250
  dm.Acts().SetSank(p);
  EXPECT_EQ(acts.count(), 2);

  QSqlQuery q(acts.db());
  // Ordering by s_code puts the first call's row first, and the checks below depend on that.
  ASSERT_TRUE(q.exec("select usl_ok, id_report, date_report, idcase, mcod, smo, s_sum, sumv, s_penalty, s_tip, s_osn, "
                     "s_com, s_ist, id_akt, param_group, s_code from sank order by s_code"));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toInt(), 11);
  EXPECT_EQ(q.value(1).toInt(), 501);
  EXPECT_EQ(q.value(2).toDate(), QDate(2017, 3, 31));
  EXPECT_EQ(q.value(3).toInt(), 9001);
  EXPECT_EQ(q.value(4).toInt(), 370012);
  EXPECT_EQ(q.value(5).toInt(), 45001);  // an insurer number above 32767 is kept whole
  // The stored sum is compared as Money: 1234.5678 rounds to 123457 kopecks.
  EXPECT_EQ(Money::fromDouble(q.value(6).toDouble()), Money::fromKopecks(123457));
  EXPECT_DOUBLE_EQ(q.value(7).toDouble(), 1234.5678);
  EXPECT_EQ(q.value(8).toDouble(), 0.0);
  EXPECT_EQ(q.value(9).toInt(), 1);
  EXPECT_EQ(q.value(10).toInt(), 71);
  EXPECT_EQ(q.value(11).toString(), QStringLiteral("Запись дублируется в ОМС (КС)"));
  EXPECT_EQ(q.value(12).toInt(), 2);
  EXPECT_EQ(q.value(13).toInt(), -1);
  EXPECT_EQ(q.value(14).toInt(), 0);
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(10).toInt(), 70);
  EXPECT_EQ(q.value(11).toString(), QString(250, QChar(0x0416)));
}

TEST(ActsDatabase, ReadsTheSanctionsOfACaseAndTheSourcesOfReports) {
  ActsDb acts;
  ASSERT_TRUE(acts.ok());
  TDM dm;
  dm.ConfigureActs(QStringLiteral("QIBASE"), QStringLiteral("Database=%1; user=SYSDBA").arg(acts.path()));
  ActsDatabase& a = dm.Acts();
  ASSERT_TRUE(a.Connect());

  SankParams p = sample();
  // Of the six calls, only the first two should be found for case 9001, date 31.03 and report 501.
  // The others differ in care kind, sanction type, report or report date.
  a.SetSank(p);                                  // case 9001, report 501, S_IST 2
  p.SOsn = 70;
  p.SIst = 1;
  p.SSum = Money::fromKopecks(5);
  a.SetSank(p);                                  // a second sanction of the case
  p.UslOk = 10;                                  // care kind not read by the payer documents
  a.SetSank(p);
  p.UslOk = 1;
  p.STip = 2;                                    // not a МЭК sanction
  a.SetSank(p);
  p.STip = 1;
  p.IdReport = 502;                              // another report
  a.SetSank(p);
  p.IdReport = 501;
  p.DateReport = QDate(2017, 2, 28);             // another report date
  p.SIst = 3;
  a.SetSank(p);

  // Sanctions 71 and 70 are expected in the order they were stored, each with its own non-empty
  // code.
  const std::vector<SankRow> rows = a.CaseSanctions(9001, QDate(2017, 3, 31), 501);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].SOsn, 71);
  EXPECT_EQ(rows[0].SSum, Money::fromKopecks(123457));
  EXPECT_EQ(rows[0].SIst, 2);
  EXPECT_EQ(rows[0].SCom, QStringLiteral("Запись дублируется в ОМС (КС)"));
  EXPECT_EQ(rows[0].DateReport, QDate(2017, 3, 31));
  EXPECT_FALSE(rows[0].SCode.isEmpty());
  EXPECT_NE(rows[0].SCode, rows[1].SCode);
  EXPECT_EQ(rows[1].SOsn, 70);
  EXPECT_EQ(rows[1].SSum, Money::fromKopecks(5));
  EXPECT_TRUE(a.CaseSanctions(9002, QDate(2017, 3, 31), 501).empty());

  auto sorted = [](std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  // SanctionSources gives distinct source values, in no fixed order, so the results are sorted.
  // The four 501 rows of 31.03 give 1 and 2. Report 502 gives 1 from the fifth call, and 28.02
  // gives 3 from the last call.
  EXPECT_EQ(sorted(a.SanctionSources(QDate(2017, 3, 31), {501})), (std::vector<int>{1, 2}));
  EXPECT_EQ(sorted(a.SanctionSources(QDate(2017, 3, 31), {700, 502})), (std::vector<int>{1}));
  EXPECT_EQ(sorted(a.SanctionSources(QDate(2017, 3, 31), {501, 502, 503, 504})), (std::vector<int>{1, 2}));
  EXPECT_EQ(sorted(a.SanctionSources(QDate(2017, 2, 28), {501})), (std::vector<int>{3}));
  EXPECT_TRUE(a.SanctionSources(QDate(2017, 3, 31), {}).empty());

  // Statements survive a reconnection.
  a.Disconnect();
  EXPECT_FALSE(a.IsConnected());
  ASSERT_TRUE(a.Connect());
  a.SetSank(sample());
  EXPECT_EQ(a.CaseSanctions(9001, QDate(2017, 3, 31), 501).size(), 3u);
}

TEST(ActsDatabase, CallsWithoutAConnectionOrOnAFailingProcedureRaise) {
  ActsDb acts;
  ASSERT_TRUE(acts.ok());
  TDM dm;
  dm.ConfigureActs(QStringLiteral("QIBASE"), acts.path());
  // SetSank is called before Connect, so it must raise.
  EXPECT_THROW(dm.Acts().SetSank(sample()), RunError);

  {
    QSqlQuery drop(acts.db());
    ASSERT_TRUE(drop.exec("drop procedure SP_SET_SANK"));
  }
  ASSERT_TRUE(dm.Acts().Connect());
  // With the procedure dropped, the call must raise RunError, its text must not show the database
  // path, and no row may be written.
  try {
    dm.Acts().SetSank(sample());
    ADD_FAILURE() << "no error";
  } catch (const RunError& e) {
    EXPECT_FALSE(e.text().contains(acts.path()));
  }
  EXPECT_EQ(acts.count(), 0);
}

TEST(ActsDatabase, SqlServerCallNamesEveryParameterInOrder) {
  // The call is an EXEC with one named parameter per line, lines joined by CRLF, and 15
  // parameters. The QIBASE text likewise has 15 colon placeholders.
  const QString sql = SqlActsDatabase::SetSankStatement(QStringLiteral("QODBC"));
  EXPECT_TRUE(sql.startsWith(QStringLiteral("EXEC sp_set_sank\r\n@USL_OK = :usl_ok,\r\n@ID_REPORT = :id_report,")));
  EXPECT_TRUE(sql.endsWith(QStringLiteral("@ID_AKT = :id_akt,\r\n@PARAM_GROUP = :param_group")));
  EXPECT_EQ(sql.count(QLatin1Char('@')), 15);
  EXPECT_EQ(SqlActsDatabase::SetSankStatement(QStringLiteral("QIBASE")).count(QLatin1Char(':')), 15);
}

TEST(ActsDatabase, ConnectionStrings) {
  struct Case {
    const char* driver;
    const char* text;
    const char* database;
    const char* user;
    const char* password;
    const char* host;
    int port;
  } cases[] = {
      {"QODBC", "DRIVER={FreeTDS};SERVER=acts;UID=u;PWD=p;DATABASE=akt", "DRIVER={FreeTDS};SERVER=acts;UID=u;PWD=p;DATABASE=akt", "", "", "", -1},
      {"QODBC", "AKT_DSN", "AKT_DSN", "", "", "", -1},
      {"QIBASE", "/srv/acts.fdb", "/srv/acts.fdb", "", "", "", -1},
      {"QIBASE", "Database=/srv/acts.fdb;User=SYSDBA;Password=x=y;Host=fb;Port=3051", "/srv/acts.fdb", "SYSDBA", "x=y", "fb", 3051},
      {"QIBASE", " database = a.fdb ; PASSWORD=p ", "a.fdb", "", "p", "", -1},
  };
  // For QODBC the whole text is the database name. For QIBASE a bare path is the database;
  // otherwise "key=value" pairs are split on ";". Keys are trimmed and matched in any case, a
  // value may hold "=", and a missing port gives -1.
  for (const auto& c : cases) {
    const ActsConnectionSettings s = ParseActsConnectionString(QString::fromLatin1(c.driver), QString::fromLatin1(c.text));
    EXPECT_EQ(s.databaseName, QString::fromLatin1(c.database)) << c.text;
    EXPECT_EQ(s.user, QString::fromLatin1(c.user)) << c.text;
    EXPECT_EQ(s.password, QString::fromLatin1(c.password)) << c.text;
    EXPECT_EQ(s.host, QString::fromLatin1(c.host)) << c.text;
    EXPECT_EQ(s.port, c.port) << c.text;
  }
}

TEST(ActsDatabase, RunStartConnectsOrSwitchesTheDatabaseOff) {
  ActsDb acts;
  ASSERT_TRUE(acts.ok());
  TDM dm;
  ScriptedOperator op;

  // Not enabled: nothing is tried.
  dm.ConfigureActs(QStringLiteral("QIBASE"), acts.path());
  dm.ActsDbEnabled = false;
  // When disabled it returns true and does not connect.
  EXPECT_TRUE(ConnectActsForRun(dm, op));
  EXPECT_FALSE(dm.Acts().IsConnected());

  dm.ActsDbEnabled = true;
  EXPECT_TRUE(ConnectActsForRun(dm, op));
  EXPECT_TRUE(dm.Acts().IsConnected());
  EXPECT_TRUE(op.messages.empty());
  dm.Acts().Disconnect();

  // A database that cannot be reached: the message, and the database stays off.
  const QString secret = acts.path() + QStringLiteral(".missing");
  dm.ConfigureActs(QStringLiteral("QIBASE"), QStringLiteral("Database=%1;Password=s3cret").arg(secret));
  // When it fails, it returns false, clears ActsDbEnabled, leaves no name or password on con1, and
  // shows one warning that does not contain the path.
  EXPECT_FALSE(ConnectActsForRun(dm, op));
  EXPECT_FALSE(dm.ActsDbEnabled);
  EXPECT_FALSE(dm.Acts().IsConnected());
  EXPECT_TRUE(dm.con1().databaseName().isEmpty());
  EXPECT_TRUE(dm.con1().password().isEmpty());
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(op.messages[0].text,
            QStringLiteral("Необходимо подключение к базе актов!Проверьте настройки подключения и перезапустите программу"));
  EXPECT_EQ(op.messages[0].caption, QStringLiteral("Ошибка подключения"));
  EXPECT_EQ(op.messages[0].icon, MsgIcon::Warning);
  EXPECT_FALSE(op.messages[0].text.contains(secret));

  // Off until configured again: the next run starts without it.
  EXPECT_TRUE(ConnectActsForRun(dm, op));
  EXPECT_EQ(op.messages.size(), 1u);
}

// A driver that commits by itself keeps its prepared readers between calls and reconnections.
TEST(ActsDatabase, ReadersOnAnAutocommitDriver) {
  QTemporaryDir tmp;
  TDM dm;
  dm.ConfigureActs(QStringLiteral("QSQLITE"), tmp.filePath(QStringLiteral("acts.sqlite")));
  ActsDatabase& a = dm.Acts();
  ASSERT_TRUE(a.Connect());
  {
    QSqlQuery q(dm.con1());
    // The table is made by hand with just the columns the readers use. Two rows differ only in
    // S_IST, 1 and 2.
    ASSERT_TRUE(q.exec("create table sank (S_CODE integer primary key, USL_OK int, ID_REPORT int, DATE_REPORT date, "
                       "IDCASE int, S_SUM numeric(15,2), S_TIP int, S_OSN int, S_COM varchar(250), S_IST int)"));
    ASSERT_TRUE(q.prepare("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_SUM, S_TIP, S_OSN, S_COM, S_IST) "
                          "values (:u, :r, :d, :c, 12.5, 1, 70, 'x', :i)"));
    for (int i : {1, 2}) {
      q.bindValue(":u", 22);
      q.bindValue(":r", 501);
      q.bindValue(":d", QDate(2017, 3, 31));
      q.bindValue(":c", 7);
      q.bindValue(":i", i);
      ASSERT_TRUE(q.exec());
    }
  }
  // Two rounds, each ending in a reconnection, show that the readers still work after one.
  for (int round = 0; round < 2; ++round) {
    const auto rows = a.CaseSanctions(7, QDate(2017, 3, 31), 501);
    ASSERT_EQ(rows.size(), 2u);
    // 12.5 in the numeric column comes back as 1250 kopecks.
    EXPECT_EQ(rows[0].SSum, Money::fromKopecks(1250));
    EXPECT_EQ(rows[1].SIst, 2);
    EXPECT_EQ(a.SanctionSources(QDate(2017, 3, 31), {501}).size(), 2u);
    EXPECT_TRUE(a.CaseSanctions(7, QDate(2017, 4, 30), 501).empty());
    a.Disconnect();
    ASSERT_TRUE(a.Connect());
  }
}
