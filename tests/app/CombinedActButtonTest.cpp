#include "app/TfmUnCorr.h"
#include "common/AppState.h"
#include "fixtures/FundDb.h"
#include "run/ActWriter.h"
#include "support/ScriptedOperator.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>

// The viewer's "Объединенный акт" reads the report rows of the institution and month it is given
// and opens the workbook it made.
TEST(ActViewer, CombinedActButtonOpensTheWorkbook) {
  FundDb fund;
  ASSERT_TRUE(fund.ok()) << fund.error().toStdString();
  QTemporaryDir dir;
  const QString act = dir.filePath("Кр0302_0905.txt");
  {
    ActWriter a;
    a.create(act);
    a.line("Акт первичного технологического контроля").line("ЛПУ: Больница.").line("Тип стационара: круглосуточный.");
    a.close();
  }
  QSqlQuery ins(fund.db());
  ASSERT_TRUE(ins.prepare("insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, date_pr, file_osh) "
                          "values (1, 10, 1, 1, '0', :db, :pr, :file)"));
  ins.bindValue(":db", QDateTime(QDate(2017, 1, 1), QTime(0, 0)));
  ins.bindValue(":pr", QDateTime(QDate(2017, 2, 3), QTime(9, 5)));
  ins.bindValue(":file", act);
  ASSERT_TRUE(ins.exec());

  AppState app;
  app.ExcelTemplateDir = QStringLiteral(VORNAK_TEMPLATES_DIR);
  ScriptedOperator op;
  TfmUnCorr v;
  v.setOperator(&op);
  v.setAppState(&app);
  v.join_act_bt->click();  // no source yet: nothing happens
  EXPECT_TRUE(op.opened.isEmpty());

  int lpu = 10;
  v.setCombinedActSource([&] { return TfmUnCorr::CombinedActSource{lpu, QDate(2017, 1, 1), fund.db()}; });
  v.join_act_bt->click();
  ASSERT_EQ(op.opened.size(), 1);
  EXPECT_TRUE(op.opened[0].startsWith(dir.path()));
  EXPECT_TRUE(op.messages.empty());

  lpu = 11;  // another institution has no act: nothing shown
  v.join_act_bt->click();
  EXPECT_EQ(op.opened.size(), 1);
  EXPECT_TRUE(op.messages.empty());
}
