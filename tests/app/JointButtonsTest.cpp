/*
 * Drives the main window's joint buttons end to end against the demo fund database: the
 * joint-report rebuild, the out-of-region check and the batch upload. Each test writes an ini file
 * and builds the window through Window. It then points the window at a report folder and clicks a
 * button. Finally it reads what the scripted operator collected (messages and shown acts) and what
 * landed on disk or in the database.
 */
#include "app/TfmVornak.h"
#include "common/AppState.h"
#include "data/DataModule.h"
#include "fixtures/FundDb.h"
#include "fixtures/ReportFolder.h"
#include "support/ScriptedOperator.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

namespace {

// Members are destroyed in reverse order, so w goes first, before the app, dm and op it was built
// with.
struct Window {
  QTemporaryDir work;
  AppState app;
  TDM dm;
  ScriptedOperator op;
  std::unique_ptr<TfmVornak> w;

  // The ini is written before the window is made because the window reads it on construction. The
  // period is then set to month index 2 of 2014. Start-up messages are dropped so each test sees
  // only its own.
  explicit Window(const QString& ini) {
    QFile f(work.filePath("vornak.ini"));
    f.open(QIODevice::WriteOnly);
    f.write(ini.toUtf8());
    f.close();
    app.WorkDir = work.path();
    app.ProgramPath = work.filePath("vornak");
    w = std::make_unique<TfmVornak>(app, dm, op);
    w->seYear->setValue(2014);
    w->cbMonth->setCurrentIndex(2);
    op.messages.clear();
  }
};

}  // namespace

TEST(JointButtons, JointReportRebuildsTheChosenFolderAndReceivesIt) {
  FundDb fund(FundDb::Data::Demo);
  ASSERT_TRUE(fund.ok());
  Window win("[Options]\r\nIBDBase=" + fund.path() + "\r\nWHO=fund\r\n");
  TfmVornak& w = *win.w;
  ASSERT_FALSE(w.obVornak->isHidden());
  QTemporaryDir folder;
  // The report sits in a subfolder named 2778 and the chosen folder is its parent, which is where
  // the click rebuilds stacion.dbf.
  QDir().mkpath(folder.filePath("2778"));
  fixtures::writeReport(folder.filePath("2778"), {fixtures::Stay{.id = 1}});
  ASSERT_TRUE(w.SetFolder(folder.path()));
  w.obVornak->click();
  EXPECT_TRUE(QFile::exists(folder.filePath("stacion.dbf")));
  // One act shown and RunActive cleared show that the run finished and released the window.
  EXPECT_EQ(win.op.acts.size(), 1);
  EXPECT_FALSE(w.RunActive);
}

TEST(JointButtons, OutOfRegionCheckAndBatchUploadStartFromTheWindow) {
  FundDb fund(FundDb::Data::Demo);
  ASSERT_TRUE(fund.ok());
  QTemporaryDir scratch;
  Window win("[Options]\r\nIBDBase=" + fund.path() + "\r\nWho_Detail=2\r\nScratchPath=" + scratch.path() + "\r\n");
  TfmVornak& w = *win.w;
  fixtures::ReportFolder folder({fixtures::Stay{.id = 1}});
  ASSERT_TRUE(w.SetFolder(folder.path()));
  w.btChIng->click();
  ASSERT_EQ(win.op.messages.size(), 1u);
  EXPECT_EQ(win.op.messages[0].text, "Ошибок заполнения не обнаружено");
  EXPECT_EQ(QDir(folder.path()).entryList({"Инг_*.txt"}).size(), 1);

  win.op.messages.clear();
  ASSERT_FALSE(w.btnUPL->isHidden());
  w.btnUPL->click();
  ASSERT_EQ(win.op.messages.size(), 1u);
  EXPECT_TRUE(win.op.messages[0].text.startsWith("Не выбраны ЛПУ для выгрузки."));

  // A marked institution without accepted out-of-region reports: nothing formed, the operator is
  // told so, and the payment kind stays. The list is read again after the upload: an institution's
  // report accepted meanwhile shows its "+".
  const auto flagOf = [&](int lpu) {
    // Looks the flag up by institution id rather than by row; a missing id yields "-" so it cannot
    // pass for an empty flag.
    for (int i = 0; i < w.Lpu().size(); ++i)
      if (w.Lpu().id(i) == lpu) return w.Lpu().flag(i);
    return QString("-");
  };
  EXPECT_EQ(flagOf(2), "");
  // Adds an accepted out-of-region report for institution 2 at the window's period start, straight
  // into the database after the window has loaded its list.
  fund.exec(QStringLiteral("insert into reports (repn, lpu, date_beg, inogor, see1, see2) values (900, 2, '%1', '1', 1, 1);\n")
                .arg(w.lpuDbeg.toString("yyyy-MM-dd")));
  win.op.messages.clear();
  // Only institution 1 is marked, and it has no such report, so the upload finds nothing to form.
  w.MarkedLpuList = {"1"};
  const int kindBefore = w.cbVidOp->currentIndex(), oplatBefore = win.app.CurOplat;
  w.btnUPL->click();
  ASSERT_EQ(win.op.messages.size(), 1u);
  EXPECT_TRUE(win.op.messages[0].text.startsWith("Выгружать нечего")) << win.op.messages[0].text.toStdString();
  EXPECT_EQ(w.cbVidOp->currentIndex(), kindBefore);
  EXPECT_EQ(win.app.CurOplat, oplatBefore);
  EXPECT_EQ(w.CurrentFolder(), folder.path());
  EXPECT_EQ(flagOf(2), "+");
}
