// The fund database on a Firebird server: vornak_dbinit against a private server.
#include "data/Firebird.h"
#include "data/ServerTexts.h"
#include "fixtures/FirebirdServer.h"
#include "fixtures/FundDb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

// One value of a query over a fresh connection to the database.
QVariant valueOf(const QString& databaseName, const firebird::Credentials& cred, const QString& sql) {
  QVariant v;
  {
    QSqlDatabase db = firebird::addConnection(QStringLiteral("server_check"), databaseName, cred);
    QString error;
    EXPECT_TRUE(firebird::open(db, &error)) << error.toStdString();
    QSqlQuery q(db);
    if (q.exec(sql) && q.next()) v = q.value(0);
    q.finish();
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("server_check"));
  return v;
}

}  // namespace

TEST(FundServer, ServerNamesAreThoseTheClientSendsToAServer) {
  const struct {
    const char* name;
    bool server;
  } cases[] = {
      {"/home/fund/Stac_2008.gdb", false}, {"fund.fdb", false},
      {"Bases/fund.fdb", false},           {":fund.fdb", false},
      {"srv:/data/fund.fdb", true},        {"srv/3051:/data/fund.fdb", true},
      {"10.0.0.5:fund", true},             {"inet://srv//data/fund.fdb", true},
  };
  for (const auto& c : cases) EXPECT_EQ(firebird::isServerName(QString::fromUtf8(c.name)), c.server) << c.name;
}

TEST(FundServer, DbinitCreatesTheDatabaseOnTheServerAndLeavesNothingHalfMade) {
  fixtures::FirebirdServer server;
  ASSERT_TRUE(server.ok()) << server.error().toStdString();
  const QString password = server.credentials().password;
  // dbinit's working folder: the server name must not turn into a path below it.
  QTemporaryDir work;
  const QString ini = server.writeIni(work.path(), QStringLiteral("fund.fdb"));
  const QString name = server.databaseName(QStringLiteral("fund.fdb"));
  const QString fundScripts = FundDb::sourceDir() + QStringLiteral("/db/fund");

  QString out;
  ASSERT_EQ(fixtures::runDbinit({QStringLiteral("--ini"), ini, name, fundScripts}, work.path(), &out), 0)
      << out.toStdString();
  EXPECT_TRUE(QFileInfo::exists(server.dir() + QStringLiteral("/fund.fdb")));
  EXPECT_EQ(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"vornak.ini"});
  EXPECT_EQ(valueOf(name, server.credentials(),
                    QStringLiteral("select mon$remote_protocol from mon$attachments "
                                   "where mon$attachment_id = current_connection"))
                .toString()
                .trimmed(),
            QStringLiteral("TCPv4"));
  // The fund's shared database keeps forced writes, and has the page cache of a large month.
  EXPECT_EQ(valueOf(name, server.credentials(), QStringLiteral("select mon$forced_writes from mon$database")).toInt(), 1);
  EXPECT_EQ(valueOf(name, server.credentials(), QStringLiteral("select mon$page_buffers from mon$database")).toUInt(),
            firebird::kPageBuffers);
  const QString tables = QStringLiteral("select count(*) from rdb$relations where rdb$relation_name in ('REPORTS', 'MTL')");
  EXPECT_EQ(valueOf(name, server.credentials(), tables).toInt(), 2);

  // A second run refuses the existing database and leaves it whole.
  QString again;
  EXPECT_NE(fixtures::runDbinit({QStringLiteral("--ini"), ini, name, fundScripts}, work.path(), &again), 0);
  // The server refuses it as existing, or as in use while it still holds it open after the
  // checks' connections above.
  EXPECT_TRUE(again.contains(QStringLiteral("exists")) || again.contains(QStringLiteral("is in use")))
      << again.toStdString();
  EXPECT_EQ(valueOf(name, server.credentials(), tables).toInt(), 2);

  // A failing script: the half-made database is dropped on the server.
  QTemporaryDir bad;
  QFile script(bad.filePath(QStringLiteral("010_bad.sql")));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("create table half (a integer);\nthis is not a statement;\n");
  script.close();
  QString failed;
  EXPECT_NE(fixtures::runDbinit({QStringLiteral("--ini"), ini, server.databaseName(QStringLiteral("half.fdb")), bad.path()},
                                work.path(), &failed),
            0);
  EXPECT_FALSE(QFileInfo::exists(server.dir() + QStringLiteral("/half.fdb"))) << failed.toStdString();

  // Without --ini the server refuses the built-in password: dbinit says where the login comes from.
  QString refused;
  EXPECT_NE(fixtures::runDbinit({server.databaseName(QStringLiteral("other.fdb")), fundScripts}, work.path(), &refused), 0);
  for (const char* hint : {"сервер не принял имя пользователя и пароль", "--ini", "IBUser", "IBPassword"})
    EXPECT_TRUE(refused.contains(QString::fromUtf8(hint))) << refused.toStdString();
  EXPECT_FALSE(QFileInfo::exists(server.dir() + QStringLiteral("/other.fdb")));

  for (const QString& text : {out, again, failed, refused}) EXPECT_FALSE(text.contains(password)) << text.toStdString();
}

// What the operator is told when the fund database does not open: the cause in Russian, what to
// do, and the engine's text as the detail.
TEST(FundServer, OpenFailuresAreToldInRussianWithTheEngineTextAsDetail) {
  const struct {
    const char* name;
    const char* error;
    const char* start;
  } cases[] = {
      {"srv/3051:/data/fund.fdb", "Unable to complete network request to host \"srv\". Error reading data from the connection.",
       "Сервер баз данных srv не отвечает"},
      {"inet://fund-host//data/fund.fdb", "Connection refused", "Сервер баз данных fund-host не отвечает"},
      {"/data/fund.fdb", "I/O error during \"lock\" operation for file \"/data/fund.fdb\"",
       "База данных фонда /data/fund.fdb открыта другой копией программы."},
      {"/data/fund.fdb", "I/O error during \"open\" operation for file \"/data/fund.fdb\" No such file or directory",
       "Не удалось открыть базу данных фонда /data/fund.fdb."},
      {"srv:/data/fund.fdb", "Your user name and password are not defined.",
       "Не удалось открыть базу данных фонда srv:/data/fund.fdb."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const QString text = firebird::describeOpenFailure(QString::fromUtf8(c.name), QString::fromUtf8(c.error));
    EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.start))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("Сообщение сервера баз данных: ") + QString::fromUtf8(c.error)))
        << text.toStdString();
  }
}

// The server's English texts that reach a message box get a Russian sentence first: what it means and
// what to check; other texts stay as they are.
TEST(FundServer, ServerTextsAreExplainedInRussian) {
  const struct {
    const char* text;
    const char* start;  // empty: not explained
    bool lost;
  } cases[] = {
      {"connection shutdown Не удалось получить следующий элемент", "Связь с сервером базы данных потеряна", true},
      {"Error writing data to the connection. Не удалось начать транзакцию", "Связь с сервером базы данных потеряна",
       true},
      {"Unable to complete network request to host \"srv\".", "Сервер базы данных не отвечает", false},
      {"I/O error during \"open\" operation for file \"/data/fund.fdb\"", "Файл базы данных не открывается", false},
      {"Database already opened with engine instance, incompatible with current",
       "Файл базы данных уже открыт другим экземпляром Firebird", false},
      {"Your user name and password are not defined. Ask your database administrator to set up a Firebird login.",
       "Сервер базы данных не принял имя пользователя и пароль", false},
      {"violation of PRIMARY or UNIQUE KEY constraint", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const QString text = QString::fromUtf8(c.text);
    const QString told = firebird::explainServerText(text);
    EXPECT_EQ(firebird::connectionLost(text), c.lost);
    if (!*c.start) {
      EXPECT_EQ(told, text);
      continue;
    }
    EXPECT_TRUE(told.startsWith(QString::fromUtf8(c.start))) << told.toStdString();
    EXPECT_TRUE(told.endsWith(QStringLiteral("Сообщение сервера баз данных: ") + text)) << told.toStdString();
  }
}

// A second copy of the program on the same embedded database: the engine's lock error becomes the
// message that another copy has the database open.
TEST(FundServer, AnEmbeddedDatabaseHeldByAnotherProcessIsToldAsAnotherCopy) {
  const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
  if (isql.isEmpty()) GTEST_SKIP() << "isql-fb is missing (firebird3.0-utils)";
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("fund.fdb"));
  const firebird::Credentials cred{QStringLiteral("SYSDBA"), QStringLiteral("masterkey")};
  QString error;
  ASSERT_TRUE(firebird::createDatabase(path, cred, &error)) << error.toStdString();
  // The other copy: isql attached to the file, waiting on its input.
  QProcess other;
  other.start(isql, {QStringLiteral("-q"), QStringLiteral("-user"), cred.user, QStringLiteral("-password"),
                     cred.password, path});
  ASSERT_TRUE(other.waitForStarted());
  other.write("select 'attached' from rdb$database;\n");
  QByteArray seen;
  while (!seen.contains("attached") && other.waitForReadyRead(10000)) seen += other.readAllStandardOutput();
  ASSERT_TRUE(seen.contains("attached")) << seen.toStdString();

  QSqlDatabase db = firebird::addConnection(QStringLiteral("second_copy"), path, cred);
  const bool opened = firebird::open(db, &error);
  other.write("exit;\n");
  other.closeWriteChannel();
  other.waitForFinished();
  if (opened) {
    db.close();
    QSqlDatabase::removeDatabase(QStringLiteral("second_copy"));
    GTEST_SKIP() << "the engine shares the file between processes here";
  }
  const QString text = firebird::describeOpenFailure(path, error);
  EXPECT_TRUE(text.startsWith(QStringLiteral("База данных фонда %1 открыта другой копией программы.").arg(path)))
      << text.toStdString();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("second_copy"));
}

// A local database is scratch or demo data: no forced writes, and a page cache that holds the
// records of a large month (the engine's default holds a fraction).
TEST(FundServer, ALocalDatabaseIsCreatedWithoutForcedWritesAndWithItsOwnPageCache) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("fund.fdb"));
  const firebird::Credentials cred{QStringLiteral("SYSDBA"), QStringLiteral("masterkey")};
  QString error;
  ASSERT_TRUE(firebird::createDatabase(path, cred, &error)) << error.toStdString();
  EXPECT_EQ(valueOf(path, cred, QStringLiteral("select mon$forced_writes from mon$database")).toInt(), 0);
  EXPECT_EQ(valueOf(path, cred, QStringLiteral("select mon$page_buffers from mon$database")).toUInt(),
            firebird::kPageBuffers);
}
