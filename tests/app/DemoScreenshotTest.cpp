// Pictures of the windows on the demo data, for looking at the layout (one command line):
//   scripts/demo-data build/demo && VORNAK_SCREENSHOTS=/tmp/shots VORNAK_DEMO=build/demo
//     build/tests/vornak_ui_tests --gtest_filter='DemoScreenshot.*'
// Skipped unless VORNAK_SCREENSHOTS names a folder.
#include "app/TfmCompany.h"
#include "app/TfmPrgs.h"
#include "app/TfmProp.h"
#include "app/TfmUnCorr.h"
#include "app/TfmVornak.h"
#include "common/AppState.h"
#include "data/DataModule.h"
#include "support/ScriptedOperator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QProgressBar>
#include <QLabel>
#include <QSpinBox>
#include <QTableView>
#include <QAbstractButton>

TEST(DemoScreenshot, MainWindowAndDialogs) {
  // Both variables are needed: one names the output folder, the other the demo folder that
  // scripts/demo-data built.
  const QString out = qEnvironmentVariable("VORNAK_SCREENSHOTS");
  const QString demo = qEnvironmentVariable("VORNAK_DEMO");
  if (out.isEmpty() || demo.isEmpty()) GTEST_SKIP() << "VORNAK_SCREENSHOTS and VORNAK_DEMO not set";
  QDir().mkpath(out);
  AppState app;
  app.WorkDir = QDir(demo).absolutePath();
  app.ProgramPath = QDir(demo).absoluteFilePath("../vornak");
  TDM dm;
  ScriptedOperator op;
  TfmVornak w(app, dm, op);
  w.resize(1200, 720);
  w.show();
  // Events are processed before each grab so the widget is painted in its current state. A failed
  // save counts as a test failure.
  auto shot = [&](QWidget& widget, const QString& name) {
    QApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(QDir(out).filePath(name + ".png")));
  };
  shot(w, "01-start");
  w.bbGoDirClick();
  const auto items = w.flb->findItems("*.txt", Qt::MatchWildcard);
  // A file is shown in the pane only when the folder holds a text file.
  if (!items.isEmpty()) {
    w.flb->setCurrentItem(items[0]);
    w.flbClick();
  }
  shot(w, "02-folder-and-letter");
  // Switching the hospital type and back runs the folder search twice. Any messages raised are
  // printed rather than failed.
  w.rgStacGroup->button(2)->setChecked(true);
  w.bbGoDirClick();
  w.rgStacGroup->button(0)->setChecked(true);
  for (const auto& m : op.messages) std::printf("message: %s | %s\n", qPrintable(m.caption), qPrintable(m.text));

  // Work mode 2 marks: the month before the previous one has accepted demo reports.
  app.WhoDetail = 2;
  app.MultiSelectMode = true;
  w.Lpu().setWhoDetail(2);
  const QDate twoBack = QDate::currentDate().addMonths(-2);
  w.seYear->setValue(twoBack.year());
  w.cbMonth->setCurrentIndex(twoBack.month() - 1);
  w.cbMonthSelect();
  // Row 2 is marked by a double-click and row 0 is then selected, so the shot shows a mark on a
  // row that is not current.
  w.DBGrid1->selectRow(2);
  w.DBGrid1DblClick();
  w.DBGrid1->selectRow(0);
  shot(w, "03-mode2-marks");

  TfmUnCorr v;
  v.setOperator(&op);
  // The cover letter in last month's OKB folder is opened in the act viewer.
  v.ActFilePath = QDir(demo).absoluteFilePath(
      QString("reports/%1/%2_%1/OKB/Сопроводительное письмо.txt")
          .arg(QDate::currentDate().addMonths(-1).year())
          .arg(QDate::currentDate().addMonths(-1).month(), 2, 10, QChar('0')));
  v.FormShow();
  v.show();
  shot(v, "04-act-viewer");
  TfmPrgs p;
  p.Label1->setText("Проверка записей...");
  p.pb->setValue(42);
  p.show();
  shot(p, "05-progress");
  TfmProp prop(dm);
  prop.show();
  shot(prop, "06-settings");
  TfmCompany c;
  c.show();
  shot(c, "07-insurer");
}
