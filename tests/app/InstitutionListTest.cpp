/*
 * Checks the main window's institution list and its folder and file panes over a demo fund
 * database. DemoWindow adds six March 2017 reports, writes vornak.ini with the work mode, database
 * path and report root, then builds TfmVornak. Tests choose a month, select rows by institution id
 * and call the window's handlers directly. They then read back marks, the flags in grid column 2,
 * report periods, the folder found under REPPATH and the file shown, from the window, its grid
 * model and the scripted operator's messages.
 */
#include "app/LpuGridModel.h"
#include "app/TfmVornak.h"
#include "common/AppState.h"
#include "data/DataModule.h"
#include "fixtures/FundDb.h"
#include "platform/codepage/Codepage.h"
#include "support/ScriptedOperator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>

namespace {

// Makes the parent folders first; the file is closed when f goes out of scope.
void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

// The main window over a demo fund database with accepted reports of March 2017:
// institution 1 two out-of-region reports (one uploaded) and one local, 2 one uploaded,
// 3 one not uploaded, 25 none.
struct DemoWindow {
  FundDb fund{FundDb::Data::Demo};
  QTemporaryDir work;
  QString root;  // REPPATH
  AppState app;
  TDM dm;
  ScriptedOperator op;
  std::unique_ptr<TfmVornak> w;

  explicit DemoWindow(int whoDetail) {
    EXPECT_TRUE(fund.ok()) << fund.error().toStdString();
    // The rows differ in inogor and uploaded, and row 9006 also in see1. The expected flags in the
    // first test follow from these rows.
    fund.exec(
        "insert into reports (repn, lpu, inogor, date_beg, see1, see2, uploaded) values (9001, 1, '1', '2017-03-01', 1, 1, 1);\n"
        "insert into reports (repn, lpu, inogor, date_beg, see1, see2, uploaded) values (9002, 1, '1', '2017-03-01', 1, 1, 0);\n"
        "insert into reports (repn, lpu, inogor, date_beg, see1, see2, uploaded) values (9003, 1, '0', '2017-03-01', 1, 1, 0);\n"
        "insert into reports (repn, lpu, inogor, date_beg, see1, see2, uploaded) values (9004, 2, '1', '2017-03-01', 1, 1, 1);\n"
        "insert into reports (repn, lpu, inogor, date_beg, see1, see2, uploaded) values (9005, 3, '1', '2017-03-01', 1, 1, 0);\n"
        "insert into reports (repn, lpu, inogor, date_beg, see1, see2, uploaded) values (9006, 3, '1', '2017-03-01', 0, 1, 0);\n");
    // REPPATH ends in a slash, so a month folder is appended directly, as in root + 2017/03_2017/.
    root = work.filePath("reports") + "/";
    writeIni(whoDetail, root);
    app.WorkDir = work.path();
    app.ProgramPath = work.filePath("vornak");
    w = std::make_unique<TfmVornak>(app, dm, op);
  }
  // Rewriting the ini changes REPPATH for a window that is already open, which the folder test
  // relies on.
  void writeIni(int whoDetail, const QString& repPath) {
    writeFile(work.filePath("vornak.ini"), QString("[Options]\r\nIBDBase=%1\r\nWho_Detail=%2\r\nREPPATH=%3\r\n")
                                              .arg(fund.path())
                                              .arg(whoDetail)
                                              .arg(repPath)
                                              .toUtf8());
  }
  void chooseMonth(int year, int month) {
    w->seYear->setValue(year);
    w->cbMonth->setCurrentIndex(month - 1);
    w->cbMonthSelect();
  }
  // Reads column 2 of the grid model, which holds each row's mark text, in row order.
  QStringList flags() const {
    QStringList f;
    for (int r = 0; r < w->GridModel()->rowCount(); ++r) f << w->GridModel()->index(r, 2).data().toString();
    return f;
  }
  // Maps an institution id to its row through the window's list. The assertion fails the calling
  // test when the id is absent.
  void selectLpu(int id) {
    const int row = w->Lpu().indexOf(id);
    ASSERT_GE(row, 0);
    w->DBGrid1->selectRow(row);
  }
};

}  // namespace

TEST(InstitutionList, ChoosingAMonthReloadsTheMarksPerWorkMode) {
  {
    DemoWindow win(2);
    ASSERT_TRUE(win.op.messages.empty());
    win.chooseMonth(2017, 3);
    EXPECT_EQ(win.w->lpuInog, 1);
    EXPECT_EQ(win.w->lpuDbeg, QDate(2017, 3, 1));
    // Mode 2 in March gives one flag per row in list order: institution 1 V+, 2 V, 3 +, and 25
    // nothing.
    EXPECT_EQ(win.flags(), (QStringList{"V+", "V", "+", ""}));
    EXPECT_EQ(win.w->CurrentLpuId(), 1);  // reopening goes to the first row
    win.chooseMonth(2017, 4);
    // April has no reports, so every flag is empty.
    EXPECT_EQ(win.flags(), (QStringList{"", "", "", ""}));
    // The year handler reopens as well.
    win.w->cbMonth->setCurrentIndex(2);
    // Moving the year away and back, with month index 2 set, reopens the list for March 2017.
    win.w->seYear->setValue(2016);
    win.w->seYear->setValue(2017);
    EXPECT_EQ(win.w->lpuDbeg, QDate(2017, 3, 1));
    EXPECT_EQ(win.flags(), (QStringList{"V+", "V", "+", ""}));
  }
  {
    DemoWindow win(2778);
    win.chooseMonth(2017, 3);
    // In this mode lpuInog is 0, and only the first row gets a mark.
    EXPECT_EQ(win.w->lpuInog, 0);
    EXPECT_EQ(win.flags(), (QStringList{"+", "", "", ""}));
  }
  {
    DemoWindow win(1);
    const QDate startDbeg = win.w->lpuDbeg;
    win.chooseMonth(2017, 3);
    EXPECT_EQ(win.w->lpuInog, 2);
    EXPECT_EQ(win.w->lpuDbeg, startDbeg);  // work mode 1: the list is not reopened
    EXPECT_EQ(win.flags(), (QStringList{"", "", "", ""}));
  }
}

TEST(InstitutionList, MarkingSeveralInstitutionsInWorkMode2) {
  DemoWindow win(2);
  TfmVornak& w = *win.w;
  win.chooseMonth(2017, 3);
  // Marks are added in the order 3, 25, 2. The list stays sorted as text, so 25 comes before 3.
  win.selectLpu(3);
  w.DBGrid1DblClick();
  win.selectLpu(25);
  w.DBGrid1DblClick();
  win.selectLpu(2);
  w.DBGrid1DblClick();
  EXPECT_EQ(w.MarkedLpuList, (QStringList{"2", "25", "3"}));  // sorted as text
  w.DBGrid1DblClick();                                         // second double-click removes the mark
  EXPECT_EQ(w.MarkedLpuList, (QStringList{"25", "3"}));
  EXPECT_TRUE(w.GridModel()->index(w.Lpu().indexOf(3), 1).data(LpuGridModel::MarkedRole).toBool());
  EXPECT_FALSE(w.GridModel()->index(w.Lpu().indexOf(2), 1).data(LpuGridModel::MarkedRole).toBool());

  // N2Click clears every mark, N3Click marks rows by their flags, and N1Click marks every row.
  w.N2Click();
  EXPECT_TRUE(w.MarkedLpuList.isEmpty());
  w.N3Click();  // "+" and "V+" only
  EXPECT_EQ(w.MarkedLpuList, (QStringList{"1", "3"}));
  EXPECT_EQ(w.CurrentLpuId(), 25);  // the walk ends on the last row
  w.N1Click();
  EXPECT_EQ(w.MarkedLpuList, (QStringList{"1", "2", "25", "3"}));

  // Marks are ids: they survive reopening for another month.
  win.chooseMonth(2017, 4);
  EXPECT_EQ(w.MarkedLpuList.size(), 4);
  w.N2Click();
  EXPECT_TRUE(w.MarkedLpuList.isEmpty());
}

TEST(InstitutionList, MarkedRowsAreDrawnSkyBlueEvenWhenSelected) {
  DemoWindow win(2);
  TfmVornak& w = *win.w;
  w.resize(1200, 700);
  w.show();
  win.selectLpu(2);
  w.DBGrid1DblClick();
  QApplication::processEvents();
  // The viewport is grabbed as an image, so pixel positions must be scaled by the device pixel
  // ratio.
  const QImage img = w.DBGrid1->viewport()->grab().toImage();
  const int dpr = qRound(img.devicePixelRatio());
  auto pixel = [&](int row, int col) {
    // Samples a pixel three in from the cell's right edge, at mid-height, away from the text.
    const int x = w.DBGrid1->columnViewportPosition(col) + w.DBGrid1->columnWidth(col) - 3;
    const int y = w.DBGrid1->rowViewportPosition(row) + w.DBGrid1->rowHeight(row) / 2;
    return img.pixelColor(x * dpr, y * dpr);
  };
  EXPECT_EQ(pixel(w.Lpu().indexOf(2), 1), QColor(0xA6, 0xCA, 0xF0));  // marked and selected
  // An unmarked row must not share that color.
  EXPECT_NE(pixel(w.Lpu().indexOf(3), 1), QColor(0xA6, 0xCA, 0xF0));
}

TEST(InstitutionList, DoubleClickOutsideWorkMode2MarksNothing) {
  for (int mode : {1, 2778}) {
    DemoWindow win(mode);
    // Outside mode 2, a double-click on the current row leaves the mark list empty.
    win.w->DBGrid1DblClick();
    EXPECT_TRUE(win.w->MarkedLpuList.isEmpty()) << mode;
    win.w->N3Click();  // work mode 1 has no marks to go by
    // Only mode 1 is checked after N3Click.
    if (mode == 1) {
      EXPECT_TRUE(win.w->MarkedLpuList.isEmpty());
    }
  }
}

TEST(InstitutionList, ReportPeriodOfTheWindowsChoices) {
  DemoWindow win(1);
  TfmVornak& w = *win.w;
  w.seYear->setValue(2012);
  w.cbMonth->setCurrentIndex(2);
  win.selectLpu(25);
  w.CalcReportPeriod();
  // For institution 25 in March 2012, the period runs from 29 February to 31 March, while the
  // month's own days stay 1 to 31 March.
  EXPECT_EQ(w.PeriodBeg, QDate(2012, 2, 29));
  EXPECT_EQ(w.PeriodEnd, QDate(2012, 3, 31));
  EXPECT_EQ(w.ReportMonthFirstDay(), QDate(2012, 3, 1));
  EXPECT_EQ(w.ReportMonthLastDay(), QDate(2012, 3, 31));
  w.cbVidOp->setCurrentIndex(5);  // ВМП
  w.cbVidOpChange();
  EXPECT_EQ(win.app.CurOplat, 6);
  w.CalcReportPeriod();
  // With this payment kind, the period is the calendar month.
  EXPECT_EQ(w.PeriodBeg, QDate(2012, 3, 1));
  EXPECT_EQ(w.Period().PeriodEnd, QDate(2012, 3, 31));
  w.cbVidOp->setCurrentIndex(0);
  w.cbVidOpChange();
  w.cbMonth->setCurrentIndex(1);
  win.selectLpu(1);
  w.CalcReportPeriod();
  // For institution 1 in February 2012, the period runs from 28 January to 26 February, while the
  // month runs 1 to 29 February, since 2012 is a leap year.
  EXPECT_EQ(w.PeriodBeg, QDate(2012, 1, 28));
  EXPECT_EQ(w.PeriodEnd, QDate(2012, 2, 26));
  EXPECT_EQ(w.ReportMonthFirstDay(), QDate(2012, 2, 1));
  EXPECT_EQ(w.ReportMonthLastDay(), QDate(2012, 2, 29));
}

TEST(InstitutionList, FindFolderOpensTheStandardFolderOfTheHospitalType) {
  DemoWindow win(1);
  TfmVornak& w = *win.w;
  const QString month = win.root + "2017/03_2017/";
  // Folders exist for hospital types 0 to 2; type 3 has none.
  for (const char* dir : {"OKB", "OKB_DN", "okb_dom"}) ASSERT_TRUE(QDir().mkpath(month + dir));
  writeFile(month + "OKB/letter.txt", "x");
  w.seYear->setValue(2017);
  w.cbMonth->setCurrentIndex(2);
  win.selectLpu(1);
  const QString expected[] = {"OKB", "OKB_DN", "okb_dom"};
  for (int type = 0; type < 3; ++type) {
    w.rgStacGroup->button(type)->setChecked(true);
    w.bbGoDirClick();
    EXPECT_EQ(w.CurrentFolder(), month + expected[type]) << type;
    EXPECT_EQ(w.lbFullPath->text(), month + expected[type]);
  }
  EXPECT_TRUE(win.op.messages.empty());
  w.rgStacGroup->button(0)->setChecked(true);
  w.bbGoDirClick();
  ASSERT_EQ(w.flb->count(), 1);
  EXPECT_EQ(w.flb->item(0)->text(), "letter.txt");

  // Day hospital at an inpatient facility: no such folder.
  w.rgStacGroup->button(3)->setChecked(true);
  w.bbGoDirClick();
  ASSERT_EQ(win.op.messages.size(), 1u);
  // The missing folder is reported with its full path, and the current folder is left unchanged.
  EXPECT_EQ(win.op.messages[0].text, "Не найдена папка " + month + "OKB_DNST");
  EXPECT_EQ(win.op.messages[0].caption, "Ошибка");
  EXPECT_EQ(win.op.messages[0].icon, MsgIcon::Error);
  EXPECT_EQ(w.CurrentFolder(), month + "OKB");  // stays where it was

  // A stored folder name that climbs out of the root is refused even when the target exists.
  ASSERT_TRUE(QDir().mkpath(win.work.filePath("outside")));
  // The stored name uses backslashes, which appear as slashes in the message.
  win.fund.exec("update lpu set dir='..\\..\\..\\..\\outside' where id=1");
  // The list is reopened so the window reads the changed row.
  ASSERT_TRUE(w.ReopenLpuList());
  win.selectLpu(1);
  w.rgStacGroup->button(0)->setChecked(true);
  w.bbGoDirClick();
  ASSERT_EQ(win.op.messages.size(), 2u);
  EXPECT_EQ(win.op.messages[1].text, "Не найдена папка " + month + "../../../../outside");
  EXPECT_EQ(w.CurrentFolder(), month + "OKB");

  // REPPATH is read at every click.
  const QString other = win.work.filePath("other") + "/";
  ASSERT_TRUE(QDir().mkpath(other + "2017/03_2017/GKB3"));
  win.writeIni(1, other);
  // Institution 2 under the new root resolves to its GKB3 folder there.
  win.selectLpu(2);
  w.bbGoDirClick();
  EXPECT_EQ(w.CurrentFolder(), other + "2017/03_2017/GKB3");
}

TEST(InstitutionList, FileListShowsTextFilesAndWorkbooks) {
  DemoWindow win(1);
  TfmVornak& w = *win.w;
  QTemporaryDir dir;
  // The letter is stored in CP1251 with CRLF line ends, and the pane shows it decoded with LF.
  writeFile(dir.filePath("Письмо.TXT"), codepage::toCp1251("Главный врач Петров П.П.\r\nстрока 2\r\n"));
  writeFile(dir.filePath("STACION.DBF"), "not read");
  writeFile(dir.filePath("broken.xlsx"), "not a workbook");
  ASSERT_TRUE(w.SetFolder(dir.path()));
  auto click = [&](const QString& name) {
    const auto items = w.flb->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << name.toStdString();
    w.flb->setCurrentItem(items[0]);
    w.flbClick();
  };
  click("Письмо.TXT");
  EXPECT_EQ(w.re->toPlainText(), "Главный врач Петров П.П.\nстрока 2\n");
  // Text files go to the text pane, and the workbook grid stays hidden.
  EXPECT_TRUE(w.Ole1->isHidden());
  click("broken.xlsx");
  // A file that is not a workbook gives one error message and leaves the text pane shown.
  ASSERT_EQ(win.op.messages.size(), 1u);
  EXPECT_EQ(win.op.messages[0].caption, "Ошибка");
  EXPECT_TRUE(w.Ole1->isHidden());
  EXPECT_FALSE(w.re->isHidden());
  click("STACION.DBF");
  // A dbf file is listed, but choosing it empties the pane instead of showing its content.
  EXPECT_TRUE(w.re->toPlainText().isEmpty());

  // The text pane prints.
  click("Письмо.TXT");
  const QString pdf = dir.filePath("pane.pdf");
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  // Only the PDF header is checked.
  w.PrintTextPane(&printer);
  QFile f(pdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(5).startsWith("%PDF"));
  f.close();

  // Another folder chosen: the file of the folder left is shown no more.
  QTemporaryDir other;
  // Switching folders clears both the text pane and the workbook grid.
  ASSERT_TRUE(w.SetFolder(other.path()));
  EXPECT_TRUE(w.re->toPlainText().isEmpty());
  EXPECT_EQ(w.Ole1->rowCount(), 0);
  EXPECT_TRUE(w.Ole1->isHidden());
}

TEST(InstitutionList, SmallHandlersOfTheWindow) {
  DemoWindow win(1);
  TfmVornak& w = *win.w;
  // Report mode.
  w.rgpsGroup->button(1)->click();
  EXPECT_EQ(w.bbVornak->text(), "Сформировать");
  w.rgpsGroup->button(0)->click();
  EXPECT_EQ(w.bbVornak->text(), "Принять");
  // Payment kind ВМП fixes the hospital type to round-the-clock.
  w.rgStacGroup->button(2)->setChecked(true);
  w.cbVidOp->setCurrentIndex(5);
  w.cbVidOpChange();
  // This payment kind gives HospitalType 1, with the group disabled and the analysis checkbox
  // hidden. Index 6 restores both.
  EXPECT_EQ(w.HospitalType(), 1);
  EXPECT_FALSE(w.rgStac->isEnabled());
  EXPECT_TRUE(w.ch_OperAnaliz->isHidden());
  w.cbVidOp->setCurrentIndex(6);
  w.cbVidOpChange();
  EXPECT_EQ(win.app.CurOplat, 7);
  EXPECT_TRUE(w.rgStac->isEnabled());
  EXPECT_FALSE(w.ch_OperAnaliz->isHidden());
  // The hidden limit edits take digits, the point and backspace only.
  for (QChar c : {QChar('0'), QChar('9'), QChar('.'), QChar('\b')}) {
    QChar k = c;
    w.MaxTmodKeyPress(k);
    EXPECT_EQ(k, c);
  }
  for (QChar c : {QChar('a'), QChar(','), QChar('-'), QChar(' '), QChar(0x0436)}) {
    QChar k = c;
    w.MaxFmodKeyPress(k);
    EXPECT_TRUE(k.isNull());
  }
  w.MaxTmod->clear();
  // Real key events pass through the edit's filter, which drops x and the comma and leaves 1.5.
  for (const char* key : {"1", "x", ".", "5", ","}) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(key));
    QApplication::sendEvent(w.MaxTmod, &press);
  }
  EXPECT_EQ(w.MaxTmod->text(), "1.5");
}
