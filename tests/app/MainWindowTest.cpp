/*
 * Exercises the main acceptance window as a whole: start-up against good, unreachable, outdated
 * and bare fund databases, the default period, ini write-back, closing rules and full acceptance
 * runs whose acts are read back. Window writes two ini files into a temporary work folder and then
 * builds the window with a WindowOperator. The lower-case vornak.ini carries the test's settings,
 * and Vornak.ini points ExcelPath at the templates. WindowOperator records everything a
 * ScriptedOperator does and also forwards progress calls to a real progress window, so tests can
 * check both the texts and whether that window is left visible. DemoAcceptance wraps one full run
 * over the demo reports.
 */
#include "app/QtOperator.h"
#include "app/TfmPrgs.h"
#include "app/TfmVornak.h"
#include "budget/BudgetIntake.h"
#include "common/AppState.h"
#include "data/DataModule.h"
#include "common/Config.h"
#include "data/Firebird.h"
#include "data/SchemaUpgrade.h"
#include "fixtures/FundDb.h"
#include "fixtures/PreviousFundDb.h"
#include "support/ScriptedOperator.h"
#include "fixtures/ReportFolder.h"
#include "fixtures/DemoReports.h"
#include "fixtures/Packages.h"
#include "packages/RegistryPackages.h"
#include "platform/codepage/Codepage.h"
#include "platform/dbf/LocalSql.h"
#include "platform/workbook/Workbook.h"

#include <QSqlQuery>

#include <QButtonGroup>
#include <QGroupBox>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>

#include <QDir>
#include <QListWidget>
#include <QTableWidget>
#include <functional>
#include <memory>

namespace {

// The scripted operator that also drives the program's own progress window.
struct WindowOperator : ScriptedOperator {
  // The real progress window that shown drives, kept here so its visibility can be checked after a
  // run.
  TfmPrgs progressWindow;
  QtOperator shown;
  // Only the progress window is handed to shown; the other two windows are null.
  WindowOperator() { shown.setWindows(nullptr, nullptr, &progressWindow); }
  // Each progress call is recorded by the base first and then shown for real, keeping the recorded
  // texts and the window's state in step.
  void progressShow(const QString& text) override {
    ScriptedOperator::progressShow(text);
    shown.progressShow(text);
  }
  void progress(const QString& text, int percent) override {
    ScriptedOperator::progress(text, percent);
    shown.progress(text, percent);
  }
  void progressClose() override {
    ScriptedOperator::progressClose();
    shown.progressClose();
  }
};

// Leaves the period and start-up messages as the window set them, so tests can check both.
struct Window {
  QTemporaryDir work;
  AppState app;
  TDM dm;
  WindowOperator op;
  std::unique_ptr<TfmVornak> w;

  explicit Window(const QString& ini) {
    QFile f(work.filePath("vornak.ini"));
    f.open(QIODevice::WriteOnly);
    f.write(ini.toUtf8());
    f.close();
    // A second ini whose name differs only in case, which is a separate file on a case-sensitive
    // file system; its ExcelPath ends up in app.ExcelTemplateDir.
    QFile p(work.filePath("Vornak.ini"));
    p.open(QIODevice::WriteOnly);
    p.write("[Options]\r\nExcelPath=" VORNAK_TEMPLATES_DIR "\r\n");
    p.close();
    app.WorkDir = work.path();
    app.ProgramPath = work.filePath("vornak");
    // Construction reads the ini, connects to the database and may already report through op,
    // which is built earlier as a member.
    w = std::make_unique<TfmVornak>(app, dm, op);
  }
};

}  // namespace

TEST(MainWindow, CreatesOnFreshDatabaseWithNamedControls) {
  FundDb fund(FundDb::Data::Demo);
  ASSERT_TRUE(fund.ok());
  Window win("[Options]\r\nOplat=6\r\nIBDBase=" + fund.path() + "\r\nWho_Detail=2\r\n");
  TfmVornak& w = *win.w;
  EXPECT_TRUE(win.op.messages.empty());
  // Each control is found by object name, so renaming a widget fails the test for that name.
  for (const char* name : {"cbMonth", "seYear", "lbFullPath", "btn1", "btnUPL", "deDVornak", "cbVidOp", "cbExl", "rgps",
                           "drcb", "bbGoDir", "dlb", "flb", "rgStac", "lbase", "ch_OperAnaliz", "bbVornak", "obVornak",
                           "cbWind", "btChIng", "BitBtn1", "bbClose", "re", "Ole1", "DBGrid1", "MaxTmod", "MaxFmod"}) {
    EXPECT_NE(w.findChild<QWidget*>(name), nullptr) << name;
  }
  EXPECT_TRUE(w.windowTitle().startsWith("Прием отчетов от ЛПУ (v."));
  EXPECT_TRUE(w.windowTitle().endsWith(" )"));
  // Seven payment kinds; with Oplat=6 in the ini the selected item is ВМП and CurOplat keeps 6.
  EXPECT_EQ(w.cbVidOp->count(), 7);
  EXPECT_EQ(w.cbVidOp->currentText(), "ВМП");
  EXPECT_EQ(win.app.CurOplat, 6);
  EXPECT_EQ(w.lbase->text(), fund.path());
  // With these settings the accept button is shown and the joint-report button hidden; the
  // unreachable-database test, with other ini keys, sees the reverse.
  EXPECT_FALSE(w.bbVornak->isHidden());
  EXPECT_TRUE(w.obVornak->isHidden());
  EXPECT_FALSE(w.btnUPL->isHidden());
  EXPECT_TRUE(win.app.MultiSelectMode);
  EXPECT_EQ(w.DBGrid1->toolTip(), "DoubleClick Для выбора нескольких ЛПУ");
  EXPECT_EQ(w.lpuInog, 1);
  EXPECT_EQ(win.app.ExcelTemplateDir, VORNAK_TEMPLATES_DIR);
  EXPECT_TRUE(win.app.MainFormReady);
  EXPECT_EQ(w.deDVornak->date(), QDate::currentDate());
  // The demo database holds four institutions; the first row is current, so the current id is 1.
  ASSERT_EQ(w.Lpu().size(), 4);
  EXPECT_EQ(w.DBGrid1->model()->data(w.DBGrid1->model()->index(0, 1)).toString(), "ГБУЗ Областная клиническая больница");
  EXPECT_EQ(w.CurrentLpuId(), 1);
}

TEST(MainWindow, UnreachableDatabaseLeavesWindowUsableAndSaysSo) {
  Window win("[Options]\r\nIBDBase=/nonexistent/fund.fdb\r\nWHO=fund\r\nOplat=8\r\nWho_Detail=2778\r\n");
  TfmVornak& w = *win.w;
  // The failed connection is reported exactly once and start-up carries on.
  ASSERT_EQ(win.op.messages.size(), 1u);
  EXPECT_EQ(win.op.messages[0].caption, "Ошибка подключения");
  EXPECT_TRUE(win.op.messages[0].text.contains("/nonexistent/fund.fdb"));
  EXPECT_EQ(w.Lpu().size(), 0);
  EXPECT_EQ(w.CurrentLpuId(), 0);
  // Index -1 while CurOplat is still 8: the ini value is kept even though no list item is selected
  // for it.
  EXPECT_EQ(w.cbVidOp->currentIndex(), -1);  // Oplat 8: nothing selected
  EXPECT_EQ(win.app.CurOplat, 8);
  EXPECT_TRUE(w.bbVornak->isHidden());
  EXPECT_FALSE(w.obVornak->isHidden());
  EXPECT_TRUE(w.btnUPL->isHidden());
  // Set even though the database did not open.
  EXPECT_EQ(win.app.InsurerRegNumber, 45001);
  EXPECT_EQ(w.lpuInog, 0);
  EXPECT_TRUE(w.windowTitle().contains("(v."));
}

// Started in a folder without vornak.ini: the message says so (with why the default database did
// not open), and no vornak.ini is left behind.
TEST(MainWindow, StartedWithoutVornakIniSaysSoAndMakesNone) {
  // Built by hand because Window always writes vornak.ini, which this test must not have.
  QTemporaryDir work;
  AppState app;
  TDM dm;
  ScriptedOperator op;
  app.WorkDir = work.path();
  app.ProgramPath = work.filePath("vornak");
  {
    TfmVornak w(app, dm, op);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].caption, "Нет файла настроек");
    EXPECT_TRUE(op.messages[0].text.startsWith("В рабочей папке " + work.path() + " нет файла vornak.ini."))
        << op.messages[0].text.toStdString();
    EXPECT_TRUE(op.messages[0].text.contains("Не удалось открыть базу данных фонда")) << op.messages[0].text.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(work.filePath("vornak.ini")));
}

// A database of the previous version: told at start-up, naming the database and the upgrade
// command, and a run refused before it begins; once upgraded, the run goes.
TEST(MainWindow, ADatabaseNotUpgradedIsToldAtStartAndBeforeARun) {
  FundDb fund(FundDb::Data::Demo);
  ASSERT_TRUE(fund.ok());
  QSqlDatabase db = fund.db();
  QString error;
  // Takes the schema back one version so the window's version check fails at start-up.
  ASSERT_TRUE(fixtures::RevertToPreviousVersion(db, &error)) << error.toStdString();
  Window win("[Options]\r\nIBDBase=" + fund.path() + "\r\n");
  TfmVornak& w = *win.w;
  // The upgrade command the messages must name, built from the database path.
  const QString command = "vornak_dbinit --ini vornak.ini --upgrade " + fund.path();
  ASSERT_EQ(win.op.messages.size(), 1u);
  EXPECT_EQ(win.op.messages[0].caption, "Ошибка базы данных");
  EXPECT_TRUE(win.op.messages[0].text.startsWith("База данных фонда " + fund.path())) << win.op.messages[0].text.toStdString();
  EXPECT_TRUE(win.op.messages[0].text.contains(command)) << win.op.messages[0].text.toStdString();
  // The institution list still loads, so the window stays usable with the outdated schema.
  EXPECT_GT(w.Lpu().size(), 0);

  fixtures::Stay s;
  s.id = 1;
  fixtures::ReportFolder folder({s});
  ASSERT_TRUE(w.SetFolder(folder.path()));
  w.seYear->setValue(2014);
  w.cbMonth->setCurrentIndex(2);
  win.op.messages.clear();
  // The run is refused before anything is written: no act, no txt file in the folder, and
  // RunActive cleared.
  w.bbVornak->click();
  ASSERT_EQ(win.op.messages.size(), 1u);
  EXPECT_EQ(win.op.messages[0].caption, "Ошибка базы данных");
  EXPECT_TRUE(win.op.messages[0].text.contains(command));
  EXPECT_TRUE(win.op.acts.isEmpty());
  EXPECT_TRUE(QDir(folder.path()).entryList({"*.txt"}, QDir::Files).isEmpty());
  EXPECT_FALSE(w.RunActive);

  scripts::UpgradeRun run;
  // Upgrades the same database in place; the open window sees the change on its next click without
  // being rebuilt.
  ASSERT_TRUE(scripts::runUpgradeFolder(db, FundDb::sourceDir() + "/db/fund/upgrade", &error, &run)) << error.toStdString();
  win.op.messages.clear();
  w.bbVornak->click();
  for (const auto& m : win.op.messages) EXPECT_NE(m.caption, "Ошибка базы данных");
  EXPECT_EQ(win.op.acts.size(), 1);
}

// A database made without the fund's scripts (no table of the program): said so, not as a wrong
// name or login.
TEST(MainWindow, ADatabaseWithoutTheProgramsTablesIsToldAsSuch) {
  QTemporaryDir dir;
  const QString path = dir.filePath("empty.fdb");
  QString error;
  // A bare Firebird database with the default credentials: the login works, but none of the
  // program's tables exist.
  ASSERT_TRUE(firebird::createDatabase(path, {"SYSDBA", Config::defaultPassword()}, &error)) << error.toStdString();
  Window win("[Options]\r\nIBDBase=" + path + "\r\n");
  ASSERT_EQ(win.op.messages.size(), 1u);
  EXPECT_EQ(win.op.messages[0].caption, "Ошибка базы данных");
  EXPECT_TRUE(win.op.messages[0].text.startsWith("В базе данных фонда " + path + " нет таблиц программы"))
      << win.op.messages[0].text.toStdString();
  // The message must not send the operator to the login settings.
  EXPECT_FALSE(win.op.messages[0].text.contains("IBUser")) << win.op.messages[0].text.toStdString();
}

TEST(MainWindow, PeriodControlsShowThePreviousMonth) {
  // The default period is the month before today. With today in January, prev falls in December of
  // the year before, so MonthIndex is 11.
  Window win("[Options]\r\nIBDBase=/nonexistent/fund.fdb\r\n");
  const QDate today = QDate::currentDate();
  const QDate prev = today.addMonths(-1);
  EXPECT_EQ(win.w->Year(), prev.year());
  EXPECT_EQ(win.w->MonthIndex(), prev.month() - 1);
  EXPECT_EQ(win.w->lpuDbeg, QDate(prev.year(), prev.month(), 1));
  // Differs from the unreachable-database test, which sets more ini keys and sees 0.
  EXPECT_EQ(win.w->lpuInog, 2);
}

TEST(MainWindow, KelmarPathWrittenBackOnlyWhenChanged) {
  Window win("[Options]\r\nIBDBase=/nonexistent/fund.fdb\r\nKelmarPath=/k/old/\r\n");
  EXPECT_EQ(win.dm.KelmarBasePath, "/k/old/");
  // The changed flag is set by hand; closing writes KelmarPath back to vornak.ini, which is reread
  // from disk below.
  win.dm.KelmarBasePath = "/k/new/";
  win.dm.KelmarPathChanged = true;
  win.w->close();
  IniFile ini(win.work.filePath("vornak.ini"));
  EXPECT_EQ(ini.readString("Options", "KelmarPath"), "/k/new/");
}

TEST(MainWindow, ClosingIsRefusedWhileARunIsActive) {
  Window win("[Options]\r\nIBDBase=/nonexistent/fund.fdb\r\nMyComp=true\r\n");
  win.op.messages.clear();
  // Shown first so close() goes through the window's close handling; RunActive is set directly
  // with no run started, so the flag alone decides.
  win.w->show();
  win.w->RunActive = true;
  // close() returns false when the close event is ignored; each attempt is logged with whether it
  // was allowed.
  EXPECT_FALSE(win.w->close());
  EXPECT_TRUE(win.op.sawMessage("попытка закрыть приём (нельзя)"));
  win.w->RunActive = false;
  EXPECT_TRUE(win.w->close());
  EXPECT_TRUE(win.op.sawMessage("попытка закрыть приём (можно)"));
}

TEST(MainWindow, AcceptButtonRunsOnTheChosenFolderAndShowsTheAct) {
  FundDb fund(FundDb::Data::Demo);
  ASSERT_TRUE(fund.ok());
  Window win("[Options]\r\nIBDBase=" + fund.path() + "\r\n");
  TfmVornak& w = *win.w;
  fixtures::Stay s;
  s.id = 1;
  fixtures::ReportFolder folder({s});
  ASSERT_TRUE(w.SetFolder(folder.path()));
  w.seYear->setValue(2014);
  w.cbMonth->setCurrentIndex(2);
  // Button 1 of the radio group switches the accept button to forming mode, as its caption shows.
  w.rgpsGroup->button(1)->click();  // "Сформировать"
  EXPECT_EQ(w.bbVornak->text(), "Сформировать");
  w.bbVornak->click();
  // Any message fails the test, and its caption and text are printed.
  for (const auto& m : win.op.messages) ADD_FAILURE() << m.caption.toStdString() << ": " << m.text.toStdString();
  ASSERT_EQ(win.op.acts.size(), 1);
  EXPECT_TRUE(win.op.acts[0].startsWith(folder.path()));
  // Month index 2 of 2014 gives a period from the 1st to the 31st of March.
  EXPECT_EQ(w.PeriodBeg, QDate(2014, 3, 1));
  EXPECT_EQ(w.PeriodEnd, QDate(2014, 3, 31));
  EXPECT_FALSE(w.RunActive);
  // The forming run cleared the working copies it had laid out.
  EXPECT_FALSE(QFile::exists(folder.path() + "/Отчет по стационару"));
}

// The demo's OKB report of November 2026 on the demo database, accepted from the window; patch
// may change the report folder first. The act's lines.
struct DemoAcceptance {
  // Members are built in order, so the database exists before accept builds the window that
  // connects to it.
  FundDb fund{FundDb::Data::Demo};
  QTemporaryDir reports;
  std::unique_ptr<Window> win;

  // Writes the demo reports, lets patch edit the OKB folder before it is chosen, and runs
  // acceptance for month index 10 of 2026. It returns the single act split into lines, or an empty
  // list after an added failure.
  QStringList accept(const std::function<void(const QString& okb)>& patch = {}) {
    EXPECT_TRUE(fund.ok());
    win = std::make_unique<Window>("[Options]\r\nIBDBase=" + fund.path() + "\r\n");
    TfmVornak& w = *win->w;
    // The demo files carry the same version line the window holds in its state.
    fixtures::writeDemoReports(reports.path(), 2026, 11, win->app.ReportVersionLine);
    const QString okb = reports.path() + "/OKB";
    if (patch) patch(okb);
    EXPECT_TRUE(w.SetFolder(okb));
    w.seYear->setValue(2026);
    w.cbMonth->setCurrentIndex(10);
    w.bbVornak->click();
    for (const auto& m : win->op.messages) ADD_FAILURE() << m.caption.toStdString() << ": " << m.text.toStdString();
    if (win->op.acts.size() != 1) {
      ADD_FAILURE() << "acts shown: " << win->op.acts.size();
      return {};
    }
    // Acts are read as CP1251 text with CRLF line ends; splitting on \r\n keeps each act line
    // whole.
    return codepage::readCp1251File(win->op.acts[0]).split("\r\n");
  }
};

// One stay of the demo report is blocked (its district is not filled in): it leaves the report,
// its register amount makes up the difference, and the sums do not agree.
TEST(MainWindow, DemoReportWithABlockedStayDoesNotAgree) {
  DemoAcceptance demo;
  const QStringList lines = demo.accept([&](const QString& okb) {
    dbf::LocalSql sql(okb);
    // Clears the district of stay 502 through SQL on the dbf tables; exactly one row must change.
    EXPECT_EQ(sql.exec("update stacion.dbf s set s.raion='' where s.nomib='502'"), 1);
    // A register workbook listing stay 502 with 14310.20, the amount that later shows as the
    // difference.
    auto reg = workbook::Workbook::create();
    reg->active().setText(2, 2, "Реестр пролеченных больных");
    reg->active().setString(7, 2, "502");
    reg->active().setText(7, 3, "СИДОРОВА Анна Петровна");
    reg->active().setNumber(7, 14, 14310.20);
    reg->active().setText(8, 2, demo.win->app.ReportVersionLine);
    reg->saveAs(okb + "/sreestr1.xlsx");
  });
  const QString act = lines.join("\n");
  EXPECT_TRUE(act.contains("Не зап.поле RAION.")) << act.toStdString();
  // The errors account for the whole difference between the invoice and the priced total ...
  EXPECT_TRUE(lines.contains("Обнаружена разница в сумме по ошибкам и в расчитанной сумме по местному населению: 0"))
      << act.toStdString();
  // Counted from the base-tariff heading: invoice 100171.40 minus priced 85861.20 leaves 14310.20,
  // the blocked stay's register amount.
  const qsizetype base = lines.indexOf("В том чисте по базовому тарифу: ");
  ASSERT_GE(base, 0);
  EXPECT_EQ(lines.value(base + 2), "         Сумма по счету: 100171.40");
  EXPECT_EQ(lines.value(base + 3), "      Сумма по расчетам: 85861.20");
  EXPECT_EQ(lines.value(base + 5), "       Разница в суммах: 14310.20");
  // ... yet the report as declared is not the report as priced.
  EXPECT_TRUE(lines.contains("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС не сошлись.")) << act.toStdString();
}

// The payment kind chosen in the package dialog becomes the program's: the list shows it and the
// next run starts with it (its package dialog offers it first).
TEST(MainWindow, PaymentKindOfThePackageDialogBecomesTheProgramsKind) {
  FundDb fund(FundDb::Data::Demo);
  ASSERT_TRUE(fund.ok());
  Window win("[Options]\r\nIBDBase=" + fund.path() + "\r\n");
  TfmVornak& w = *win.w;
  RegistryPackages packages;
  // Only the package service is given; the budget intake is null for these runs.
  w.SetRunServices(&packages, nullptr);
  QTemporaryDir folder;
  fixtures::WritePackage(folder.path(), "HS45001M370001_1403101.zip", {{"1001001", "31"}});
  fixtures::WritePackage(folder.path(), "TS45001M370001_1403101.zip", {{QString(), "32"}}, {}, "9");
  ASSERT_TRUE(w.SetFolder(folder.path()));
  w.seYear->setValue(2014);
  w.cbMonth->setCurrentIndex(2);
  // With no Oplat in the ini the kind starts at 1.
  ASSERT_EQ(win.app.CurOplat, 1);
  // The scripted answer ticks the third payment box and accepts the dialog.
  win.op.packageAnswer = [](PackageChoice& c) {
    c.PaymentChecked = {false, false, true};  // ВМП
    return true;
  };
  w.bbVornak->click();
  ASSERT_EQ(win.op.packageDialogs.size(), 1u);
  // The third box leads to list index 5 and CurOplat 6, and the rgStac group is disabled.
  EXPECT_EQ(w.cbVidOp->currentIndex(), 5);
  EXPECT_EQ(win.app.CurOplat, 6);
  EXPECT_FALSE(w.rgStac->isEnabled());

  // The refused second dialog is still recorded; it must offer the kind chosen last time, and the
  // refusal leaves CurOplat and RunActive as they were.
  win.op.packageAnswer = [](PackageChoice&) { return false; };
  w.bbVornak->click();
  ASSERT_EQ(win.op.packageDialogs.size(), 2u);
  EXPECT_EQ(win.op.packageDialogs[1].PaymentChecked, (std::array<bool, 3>{false, false, true}));
  EXPECT_EQ(win.app.CurOplat, 6);
  EXPECT_FALSE(w.RunActive);
}

// With no institution in the list (the fund's database did not open) every run button says so
// and runs nothing.
TEST(MainWindow, RunButtonsRefuseWithoutAnInstitution) {
  Window win("[Options]\r\nIBDBase=/nonexistent/fund.fdb\r\n");
  TfmVornak& w = *win.w;
  QTemporaryDir folder;
  fixtures::writeReport(folder.path(), {fixtures::Stay{.id = 1}});
  ASSERT_TRUE(w.SetFolder(folder.path()));
  // An institution is marked so the upload cannot stop at its empty-mark check; only the empty
  // institution list may stop it.
  w.MarkedLpuList = {"1"};
  // Handlers are called directly rather than clicked, so a hidden button does not skip its check.
  const std::pair<const char*, void (TfmVornak::*)()> buttons[] = {{"bbVornak", &TfmVornak::bbVornakClick},
                                                                    {"obVornak", &TfmVornak::obVornakClick},
                                                                    {"btChIng", &TfmVornak::btChIngClick},
                                                                    {"btnUPL", &TfmVornak::btnUPLClick}};
  for (const auto& [name, click] : buttons) {
    SCOPED_TRACE(name);
    win.op.messages.clear();
    (w.*click)();
    ASSERT_EQ(win.op.messages.size(), 1u);
    EXPECT_TRUE(win.op.messages[0].text.startsWith("Не выбрано ЛПУ")) << win.op.messages[0].text.toStdString();
    EXPECT_FALSE(w.RunActive);
  }
  EXPECT_TRUE(win.op.acts.isEmpty());
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 5);  // the tables only: no act, no list
}

// A workbook shown in the pane that cannot be previewed for printing is named in a message.
TEST(MainWindow, FailedPrintPreviewIsShown) {
  Window win("[Options]\r\nIBDBase=/nonexistent/fund.fdb\r\n");
  TfmVornak& w = *win.w;
  win.op.messages.clear();
  QTemporaryDir folder;
  auto book = workbook::Workbook::create();
  book->active().setText(1, 1, "Счет");
  book->saveAs(folder.filePath("sfakt1.xlsx"));
  ASSERT_TRUE(w.SetFolder(folder.path()));
  // Selecting the only workbook and calling flbClick shows it in the pane; the file is then
  // overwritten so the print preview fails to load it.
  w.flb->setCurrentRow(0);
  w.flbClick();
  ASSERT_FALSE(w.Ole1->isHidden());
  QFile damaged(folder.filePath("sfakt1.xlsx"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
  damaged.write("not a workbook");
  damaged.close();
  w.BitBtn1Click();
  ASSERT_EQ(win.op.messages.size(), 1u);
  EXPECT_EQ(win.op.messages[0].caption, "Ошибка");
  EXPECT_TRUE(win.op.messages[0].text.contains(folder.filePath("sfakt1.xlsx")));
}

// The whole demo run with no patch: no blocking errors, and the sums agree.
TEST(MainWindow, DemoReportIsAcceptedThroughEveryPhase) {
  DemoAcceptance demo;
  FundDb& fund = demo.fund;
  const QStringList lines = demo.accept();
  const QString act = lines.join("\n");
  EXPECT_TRUE(act.contains("Ошибки, по которым прием реестра пролеченных больных по местному населению не возможен не обнаружены."))
      << act.toStdString();
  EXPECT_TRUE(act.contains("      Сумма по расчетам: 100171.40")) << act.toStdString();
  EXPECT_TRUE(act.contains("       Разница в суммах: 0.00")) << act.toStdString();
  // The institution's amounts are its invoices, which agree with the fund's prices to the kopeck.
  EXPECT_TRUE(lines.contains("Обнаружена разница в сумме по ошибкам и в расчитанной сумме по местному населению: 0"));
  EXPECT_TRUE(lines.contains("Обнаружена разница в сумме по ошибкам и в расчитанной сумме по иногороднему населению: 0"));
  // The out-of-region block starts with this line, and its invoice sum follows on the next line.
  const qsizetype inog = lines.indexOf("По иногородним: ");
  ASSERT_GE(inog, 0);
  EXPECT_EQ(lines.value(inog + 1), "         Сумма по счету: 14310.20");
  EXPECT_TRUE(lines.contains("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись.")) << act.toStdString();
  EXPECT_TRUE(act.trimmed().endsWith("Подпись экономиста:"));
  QSqlQuery q(fund.db());
  // Acceptance stored two report rows for institution 1 at the period start.
  ASSERT_TRUE(q.exec("select count(*) from reports where date_beg = '2026-11-01' and lpu = 1"));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toInt(), 2);  // the local and the out-of-region part
}

TEST(MainWindow, BudgetRunClosesItsProgressWindow) {
  FundDb fund(FundDb::Data::Demo);
  ASSERT_TRUE(fund.ok());
  // Oplat=2 selects the budget kind; only the budget intake service is given below.
  Window win("[Options]\r\nOplat=2\r\nIBDBase=" + fund.path() + "\r\n");  // "бюджет"
  TfmVornak& w = *win.w;
  BudgetIntake intake;
  w.SetRunServices(nullptr, &intake);
  fixtures::Stay s;
  s.id = 1;
  s.treatments = {{.oplat = 2, .profile = 40, .kodMes = "4401001", .stacDiag = "A09"}};
  s.set["STAC_DIAG"] = "A09";
  s.set["KOD_MES"] = "4401001";
  fixtures::ReportFolder folder({s}, {.parents = false, .otpusk = true});
  ASSERT_TRUE(w.SetFolder(folder.path()));
  w.seYear->setValue(2014);
  w.cbMonth->setCurrentIndex(2);
  w.rgpsGroup->button(1)->click();  // "Сформировать"
  w.bbVornak->click();
  for (const auto& m : win.op.messages) ADD_FAILURE() << m.caption.toStdString() << ": " << m.text.toStdString();
  ASSERT_EQ(win.op.acts.size(), 1);
  // the forming run has moved its act into the archive subfolder
  const QString act = codepage::readCp1251File(folder.file("Бюджет/" + QFileInfo(win.op.acts[0]).fileName()));
  EXPECT_TRUE(act.contains("      Сумма по расчетам: 17100.00")) << act.toStdString();
  // the final bed-day recount showed the window last; the run hides it
  ASSERT_FALSE(win.op.progressTexts.isEmpty());
  EXPECT_EQ(win.op.progressTexts.last(), "Расчет кол-ва койко-дней...");
  // The window must end up hidden, not just have had progressClose recorded.
  EXPECT_FALSE(win.op.progressWindow.isVisible());
  EXPECT_FALSE(w.RunActive);
}
