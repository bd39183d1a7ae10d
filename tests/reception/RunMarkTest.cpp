// Two desks that find the same killed run's mark at the same moment: the run's mark and its reports
// go together, to one desk only.
#include "fixtures/DemoReports.h"
#include "run/RunEnd.h"
#include "support/RunHarness.h"

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <thread>

namespace {

int count(const QSqlDatabase& db, const QString& sql) {
  QSqlQuery q(db);
  if (!q.exec(sql) || !q.next()) {
    ADD_FAILURE() << sql.toStdString();
    return -1;
  }
  return q.value(0).toInt();
}

}  // namespace

// The first desk takes the mark and holds its transaction a moment; the second desk's removal
// waits for it. When the first commits, the second gets a conflict and removes nothing (the run is
// the first desk's to undo); when the first rolls back, the second takes the mark with the reports.
TEST(RunMark, AKilledRunsMarkAndReportsGoTogetherToOneDesk) {
  for (const bool firstCommits : {true, false}) {
    SCOPED_TRACE(firstCommits ? "the first desk commits" : "the first desk rolls back");
    RunHarness h;
    QTemporaryDir root;
    fixtures::writeDemoReports(root.path(), 2014, 3,
                               "Версия Vornak, на которой сформирован данный отчет: v.7.8.18 от 01.02.2017");
    h.fund.exec(fixtures::DemoInsurersSql());
    const QString folder = root.path() + "/" + fixtures::DemoReportFolders().first();
    h.click(folder);
    // The run's reports, as a killed run would have left them under its mark.
    h.fund.exec("insert into run_marks (id, lpu, date_beg, attachment_id, desk) "
                "values (77, 1, '2014-03-01', 999999999, 'desk')");
    h.fund.exec("insert into run_mark_reports (mark_id, repn) select 77, repn from reports");
    std::vector<int> repns;
    {
      QSqlQuery q(h.fund.db());
      ASSERT_TRUE(q.exec("select repn from reports order by repn"));
      while (q.next()) repns.push_back(q.value(0).toInt());
    }
    ASSERT_FALSE(repns.empty());
    const int stays = count(h.fund.db(), "select count(*) from stacion");
    ASSERT_GT(stays, 0);

    std::atomic<bool> taken{false};
    std::thread first([&] {
      {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(h.fund.connectionName(), QStringLiteral("first_desk"));
        if (db.open() && db.transaction()) {
          QSqlQuery q(db);
          q.exec("delete from run_marks where id=77");
          taken = true;
          QThread::msleep(1500);
          q.finish();
          if (firstCommits)
            db.commit();
          else
            db.rollback();
        }
        taken = true;
        db.close();
      }
      QSqlDatabase::removeDatabase(QStringLiteral("first_desk"));
    });
    while (!taken) QThread::msleep(10);
    const reception::RunReportsRemoval removal = reception::RemoveRunReports(h.newRun(folder), repns, 77);
    first.join();

    EXPECT_EQ(count(h.fund.db(), "select count(*) from run_marks"), 0);
    if (firstCommits) {
      EXPECT_FALSE(removal.markTaken);
      EXPECT_TRUE(removal.removed.empty());
      EXPECT_EQ(count(h.fund.db(), "select count(*) from reports"), int(repns.size()));
      EXPECT_EQ(count(h.fund.db(), "select count(*) from stacion"), stays);
    } else {
      EXPECT_TRUE(removal.markTaken);
      EXPECT_TRUE(removal.error.isEmpty()) << removal.error.toStdString();
      EXPECT_EQ(removal.removed, repns);
      EXPECT_EQ(removal.stays, stays);
      EXPECT_EQ(count(h.fund.db(), "select count(*) from reports"), 0);
      EXPECT_EQ(count(h.fund.db(), "select count(*) from stacion"), 0);
      EXPECT_EQ(count(h.fund.db(), "select count(*) from run_mark_reports"), 0);
    }
  }
}
