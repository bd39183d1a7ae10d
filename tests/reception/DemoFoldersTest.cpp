/*
 * Writes the demo report folders into a temporary root, runs the reception once per folder with
 * report mode 0, and checks that each run writes exactly one act and leaves no temp subfolder
 * behind. A failing folder's act must contain that folder's expected text. The passing folder's
 * act must reach the closing signature line.
 */
#include "fixtures/DemoReports.h"
#include "support/RunHarness.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

// Each demo folder ends the run the way its name says.
TEST(DemoFolders, EachFailingFolderShowsItsFatalAct) {
  QTemporaryDir root;
  fixtures::writeDemoReports(root.path(), 2014, 3, "Версия Vornak, на которой сформирован данный отчет: v.7.8.18 от 01.02.2017");
  const QStringList names = fixtures::DemoReportFolders();
  // Entries pair with the folder names by index, so they follow DemoReportFolders' order; an empty
  // entry marks the passing folder.
  const QStringList expected = {
      "",  // passes the table checks
      "не найдены все необходимые файлы.",
      "структура файла mtl.dbf",
      "не у всех больных заполнен вид оплаты в mtl.dbf.",
      "Дальнейший прием отчета не возможен",
      "не прошедшие идентификацию в ТФ ОМС:",
  };
  for (int i = 0; i < names.size(); ++i) {
    // A new harness per folder keeps earlier acts out of the one-act count.
    RunHarness h;
    h.in.ReportMode = 0;
    h.click(root.path() + "/" + names[i]);
    ASSERT_EQ(h.op.acts.size(), 1) << names[i].toStdString();
    const QString act = h.actText();
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/" + names[i] + "/temp")) << names[i].toStdString();
    if (expected[i].isEmpty()) {
      // The passing folder goes through every phase to the signed summary.
      EXPECT_FALSE(act.contains("Дальнейший")) << act.toStdString();
      EXPECT_TRUE(act.contains("Общая сумма по отчету: ")) << act.toStdString();
      EXPECT_TRUE(act.trimmed().endsWith("Подпись экономиста:")) << act.toStdString();
      EXPECT_FALSE(act.contains("Необходимо установить последнюю версию")) << act.toStdString();
    } else {
      EXPECT_TRUE(act.contains(expected[i])) << names[i].toStdString() << "\n" << act.toStdString();
    }
  }
}
