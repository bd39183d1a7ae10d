// The demo's engine folder (scripts/demo-data, scripts/run): with it, a second desk's program opens
// the embedded database another process holds; without it, the engine keeps the file to one.
#include "data/Firebird.h"
#include "fixtures/DemoUpload.h"
#include "fixtures/FirebirdServer.h"
#include "fixtures/FundDb.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// isql attached to the database in the environment given, waiting on its input.
bool holdDatabase(QProcess& isql, const QString& path, const QProcessEnvironment& env) {
  isql.setProcessEnvironment(env);
  isql.start(QStandardPaths::findExecutable(QStringLiteral("isql-fb")),
             {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-password"),
              QStringLiteral("x"), path});
  if (!isql.waitForStarted()) return false;
  isql.write("select 'attached' from rdb$database;\n");
  QByteArray seen;
  while (!seen.contains("attached") && isql.waitForReadyRead(10000)) seen += isql.readAllStandardOutput();
  return seen.contains("attached");
}

void release(QProcess& isql) {
  isql.write("exit;\n");
  isql.closeWriteChannel();
  isql.waitForFinished();
}

}  // namespace

TEST(DemoEngine, TheDesksOfTheDemoOpenItsDatabaseTogether) {
  if (QStandardPaths::findExecutable(QStringLiteral("isql-fb")).isEmpty()) GTEST_SKIP() << "isql-fb is missing";
  FundDb fund;
  ASSERT_TRUE(fund.ok());
  fund.db().close();  // this process's engine lets the file go
  QTemporaryDir engine, work;
  QString error;
  ASSERT_TRUE(fixtures::writeDemoEngine(engine.path(), &error)) << error.toStdString();
  const QProcessEnvironment demo = fixtures::engineEnvironment(engine.path());
  const QStringList upgrade = {QStringLiteral("--upgrade"), fund.path(),
                               FundDb::sourceDir() + QStringLiteral("/db/fund/upgrade")};

  QProcess other;
  ASSERT_TRUE(holdDatabase(other, fund.path(), demo));
  QString out;
  const int rc = fixtures::runProgram(fixtures::dbinitProgram(), upgrade, work.path(), &out, demo);
  release(other);
  EXPECT_EQ(rc, 0) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("Изменений нет"))) << out.toStdString();

  // The engine as installed: the second process is refused.
  QProcess plain;
  ASSERT_TRUE(holdDatabase(plain, fund.path(), QProcessEnvironment::systemEnvironment()));
  const int refused = fixtures::runProgram(fixtures::dbinitProgram(), upgrade, work.path(), &out);
  release(plain);
  if (refused == 0) GTEST_SKIP() << "the engine shares the file between processes here";
  EXPECT_TRUE(out.contains(QStringLiteral("lock"))) << out.toStdString();
}
