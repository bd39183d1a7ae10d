#include "fixtures/DemoReports.h"
#include "joint/BatchUpload.h"
#include "support/RunHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>

// A report received at the fund's desk is later formed and uploaded by the batch at the desk for
// other territories: the out-of-region package reaches the institution's outbox folder.
TEST(BatchUploadRun, AcceptedReportIsFormedAndUploaded) {
  QTemporaryDir root;
  fixtures::writeDemoReports(root.path(), 2014, 3,
                             "Версия Vornak, на которой сформирован данный отчет: v.7.8.18 от 01.02.2017");
  const QString folder = root.path() + "/" + fixtures::DemoReportFolders().first();
  RunHarness h;
  h.fund.exec(fixtures::DemoInsurersSql());
  h.click(folder);
  h.fund.exec("update reports set see1 = 1, see2 = 1");
  h.fund.exec("update lpu set upload_dir = 'LPU1\\' where id = 1");
  QSqlQuery q(h.fund.db());
  ASSERT_TRUE(q.exec("select count(*) from reports where inogor = '1'"));
  ASSERT_TRUE(q.next());
  ASSERT_GT(q.value(0).toInt(), 0);

  QTemporaryDir work;
  h.app.WhoDetail = 2;
  h.app.config.ScratchPath = work.filePath("scratch");
  h.app.config.OutboxPath = work.filePath("outbox");
  QDir().mkpath(work.filePath("outbox/LPU1"));
  h.op.messages.clear();
  BatchUpload batch(h.app, h.dm, h.op, h.fund.db(), &h.packages);
  RunInputs in = h.in;
  batch.btnUPLClick(in, {"1"});
  // The fund's desk sends the package to the institution.
  ASSERT_EQ(h.op.messages.size(), 1u) << h.op.messages.back().text.toStdString();
  EXPECT_EQ(h.op.messages[0].text, work.filePath("scratch/ОМС_март2014/Иногородние/HT45M450001_1403101.zip") + "\r" +
                                       work.filePath("outbox/LPU1/HT45M450001_1403101.zip"));
  EXPECT_EQ(QDir(work.filePath("outbox/LPU1")).entryList(QDir::Files).join(' ').toStdString(),
            "HT45M450001_1403101.zip");
  EXPECT_TRUE(QDir(work.filePath("scratch")).isEmpty());
}
