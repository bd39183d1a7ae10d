// A desk pointed at the fund's Firebird server: the database made there by vornak_dbinit, the
// demo report accepted through "localhost/PORT:path" with the user and password of vornak.ini.
#include "app/TfmVornak.h"
#include "common/AppState.h"
#include "data/DataModule.h"
#include "fixtures/DemoReports.h"
#include "fixtures/FirebirdServer.h"
#include "fixtures/FundDb.h"
#include "platform/codepage/Codepage.h"
#include "support/ScriptedOperator.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTemporaryDir>

TEST(FundServer, DemoReportIsAcceptedThroughTheServer) {
  fixtures::FirebirdServer server;
  ASSERT_TRUE(server.ok()) << server.error().toStdString();
  const QString password = server.credentials().password;
  // This is the database name as the server reports it. The window's base label and the act must
  // both show it.
  const QString fundName = server.databaseName(QStringLiteral("fund.fdb"));

  QTemporaryDir work;
  const QString ini = server.writeIni(work.path(), QStringLiteral("fund.fdb"));
  QString out;
  // vornak_dbinit, given this ini, builds the fund schema and demo data on the server. A non-zero
  // exit prints its output.
  ASSERT_EQ(fixtures::runDbinit({QStringLiteral("--ini"), ini, fundName, FundDb::sourceDir() + QStringLiteral("/db/fund"),
                                 FundDb::sourceDir() + QStringLiteral("/db/fund/demo")},
                                work.path(), &out),
            0)
      << out.toStdString();
  // Vornak.ini in the work folder supplies the workbook templates path.
  QFile templates(work.filePath(QStringLiteral("Vornak.ini")));
  ASSERT_TRUE(templates.open(QIODevice::WriteOnly));
  templates.write("[Options]\r\nExcelPath=" VORNAK_TEMPLATES_DIR "\r\n");
  templates.close();

  AppState app;
  app.WorkDir = work.path();
  app.ProgramPath = work.filePath(QStringLiteral("vornak"));
  TDM dm;
  ScriptedOperator op;
  TfmVornak w(app, dm, op);
  // Building the window must raise no message, and its base label must show the server's database
  // name.
  ASSERT_TRUE(op.messages.empty()) << op.messages[0].text.toStdString();
  EXPECT_EQ(w.lbase->text(), fundName);

  QTemporaryDir reports;
  fixtures::writeDemoReports(reports.path(), 2026, 11, app.ReportVersionLine);
  ASSERT_TRUE(w.SetFolder(reports.path() + QStringLiteral("/OKB")));
  w.seYear->setValue(2026);
  // Index 10 is November.
  w.cbMonth->setCurrentIndex(10);
  w.bbVornak->click();
  for (const auto& m : op.messages) ADD_FAILURE() << m.caption.toStdString() << ": " << m.text.toStdString();
  ASSERT_EQ(op.acts.size(), 1);
  const QString act = codepage::readCp1251File(op.acts[0]);
  EXPECT_TRUE(act.contains(QStringLiteral("База данных: ") + fundName)) << act.toStdString();
  EXPECT_TRUE(act.contains(QStringLiteral("Ошибки, по которым прием реестра пролеченных больных по местному "
                                          "населению не возможен не обнаружены.")))
      << act.toStdString();
  EXPECT_TRUE(act.contains(QStringLiteral("      Сумма по расчетам: 100171.40"))) << act.toStdString();
  EXPECT_TRUE(act.contains(QStringLiteral("       Разница в суммах: 0.00"))) << act.toStdString();
  // The act names the database but never contains the password from the ini.
  EXPECT_FALSE(act.contains(password));

  // The window's connection went to the server over TCP and the report is stored there.
  QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(TfmVornak::kFundConnection), false));
  ASSERT_TRUE(q.exec(QStringLiteral("select mon$remote_protocol from mon$attachments "
                                    "where mon$attachment_id = current_connection")));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toString().trimmed(), QStringLiteral("TCPv4"));
  ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from reports where date_beg = '2026-11-01' and lpu = 1")));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toInt(), 2);  // the local and the out-of-region part
  // The query is released before the restart, so it holds nothing on the connection that is about
  // to die.
  q = QSqlQuery();

  // The server restarts: the next run finds the window's connection dead and opens it again.
  ASSERT_TRUE(server.restart()) << server.error().toStdString();
  op.messages.clear();
  w.bbVornak->click();
  for (const auto& m : op.messages) ADD_FAILURE() << m.caption.toStdString() << ": " << m.text.toStdString();
  // A second act shows that the run reconnected. It must hold the usual totals, not a read error.
  ASSERT_EQ(op.acts.size(), 2);
  const QString again = codepage::readCp1251File(op.acts[1]);
  EXPECT_FALSE(again.contains(QStringLiteral("Error reading data"))) << again.toStdString();
  EXPECT_TRUE(again.contains(QStringLiteral("Сумма по расчетам"))) << again.toStdString();

  // The server is gone: the run does not start, and the message names the server in Russian.
  server.stop();
  op.messages.clear();
  w.bbVornak->click();
  // No new act is made, and exactly one connection message appears, with no password in it.
  EXPECT_EQ(op.acts.size(), 2);
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(op.messages[0].caption, QStringLiteral("Ошибка подключения"));
  EXPECT_TRUE(op.messages[0].text.startsWith(QStringLiteral("Сервер баз данных localhost не отвечает")))
      << op.messages[0].text.toStdString();
  EXPECT_FALSE(op.messages[0].text.contains(password));
}
