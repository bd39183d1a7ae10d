/*
 * Tests the program's small windows and its locale set-up: the settings dialog that picks a
 * sibling program's folder, the progress window and the start-up splash as QtOperator shows and
 * hides them around messages, the insurer dialog's filter conditions, and the helpers that install
 * Russian Qt translations and locale. Modal message boxes are closed by a zero-delay timer, which
 * finds the active modal widget once the box's own loop runs. Translators and the default locale
 * are process-wide, so each test that changes them removes or restores them before it ends.
 */
#include "app/ProgramMain.h"
#include "app/QtOperator.h"
#include "app/TfmCompany.h"
#include "app/TfmConnect.h"
#include "app/TfmPrgs.h"
#include "app/TfmProp.h"
#include "data/DataModule.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QFileSystemModel>
#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

TEST(SettingsDialog, KeepsOrChangesTheSiblingProgramFolder) {
  TDM dm;
  dm.KelmarBasePath = "/k/old/";
  // The dialog works on the data module by reference. It writes KelmarBasePath and sets
  // KelmarPathChanged only when it is accepted with a different folder, as the stages below show.
  TfmProp dlg(dm);
  EXPECT_EQ(dlg.windowTitle(), "Настройки программы");
  QString startDir;
  QString chosen;
  // The file-open step is replaced by a lambda that records the folder it started from and returns
  // whatever chosen holds; an empty string stands for a cancelled pick.
  dlg.dlgOpen1 = [&](const QString& dir) {
    startDir = dir;
    return chosen;
  };

  // Open, change nothing, "Принять".
  dlg.show();
  EXPECT_EQ(dlg.lbledt1->text(), "/k/old/");
  // btn2 accepts. Accepting an unchanged folder leaves the flag false.
  dlg.btn2->click();
  EXPECT_FALSE(dm.KelmarPathChanged);
  EXPECT_EQ(dm.KelmarBasePath, "/k/old/");
  EXPECT_EQ(dlg.result(), QDialog::Accepted);

  // "..." then "Отмена": nothing changes, the next opening shows the old folder again.
  dlg.show();
  chosen = "/k/base/stac.gdb";
  // Picking stac.gdb puts its folder /k/base/ in the field, while the picker itself was started
  // from the current /k/old/.
  dlg.btn1->click();
  EXPECT_EQ(startDir, "/k/old/");
  EXPECT_EQ(dlg.lbledt1->text(), "/k/base/");
  // btn3 rejects, and the next show() refills the field from the data module, so the pending
  // /k/base/ is dropped.
  dlg.btn3->click();
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  EXPECT_FALSE(dm.KelmarPathChanged);
  dlg.show();
  EXPECT_EQ(dlg.lbledt1->text(), "/k/old/");

  // "..." cancelled keeps the text; a chosen file gives its folder; "Принять" takes it.
  chosen.clear();
  dlg.btn1->click();
  EXPECT_EQ(dlg.lbledt1->text(), "/k/old/");
  chosen = "/k/base/stac.gdb";
  dlg.btn1->click();
  dlg.btn2->click();
  EXPECT_TRUE(dm.KelmarPathChanged);
  EXPECT_EQ(dm.KelmarBasePath, "/k/base/");
  // The file name is cut off and the trailing separator is kept, backslashes included:
  // D:\\K\\BASE\\stac.gdb gives D:\\K\\BASE\\.
  EXPECT_EQ(TfmProp::FolderOfFile("D:\\K\\BASE\\stac.gdb"), "D:\\K\\BASE\\");
}

TEST(ProgressWindow, TopRightAndCaptionByReportMode) {
  TfmPrgs p;
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // The window sits 15 pixels in from the top and right of the primary screen. On a 1920-wide
  // screen, a 300-wide window gets x = 1920 - 300 - 15 = 1605.
  EXPECT_EQ(p.x(), screen.width() - p.width() - 15);
  EXPECT_EQ(p.y(), 15);
  EXPECT_TRUE(p.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(p.Label1->text(), "Загрузка данных...");
  EXPECT_EQ(p.pb->format(), "%p%");
  bool forming = true;
  // IsForming is asked on each show(), so the caption follows the current report mode from one
  // showing to the next.
  p.IsForming = [&] { return forming; };
  p.show();
  EXPECT_EQ(p.windowTitle(), "Формирование отчета");
  p.hide();
  forming = false;
  p.show();
  EXPECT_EQ(p.windowTitle(), "Прием отчета");
}

// The window grows to show a phase's whole text (its right edge stays), is drawn from the first
// phase on, and goes before any message, to come back with the next phase.
TEST(ProgressWindow, FitsItsTextAndGivesWayToMessages) {
  TfmPrgs p;
  QtOperator op;
  // Only the progress window is handed to the operator; the two other windows are null.
  op.setWindows(nullptr, nullptr, &p);
  // The right edge is taken before the first phase so that the widening can be checked to grow
  // leftwards.
  const int right = p.x() + p.width();
  const QString text = QStringLiteral("Формирование реестра пролеченных больных (иногородние)...");
  op.progressShow(text);
  EXPECT_TRUE(p.isVisible());
  EXPECT_EQ(p.Label1->text(), text);
  EXPECT_GE(p.Label1->width(), p.Label1->sizeHint().width());
  // 260 pixels is a lower bound here; the long phase text must make the window wider than that.
  EXPECT_GT(p.width(), 260);
  EXPECT_EQ(p.x() + p.width(), right);
  op.progress(QStringLiteral("Проверка"), 10);
  EXPECT_GE(p.width(), 260);

  // The message box runs its own modal loop, so the close is queued to fire inside it.
  QTimer::singleShot(0, [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  op.message(QStringLiteral("Сообщение"), QString(), MsgIcon::None, MsgButtons::Ok);
  EXPECT_FALSE(p.isVisible());
  // A new phase after a message brings the hidden window back.
  op.progress(QStringLiteral("Расчет"), 20);
  EXPECT_TRUE(p.isVisible());
  op.progressClose();
}

TEST(InsurerDialog, StoresTheConditionOfTheChosenEntry) {
  TfmCompany dlg;
  EXPECT_EQ(dlg.windowTitle(), "Выбор страховой компании");
  // The four entries form a button group with ids 0 to 3, and id 0 is checked at the start. Id 0
  // gives an empty condition, meaning no filter.
  ASSERT_EQ(dlg.CompanyGroup->buttons().size(), 4);
  EXPECT_EQ(dlg.CompanyGroup->checkedId(), 0);
  const char* expected[] = {"", "(POLIS='2216' OR POLIS='14' OR OBL<>1137)", "(POLIS='2566' OR POLIS='2779')",
                            "(POLIS='2778' OR POLIS='1775')"};
  for (int i = 0; i < 4; ++i) {
    dlg.CompanyGroup->button(i)->setChecked(true);
    // CloseMe accepts the dialog, and the condition is read afterwards for whichever entry was
    // checked at that moment.
    dlg.CloseMe->click();
    EXPECT_EQ(dlg.Condition(), expected[i]) << i;
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
  }
}

// Under a Russian locale Qt's own dialogs and buttons speak Russian (Debian's qt6-translations-l10n).
TEST(ShellDialogs, QtsOwnTextsAreRussianUnderARussianLocale) {
  // A null result means the Russian Qt catalogue was not found, which the assertion reports as a
  // missing package.
  std::unique_ptr<QTranslator> qtTexts = InstallQtTranslations(QLocale(QLocale::Russian, QLocale::Russia));
  ASSERT_TRUE(qtTexts) << "qtbase_ru.qm is missing: install qt6-translations-l10n (scripts/setup)";
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  // Button texts may carry '&' for keyboard accelerators, so it is stripped before comparing.
  EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove(u'&'), QStringLiteral("Да"));
  EXPECT_EQ(box.button(QMessageBox::No)->text().remove(u'&'), QStringLiteral("Нет"));
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove(u'&'), QStringLiteral("Отмена"));
  // The translator is installed application-wide, and removing it keeps later tests on
  // untranslated texts.
  QCoreApplication::removeTranslator(qtTexts.get());
}

// The program's own Qt texts are Russian under any locale of the system.
TEST(ShellDialogs, QtsOwnTextsAreRussianWhateverTheLocale) {
  const QLocale before;
  // The default locale is US English only while the translations are installed, then restored, to
  // show the install does not depend on it.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  std::unique_ptr<QTranslator> qtTexts = InstallRussianQtTranslations();
  QLocale::setDefault(before);
  ASSERT_TRUE(qtTexts) << "qtbase_ru.qm is missing: install qt6-translations-l10n (scripts/setup)";
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove(u'&'), QStringLiteral("Отмена"));
  QCoreApplication::removeTranslator(qtTexts.get());
}

// On a desk whose locale is C or English the program's calendar starts on Monday with Russian
// names, and the file dialog's columns and dates are Russian.
TEST(ShellDialogs, TheProgramsLocaleIsRussianWhateverTheDesks) {
  const QLocale before;
  for (const QLocale& desk : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates)}) {
    SCOPED_TRACE(desk.name().toStdString());
    QLocale::setDefault(desk);
    // As the checks below show, this installs the translator and also makes the default locale
    // Russian. The original locale is restored only once, after both desks.
    std::unique_ptr<QTranslator> qtTexts = UseRussianLocale();
    ASSERT_TRUE(qtTexts) << "qtbase_ru.qm is missing: install qt6-translations-l10n (scripts/setup)";
    QDateEdit edit;
    edit.setCalendarPopup(true);
    const QCalendarWidget* calendar = edit.calendarWidget();
    EXPECT_EQ(calendar->firstDayOfWeek(), Qt::Monday);
    EXPECT_EQ(calendar->locale().standaloneMonthName(3), QStringLiteral("март"));
    EXPECT_EQ(calendar->locale().standaloneDayName(1), QStringLiteral("понедельник"));
    QFileSystemModel files;
    // Column 1 of QFileSystemModel is its size column, so a Russian header here means the file
    // dialog's texts are Russian.
    EXPECT_EQ(files.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Размер"));
    EXPECT_EQ(QLocale().toString(QDate(2026, 3, 2), QStringLiteral("d MMMM")), QStringLiteral("2 марта"));
    QCoreApplication::removeTranslator(qtTexts.get());
  }
  QLocale::setDefault(before);
}

// The "Подключение..." splash goes before a start-up message: it stays on top and would hide it.
TEST(ShellDialogs, TheStartUpSplashGoesBeforeAnyMessage) {
  // The splash is created on the heap so it can be deleted while the operator still holds a
  // pointer to it.
  auto* splash = new TfmConnect;
  splash->show();
  QtOperator op;
  op.setSplash(splash);
  bool splashShownWithBox = true;
  QTimer::singleShot(0, [&] {
    // This is read inside the box's loop: the splash must already be hidden while the message is
    // on screen.
    splashShownWithBox = splash->isVisible();
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  op.message(QStringLiteral("Не удалось открыть базу данных фонда"), QString(), MsgIcon::Error, MsgButtons::Ok);
  EXPECT_FALSE(splashShownWithBox);
  EXPECT_FALSE(splash->isVisible());
  delete splash;
  // The operator outlives the splash.
  QTimer::singleShot(0, [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  // A message after the splash is gone must still show and close normally.
  op.message(QStringLiteral("Сообщение"), QString(), MsgIcon::None, MsgButtons::Ok);
}
