#include "app/WorkbookView.h"
#include "documents/ExcelHelpers.h"
#include "fixtures/DemoReports.h"
#include "fixtures/Workbooks.h"
#include "platform/workbook/Workbook.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QProcess>
#include <QRegularExpression>
#include <QPdfWriter>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

using namespace workbook;

namespace {

QString makeRegister(const QString& dir, int rows) {
  auto book = Workbook::create(QStringLiteral("Реестр"));
  Sheet& s = book->active();
  s.setText(1, 1, QStringLiteral("Реестр пролеченных больных"));
  s.setBold(Range(1, 1, 1, 1), true);
  s.merge(Range(1, 1, 1, 6));
  s.setHorizontalAlignment(Range(1, 1, 1, 6), xlCenter);
  for (int r = 3; r < 3 + rows; ++r) {
    s.setText(r, 1, QString::number(r - 2));
    s.setText(r, 2, QStringLiteral("Иванов И.И."));
    s.setText(r, 3, QStringLiteral("15.07.1980"));
    s.setText(r, 6, QStringLiteral("1234.50"));
  }
  GridCells(s, 3, 1, 2 + rows, 6);
  const QString path = dir + QStringLiteral("/Sreestr1.xlsx");
  book->saveAs(path);
  return path;
}

}  // namespace

TEST(WorkbookView, PaneShowsTheActiveSheet) {
  QTemporaryDir dir;
  const QString path = makeRegister(dir.path(), 5);
  QTableWidget pane;
  QString error;
  ASSERT_TRUE(ShowWorkbookInPane(&pane, path, &error)) << error.toStdString();
  EXPECT_EQ(pane.rowCount(), 7);
  EXPECT_EQ(pane.columnCount(), 6);
  EXPECT_EQ(pane.horizontalHeaderItem(5)->text(), QStringLiteral("F"));
  EXPECT_EQ(pane.item(0, 0)->text(), QStringLiteral("Реестр пролеченных больных"));
  EXPECT_TRUE(pane.item(0, 0)->font().bold());
  EXPECT_EQ(pane.columnSpan(0, 0), 6);
  EXPECT_EQ(pane.item(2, 2)->text(), QStringLiteral("15.07.1980"));
  EXPECT_EQ(pane.item(6, 5)->text(), QStringLiteral("1234.5"));
  EXPECT_EQ(pane.item(6, 5)->flags() & Qt::ItemIsEditable, Qt::ItemFlags());
}

TEST(WorkbookView, PaneShowsALegacyWorkbookAndNamesADamagedOne) {
  QTemporaryDir dir;
  const QString xls = dir.filePath("profils1.xls");
  QString out;
  ASSERT_TRUE(fixtures::runPython(QStringLiteral(R"(
import sys, xlwt
wb = xlwt.Workbook(encoding='cp1251'); ws = wb.add_sheet('Профили')
ws.write(6, 0, 'Кардиология'); ws.write(6, 1, 120)
wb.save(sys.argv[1])
)"),
                                  {xls}, &out))
      << out.toStdString();
  QTableWidget pane;
  QString error;
  ASSERT_TRUE(ShowWorkbookInPane(&pane, xls, &error)) << error.toStdString();
  EXPECT_EQ(pane.item(6, 0)->text(), QStringLiteral("Кардиология"));
  EXPECT_EQ(pane.item(6, 1)->text(), QStringLiteral("120"));

  const QString bad = dir.filePath("sfakt1.xls");
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("PK\x03\x04 not really a zip");
  f.close();
  EXPECT_FALSE(ShowWorkbookInPane(&pane, bad, &error));
  EXPECT_TRUE(error.contains(bad)) << error.toStdString();
  EXPECT_EQ(pane.rowCount(), 0);
  EXPECT_FALSE(PreviewExcelFile(bad, nullptr, &error));
  EXPECT_TRUE(error.contains(bad)) << error.toStdString();
}

TEST(WorkbookView, EveryFailureIsToldNamingTheFile) {
  // What the pane and the preview do with whatever reading or drawing a file throws.
  const QString path = QStringLiteral("/reports/sfakt1.xls");
  struct Case {
    std::function<void()> step;
    QString error;
  } cases[] = {
      {[] { throw std::bad_alloc(); }, QStringLiteral("Не удалось показать книгу %1: недостаточно памяти").arg(path)},
      {[] { throw std::runtime_error("vector::reserve"); },
       QStringLiteral("Не удалось показать книгу %1: vector::reserve").arg(path)},
      {[] { throw Error(QStringLiteral("Нет листа с номером 3")); },
       QStringLiteral("Не удалось показать книгу %1: Нет листа с номером 3").arg(path)},
      {[&] { throw Error(QStringLiteral("Книга %1 повреждена").arg(path)); }, QStringLiteral("Книга %1 повреждена").arg(path)},
      {[] { throw 42; }, QStringLiteral("Не удалось показать книгу %1: неизвестная ошибка").arg(path)},
  };
  for (const Case& c : cases) {
    QString error;
    EXPECT_FALSE(TryWorkbookStep(path, &error, c.step));
    EXPECT_EQ(error.toStdString(), c.error.toStdString());
  }
  QString error;
  EXPECT_TRUE(TryWorkbookStep(path, &error, [] {}));
  EXPECT_TRUE(error.isEmpty());
}

TEST(WorkbookView, PrintPreviewPaginatesTheUsedRange) {
  QTemporaryDir dir;
  const QString path = makeRegister(dir.path(), 150);
  auto book = openBook(path);
  const QString pdf = dir.filePath("preview.pdf");
  QPdfWriter writer(pdf);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setResolution(150);
  const int pages = PaintSheet(&writer, book->activeSheet());
  EXPECT_GE(pages, 3);  // 152 rows of 15 points
  EXPECT_LE(pages, 5);
  EXPECT_GT(QFile(pdf).size(), 1000);
}

namespace {

// The width a drawn text takes on the device.
double advance(const SheetTextBox& b, const QPaintDevice* device) {
  return QFontMetricsF(b.font, device).horizontalAdvance(b.text);
}

std::unique_ptr<QPdfWriter> pdfWriter(const QString& path) {
  auto writer = std::make_unique<QPdfWriter>(path);
  writer->setPageSize(QPageSize(QPageSize::A4));
  writer->setResolution(300);
  return writer;
}

}  // namespace

// Every figure of the demo's invoices is drawn whole on the preview's page (its column drawn wider
// when the number does not fit), and every title fits into the empty cells beside it.
TEST(WorkbookView, PreviewDrawsTheDemoInvoicesWhole) {
  QTemporaryDir dir;
  fixtures::writeDemoReports(dir.path(), 2025, 3, QStringLiteral("версия"));
  for (const QString name : {"sfakt1.xlsx", "sfakti1.xlsx"}) {
    SCOPED_TRACE(name.toStdString());
    auto book = openBook(dir.filePath("OKB/" + name));
    const SheetReader& sheet = book->activeSheet();
    const QString pdf = dir.filePath(name + ".pdf");
    auto writer = pdfWriter(pdf);
    const std::vector<SheetTextBox> boxes = SheetTextBoxes(writer.get(), sheet);
    int numbers = 0;
    for (const SheetTextBox& b : boxes) {
      EXPECT_LE(advance(b, writer.get()), b.cell.width()) << b.text.toStdString();
      numbers += b.number;
    }
    EXPECT_GE(numbers, 2);
    EXPECT_EQ(PaintSheet(writer.get(), sheet), 1);
    writer.reset();
    if (QFile::exists("/usr/bin/pdftotext")) {
      QProcess p;
      p.start("/usr/bin/pdftotext", {"-layout", pdf, "-"});
      ASSERT_TRUE(p.waitForFinished());
      const QString text = QString::fromUtf8(p.readAllStandardOutput());
      for (const SheetTextBox& b : boxes) EXPECT_TRUE(text.contains(b.text)) << b.text.toStdString();
    }
  }
}

// How a cell's text takes room: a number widens its column, a long text runs into empty neighbours
// on the side its alignment gives, and stops at a filled one.
TEST(WorkbookView, PreviewTextsTakeTheRoomTheyNeed) {
  QTemporaryDir dir;
  auto book = Workbook::create();
  Sheet& s = book->active();
  s.setNumber(1, 2, 123456789.25);  // wider than its column
  s.setText(2, 2, QStringLiteral("Длинный заголовок счёта за месяц"));  // runs right into C.. F
  s.setText(3, 5, QStringLiteral("Справа выровненный длинный текст"));
  s.setHorizontalAlignment(Range(3, 5, 3, 5), xlRight);    // runs left into B.. D
  s.setText(4, 2, QStringLiteral("Обрезанный соседом текст"));
  s.setText(4, 3, QStringLiteral("сосед"));                // stays in its cell
  s.setText(5, 6, QStringLiteral("x"));
  const QString path = dir.filePath("room.xlsx");
  book->saveAs(path);
  auto read = openBook(path);
  auto writer = pdfWriter(dir.filePath("room.pdf"));
  const std::vector<SheetTextBox> boxes = SheetTextBoxes(writer.get(), read->activeSheet());
  const auto at = [&](int r, int c) {
    for (const SheetTextBox& b : boxes)
      if (b.row == r && b.col == c) return b;
    ADD_FAILURE() << r << "," << c;
    return SheetTextBox{};
  };
  const double w = advance(at(1, 2), writer.get());
  EXPECT_LE(w, at(1, 2).cell.width());
  EXPECT_LE(advance(at(2, 2), writer.get()), at(2, 2).cell.width());
  EXPECT_LE(advance(at(3, 5), writer.get()), at(3, 5).cell.width());
  EXPECT_LT(at(3, 5).cell.left(), at(2, 2).cell.right());  // it took cells to its left
  EXPECT_NEAR(at(3, 5).cell.right(), at(5, 6).cell.left(), 0.5);
  EXPECT_GT(advance(at(4, 2), writer.get()), at(4, 2).cell.width());
  EXPECT_NEAR(at(4, 2).cell.right(), at(4, 3).cell.left(), 0.5);
}

// A centred text wider than its cell spreads over the empty cells on both sides, centred on its
// cell; where a filled cell stops it on one side it takes more room on the other, and only between
// two filled cells is it cut.
TEST(WorkbookView, PreviewCentredTextsSpreadOverEmptyNeighboursOnBothSides) {
  const struct {
    const char* name;
    bool leftFilled, rightFilled;
  } cases[] = {{"both sides empty", false, false},
               {"left neighbour filled", true, false},
               {"right neighbour filled", false, true},
               {"both neighbours filled", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    auto book = Workbook::create();
    Sheet& s = book->active();
    s.setText(1, 5, QStringLiteral("/Константинопольский К.К./"));
    if (c.leftFilled) s.setText(1, 4, QStringLiteral("Руководитель"));
    if (c.rightFilled) s.setText(1, 6, QStringLiteral("М.П."));
    s.setText(2, 5, QStringLiteral("x"));  // its box is the cell E2: column E's place
    s.setHorizontalAlignment(Range(1, 5, 2, 5), xlCenter);
    s.setText(3, 1, QStringLiteral("x"));
    s.setText(3, 9, QStringLiteral("x"));
    const QString path = dir.filePath("centre.xlsx");
    book->saveAs(path);
    auto read = openBook(path);
    auto writer = pdfWriter(dir.filePath("centre.pdf"));
    const std::vector<SheetTextBox> boxes = SheetTextBoxes(writer.get(), read->activeSheet());
    const auto at = [&](int r, int col) {
      for (const SheetTextBox& b : boxes)
        if (b.row == r && b.col == col) return b;
      ADD_FAILURE() << r << "," << col;
      return SheetTextBox{};
    };
    const SheetTextBox box = at(1, 5);
    const QRectF own = at(2, 5).cell;
    ASSERT_GT(advance(box, writer.get()), own.width());
    EXPECT_EQ(advance(box, writer.get()) <= box.cell.width(), !(c.leftFilled && c.rightFilled));
    if (!c.leftFilled && !c.rightFilled) {
      EXPECT_NEAR(box.cell.center().x(), own.center().x(), 0.5);
    }
    if (c.leftFilled) {
      EXPECT_NEAR(box.cell.left(), own.left(), 0.5);
    }
    if (c.rightFilled) {
      EXPECT_NEAR(box.cell.right(), own.right(), 0.5);
    }
    if (c.leftFilled != c.rightFilled) {
      EXPECT_GT(box.cell.width(), own.width());
    }
  }
}

// The invoice's head, written as a forming run writes it into the program's template, is drawn
// whole in the preview.
TEST(WorkbookView, PreviewDrawsTheInvoicesHeadWhole) {
  QTemporaryDir dir;
  auto book = Workbook::open(QStringLiteral(VORNAK_TEMPLATES_DIR "/sfakt.xlsx"));
  Sheet& s = book->active();
  s.setText(16, 1, QStringLiteral("Оказанная медицинская помощь с 01.03.2017 по 31.03.2017"));
  s.setNumber(16, 3, 26);
  s.setNumber(16, 8, 2656.13);
  for (const QString& head : {QStringLiteral("Петров П.П."), QStringLiteral("Константинопольский К.К.")}) {
    SCOPED_TRACE(head.toStdString());
    s.setText(19, 1, QStringLiteral("Руководитель"));
    s.setText(19, 2, QStringLiteral("/") + head + QStringLiteral("/"));
    s.setText(19, 5, QStringLiteral("Главный бухгалтер"));
    s.setText(19, 6, QStringLiteral("/Сидорова С.С./"));
    const QString path = dir.filePath("Sfakt(ОМС).xlsx");
    book->saveAs(path);
    auto read = openBook(path);
    auto writer = pdfWriter(dir.filePath("invoice.pdf"));
    for (const SheetTextBox& b : SheetTextBoxes(writer.get(), read->activeSheet()))
      if (b.row == 19) {
        EXPECT_LE(advance(b, writer.get()), b.cell.width()) << b.text.toStdString();
      }
  }
}

// A row the sheet makes high for the lines of a wrapped text shows them all in the pane; rows of
// one line keep the pane's own height.
TEST(WorkbookView, PaneRowsAreAsHighAsTheSheetMakesThem) {
  QTemporaryDir dir;
  auto book = Workbook::create();
  Sheet& s = book->active();
  s.setText(1, 1, QStringLiteral("Поставщик:"));
  s.setText(1, 2, QStringLiteral("Областное бюджетное учреждение здравоохранения \"Кинешемская центральная районная "
                                 "больница\" (стационарная медицинская помощь)\nУФК по области\nКБК 39510202"));
  s.merge(Range(1, 2, 1, 6));
  s.setWrap(Range(1, 2, 1, 6), true);
  FitRowToText(s, 1, 2);
  s.setText(2, 1, QStringLiteral("Адрес, телефон:"));
  const QString path = dir.filePath(QStringLiteral("invoice.xlsx"));
  book->saveAs(path);
  QTableWidget pane;
  QString error;
  ASSERT_TRUE(ShowWorkbookInPane(&pane, path, &error)) << error.toStdString();
  const int lines = 4;
  EXPECT_GE(pane.rowHeight(0), int(lines * QFontMetricsF(pane.font()).lineSpacing()));
  EXPECT_EQ(pane.rowHeight(1), pane.verticalHeader()->defaultSectionSize());
}

// The templates name their print titles in the absolute form ('Реестр'!$5:$7) that every spreadsheet
// program honours (a plain 5:7 is ignored by some), and the program reads them back.
TEST(WorkbookView, TemplatesNamePrintTitlesAsEverySpreadsheetProgramReadsThem) {
  const struct {
    const char* file;
    const char* name;
    int first, last;
  } cases[] = {
      {"sreestr.xlsx", "'Реестр'!$5:$7", 5, 7},
      {"profils.xlsx", "'Реестр коек'!$5:$6", 5, 6},
      {"sfakt.xlsx", "'Счет-фактура'!$14:$15", 14, 15},
      {"sfakt_on.xlsx", "'Счет-фактура'!$14:$15", 14, 15},
      {"act.xlsx", "'Акт'!$1:$2", 1, 2},
  };
  QTemporaryDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = QStringLiteral(VORNAK_TEMPLATES_DIR "/") + QString::fromLatin1(c.file);
    QProcess unzip;  // the workbook part as a spreadsheet program finds it
    unzip.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read("
                                "'xl/workbook.xml'))"),
                 path});
    ASSERT_TRUE(unzip.waitForFinished());
    const QString xml = QString::fromUtf8(unzip.readAllStandardOutput());
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("<definedName name=\"_xlnm.Print_Titles\"[^>]*>([^<]*)</definedName>"))
            .match(xml);
    ASSERT_TRUE(m.hasMatch()) << xml.toStdString();
    EXPECT_EQ(m.captured(1).replace(QStringLiteral("&apos;"), QStringLiteral("'")), QString::fromUtf8(c.name));
    EXPECT_EQ(openBook(path)->activeSheet().printTitleRows(), std::make_pair(c.first, c.last));
  }
}

// A long register printed: its headings on top of every page, and its block of totals never parted
// by a page break, however many rows come before it.
TEST(WorkbookView, PrintRepeatsTheHeadingsAndKeepsTheTotalsWhole) {
  QTemporaryDir dir;
  int moved = 0;
  for (int rows = 30; rows <= 60; ++rows) {
    SCOPED_TRACE(rows);
    auto book = Workbook::open(QStringLiteral(VORNAK_TEMPLATES_DIR "/sreestr.xlsx"));
    Sheet& s = book->active();
    for (int r = 8; r < 8 + rows; ++r) {
      s.setText(r, 2, QString::number(r));
      s.setText(r, 3, QStringLiteral("Иванов И.И."));
    }
    const int totals = 8 + rows;
    s.setText(totals, 3, QStringLiteral("Итого:"));
    s.setText(totals + 1, 3, QStringLiteral("в т.ч. по основн."));
    s.setText(totals + 2, 3, QStringLiteral(" в т.ч. по детям"));
    const QString path = dir.filePath(QStringLiteral("Sreestr1.xlsx"));
    book->saveAs(path);
    auto read = openBook(path);
    auto writer = pdfWriter(dir.filePath(QStringLiteral("register.pdf")));
    UseSheetPage(writer.get(), read->activeSheet());
    const std::vector<SheetTextBox> boxes = SheetTextBoxes(writer.get(), read->activeSheet());
    ASSERT_FALSE(boxes.empty());
    const int pages = boxes.back().page + 1;
    std::vector<int> headings(size_t(pages), 0);
    std::map<int, int> pageOf;
    for (const SheetTextBox& b : boxes) {
      if (b.row == 5 && b.col == 3) ++headings[size_t(b.page)];
      if (b.row >= totals && b.col == 3) pageOf[b.row] = b.page;
    }
    EXPECT_EQ(headings, std::vector<int>(size_t(pages), 1));
    ASSERT_EQ(pageOf.size(), 3u);
    EXPECT_EQ(pageOf[totals], pageOf[totals + 2]);
    // Whether the row before the totals went on an earlier page: the block was moved whole.
    for (const SheetTextBox& b : boxes)
      if (b.row == totals - 1 && b.col == 3 && b.page < pageOf[totals]) ++moved;
  }
  EXPECT_GT(moved, 0);  // some of the lengths put a page break at the totals
}

// A printed page keeps the sheet's margins (0.5" left, 0.6" top in the templates): nothing is drawn
// in the strip of the paper's edge that printers leave blank.
TEST(WorkbookView, PrintedPageKeepsTheSheetsMargins) {
  if (!QFile::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  QTemporaryDir dir;
  auto book = openBook(QStringLiteral(VORNAK_TEMPLATES_DIR "/sfakt.xlsx"));
  const SheetReader& sheet = book->activeSheet();
  const PageMargins margins = sheet.pageMargins();
  EXPECT_DOUBLE_EQ(margins.left, 0.5);
  EXPECT_DOUBLE_EQ(margins.top, 0.6);
  const QString pdf = dir.filePath(QStringLiteral("invoice.pdf"));
  {
    auto writer = pdfWriter(pdf);
    UseSheetPage(writer.get(), sheet);
    ASSERT_EQ(PaintSheet(writer.get(), sheet), 1);
  }
  QProcess p;
  p.start(QStringLiteral("/usr/bin/pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
  ASSERT_TRUE(p.waitForFinished());
  const QString html = QString::fromUtf8(p.readAllStandardOutput());
  const QRegularExpression word(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\""));
  double left = 1e9, top = 1e9;
  for (auto it = word.globalMatch(html); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    left = std::min(left, m.captured(1).toDouble());
    top = std::min(top, m.captured(2).toDouble());
  }
  ASSERT_LT(left, 1e9) << html.toStdString();
  EXPECT_GE(left, margins.left * 72 - 0.5);  // in points
  EXPECT_GE(top, margins.top * 72 - 0.5);
  EXPECT_LT(left, margins.left * 72 + 20);
}
