// The workbook seen through its interface (Workbook), in marked sections: texts, values, formatting,
// copies, rows, files. One file: the sections save and reopen through the same helpers.

#include "fixtures/Workbooks.h"
#include "platform/workbook/CellText.h"
#include "platform/workbook/Internal.h"
#include "platform/workbook/Package.h"
#include "platform/workbook/PartWriter.h"
#include "platform/workbook/PlainXml.h"
#include "platform/workbook/Workbook.h"
#include "platform/zip/Deflate.h"

#include <atomic>
#include <new>
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QProcess>
#include <QTemporaryDir>

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>

using namespace workbook;

namespace {

// Reads every entry of a saved package, unpacks the one named and returns its bytes. An empty
// result means no part of that name, which the macro test relies on to show a part was dropped.
QByteArray partOf(const QString& path, const QString& name) {
  for (PackageEntry& e : readPackage(path))
    if (e.name == name) {
      unpack(e, true);
      return e.data;
    }
  return {};
}

// Saves the book and opens the file anew, so the checks that follow read what was written to disk
// rather than what the book holds in memory.
std::unique_ptr<Workbook> reopen(Workbook& book, const QString& path) {
  book.saveAs(path);
  return Workbook::open(path);
}

}  // namespace

// ---- texts and numbers ----

TEST(WorkbookText, TypedTextBecomesNumberDateOrText) {
  // number holds the expected value for Number cases and the expected date serial for Date cases;
  // for Text it is not read.
  struct Case {
    const char* text;
    TypedInput::Kind kind;
    double number;
  } cases[] = {
      {"0.5", TypedInput::Number, 0.5},
      {"1234.56", TypedInput::Number, 1234.56},
      {"-12", TypedInput::Number, -12},
      {"0", TypedInput::Number, 0},
      {"-0.50", TypedInput::Number, -0.5},
      {"123456789012345", TypedInput::Number, 123456789012345.0},
      {"12345678901234.5", TypedInput::Number, 12345678901234.5},
      {"0012", TypedInput::Text, 0},               // leading zero: a code
      {"00.5", TypedInput::Text, 0},
      {"1234567890123456", TypedInput::Text, 0},   // 16-digit policy number
      {"1234567890123.456", TypedInput::Text, 0},  // 16 significant digits
      {"0.50000000000000000000", TypedInput::Number, 0.5},  // trailing zeros of the fraction do not count
      {"1000000000000000.0", TypedInput::Text, 0},          // those of the whole part do
      {"100000000000000000", TypedInput::Text, 0},
      {"1,5", TypedInput::Text, 0},
      {"1 500", TypedInput::Text, 0},
      {" 12", TypedInput::Text, 0},
      {"12.", TypedInput::Text, 0},
      {".5", TypedInput::Text, 0},
      {"1e5", TypedInput::Text, 0},
      {"+5", TypedInput::Text, 0},
      {"ЕНП:1234567890123456", TypedInput::Text, 0},
      {"12.03.2017", TypedInput::Date, 42806},
      {"1.3.2017", TypedInput::Date, 42795},
      {"31.02.2017", TypedInput::Text, 0},
      {"12.03.17", TypedInput::Text, 0},
      // Long digit parts (UndefinedBehaviorSanitizer catches an overflowing date part).
      {"12345678901.03.2017", TypedInput::Text, 0},
      {"12.03.201700000000000", TypedInput::Text, 0},
      {"99999999999999999999", TypedInput::Text, 0},
      {"", TypedInput::Text, 0},
  };
  for (const Case& c : cases) {
    // A decimal becomes a number only with at most 15 significant digits and no leading zero, plus
    // sign, grouping, exponent or bare point. So "12345678901234.5" (15 digits) is a number while
    // "1234567890123.456" (16) stays text, and trailing zeros count only in the whole part. A date
    // must be d.m.yyyy and must exist: "1.3.2017" is serial 42795, eleven days before "12.03.2017"
    // at 42806, and "31.02.2017" stays text.
    const TypedInput in = classifyInput(QString::fromUtf8(c.text));
    EXPECT_EQ(in.kind, c.kind) << c.text;
    if (c.kind == TypedInput::Number) {
      EXPECT_DOUBLE_EQ(in.number, c.number) << c.text;
    }
    if (c.kind == TypedInput::Date) {
      // Dates are compared through dateToSerial, so the expected serials are the same day numbers
      // the sheet stores.
      EXPECT_EQ(dateToSerial(in.date), c.number) << c.text;
    }
  }
}

TEST(WorkbookText, NumbersShowThroughTheirFormat) {
  struct Case {
    double value;
    const char* code;
    const char* shown;
  } cases[] = {
      {0.1 + 0.2, "General", "0.3"},
      {1234.5678, "General", "1234.5678"},
      {-0.0, "General", "0"},
      {1e20, "General", "1E+20"},
      {123456789012345.0, "General", "123456789012345"},
      {1234.5678, "0.00", "1234.57"},
      {1234.5, "#,##0.00", "1234.50"},
      {1234567.0, "#,##0", "1234567"},
      {0.256, "0%", "26%"},
      {0.5, "0.00%", "50.00%"},
      {7, "0000", "0007"},
      {0.5, "#.##", ".5"},
      {-5, "0.00;(0.00)", "(5.00)"},
      {-5, "0.00", "-5.00"},
      {0, "0.00;-0.00;\"-\"", "-"},
      {12345, "0.00E+00", "1.23E+04"},
      {1500, "0.00\" руб.\"", "1500.00 руб."},
      {42806, "dd.mm.yyyy", "12.03.2017"},
      {42806, "dd\\.mm\\.yyyy", "12.03.2017"},
      {42806, "[$-419]d mmmm yyyy", "12 март 2017"},
      {42806.75, "dd.mm.yyyy hh:mm", "12.03.2017 18:00"},
      {0.5, "h:mm", "12:00"},
      {0.5, "h:mm AM/PM", "12:00 PM"},
      {61, "dd.mm.yyyy", "01.03.1900"},
  };
  // Each value is shown through its format code. "0%" multiplies 0.256 by 100 and rounds it to
  // 26%. "0.00;(0.00)" takes its second section for -5 and drops the sign, and the third section
  // of "0.00;-0.00;\"-\"" shows zero as a dash. 61 shows as 01.03.1900 because the 1900 date
  // system counts a 29.02.1900 as serial 60.
  for (const Case& c : cases)
    EXPECT_EQ(formatNumber(c.value, QString::fromUtf8(c.code)), QString::fromUtf8(c.shown)) << c.code << " " << c.value;
  // The third argument picks the 1904 date system, where serial 0 is 01.01.1904.
  EXPECT_EQ(formatNumber(0, QStringLiteral("dd.mm.yyyy"), true), QStringLiteral("01.01.1904"));
}

TEST(WorkbookText, ReadsNumbersFromText) {
  double v = 0;
  // parseNumber accepts blanks around the number, a space between digit groups and a decimal
  // comma; trailing words or an empty text make it fail.
  EXPECT_TRUE(parseNumber(QStringLiteral(" 1 234,50 "), &v));
  EXPECT_DOUBLE_EQ(v, 1234.5);
  EXPECT_TRUE(parseNumber(QStringLiteral("-0.25"), &v));
  EXPECT_DOUBLE_EQ(v, -0.25);
  EXPECT_FALSE(parseNumber(QStringLiteral("12 руб"), &v));
  EXPECT_FALSE(parseNumber(QStringLiteral("ИТОГО"), &v));
  EXPECT_FALSE(parseNumber(QString(), &v));
}

TEST(WorkbookText, CellNamesAndRanges) {
  int r = 0, c = 0;
  // Dollar signs are ignored and letters read whatever their case: AB is 1*26+2, column 28.
  ASSERT_TRUE(parseCellName(QStringLiteral("$ab$12"), &r, &c));
  EXPECT_EQ(r, 12);
  EXPECT_EQ(c, 28);
  EXPECT_EQ(cellName(13, 19), QStringLiteral("S13"));
  // 16384 is the last column, XFD; column XFE, row 0 and row 1048577 lie outside the sheet and are
  // refused.
  EXPECT_EQ(columnName(16384), QStringLiteral("XFD"));
  EXPECT_FALSE(parseCellName(QStringLiteral("XFE1"), &r, &c));
  EXPECT_FALSE(parseCellName(QStringLiteral("A0"), &r, &c));
  EXPECT_FALSE(parseCellName(QStringLiteral("A1048577"), &r, &c));
  EXPECT_FALSE(parseCellName(QStringLiteral("12"), &r, &c));
  // Range::parse puts the corners in order, so "S13:A8" gives rows 8..13 and columns 1..19; a
  // single-cell range prints as one cell name.
  EXPECT_EQ(Range::parse(QStringLiteral("S13:A8")), Range(8, 1, 13, 19));
  EXPECT_EQ(Range::parse(QStringLiteral("A8:S13")).address(), QStringLiteral("A8:S13"));
  EXPECT_EQ(Range::of(QStringLiteral("B5"), QStringLiteral("B5")).address(), QStringLiteral("B5"));
  // A missing second corner or a sheet-qualified address throws Error rather than giving an empty
  // range.
  EXPECT_THROW(Range::parse(QStringLiteral("A8:")), Error);
  EXPECT_THROW(Range::parse(QStringLiteral("Лист1!A1")), Error);
}

// ---- values ----

TEST(Workbook, WrittenValuesComeBackAfterSave) {
  QTemporaryDir dir;
  auto book = Workbook::create();
  Sheet& s = book->active();
  // setText classifies the text as if typed, so the rows below give a number, a code kept as text,
  // a 16-digit text, a date and a text with a decimal comma.
  s.setText(1, 1, QStringLiteral("0.5"));
  s.setText(2, 1, QStringLiteral("0012"));
  s.setText(3, 1, QStringLiteral("1234567890123456"));
  s.setText(4, 1, QStringLiteral("12.03.2017"));
  s.setText(5, 1, QStringLiteral("1,5"));
  s.setText(6, 1, QStringLiteral("  Иванов И.И. & <Ко> "));
  s.setNumber(7, 1, 1234.5678);
  // setString stores the text as it is, so "42" stays text, unlike the same text passed to
  // setText.
  s.setString(8, 1, QStringLiteral("42"));
  // A control character and a literal "_x0041_", which has the form of the XML escape used for
  // such characters, must both survive the save unchanged.
  s.setText(9, 1, QStringLiteral("a\x01" "b _x0041_"));
  s.setText(10, 1, QStringLiteral("x"));
  // Setting an empty text empties the cell, so row 10 drops out of the used range, which then ends
  // at row 11.
  s.setText(10, 1, QString());  // empties the cell
  s.setNumber(11, 1, 0.1 + 0.2);
  // NaN cannot be stored, and row 0 and column 16385 lie outside the sheet; each throws Error
  // instead of writing.
  EXPECT_THROW(s.setNumber(12, 1, std::nan("")), Error);
  EXPECT_THROW(s.setText(0, 1, QStringLiteral("x")), Error);
  EXPECT_THROW(s.setText(1, 16385, QStringLiteral("x")), Error);

  auto back = reopen(*book, dir.filePath("values.xlsx"));
  const Sheet& b = back->active();
  EXPECT_EQ(b.value(1, 1).kind, CellKind::Number);
  EXPECT_DOUBLE_EQ(b.number(1, 1), 0.5);
  EXPECT_EQ(b.value(2, 1).kind, CellKind::Text);
  EXPECT_EQ(b.text(2, 1), QStringLiteral("0012"));
  EXPECT_EQ(b.text(3, 1), QStringLiteral("1234567890123456"));
  EXPECT_EQ(b.value(4, 1).kind, CellKind::Number);
  // The date is stored as serial 42806 and its text comes back through the date format that
  // setText gave it.
  EXPECT_EQ(b.number(4, 1), 42806);
  EXPECT_EQ(b.text(4, 1), QStringLiteral("12.03.2017"));
  EXPECT_EQ(b.value(5, 1).kind, CellKind::Text);
  bool ok = false;
  // A text cell still reads as a number when its text parses: "1,5" gives 1.5 with ok set, while
  // "Иванов" gives ok false.
  EXPECT_DOUBLE_EQ(b.number(5, 1, &ok), 1.5);  // a text that reads as a number
  EXPECT_TRUE(ok);
  EXPECT_EQ(b.text(6, 1), QStringLiteral("  Иванов И.И. & <Ко> "));
  b.number(6, 1, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(b.text(7, 1), QStringLiteral("1234.5678"));
  EXPECT_EQ(b.value(8, 1).kind, CellKind::Text);
  EXPECT_EQ(b.text(9, 1), QStringLiteral("a\x01" "b _x0041_"));
  EXPECT_TRUE(b.isEmpty(10, 1));
  // An empty cell reads as 0 with ok true, so callers summing a column need not test for empties.
  EXPECT_EQ(b.number(10, 1, &ok), 0);
  EXPECT_TRUE(ok);
  // The stored double is the exact sum 0.1+0.2, while the General format shows it as 0.3.
  EXPECT_EQ(b.number(11, 1), 0.1 + 0.2);  // stored exactly
  EXPECT_EQ(b.text(11, 1), QStringLiteral("0.3"));
  EXPECT_EQ(b.usedRange(), Range(1, 1, 11, 1));
}

TEST(Workbook, FindsTextInColumnWithinUsedRange) {
  auto book = Workbook::create();
  Sheet& s = book->active();
  // A fresh sheet has an empty used range, and findInColumn reports not found as 0.
  EXPECT_TRUE(s.usedRange().isEmpty());
  EXPECT_EQ(s.findInColumn(3, QStringLiteral("ИТОГО")), 0);
  s.setText(8, 3, QStringLiteral("Иванов"));
  s.setText(12, 3, QStringLiteral("  ИТОГО по отделению"));
  s.setText(20, 3, QStringLiteral("Итого"));
  s.setText(25, 2, QStringLiteral("Версия 7.8"));
  // The row-12 text holds "ИТОГО" after leading blanks and is found. The third argument is the
  // first row searched, so 13 skips row 12. Case is ignored only when asked, and 0 means nothing
  // was found.
  EXPECT_EQ(s.findInColumn(3, QStringLiteral("ИТОГО")), 12);
  EXPECT_EQ(s.findInColumn(3, QStringLiteral("ИТОГО"), 13), 0);
  EXPECT_EQ(s.findInColumn(3, QStringLiteral("итого"), 13, Qt::CaseInsensitive), 20);
  EXPECT_EQ(s.findInColumn(2, QStringLiteral("Версия"), 8), 25);
  EXPECT_EQ(s.findInColumn(4, QStringLiteral("x")), 0);
  // The used range spans only the cells that hold values: rows 8..25, columns 2..3.
  EXPECT_EQ(s.usedRange(), Range(8, 2, 25, 3));
}

// ---- formatting ----

TEST(Workbook, FormattingSurvivesSaveAndStylesAreShared) {
  QTemporaryDir dir;
  auto book = Workbook::create();
  Sheet& s = book->active();
  const Range table(1, 1, 100, 20);
  for (int r = 1; r <= 100; ++r)
    for (int c = 1; c <= 20; ++c) s.setNumber(r, c, r * c);
  // The four edges plus the inside lines give every cell of the table a thin line on all four
  // sides, since an inside horizontal line is the bottom of one row and the top of the next.
  for (int edge : {xlEdgeLeft, xlEdgeTop, xlEdgeBottom, xlEdgeRight, xlInsideHorizontal, xlInsideVertical})
    s.setBorder(table, edge, xlContinuous);
  s.setBold(Range(1, 1, 1, 20), true);
  s.setItalic(Range(2, 1, 2, 3), true);
  s.setFontSize(Range(2, 1, 2, 3), 8);
  s.setWrap(Range(3, 1, 3, 1), true);
  s.setHorizontalAlignment(Range(3, 1, 3, 2), xlCenter);
  s.setVerticalAlignment(Range(3, 1, 3, 2), xlTop);
  // The fourth argument gives the weight: medium here, while the default weight reads back as
  // thin.
  s.setBorder(Range(4, 4, 4, 4), xlEdgeBottom, xlContinuous, xlMedium);
  // xlLineStyleNone removes only the top line of cell (5,5), which keeps its other thin lines from
  // the table.
  s.setBorder(Range(5, 5, 5, 5), xlEdgeTop, xlLineStyleNone);
  s.setBorder(Range(6, 6, 6, 6), xlDiagonalUp, xlContinuous);
  s.setNumberFormat(Range(7, 1, 7, 1), QStringLiteral("0.00"));
  s.setRowHeight(3, 30);
  s.merge(Range(110, 1, 110, 5));
  s.setText(110, 1, QStringLiteral("Подпись"));

  const QString path = dir.filePath("formats.xlsx");
  auto back = reopen(*book, path);
  const Sheet& b = back->active();
  const CellFormat inner = b.format(50, 10);
  EXPECT_EQ(inner.left, Line::Thin);
  EXPECT_EQ(inner.right, Line::Thin);
  EXPECT_EQ(inner.top, Line::Thin);
  EXPECT_EQ(inner.bottom, Line::Thin);
  EXPECT_TRUE(b.format(1, 20).bold);
  EXPECT_FALSE(b.format(2, 1).bold);
  EXPECT_TRUE(b.format(2, 1).italic);
  EXPECT_EQ(b.format(2, 1).fontSize, 8);
  // 11 is the size of a cell whose font was never changed, so only (2,1)..(2,3) carry size 8.
  EXPECT_EQ(b.format(2, 4).fontSize, 11);
  EXPECT_TRUE(b.format(3, 1).wrap);
  EXPECT_FALSE(b.format(3, 2).wrap);
  EXPECT_EQ(b.format(3, 2).hAlign, HAlign::Center);
  EXPECT_EQ(b.format(3, 2).vAlign, VAlign::Top);
  EXPECT_EQ(b.format(4, 4).bottom, Line::Medium);
  EXPECT_EQ(b.format(5, 5).top, Line::None);
  EXPECT_EQ(b.format(5, 5).left, Line::Thin);
  EXPECT_TRUE(b.format(6, 6).diagonalUp);
  EXPECT_EQ(b.text(7, 1), QStringLiteral("7.00"));
  EXPECT_EQ(b.rowHeight(3), 30);
  // A row given no height reads back as the default 15.
  EXPECT_EQ(b.rowHeight(4), 15);
  ASSERT_EQ(b.merges().size(), 1u);
  EXPECT_EQ(b.merges()[0], Range(110, 1, 110, 5));
  EXPECT_EQ(b.text(110, 1), QStringLiteral("Подпись"));
  // A cell outside the bordered table carries no line.
  EXPECT_EQ(b.format(150, 1).left, Line::None);

  // 2000 bordered cells share a handful of styles.
  const QByteArray styles = partOf(path, QStringLiteral("xl/styles.xml"));
  // Counts the cell formats after the cellXfs tag. Formats are shared per combination of settings,
  // so 2000 bordered cells with a few variants need fewer than 30 formats and fewer than 20 border
  // entries.
  const int xfs = styles.mid(styles.indexOf("<cellXfs")).count("<xf ");
  EXPECT_LT(xfs, 30) << styles.constData();
  EXPECT_LT(styles.count("<border>") + styles.count("<border "), 20);
}

TEST(Workbook, InsideLinesOfSingleRowOrColumnDoNothing) {
  auto book = Workbook::create();
  Sheet& s = book->active();
  // Inside lines need at least two rows or columns. A one-row range has no inside horizontal line
  // and a one-column range no inside vertical one, so nothing is set and no cell enters the used
  // range.
  s.setBorder(Range(2, 2, 2, 6), xlInsideHorizontal, xlContinuous);
  s.setBorder(Range(4, 2, 9, 2), xlInsideVertical, xlContinuous);
  EXPECT_EQ(s.format(2, 3).top, Line::None);
  EXPECT_EQ(s.format(2, 3).bottom, Line::None);
  EXPECT_EQ(s.format(5, 2).left, Line::None);
  EXPECT_TRUE(s.usedRange().isEmpty());
  // An edge value outside those the sheet accepts throws Error.
  EXPECT_THROW(s.setBorder(Range(1, 1, 1, 1), 13, xlContinuous), Error);
}

TEST(Workbook, MergeTakesInOverlappingAreasAndKeepsTopLeftValue) {
  auto book = Workbook::create();
  Sheet& s = book->active();
  s.setText(1, 1, QStringLiteral("a"));
  s.setText(1, 2, QStringLiteral("b"));
  s.setText(2, 3, QStringLiteral("c"));
  // Merging an area that overlaps an existing merge takes that merge in. A1:C2 meets C2:D3, so the
  // two become one merge over rows 1..3 and columns 1..4. Only the top-left value "a" is kept; "b"
  // and "c" are cleared.
  s.merge(Range(2, 3, 3, 4));
  s.merge(Range(1, 1, 2, 3));
  ASSERT_EQ(s.merges().size(), 1u);
  EXPECT_EQ(s.merges()[0], Range(1, 1, 3, 4));
  EXPECT_EQ(s.text(1, 1), QStringLiteral("a"));
  EXPECT_TRUE(s.isEmpty(1, 2));
  EXPECT_TRUE(s.isEmpty(2, 3));
  // Unmerging a range that touches a merge removes the whole merge, even when only its corner cell
  // is named.
  s.unmerge(Range(3, 4, 3, 4));
  EXPECT_TRUE(s.merges().empty());
}

// ---- copy ----

TEST(Workbook, CopyRangeRepeatsATemplateBlock) {
  QTemporaryDir dir;
  auto book = Workbook::create();
  Sheet& s = book->active();
  // Template block rows 8-9: values, a style, a merge, a row height, a formula.
  s.setText(8, 1, QStringLiteral("Серия"));
  s.setNumber(8, 2, 5);
  s.setBold(Range(8, 1, 8, 1), true);
  s.merge(Range(9, 1, 9, 3));
  s.setRowHeight(9, 24);
  s.setText(20, 5, QStringLiteral("остаётся"));
  s.setText(14, 2, QStringLiteral("заменится"));
  // Pastes rows 8-9 with their top-left cell at row 14, column 1. Row 9's height 24 and its merge
  // A9:C9 land on row 15, and the text at (14,2) is replaced by the block's number.
  s.copyRange(Range(8, 1, 9, 3), s, 14, 1);
  // Pasting at column 2 shifts the merge right as well as down, so A9:C9 becomes B21:D21. Cell
  // (20,5) lies outside columns 2..4 and keeps its text.
  s.copyRange(Range(8, 1, 9, 3), s, 20, 2);

  auto back = reopen(*book, dir.filePath("copy.xlsx"));
  const Sheet& b = back->active();
  EXPECT_EQ(b.text(14, 1), QStringLiteral("Серия"));
  EXPECT_TRUE(b.format(14, 1).bold);
  EXPECT_EQ(b.number(14, 2), 5);
  EXPECT_EQ(b.rowHeight(15), 24);
  EXPECT_EQ(b.text(20, 2), QStringLiteral("Серия"));
  EXPECT_EQ(b.text(20, 5), QStringLiteral("остаётся"));  // outside the pasted block
  std::vector<Range> m = b.merges();
  // Sorted by first row, the merges are the template's own on row 9, then the copies on rows 15
  // and 21.
  std::sort(m.begin(), m.end(), [](const Range& x, const Range& y) { return x.row1 < y.row1; });
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[1], Range(15, 1, 15, 3));
  EXPECT_EQ(m[2], Range(21, 2, 21, 4));
  // The template itself is unchanged.
  EXPECT_EQ(b.text(8, 1), QStringLiteral("Серия"));
  EXPECT_EQ(b.rowHeight(9), 24);
}

TEST(Workbook, CopyRangeBetweenWorkbooksCarriesStylesAndTexts) {
  QTemporaryDir dir;
  auto from = Workbook::create();
  Sheet& src = from->active();
  src.setText(8, 1, QStringLiteral("Петров П.П."));
  src.setText(8, 2, QStringLiteral("1234567890123456"));
  src.setNumber(8, 3, 99.5);
  src.setItalic(Range(8, 1, 8, 3), true);
  src.setFontSize(Range(8, 1, 8, 3), 8);
  src.setNumberFormat(Range(8, 3, 8, 3), QStringLiteral("0.000"));
  src.setBorder(Range(8, 1, 9, 3), xlEdgeBottom, xlContinuous);
  src.merge(Range(9, 1, 9, 2));

  auto to = Workbook::create();
  Sheet& dst = to->active();
  dst.setText(1, 1, QStringLiteral("Свод"));
  // Copying into another book keeps the 16-digit text as text and the number's 0.000 format (99.5
  // shows as 99.500). Fonts and the bottom line are carried into the destination's styles, and the
  // destination's own cell (1,1) is untouched.
  src.copyRange(Range(8, 1, 9, 3), dst, 30, 1);

  auto back = reopen(*to, dir.filePath("joint.xlsx"));
  const Sheet& b = back->active();
  EXPECT_EQ(b.text(30, 1), QStringLiteral("Петров П.П."));
  EXPECT_EQ(b.value(30, 2).kind, CellKind::Text);
  EXPECT_EQ(b.text(30, 3), QStringLiteral("99.500"));
  EXPECT_TRUE(b.format(30, 1).italic);
  EXPECT_EQ(b.format(30, 2).fontSize, 8);
  EXPECT_EQ(b.format(31, 3).bottom, Line::Thin);
  ASSERT_EQ(b.merges().size(), 1u);
  EXPECT_EQ(b.merges()[0], Range(31, 1, 31, 2));
  EXPECT_EQ(b.text(1, 1), QStringLiteral("Свод"));
}

// ---- rows ----

TEST(Workbook, InsertAndDeleteRowsMoveCellsMergesAndFormulas) {
  QTemporaryDir dir;
  // A workbook with formulas, a print area and conditional formatting, made by openpyxl.
  const QString path = dir.filePath("rows.xlsx");
  QString out;
  ASSERT_TRUE(fixtures::runPython(QStringLiteral(R"(
import sys, openpyxl
from openpyxl.formatting.rule import CellIsRule
from openpyxl.styles import PatternFill
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Реестр'
for r in range(1, 11): ws.cell(r, 1, r)
ws['B10'] = '=SUM(A1:A9)'
ws['C10'] = '=A5*$A$2'
ws.merge_cells('A3:B4')
ws.merge_cells('D6:E7')
ws.print_area = 'A1:E10'
ws.conditional_formatting.add('A8:A9', CellIsRule(operator='greaterThan', formula=['5'], fill=PatternFill('solid', fgColor='FF0000')))
other = wb.create_sheet('Итог'); other['A1'] = "='Реестр'!A9"
wb.save(sys.argv[1])
)"),
                                  {path}, &out))
      << out.toStdString();
  auto book = Workbook::open(path);
  Sheet& s = book->active();
  // Inserting 2 rows at row 4 moves every row from 4 down by 2: the value 5 goes from row 5 to 7
  // and 10 from row 10 to 12. The merge A3:B4 spans the insertion point and grows to A3:B6, while
  // D6:E7 lies wholly below and moves to D8:E9.
  s.insertRows(4, 2);  // inside the merge A3:B4
  EXPECT_EQ(s.number(7, 1), 5);
  EXPECT_EQ(s.number(12, 1), 10);
  EXPECT_TRUE(s.isEmpty(4, 1));
  std::vector<Range> m = s.merges();
  std::sort(m.begin(), m.end(), [](const Range& x, const Range& y) { return x.row1 < y.row1; });
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], Range(3, 1, 6, 2));  // grew
  EXPECT_EQ(m[1], Range(8, 4, 9, 5));  // moved

  // Deleting rows 7..9 removes the values 5, 6 and 7 and the whole of D8:E9. Row 10 (value 8)
  // comes up to 7 and row 12 (value 10) to 9.
  s.deleteRows(7, 3);  // the values 5..7 and the whole merge D8:E9 go
  EXPECT_EQ(s.number(7, 1), 8);
  EXPECT_EQ(s.number(9, 1), 10);
  m = s.merges();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0], Range(3, 1, 6, 2));

  auto back = reopen(*book, dir.filePath("rows2.xlsx"));
  const QString check = dir.filePath("rows2.xlsx");
  ASSERT_TRUE(fixtures::runPython(QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1]); ws = wb['Реестр']
print(ws['B9'].value, ws['C9'].value, ws.print_area, wb['Итог']['A1'].value)
print(sorted(str(r) for r in ws.merged_cells.ranges))
print([str(cf.sqref) for cf in ws.conditional_formatting])
)"),
                                  {check}, &out))
      << out.toStdString();
  const QStringList lines = out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 3) << out.toStdString();
  // openpyxl reads the saved file. SUM(A1:A9) followed the rows to A1:A8 in B9. A5 had moved to A7
  // and was deleted, so that reference became #REF! while the absolute $A$2 above it stayed. The
  // print area ends at row 9, and the other sheet's reference to A9 followed it to A8.
  EXPECT_EQ(lines[0].toStdString(), "=SUM(A1:A8) =#REF!*$A$2 ['$A$1:$E$9'] ='Реестр'!A8");
  EXPECT_EQ(lines[1].toStdString(), "['A3:B6']");
  // The conditional format on A8:A9 moved down two rows to A10:A11, then back up three to A7:A8.
  EXPECT_EQ(lines[2].toStdString(), "['A7:A8']");
}

// ---- files ----

TEST(Workbook, KeepsWhatItDoesNotTouch) {
  QTemporaryDir dir;
  const QString path = dir.filePath("template.xlsx");
  QString out;
  ASSERT_TRUE(fixtures::runPython(QStringLiteral(R"(
import sys, openpyxl
from openpyxl.styles import Font, Border, Side
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Счет'
ws.column_dimensions['A'].width = 42.5
ws.column_dimensions['C'].width = 7
ws.row_dimensions[5].height = 33
ws.merge_cells('B3:F3')
ws['B3'] = 'Заголовок'; ws['B3'].font = Font(name='Times New Roman', size=14, bold=True)
ws['H16'] = 0; ws['H16'].number_format = '#,##0.00'
ws['A20'].border = Border(bottom=Side(style='thin'))
ws.page_setup.orientation = 'landscape'; ws.page_setup.fitToWidth = 1
ws.oddFooter.center.text = 'Страница &P'
ws.print_title_rows = '1:2'
wb.create_sheet('Справка')['A1'] = 'не трогать'
wb.save(sys.argv[1])
)"),
                                  {path}, &out))
      << out.toStdString();

  // The openpyxl file must open with the sheet name, orientation, column width and font that
  // openpyxl wrote.
  auto book = Workbook::open(path);
  Sheet& s = book->active();
  EXPECT_EQ(s.name(), QStringLiteral("Счет"));
  EXPECT_TRUE(s.landscape());
  EXPECT_DOUBLE_EQ(s.columnWidth(1), 42.5);
  EXPECT_TRUE(s.format(3, 2).bold);
  EXPECT_EQ(s.format(3, 2).fontName, QStringLiteral("Times New Roman"));
  s.setText(16, 8, QStringLiteral("1234.5"));
  // "1234.5" typed into H16 is stored as a number and shown through the cell's existing
  // "#,##0.00", which prints no grouping separator.
  EXPECT_EQ(s.text(16, 8), QStringLiteral("1234.50"));
  s.setText(4, 1, QStringLiteral("Оказанная медицинская помощь"));
  const QString saved = dir.filePath("filled.xlsx");
  book->saveAs(saved);
  // saveAs makes the new file the book's path.
  EXPECT_EQ(book->path(), saved);

  ASSERT_TRUE(fixtures::runPython(QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1]); ws = wb['Счет']
print(wb.sheetnames, wb.active.title)
print(ws.column_dimensions['A'].width, ws.column_dimensions['C'].width, ws.row_dimensions[5].height)
print([str(r) for r in ws.merged_cells.ranges], ws['B3'].value, ws['B3'].font.name, ws['B3'].font.sz, ws['B3'].font.b)
print(repr(ws['H16'].value), ws['H16'].number_format, ws['A20'].border.bottom.style)
print(ws.page_setup.orientation, ws.page_setup.fitToWidth, ws.oddFooter.center.text, ws.print_title_rows)
print(wb['Справка']['A1'].value, ws['A4'].value)
)"),
                                  {saved}, &out))
      << out.toStdString();
  const QStringList lines = out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 6) << out.toStdString();
  // Each printed line checks what the book was not asked to change: both sheets and the active
  // one, widths and heights, the merge and its font, H16's format and A20's border, page setup,
  // footer and print titles, and the other sheet's cell. The new text in A4 is checked alongside.
  EXPECT_EQ(lines[0].toStdString(), "['Счет', 'Справка'] Счет");
  EXPECT_EQ(lines[1].toStdString(), "42.5 7.0 33.0");
  EXPECT_EQ(lines[2].toStdString(), "['B3:F3'] Заголовок Times New Roman 14.0 True");
  EXPECT_EQ(lines[3].toStdString(), "1234.5 #,##0.00 thin");
  EXPECT_EQ(lines[4].toStdString(), "landscape 1 Страница &P 1:2");
  EXPECT_EQ(lines[5].toStdString(), "не трогать Оказанная медицинская помощь");
}

TEST(Workbook, FilledTemplateReadsBackInOtherPrograms) {
  QTemporaryDir dir;
  // create takes the title of the first sheet, read back by openpyxl as "Реестр".
  auto book = Workbook::create(QStringLiteral("Реестр"));
  Sheet& s = book->active();
  s.setText(1, 1, QStringLiteral("Реестр пролеченных больных с 01.03.2017 по 31.03.2017"));
  s.setBold(Range(1, 1, 1, 1), true);
  s.merge(Range(1, 1, 1, 8));
  // Texts that look like codes, such as "ЕНП:..." and "000123", must stay text. "15.07.1980"
  // becomes a date shown through dd\.mm\.yyyy, and "12345.67" and "7" become numbers.
  s.setText(8, 1, QStringLiteral("ЕНП:1234567890123456"));
  s.setText(8, 2, QStringLiteral("000123"));
  s.setText(8, 3, QStringLiteral("15.07.1980"));
  s.setText(8, 4, QStringLiteral("12345.67"));
  s.setText(8, 5, QStringLiteral("7"));
  s.setText(9, 3, QStringLiteral("в т.ч. по основн."));
  for (int edge : {xlEdgeLeft, xlEdgeTop, xlEdgeBottom, xlEdgeRight, xlInsideHorizontal, xlInsideVertical})
    s.setBorder(Range(8, 1, 9, 5), edge, xlContinuous);
  // select sets the active cell, which openpyxl reads back as A8.
  s.select(8, 1);
  const QString path = dir.filePath("Sreestr1.xlsx");
  book->saveAs(path);

  QString out;
  ASSERT_TRUE(fixtures::runPython(QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1]); ws = wb.active
print(ws.title, ws['A1'].font.b, [str(r) for r in ws.merged_cells.ranges])
print(repr(ws['A8'].value), repr(ws['B8'].value), ws['C8'].value.date(), ws['C8'].number_format, repr(ws['D8'].value), repr(ws['E8'].value))
print(ws['A8'].border.left.style, ws['E9'].border.right.style, ws['C8'].border.bottom.style, ws.sheet_view.selection[0].activeCell)
)"),
                                  {path}, &out))
      << out.toStdString();
  const QStringList lines = out.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 3) << out.toStdString();
  EXPECT_EQ(lines[0].toStdString(), "Реестр True ['A1:H1']");
  EXPECT_EQ(lines[1].toStdString(), "'ЕНП:1234567890123456' '000123' 1980-07-15 dd\\.mm\\.yyyy 12345.67 7");
  EXPECT_EQ(lines[2].toStdString(), "thin thin thin A8");

  // Where LibreOffice is present, the file is also converted to CSV, which must hold both the code
  // text and the number as typed.
  if (fixtures::libreOffice().isEmpty()) GTEST_SKIP() << "LibreOffice is not installed";
  QString log;
  const QString csv = fixtures::convertWithLibreOffice(path, dir.path(), QStringLiteral("csv"), &log);
  ASSERT_FALSE(csv.isEmpty()) << log.toStdString();
  QFile f(csv);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("ЕНП:1234567890123456"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("12345.67"))) << text.toStdString();
}

TEST(Workbook, PrefixedPartsAreWrittenWithTheirPrefix) {
  // Some producers write every part with an "x:" prefix instead of a default namespace.
  QTemporaryDir dir;
  const QString path = dir.filePath("prefixed.xlsx");
  QString out;
  ASSERT_TRUE(fixtures::runPython(QStringLiteral(R"(
import sys, re, zipfile, openpyxl
wb = openpyxl.Workbook(); ws = wb.active; ws['A1'] = 'шапка'; ws['B2'] = 3; ws.merge_cells('A1:C1')
wb.save(sys.argv[1] + '.tmp')
src = zipfile.ZipFile(sys.argv[1] + '.tmp')
main = b'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in src.infolist():
        b = src.read(i.filename)
        if i.filename in ('xl/worksheets/sheet1.xml', 'xl/styles.xml', 'xl/sharedStrings.xml', 'xl/workbook.xml'):
            b = re.sub(rb'<(/?)([A-Za-z])', rb'<\1x:\2', b).replace(b'xmlns="' + main, b'xmlns:x="' + main)
        z.writestr(i.filename, b)
)"),
                                  {path}, &out))
      << out.toStdString();
  // Every element of these parts carries the x: prefix for the spreadsheet namespace. Reading must
  // accept it, and writing must keep it, so the new bold font appears as <x:b/>.
  auto book = Workbook::open(path);
  Sheet& s = book->active();
  EXPECT_EQ(s.text(1, 1), QStringLiteral("шапка"));
  s.setText(3, 1, QStringLiteral("новая строка"));
  s.setBold(Range(3, 1, 3, 1), true);
  s.merge(Range(4, 1, 4, 2));
  const QString saved = dir.filePath("saved.xlsx");
  book->saveAs(saved);
  // The saved styles part is checked for the prefixed bold element, and openpyxl must read both
  // the old cells and the new merge.
  EXPECT_TRUE(partOf(saved, QStringLiteral("xl/styles.xml")).contains("<x:b/>"));
  ASSERT_TRUE(fixtures::runPython(QStringLiteral(R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(ws['A1'].value, ws['B2'].value, ws['A3'].value, ws['A3'].font.b, sorted(str(r) for r in ws.merged_cells.ranges))
)"),
                                  {saved}, &out))
      << out.toStdString();
  EXPECT_EQ(out.trimmed().toStdString(), "шапка 3 новая строка True ['A1:C1', 'A4:B4']");
}

TEST(Workbook, SaveReplacesAnExistingFileAndReportsFailures) {
  QTemporaryDir dir;
  const QString path = dir.filePath("out.xlsx");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old content");
  }
  auto book = Workbook::create();
  book->active().setText(1, 1, QStringLiteral("новое"));
  // A file already at the target is replaced rather than refused, and the saved file opens with
  // the new text.
  book->saveAs(path);
  EXPECT_EQ(Workbook::open(path)->active().text(1, 1), QStringLiteral("новое"));
  // A second save of the same object after more changes.
  book->active().setText(2, 1, QStringLiteral("ещё"));
  book->saveAs(path);
  EXPECT_EQ(Workbook::open(path)->active().text(2, 1), QStringLiteral("ещё"));

  const QString missing = dir.filePath("no/such/folder/out.xlsx");
  try {
    // A missing folder throws Error whose text names the file, and the book's path stays that of
    // the last save that succeeded.
    book->saveAs(missing);
    FAIL() << "saved into a missing folder";
  } catch (const Error& e) {
    EXPECT_TRUE(e.text().contains(missing)) << e.text().toStdString();
  }
  // The failed save left path() unchanged.
  EXPECT_EQ(book->path(), path);
}

TEST(Workbook, OutsideFilesAreCheckedAndDamageIsNamed) {
  QTemporaryDir dir;
  auto expectError = [&](const QString& path, const char* fragment) {
    try {
      Workbook::open(path);
      ADD_FAILURE() << "opened " << path.toStdString();
    } catch (const Error& e) {
      EXPECT_TRUE(e.text().contains(path)) << e.text().toStdString();
      EXPECT_TRUE(e.text().contains(QString::fromUtf8(fragment))) << e.text().toStdString();
    }
  };
  // Each failure throws Error naming the file and a cause: the missing file first, then 3000 bytes
  // that are no ZIP package.
  expectError(dir.filePath("absent.xlsx"), "Не найден");
  {
    QFile f(dir.filePath("junk.xlsx"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(3000, 'x'));
  }
  expectError(dir.filePath("junk.xlsx"), "повреждена");

  QString out;
  ASSERT_TRUE(fixtures::runPython(QStringLiteral(R"(
import sys, zipfile, openpyxl
d = sys.argv[1]
wb = openpyxl.Workbook(); wb.active['A1'] = 'x'; wb.save(d + '/good.xlsx')
src = zipfile.ZipFile(d + '/good.xlsx')
def rewrite(name, change):
    with zipfile.ZipFile(d + '/' + name, 'w', zipfile.ZIP_DEFLATED) as z:
        for i in src.infolist():
            data = src.read(i.filename)
            data, extra = change(i.filename, data)
            z.writestr(i.filename, data)
            for n, v in extra: z.writestr(n, v)
rewrite('evil.xlsx', lambda n, b: (b, [('../../evil.txt', b'x')] if n == 'xl/workbook.xml' else []))
rewrite('dtd.xlsx', lambda n, b: (b.replace(b'<workbook', b'<!DOCTYPE w [<!ENTITY e SYSTEM "file:///etc/passwd">]><workbook', 1) if n == 'xl/workbook.xml' else b, []))
rewrite('cut.xlsx', lambda n, b: (b[:len(b)//2] if n == 'xl/worksheets/sheet1.xml' else b, []))
rewrite('nosheet.xlsx', lambda n, b: (b.replace(b'worksheets/sheet1.xml', b'worksheets/none.xml') if n == 'xl/_rels/workbook.xml.rels' else b, []))
# A small file that unpacks past the bound.
with zipfile.ZipFile(d + '/bomb.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:
    for i in src.infolist(): z.writestr(i.filename, src.read(i.filename))
    with z.open('xl/media/big.bin', 'w', force_zip64=True) as big:
        chunk = bytes(1 << 24)
        for _ in range(5): big.write(chunk)
)"),
                                  {dir.path()}, &out))
      << out.toStdString();
  // The script adds an entry whose name climbs out of the folder with "../". Opening refuses the
  // name, and the check below makes sure no file was written one level up.
  expectError(dir.filePath("evil.xlsx"), "недопустимое имя");
  // A document type declaration in the workbook part, here declaring an outside entity, is
  // refused.
  expectError(dir.filePath("dtd.xlsx"), "DTD");
  // Half a sheet part is not complete XML and is reported as damaged.
  expectError(dir.filePath("cut.xlsx"), "повреждён");
  // The relationship points at a sheet part that is not in the package.
  expectError(dir.filePath("nosheet.xlsx"), "нет части листа");
  // A small file whose media part unpacks to 80 MiB, past the bound, is refused.
  expectError(dir.filePath("bomb.xlsx"), "слишком велика");
  EXPECT_FALSE(QFile::exists(QDir(dir.path()).absoluteFilePath("../evil.txt")));
  // The untouched source book still opens and reads its cell.
  EXPECT_EQ(Workbook::open(dir.filePath("good.xlsx"))->active().text(1, 1), QStringLiteral("x"));
}

TEST(Workbook, ZipBombsAreRefusedByTheirDeclaredSizes) {
  // Parts of four bytes whose headers declare large sizes: refused by the declared sizes before
  // anything is unpacked (unpacking them would report damage instead).
  QTemporaryDir dir;
  QString out;
  // The script packs a few bytes per named part, then overwrites the uncompressed-size field in
  // both headers of that part, so only the declared sizes are large. In the ZIP layout the size
  // sits at byte 22 of the local header and 24 of the central one, with the name after 30 and 46
  // bytes.
  ASSERT_TRUE(fixtures::runPython(QStringLiteral(R"(
import os, sys, struct, zipfile, openpyxl
d = sys.argv[1]
wb = openpyxl.Workbook(); wb.active['A1'] = 'x'; wb.save(d + '/good.xlsx')
src = zipfile.ZipFile(d + '/good.xlsx')
def bomb(name, parts, content=b'<x/>'):
    path = d + '/' + name
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for i in src.infolist():
            if i.filename not in parts: z.writestr(i.filename, src.read(i.filename))
        for n in parts: z.writestr(n, content)
    data = bytearray(open(path, 'rb').read())
    for n, size in parts.items():
        key = n.encode()
        for sig, name_at, size_at in ((b'PK\x03\x04', 30, 22), (b'PK\x01\x02', 46, 24)):
            i = data.find(sig)
            while data[i + name_at:i + name_at + len(key)] != key: i = data.find(sig, i + 1)
            data[i + size_at:i + size_at + 4] = struct.pack('<I', size)
    open(path, 'wb').write(bytes(data))
bomb('part.xlsx', {'xl/media/big.bin': (64 << 20) + 1})
bomb('total.xlsx', {'xl/media/big%d.bin' % k: 60 << 20 for k in range(5)})
bomb('fits.xlsx', {'xl/media/big.bin': 64 << 20})
bomb('fitsused.xlsx', {'xl/styles.xml': 64 << 20})
# A worksheet past the part bound: refused when it packs like a bomb, read when it packs like a sheet.
bomb('sheetbomb.xlsx', {'xl/worksheets/sheet2.xml': 80 << 20})
bomb('bigsheet.xlsx', {'xl/worksheets/sheet1.xml': 80 << 20}, os.urandom(1 << 20))
bomb('bigunused.xlsx', {'xl/worksheets/sheet2.xml': 80 << 20}, os.urandom(1 << 20))
)"),
                                  {dir.path()}, &out))
      << out.toStdString();
  auto error = [&](const char* name) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    try {
      Workbook::open(path);
    } catch (const Error& e) {
      EXPECT_TRUE(e.text().contains(path)) << e.text().toStdString();
      return e.text();
    }
    return QString();
  };
  // 64 MiB and one byte is reported rounded up as 65 МБ against the 64 МБ allowed for one part.
  EXPECT_TRUE(error("part.xlsx").contains(
      QStringLiteral("часть \"xl/media/big.bin\" слишком велика: 65 МБ в распакованном виде, допустимо не более 64 МБ")))
      << error("part.xlsx").toStdString();
  // Five parts of 60 MiB each stay within the part bound but total 300, past the 256 allowed for
  // the whole book.
  EXPECT_TRUE(error("total.xlsx").contains(QStringLiteral("книга слишком велика: более 256 МБ в распакованном виде")))
      << error("total.xlsx").toStdString();
  // With four packed bytes behind a declared 80 MiB, the worksheet part is refused by its size.
  // bigunused.xlsx declares the same size for the same part over 1 MiB of packed data and is not
  // refused.
  EXPECT_TRUE(error("sheetbomb.xlsx").contains(QStringLiteral(
      "часть \"xl/worksheets/sheet2.xml\" слишком велика: 80 МБ в распакованном виде, допустимо не более 64 МБ")))
      << error("sheetbomb.xlsx").toStdString();
  // sheet1 is packed from 1 MiB of random bytes and declared as 80 MiB. It passes the size check,
  // is unpacked because the book reads it, and fails as damaged.
  EXPECT_TRUE(error("bigsheet.xlsx").contains(QStringLiteral("часть \"xl/worksheets/sheet1.xml\" повреждена")))
      << error("bigsheet.xlsx").toStdString();
  // Within the bounds the declared size of a part the book uses is unpacked and found false; a
  // part that nothing refers to is never unpacked, and a save carries it over as it came.
  EXPECT_TRUE(error("fitsused.xlsx").contains(
      QStringLiteral("часть \"xl/styles.xml\" повреждена (размер не совпадает с заявленным)")))
      << error("fitsused.xlsx").toStdString();
  // For these two books opening succeeds, and a save copies the part through. Its size, packed
  // size and CRC in the new file equal those of the source, as libzip reports them.
  for (const char* name : {"fits.xlsx", "bigunused.xlsx"}) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    EXPECT_EQ(error(name), QString()) << name;
    auto book = Workbook::open(path);
    EXPECT_EQ(book->active().text(1, 1), QStringLiteral("x")) << name;
    book->active().setText(2, 1, QStringLiteral("y"));
    book->saveAs(dir.filePath(QStringLiteral("again-") + QString::fromUtf8(name)));
    // ZIP_RDONLY opens the files for reading only, and zip_discard closes them without writing
    // anything back.
    zip_t* src = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, nullptr);
    zip_t* again = zip_open(QFile::encodeName(dir.filePath(QStringLiteral("again-") + name)).constData(), ZIP_RDONLY, nullptr);
    ASSERT_TRUE(src && again) << name;
    const char* part = QByteArray(name) == "fits.xlsx" ? "xl/media/big.bin" : "xl/worksheets/sheet2.xml";
    zip_stat_t a, b;
    ASSERT_EQ(zip_stat(src, part, 0, &a), 0);
    ASSERT_EQ(zip_stat(again, part, 0, &b), 0) << name;
    EXPECT_EQ(a.size, b.size) << name;
    EXPECT_EQ(a.comp_size, b.comp_size) << name;
    EXPECT_EQ(a.crc, b.crc) << name;
    zip_discard(src);
    zip_discard(again);
    EXPECT_EQ(Workbook::open(dir.filePath(QStringLiteral("again-") + name))->active().text(2, 1), QStringLiteral("y"));
  }
}

TEST(Workbook, ParserMessagesGoIntoTheErrorNotToStandardError) {
  QTemporaryDir dir;
  auto good = Workbook::create();
  good->active().setText(1, 1, QStringLiteral("текст"));
  good->active().setText(2, 1, QStringLiteral("5"));
  good->saveAs(dir.filePath("good.xlsx"));
  QString out;
  ASSERT_TRUE(fixtures::runPython(QStringLiteral(R"(
import sys, zipfile
d = sys.argv[1]
src = zipfile.ZipFile(d + '/good.xlsx')
def rewrite(name, part, old, new):
    with zipfile.ZipFile(d + '/' + name, 'w', zipfile.ZIP_DEFLATED) as z:
        for i in src.infolist():
            data = src.read(i.filename)
            z.writestr(i.filename, data.replace(old, new) if i.filename == part else data)
rewrite('sheet.xlsx', 'xl/worksheets/sheet1.xml', b'</row>', b'</rov>')
rewrite('strings.xlsx', 'xl/sharedStrings.xml', b'</si>', b'</si')
)"),
                                  {dir.path()}, &out))
      << out.toStdString();
  for (const char* name : {"sheet.xlsx", "strings.xlsx"}) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    // Anything the XML library would print to standard error is captured. The capture must be
    // empty, with the parser's message and its line number carried in the Error instead.
    testing::internal::CaptureStderr();
    QString error;
    try {
      Workbook::open(path);
    } catch (const Error& e) {
      error = e.text();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << name;
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("неверный XML"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("(строка 2: "))) << error.toStdString();  // libxml2's message
  }
}

TEST(Workbook, MacroWorkbookIsSavedAsDataOnly) {
  QTemporaryDir dir;
  QString out;
  ASSERT_TRUE(fixtures::runPython(QStringLiteral(R"(
import sys, zipfile, openpyxl
d = sys.argv[1]
wb = openpyxl.Workbook(); wb.active['A1'] = 5; wb.save(d + '/plain.xlsx')
src = zipfile.ZipFile(d + '/plain.xlsx')
with zipfile.ZipFile(d + '/macro.xlsm', 'w') as z:
    for i in src.infolist():
        b = src.read(i.filename)
        if i.filename == '[Content_Types].xml':
            b = b.replace(b'spreadsheetml.sheet.main+xml', b'ms-excel.sheet.macroEnabled.main+xml')
            b = b.replace(b'</Types>', b'<Default Extension="bin" ContentType="application/vnd.ms-office.vbaProject"/></Types>')
        if i.filename == 'xl/_rels/workbook.xml.rels':
            b = b.replace(b'</Relationships>', b'<Relationship Id="rIdV" Type="http://schemas.microsoft.com/office/2006/relationships/vbaProject" Target="vbaProject.bin"/></Relationships>')
        z.writestr(i.filename, b)
    z.writestr('xl/vbaProject.bin', b'macro code')
)"),
                                  {dir.path()}, &out))
      << out.toStdString();
  // The script made the package macro-enabled: a content type, a vbaProject relationship and the
  // part itself. Saving as .xlsx must drop all three while keeping the cell value 5.
  auto book = Workbook::open(dir.filePath("macro.xlsm"));
  EXPECT_EQ(book->active().number(1, 1), 5);
  const QString saved = dir.filePath("data.xlsx");
  book->saveAs(saved);
  const QByteArray types = partOf(saved, QStringLiteral("[Content_Types].xml"));
  EXPECT_FALSE(types.contains("macroEnabled"));
  // partOf gives an empty array for a missing part, so this checks that the macro part is gone.
  EXPECT_TRUE(partOf(saved, QStringLiteral("xl/vbaProject.bin")).isEmpty());
  EXPECT_FALSE(partOf(saved, QStringLiteral("xl/_rels/workbook.xml.rels")).contains("vbaProject"));
  ASSERT_TRUE(fixtures::runPython(QStringLiteral("import sys, openpyxl; print(openpyxl.load_workbook(sys.argv[1]).active['A1'].value)"),
                                  {saved}, &out))
      << out.toStdString();
  EXPECT_EQ(out.trimmed(), QStringLiteral("5"));
}

TEST(Workbook, FindsWorkbookFilesByPartName) {
  QTemporaryDir dir;
  auto touch = [&](const char* name) {
    QFile f(dir.filePath(QString::fromUtf8(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  };
  touch("SFAKT1.XLS");
  // Names match whatever their case.
  EXPECT_EQ(findWorkbook(dir.path(), QStringLiteral("sfakt1.xls")), dir.filePath("SFAKT1.XLS"));
  touch("Sfakt1.xlsx");
  // Once Sfakt1.xlsx exists beside SFAKT1.XLS, asking for the .xls name gives the .xlsx. An .xlt
  // name finds its .xltx, and no match gives an empty path.
  EXPECT_EQ(findWorkbook(dir.path(), QStringLiteral("sfakt1.xls")), dir.filePath("Sfakt1.xlsx"));
  EXPECT_EQ(findWorkbook(dir.path(), QStringLiteral("sfakt1.xlsx")), dir.filePath("Sfakt1.xlsx"));
  touch("act.xltx");
  EXPECT_EQ(findWorkbook(dir.path(), QStringLiteral("act.xlt")), dir.filePath("act.xltx"));
  EXPECT_TRUE(findWorkbook(dir.path(), QStringLiteral("profils1.xls")).isEmpty());
}

// A part written piece by piece is packed into the very bytes the whole part gives: kept as it is
// while small, deflated as it comes once large.
TEST(Workbook, PartWrittenInPiecesPacksAsTheWholePart) {
  // The part is built past three times kFastPackingFrom, so the writer crosses into deflating
  // while pieces are still arriving.
  QByteArray big;
  for (int r = 1; big.size() <= 3 * kFastPackingFrom; ++r)
    big += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\" s=\"3\"><v>" +
           QByteArray::number(r * 7 % 1000) + "</v></c></row>";
  for (const QByteArray& bytes : {QByteArray("<small/>"), big}) {
    PackageEntry whole{QStringLiteral("xl/worksheets/sheet1.xml"), bytes};
    PackageEntry pieces{whole.name, {}};
    PartWriter part;
    // Pieces of 70000 bytes, the last shorter, are fed to the writer in order.
    for (qsizetype at = 0; at < bytes.size(); at += 70000) part.write(bytes.mid(at, 70000));
    part.finishInto(pieces);
    // Only a part larger than kFastPackingFrom comes out deflated; the small one stays stored as
    // it is.
    EXPECT_EQ(pieces.deflated, bytes.size() > kFastPackingFrom);
    // The packing times are the clock's: compared with both packed in the same second.
    QByteArray a, b;
    // The package records the time of packing, so writes in different seconds can differ. Up to
    // three attempts are made until both fall in the same second.
    for (int attempt = 0; attempt < 3 && (a.isEmpty() || a != b); ++attempt) {
      a = writePackage({&whole});
      b = writePackage({&pieces});
    }
    EXPECT_EQ(a, b) << bytes.size();
  }
}

// Out of memory while a part deflates, a large part's or a segment's: the writer raises it to its
// caller.
TEST(Workbook, OutOfMemoryWhileDeflatingReachesTheWriter) {
  QByteArray big;
  for (int r = 1; big.size() <= 3 * kFastPackingFrom; ++r) big += "<row r=\"" + QByteArray::number(r) + "\"/>";
  for (const bool segment : {false, true}) {
    SCOPED_TRACE(testing::Message() << "segment " << segment);
    std::atomic<int> pieces = 0;
    // The fault hook runs once per piece packed and throws bad_alloc on the second. The failure
    // must come out of the writer's calls, which EXPECT_THROW checks.
    SetPackFault([&pieces] {
      if (++pieces == 2) throw std::bad_alloc();
    });
    const auto write = [&] {
      PartWriter part;
      // deflateAll() gives the segment case named in the trace, so both ways of deflating meet the
      // fault.
      if (segment) part.deflateAll();
      for (qsizetype at = 0; at < big.size(); at += 70000) part.write(big.mid(at, 70000));
      PackageEntry entry{QStringLiteral("xl/worksheets/sheet1.xml"), {}};
      part.finishInto(entry);
    };
    EXPECT_THROW(write(), std::bad_alloc);
    // Clears the hook so later tests pack normally.
    SetPackFault(nullptr);
  }
}

// The institution's register read for its values only: the same values and used range as the
// whole workbook, without the cells that only carry a style; such a book is not saved.
TEST(Workbook, ReadForValuesOnly) {
  QTemporaryDir dir;
  auto book = Workbook::create();
  Sheet& s = book->active();
  s.setText(2, 2, QStringLiteral("Реестр"));
  s.setNumber(8, 14, 1234.5);
  s.setNumberFormat(Range(8, 14, 8, 14), QStringLiteral("0.00"));
  s.setText(9, 3, QStringLiteral("12.03.2017"));
  // The bottom border makes style-only cells down to row 40 and across to column 19, which count
  // in the used range though they hold no value. The values-only reader drops those cells yet must
  // report the same range.
  s.setBorder(Range(8, 1, 40, 19), xlEdgeBottom, xlContinuous);  // styled cells below and beside the values
  const QString path = dir.filePath(QStringLiteral("register.xlsx"));
  book->saveAs(path);

  const auto full = openBook(path);
  const auto values = openBookValues(path);
  const SheetReader& f = full->activeSheet();
  const SheetReader& v = values->activeSheet();
  EXPECT_EQ(v.usedRange(), f.usedRange());
  // The used range runs from row 2, where the first value is, to the border's row 40 and column
  // 19.
  EXPECT_EQ(v.usedRange(), Range(2, 1, 40, 19));
  for (int r = 1; r <= 41; ++r)
    for (int c = 1; c <= 20; ++c) EXPECT_EQ(v.text(r, c), f.text(r, c)) << r << ' ' << c;
  EXPECT_EQ(v.text(8, 14), QStringLiteral("1234.50"));
  EXPECT_EQ(v.findInColumn(2, QStringLiteral("Реестр")), 2);
  // The values-only book is opened as a BookReader; cast to Workbook, its saveAs throws Error.
  EXPECT_THROW(dynamic_cast<Workbook&>(*const_cast<BookReader*>(values.get())).saveAs(dir.filePath("copy.xlsx")), Error);

  // Some columns only: theirs are the values, the rest read empty; the used range is the whole's,
  // also where a value outside them reaches further.
  s.setText(45, 20, QStringLiteral("ниже"));
  book->saveAs(path);
  const auto wide = openBook(path);
  // Only columns 14 and 2 are read, given in any order, and other columns read empty. The used
  // range still grows to row 45, column 20 from a value in a column that is not read.
  const auto some = openBookValues(path, {14, 2});
  EXPECT_EQ(some->activeSheet().usedRange(), wide->activeSheet().usedRange());
  EXPECT_EQ(some->activeSheet().usedRange(), Range(2, 1, 45, 20));
  for (int r = 1; r <= 46; ++r)
    for (int c = 1; c <= 21; ++c)
      EXPECT_EQ(some->activeSheet().text(r, c), c == 2 || c == 14 ? wide->activeSheet().text(r, c) : QString())
          << r << ' ' << c;
}

// Reading for values only scans a sheet in the plain form writers use without the general XML
// parser: whatever it reads, the parser reads the same; what it does not read it leaves to the
// parser, whose errors stay as they were; and the bounds of outside files hold either way.
namespace {

// A book of three shared strings and a style, whose sheet part is replaced by `sheet`.
QString bookWithSheet(const QString& dir, const QString& name, const QByteArray& sheet, bool badCrc = false) {
  // The base book is made once per folder and reused by later calls, so every test sheet can refer
  // to its three shared strings and to its number format.
  const QString base = QDir(dir).filePath(QStringLiteral("base.xlsx"));
  if (!QFile::exists(base)) {
    auto book = Workbook::create();
    book->active().setText(1, 1, QStringLiteral("Реестр"));
    book->active().setText(1, 2, QStringLiteral("два"));
    book->active().setText(1, 3, QStringLiteral("три"));
    book->active().setNumberFormat(Range(1, 4, 1, 4), QStringLiteral("0.00"));
    book->saveAs(base);
  }
  std::vector<PackageEntry> entries = readPackage(base);
  std::vector<const PackageEntry*> parts;
  for (PackageEntry& e : entries) {
    // Every entry is unpacked so that writePackage can pack it again, and only sheet1's bytes are
    // replaced.
    unpack(e, true);
    if (e.name == QLatin1String("xl/worksheets/sheet1.xml")) e.data = sheet;
    parts.push_back(&e);
  }
  QByteArray zip = writePackage(parts);
  if (badCrc) {
    // The sheet's checksum, as the local and the central header give it, made false.
    for (const char* sig : {"PK\x03\x04", "PK\x01\x02"}) {
      // sig[2] is 1 only for the central header signature.
      const bool central = sig[2] == 1;
      // The name follows the fixed header, 46 bytes in the central header and 30 in the local one,
      // and 24 is the length of the part's name. The CRC-32 starts at byte 16 or 14, so XOR with
      // 0x55 makes it false in both headers.
      for (qsizetype i = zip.indexOf(sig); i >= 0; i = zip.indexOf(sig, i + 1))
        if (zip.mid(i + (central ? 46 : 30), 24) == "xl/worksheets/sheet1.xml") zip[i + (central ? 16 : 14)] ^= 0x55;
    }
  }
  const QString path = QDir(dir).filePath(name);
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(zip);
  return path;
}

// Everything a reader gives of the first rows and columns, or the error.
QString readAll(const QString& path, const std::vector<int>& columns) {
  // Prints the used range, then for rows 1..9 and columns 1..7 each row height and each cell's
  // kind, number, raw text and shown text. An Error replaces the whole output with its text, so
  // failed and successful reads compare as strings alike.
  QString out;
  try {
    const auto book = openBookValues(path, columns);
    const SheetReader& s = book->activeSheet();
    out += s.usedRange().address() + '\n';
    for (int r = 1; r <= 9; ++r) {
      out += QStringLiteral("%1 %2:").arg(r).arg(s.rowHeight(r));
      for (int c = 1; c <= 7; ++c) {
        const CellValue v = s.value(r, c);
        // The number is printed with 17 significant digits, so a difference in the last bit shows.
        out += QStringLiteral(" [%1 %2 %3|%4]").arg(int(v.kind)).arg(v.number, 0, 'g', 17).arg(v.text, s.text(r, c));
      }
      out += '\n';
    }
  } catch (const Error& e) {
    out = e.text();
  }
  return out;
}

// What the general parser reads of a sheet, the plain scanner turned off.
QString readParsed(const QString& path, const std::vector<int>& columns) {
  // The scanner switch is shared state: it is turned off for one read and back on before
  // returning.
  PlainReading& plain = plainReading();
  plain.enabled = false;
  const QString parsed = readAll(path, columns);
  plain.enabled = true;
  return parsed;
}

}  // namespace

TEST(Workbook, PlainScanReadsAsTheParser) {
  QTemporaryDir dir;
  const QByteArray sheet = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><dimension ref="A1:F9"/><sheetData>
<row r="1" spans="1:6" ht="20" customHeight="1" x14ac:dyDescent="0.25"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v> 1 </v></c><c r="C1" s="1"><v>12.50</v></c><c r="D1" ><v>-3E2</v></c><c r="E1" t="b"><v>1</v></c><c r="F1" t='e'><v>#DIV/0!</v></c></row>
<row r="2"><c r="A2" t="inlineStr"><is><t>Иванов &amp; сын &lt;1&gt; &#1046;&#x416; "&quot;&apos;'</t></is></c><c r="B2" t="inlineStr"><is><r><rPr><b/><sz val="11"/></rPr><t xml:space="preserve"> жирный </t></r><r><t>хвост]</t></r><rPh sb="0" eb="1"><t>фон</t></rPh></is></c><c r="C2" t="inlineStr"><is><t>a_x000D_b&#13;c</t></is></c><c r="D2" t="str"><f>A1&amp;"x"</f><v>текст</v></c><c r="E2" t="d"><v>2017-03-12T12:00:00</v></c><c r="F2" t="s"><v>7</v></c><c r="G2" t="n"><v>x</v></c></row>
<row r="4" hidden="1" ht = '9'><c r="A4"><f t="shared" ref="A4:A5" si="0">C1*2</f><v>25</v></c><c r="B4" s="1"/><c t="s"><v>2</v></c><c r="E4"><v>
 7	</v></c><c r="F4" t="str"><v>  с пробелами </v></c></row>
<row r="5"><c r="A5"><f t="shared" si="0"/><v>0</v></c><c r="B5" s="1"></c></row>
<row><c t="s"><v>1</v></c><c r="C6" t="inlineStr"><is/></c><c r="D6" t="inlineStr"><is><t/></is></c></row>
</sheetData><mergeCells count="1"><mergeCell ref="A9:B9"/></mergeCells></worksheet>)";
  // The same with prefixed elements.
  QByteArray prefixed = sheet;
  // The prefixed copy binds the namespace to x: and prefixes every element name, the same rewrite
  // the Python script in the prefixed-parts test makes.
  prefixed.replace(QByteArray("xmlns=\""), QByteArray("xmlns:x=\""));
  prefixed = QString::fromUtf8(prefixed)
                 .replace(QRegularExpression(QStringLiteral("<(/?)([A-Za-z])")), QStringLiteral("<\\1x:\\2"))
                 .toUtf8();
  // Each edited case copies the sheet and replaces every occurrence of the given text.
  auto edited = [&](const char* from, const char* to) { return QByteArray(sheet).replace(from, to); };
  struct Case {
    const char* name;
    QByteArray sheet;
    bool plain;  // read by the scanner
  };
  // plain marks the sheets the scanner must read itself. A comment in a row, CDATA, a raw line
  // break, an entity in an attribute or an undeclared prefix on an attribute make it hand the
  // sheet to the parser. The damaged sheets marked true end up counted as left to the parser
  // because the parser refuses them.
  const std::vector<Case> cases = {
      {"plain", sheet, true},
      {"prefixed", prefixed, true},
      {"empty", edited("<sheetData>", "<sheetData/><!--").replace("</sheetData>", "-->"), true},
      {"comment", edited("<row r=\"2\">", "<row r=\"2\"><!-- note -->"), false},
      {"cdata", edited("<v>12.50</v>", "<v><![CDATA[12.5]]></v>"), false},
      {"crlf", edited("a_x000D_b", "a\r\nb"), false},
      {"entity in attribute", edited("ht=\"20\"", "ht=\"2&#48;\""), false},
      {"prefix in head", edited("<dimension ref", "<x14ac:dimension ref"), true},
      {"undeclared prefix in head", edited("<dimension ref", "<zz:dimension ref"), true},
      {"undeclared prefix", edited("x14ac:dyDescent", "zz:dyDescent"), false},
      {"unclosed", edited("<v>25</v></c>", "<v>25</c>"), true},
      {"bad UTF-8", edited("Иванов", "\xC3\x28"), true},
      {"unknown entity", edited("&amp;", "&foo;"), true},
      {"cdata end in text", edited("хвост]", "хвост]]>"), true},
      {"duplicate attribute", edited("<c r=\"C1\" s=\"1\">", "<c r=\"C1\" s=\"1\" s=\"2\">"), true},
      {"tag after the data", edited("</sheetData><mergeCells", "</sheetData><sheetDataX/><mergeCells"), true},
  };
  PlainReading& plain = plainReading();
  for (const Case& c : cases) {
    const QString path = bookWithSheet(dir.path(), QString::fromUtf8(c.name) + ".xlsx", c.sheet);
    for (const std::vector<int>& columns : {std::vector<int>{}, std::vector<int>{1, 3, 6}}) {
      // The parser's reading is taken first with the scanner off. The counters are read between
      // the two reads, so each case checks exactly one scanned read.
      const QString parsed = readParsed(path, columns);
      const int read = plain.read, left = plain.leftToParser;
      const QString scanned = readAll(path, columns);
      // The scanner's output must equal the parser's character for character, errors included.
      EXPECT_EQ(scanned, parsed) << c.name;
      const bool failed = parsed.contains(QStringLiteral("повреждён"));
      // A sheet the scanner gives up on is read by the parser; so is one the parser refuses.
      if (c.plain && !failed) {
        EXPECT_EQ(plain.read, read + 1) << c.name;
      }
      else EXPECT_EQ(plain.leftToParser, left + 1) << c.name;
    }
  }
  // What the cases show.
  const QString all = readAll(dir.filePath("plain.xlsx"), {});
  // Entities are decoded, and both &#1046; and &#x416; give Ж.
  EXPECT_TRUE(all.contains(QStringLiteral("Иванов & сын <1> ЖЖ \"\"''"))) << all.toStdString();
  // The rich-text runs are joined, while the phonetic run rPh is left out.
  EXPECT_TRUE(all.contains(QStringLiteral(" жирный хвост]"))) << all.toStdString();
  EXPECT_FALSE(all.contains(QStringLiteral("фон"))) << all.toStdString();
  // Both the _x000D_ escape and the &#13; reference become a carriage return.
  EXPECT_TRUE(all.contains(QStringLiteral("a\rb\rc"))) << all.toStdString();
  // A cell left unclosed makes the sheet damaged for both readers.
  EXPECT_TRUE(readAll(dir.filePath("unclosed.xlsx"), {}).contains(QStringLiteral("повреждён")));
}

// The plain scan reads a sheet as the general parser does: a row met again, cells left out, a
// shared-string number past the table, a shared formula, an implicit row number, inline and
// formula strings, the cell bound.
TEST(Workbook, PlainScanReadsRowsAsTheParser) {
  QTemporaryDir dir;
  // The first row has no r and counts as row 1, and its cells without r follow one another from
  // A1. Row 3 appears twice, the second time adding B3, replacing A3 and setting height 30. B2
  // refers to shared string 99, past the table's three.
  const QByteArray rows =
      "<row><c t=\"s\"><v>0</v></c><c s=\"1\"/><c><f t=\"shared\" ref=\"C1:C9\" si=\"0\">A1*2</f><v>4</v></c></row>"
      "<row r=\"2\" ht=\"20\" customHeight=\"1\"><c r=\"A2\"><v>2</v></c><c r=\"B2\" t=\"s\"><v>99</v></c>"
      "<c r=\"C2\"><f t=\"shared\" si=\"0\"/><v>5</v></c></row>\n"
      "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>1</v></c><c r=\"F3\" s=\"1\"><v>7</v></c></row>"
      "<row r=\"5\" hidden=\"1\"><c r=\"A5\"><v>5</v></c><c r=\"G5\" s=\"1\"/></row>"
      "<row r=\"3\" ht=\"30\" customHeight=\"1\"><c r=\"B3\"><v>33</v></c><c r=\"A3\"><v>3</v></c></row>"
      "<row r=\"7\"><c r=\"A7\"><v>7</v></c><c r=\"C7\"><f t=\"shared\" si=\"0\"/><v>8</v></c></row>"
      "<row r=\"8\"><c r=\"A8\"><v>8</v></c></row>"
      "<row r=\"9\"><c r=\"D9\" t=\"b\"><v>1</v></c></row>";
  const QByteArray sheet = "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                           "2006/main\"><sheetData>" + rows + "</sheetData></worksheet>";
  auto edited = [&](const char* from, const char* to) { return QByteArray(sheet).replace(from, to); };
  struct Case {
    const char* name;
    QByteArray sheet;
  };
  const std::vector<Case> cases = {
      {"rows", sheet},
      {"implicit row", edited("<row r=\"8\">", "<row>")},
      {"inline string", edited("<c r=\"A7\"><v>7</v></c>", "<c r=\"A7\" t=\"inlineStr\"><is><t>семь</t></is></c>")},
      {"string value", edited("<c r=\"A7\"><v>7</v></c>", "<c r=\"A7\" t=\"str\"><v>семь</v></c>")},
  };
  PlainReading& plain = plainReading();
  for (const Case& c : cases) {
    const QString path = bookWithSheet(dir.path(), QString::fromUtf8(c.name) + ".xlsx", c.sheet);
    for (const std::vector<int>& columns : {std::vector<int>{}, std::vector<int>{1, 3, 6}}) {
      const int read = plain.read;
      EXPECT_EQ(readAll(path, columns), readParsed(path, columns)) << c.name;
      EXPECT_EQ(plain.read, read + 1) << c.name;  // by the plain scan
    }
  }
  const QString all = readAll(dir.filePath("rows.xlsx"), {});
  // The used range reaches column G through G5, which carries only a style, and row 9 through D9.
  EXPECT_TRUE(all.startsWith(QStringLiteral("A1:G9"))) << all.toStdString();
  // The repeated row 3 reads as one row of height 30 holding 3 in A3 and 33 in B3.
  EXPECT_TRUE(all.contains(QStringLiteral("3 30: [1 3 |3] [1 33 |33]"))) << all.toStdString();

  // The bound counts every cell.
  const CellBounds saved = cellBounds();
  // The sheet has 16 cell elements, counting style-only ones. With both bounds set to 12, reading
  // fails with the bound's message, and the bounds are restored at once since they are shared.
  cellBounds() = CellBounds{12, 12};
  const QString bounded = readAll(dir.filePath("rows.xlsx"), {});
  cellBounds() = saved;
  EXPECT_TRUE(bounded.contains(QStringLiteral("книга слишком велика: более 12 ячеек"))) << bounded.toStdString();
}

// Numbers and row heights read as the general converters read them, to the last bit.
// A comma-decimal locale for LC_NUMERIC, made in dir; false where this machine cannot make one.
bool commaLocale(const QString& dir) {
  // Builds a ru_RU UTF-8 locale into dir with localedef, points LOCPATH at it and switches only
  // LC_NUMERIC. It succeeds only if the decimal point then really is a comma, and otherwise
  // restores "C".
  if (QProcess::execute(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("ru_RU"), QStringLiteral("-f"),
                                                      QStringLiteral("UTF-8"), dir + QStringLiteral("/ru_RU.UTF-8")}) != 0)
    return false;
  qputenv("LOCPATH", dir.toLocal8Bit());
  const bool set = setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr && strcmp(localeconv()->decimal_point, ",") == 0;
  if (!set) setlocale(LC_NUMERIC, "C");
  return set;
}

TEST(Workbook, NumbersReadToTheLastBit) {
  QTemporaryDir dir;
  // Each text is used both as a cell value and as a row height, so both converters meet the same
  // edge cases: signs, leading zeros, 15 and 16 digits, exponents, a comma.
  const std::vector<QByteArray> texts = {"0", "-0", "007", "0.1", "0.3", "14310.2", "-3.75", "1.", ".5", "+5", "1e3",
                                         "123456789012345", "1234567890123456", "0.000000000000001", "9.999999999999999",
                                         "999999999999999.9", "2.675", "-0.0", "1,5", "11.5", "1.15e1", "15.000000000000001"};
  QByteArray rows;
  for (size_t i = 0; i < texts.size(); ++i) {
    const QByteArray r = QByteArray::number(qulonglong(i + 1));
    rows += "<row r=\"" + r + "\" ht=\"" + texts[i] + "\" customHeight=\"1\"><c r=\"A" + r + "\"><v>" + texts[i] + "</v></c></row>";
  }
  const QString path = bookWithSheet(dir.path(), QStringLiteral("numbers.xlsx"),
                                     "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/"
                                     "spreadsheetml/2006/main\"><sheetData>" + rows + "</sheetData></worksheet>");
  // Heights as the C library reads them with a decimal point.
  std::vector<double> heights;
  // strtod runs here under the C locale and gives the expected heights; "1,5" stops at the comma
  // and gives 1. A height of 0 or less falls back to 15 at the check.
  for (const QByteArray& t : texts) heights.push_back(strtod(t.constData(), nullptr));
  const auto check = [&](const char* locale) {
    const auto values = openBookValues(path, {1});
    const auto whole = openBook(path);
    for (const BookReader* b : {values.get(), whole.get()}) {
      const SheetReader& s = b->activeSheet();
      for (size_t i = 0; i < texts.size(); ++i) {
        const int r = int(i + 1);
        bool ok = false;
        const double x = texts[i].toDouble(&ok);
        const CellValue v = s.value(r, 1);
        EXPECT_EQ(v.kind, ok ? CellKind::Number : CellKind::Empty) << texts[i].constData() << ' ' << locale;
        if (ok) {
          // signbit tells -0 from 0, which == cannot, so "-0" and "-0.0" must keep their sign.
          EXPECT_EQ(std::signbit(v.number), std::signbit(x)) << texts[i].constData() << ' ' << locale;
        }
        if (ok) {
          EXPECT_EQ(v.number, x) << texts[i].constData() << ' ' << locale;
        }
        EXPECT_EQ(s.rowHeight(r), heights[i] > 0 ? heights[i] : 15) << texts[i].constData() << ' ' << locale;
      }
    }
  };
  // The check runs once under C, then again under a comma locale where a locale-following
  // converter would misread "0.1".
  check("C");
  // The fund's machines read numbers with a decimal comma: the file's decimal point still holds.
  QTemporaryDir locales;
  if (!commaLocale(locales.path())) GTEST_SKIP() << "no comma-decimal locale can be made here";
  check("ru_RU");
  // Restores the C numeric locale and drops LOCPATH so that later tests see neither.
  setlocale(LC_NUMERIC, "C");
  qunsetenv("LOCPATH");
}

// A deflated part is refused when its stream is cut short or damaged, or unpacks to other than
// its declared size or checksum, whether it is unpacked whole or read piece by piece.
TEST(Workbook, DeflatedPartsUnpackOnlyAsDeclared) {
  QByteArray part;
  std::mt19937 random(7);
  // About 3 MB of rows with random numbers, deflated once into stream. good carries the true size
  // and CRC-32 of the unpacked bytes.
  for (int i = 0; part.size() < 3'000'000; ++i)
    part += "<row r=\"" + QByteArray::number(i) + "\"><c><v>" + QByteArray::number(random() % 100000) + "</v></c></row>";
  QByteArray stream;
  qint64 used = 0;
  zipfile::Deflater deflater;
  ASSERT_TRUE(deflater.deflate(part.constData(), part.size(), zipfile::Deflater::Finish, stream, used));
  stream.resize(used);
  // The third field marks the data as deflated, followed by the declared size and checksum.
  const PackageEntry good{QStringLiteral("xl/worksheets/sheet1.xml"), stream, true, part.size(),
                          zipfile::Crc32(0, part.constData(), part.size())};
  struct Case {
    const char* what;
    PackageEntry entry;
    QString failure;  // empty: unpacks
  };
  auto with = [&](auto change) {
    PackageEntry e = good;
    change(e);
    return e;
  };
  // Each kind of damage maps to its message: a stream cut in half, bytes that are no deflate
  // stream, a declared size one less or one more, and a checksum one off.
  const std::vector<Case> cases{
      {"whole", good, {}},
      {"cut short", with([](PackageEntry& e) { e.data.truncate(e.data.size() / 2); }), QStringLiteral("данные оборваны")},
      {"no deflate stream", with([](PackageEntry& e) { e.data.fill('\xff'); }), QStringLiteral("ошибка данных")},
      {"longer than declared", with([](PackageEntry& e) { --e.size; }), QStringLiteral("размер не совпадает с заявленным")},
      {"shorter than declared", with([](PackageEntry& e) { ++e.size; }), QStringLiteral("размер не совпадает с заявленным")},
      {"other checksum", with([](PackageEntry& e) { ++e.crc; }), QStringLiteral("не совпадает контрольная сумма")},
  };
  for (const Case& c : cases) {
    PackageEntry whole = c.entry;
    QString failure;
    try {
      // unpack is the whole-part path and throws Error naming the part.
      unpack(whole, true);
      EXPECT_TRUE(whole.data == part) << c.what;
    } catch (const Error& e) {
      failure = e.text();
    }
    EXPECT_EQ(failure.isEmpty(), c.failure.isEmpty()) << c.what << ": " << failure.toStdString();
    if (!c.failure.isEmpty()) {
      EXPECT_EQ(failure, QStringLiteral("часть \"xl/worksheets/sheet1.xml\" повреждена (%1)").arg(c.failure)) << c.what;
    }

    // PartStream reads piece by piece and only sets failed(), which must agree with whether unpack
    // threw.
    PartStream pieces(c.entry);
    QByteArray joined, piece;
    while (pieces.next(&piece)) joined += piece;
    EXPECT_EQ(pieces.failed(), !c.failure.isEmpty()) << c.what;
    if (c.failure.isEmpty()) {
      EXPECT_TRUE(joined == part) << c.what;
    }
  }

  // Sound parts of every size come back whole, the stream's end falling anywhere in a piece.
  for (const qint64 size : {qint64(0), qint64(1), qint64(100), qint64(1) << 20, (qint64(1) << 20) + 1}) {
    // Sizes run from empty to one byte past 1 MiB; each is deflated anew and must come back whole
    // both ways.
    const QByteArray bytes = part.left(size);
    PackageEntry entry{QStringLiteral("xl/worksheets/sheet1.xml"), {}, true, size, zipfile::Crc32(0, bytes.constData(), size)};
    qint64 packed = 0;
    zipfile::Deflater sizeDeflater;
    ASSERT_TRUE(sizeDeflater.deflate(bytes.constData(), size, zipfile::Deflater::Finish, entry.data, packed));
    entry.data.resize(packed);
    PartStream pieces(entry);
    QByteArray joined, piece;
    while (pieces.next(&piece)) joined += piece;
    EXPECT_FALSE(pieces.failed()) << size;
    EXPECT_TRUE(joined == bytes) << size;
    EXPECT_NO_THROW(unpack(entry, true)) << size;
    EXPECT_TRUE(entry.data == bytes) << size;
  }
}

TEST(Workbook, PlainScanKeepsTheBoundsOfOutsideFiles) {
  QTemporaryDir dir;
  QByteArray rows;
  // 200 rows, each with a shared-string cell and a number cell, so the sheet holds 400 cells.
  for (int r = 1; r <= 200; ++r) rows += "<row r=\"" + QByteArray::number(r) + "\"><c t=\"s\"><v>1</v></c><c><v>" + QByteArray::number(r) + "</v></c></row>";
  const QByteArray sheet = "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
                           rows + "</sheetData></worksheet>";
  const QString good = bookWithSheet(dir.path(), QStringLiteral("good.xlsx"), sheet);
  const QString bad = bookWithSheet(dir.path(), QStringLiteral("crc.xlsx"), sheet, true);
  auto both = [&](const QString& path) {
    const QString parsed = readParsed(path, {});
    EXPECT_EQ(readAll(path, {}), parsed) << path.toStdString();
    return parsed;
  };
  // Row 9's number cell reads 9 in both readers.
  EXPECT_TRUE(both(good).contains(QStringLiteral("[1 9 |9]"))) << both(good).toStdString();
  // The checksum made false by bookWithSheet is caught whether the scanner or the parser reads the
  // sheet.
  EXPECT_TRUE(both(bad).contains(QStringLiteral("часть \"xl/worksheets/sheet1.xml\" повреждена (не совпадает контрольная сумма)")))
      << both(bad).toStdString();
  const CellBounds saved = cellBounds();
  // 400 cells against a bound of 150: both readers refuse with the same message.
  cellBounds() = CellBounds{150, 150};
  EXPECT_TRUE(both(good).contains(QStringLiteral("книга слишком велика: более 150 ячеек"))) << both(good).toStdString();
  cellBounds() = saved;
}

// Walking the rows of some columns gives what text() gives there, row by row, for a sheet held
// whole, one read for values only, and an .xls sheet; rows it leaves out read empty in them.
TEST(Workbook, EachRowGivesTheTextsOfItsColumns) {
  QTemporaryDir dir;
  auto book = Workbook::create();
  Sheet& s = book->active();
  s.setText(3, 2, QStringLiteral("500005"));
  s.setNumber(3, 14, 1234.5);
  s.setNumberFormat(Range(3, 14, 3, 14), QStringLiteral("0.00"));
  s.setText(4, 3, QStringLiteral(" ИТОГО "));
  s.setText(5, 1, QStringLiteral("в другой колонке"));
  // The bordered cells on row 6 hold no value, so a walk may skip that row.
  s.setBorder(Range(6, 1, 6, 19), xlEdgeBottom, xlContinuous);  // styled cells without values
  s.setText(7, 2, QStringLiteral("12.03.2017"));
  s.setNumber(9, 3, 0);
  const QString path = dir.filePath(QStringLiteral("rows.xlsx"));
  book->saveAs(path);
  QString out;
  // xlwt counts from zero, so (2,1) is row 3, column B, and the .xls holds the same values as the
  // xlsx.
  ASSERT_TRUE(fixtures::runPython(QStringLiteral(R"(
import sys, xlwt
ws = xlwt.Workbook()
sh = ws.add_sheet('s')
sh.write(2, 1, 500005); sh.write(2, 13, 1234.5); sh.write(3, 2, ' ИТОГО '); sh.write(4, 0, 'x'); sh.write(8, 2, 0)
ws.save(sys.argv[1] + '/rows.xls')
)"),
                                  {dir.path()}, &out))
      << out.toStdString();
  const std::vector<int> cols = {2, 3};
  const auto full = openBook(path);
  const auto values = openBookValues(path, {1, 2, 3, 14});
  const auto xls = openBook(dir.filePath(QStringLiteral("rows.xls")));
  for (const BookReader* b : {full.get(), values.get(), xls.get()}) {
    const SheetReader& sheet = b->activeSheet();
    std::map<int, QStringList> walked;
    // Each row in 2..9 is visited at most once, and text(c) gives the shown text of any column,
    // not only those asked for.
    sheet.eachRow(2, 9, cols, [&](int row, const SheetReader::RowTexts& text) {
      EXPECT_FALSE(walked.count(row)) << row;
      for (int c : cols) walked[row] << text(c);
      EXPECT_EQ(text(1), sheet.text(row, 1)) << row;  // any column
    });
    for (int r = 1; r <= 10; ++r) {
      QStringList expected;
      for (int c : cols) expected << sheet.text(r, c);
      const bool any = std::any_of(expected.begin(), expected.end(), [](const QString& t) { return !t.isEmpty(); });
      // Rows outside 2..9 are never visited; a visited row must match text(), and a row not
      // visited must be empty in the asked columns.
      if (r < 2 || r > 9) {
        EXPECT_FALSE(walked.count(r)) << r;
      }
      else if (walked.count(r)) {
        EXPECT_EQ(walked[r], expected) << b->path().toStdString() << ' ' << r;
      }
      else EXPECT_FALSE(any) << b->path().toStdString() << ' ' << r;
    }
    // Rows 3, 4 and 9 hold values in columns 2 or 3 in every book, row 9's being the number 0, so
    // each must be visited.
    EXPECT_EQ(walked.count(3) + walked.count(4) + walked.count(9), 3u) << b->path().toStdString();
  }
}

// The large-sheet exception serves the program's registers: a used sheet past the part bound that
// packs like a sheet is read; one past the cell bound is refused, in an .xls book as in an xlsx.
TEST(Workbook, LargeSheetsAreBoundedByCellsAsWellAsBytes) {
  QTemporaryDir dir;
  {
    auto book = Workbook::create();
    for (int r = 1; r <= 50; ++r) book->active().setText(r, 1, QString::number(r));
    book->saveAs(dir.filePath("cells.xlsx"));
  }
  QString out;
  ASSERT_TRUE(fixtures::runPython(QStringLiteral(R"(
import sys, os, base64, zipfile, xlwt
d = sys.argv[1]
wb = xlwt.Workbook()
for s in range(2):
    ws = wb.add_sheet('s%d' % s)
    for r in range(30): ws.write(r, 0, r)
wb.save(d + '/cells.xls')
# The used sheet padded past the part bound with notes that pack about 70 to one.
src = zipfile.ZipFile(d + '/cells.xlsx')
with zipfile.ZipFile(d + '/register.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:
    for i in src.infolist():
        data = src.read(i.filename)
        if i.filename == 'xl/worksheets/sheet1.xml':
            pad = b''.join(b'<!--' + base64.b64encode(os.urandom(12000)) + b' ' * ((1 << 20) - 16100) + b'-->'
                           for _ in range(70))
            data = data.replace(b'</sheetData>', pad + b'</sheetData>', 1)
        z.writestr(i.filename, data)
)"),
                                  {dir.path()}, &out))
      << out.toStdString();
  // The script pads the sheet with 70 comments of about 1 MiB each, which takes the part past the
  // part bound. Its packed bytes look like a sheet's, so the book still opens and row 50 reads
  // back.
  auto book = Workbook::open(dir.filePath("register.xlsx"));
  EXPECT_EQ(book->active().text(50, 1), QStringLiteral("50"));
  book.reset();

  const CellBounds saved = cellBounds();
  // {40, 40} refuses all three books, although each .xls sheet alone holds only 30 cells. {50, 60}
  // lets the 50-cell sheet and the two 30-cell sheets through.
  cellBounds() = CellBounds{40, 40};
  for (const char* name : {"cells.xlsx", "register.xlsx", "cells.xls"}) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    QString error;
    try {
      openBook(path)->sheetAt(0).text(1, 1);
    } catch (const Error& e) {
      error = e.text();
    }
    EXPECT_TRUE(error.contains(path)) << name << ": " << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("книга слишком велика: более 40 ячеек"))) << name << ": " << error.toStdString();
  }
  cellBounds() = CellBounds{50, 60};
  EXPECT_EQ(openBook(dir.filePath("cells.xlsx"))->sheetAt(0).text(50, 1), QStringLiteral("50"));
  EXPECT_EQ(openBook(dir.filePath("cells.xls"))->sheetAt(1).text(30, 1), QStringLiteral("29"));
  cellBounds() = saved;
}

// A long sheet whose rows are written out as it goes saves the very parts of one held whole; the
// rows written out take no more changes.
TEST(Workbook, RowsReleasedAsTheyAreWrittenSaveAsTheWholeSheet) {
  QTemporaryDir dir;
  // Fills rows 4..30000 with texts, numbers and italic every third row. When release is set, each
  // step writes out the rows up to two above the current one, so the last two rows stay open.
  auto fill = [](Workbook& book, bool release) {
    Sheet& s = book.active();
    s.setText(1, 1, QStringLiteral("Реестр"));
    for (int r = 4; r <= 30000; ++r) {
      s.setText(r, 1, QStringLiteral("Пациент %1").arg(r % 977));
      s.setNumber(r, 3, r * 0.25);
      if (r % 3 == 0) s.setItalic(Range(r, 1, r, 5), true);
      if (release) s.releaseRows(4, r - 2);
    }
    // The heading above the rows written out is still written to at the end.
    s.setText(2, 2, QStringLiteral("Итого"));
    return s.usedRange();
  };
  auto whole = Workbook::create(), streamed = Workbook::create();
  const Range used = fill(*whole, false);
  EXPECT_EQ(fill(*streamed, true), used);

  Sheet& s = streamed->active();
  // Row 100 has been written out, so writing it, formatting rows 5000..5001 or inserting rows
  // throws Error. Row 30000 is still held and takes the change.
  EXPECT_THROW(s.setText(100, 1, QStringLiteral("x")), Error);
  EXPECT_THROW(s.setItalic(Range(5000, 1, 5001, 1), true), Error);
  EXPECT_THROW(s.insertRows(20, 1), Error);
  EXPECT_NO_THROW(s.setText(30000, 2, QStringLiteral("последняя")));
  whole->active().setText(30000, 2, QStringLiteral("последняя"));

  const QString a = dir.filePath("whole.xlsx"), b = dir.filePath("streamed.xlsx");
  whole->saveAs(a);
  streamed->saveAs(b);
  // The sheet, shared strings and styles parts must match byte for byte between the whole book and
  // the streamed one.
  for (const QString& part : {QStringLiteral("xl/worksheets/sheet1.xml"), QStringLiteral("xl/sharedStrings.xml"),
                             QStringLiteral("xl/styles.xml")}) {
    const QByteArray expected = partOf(a, part);
    ASSERT_FALSE(expected.isEmpty()) << qPrintable(part);
    EXPECT_TRUE(partOf(b, part) == expected) << qPrintable(part);
  }
  // Saved again, the rows written out are still there.
  streamed->saveAs(b);
  // A second save of the streamed book must still carry the rows written out earlier.
  EXPECT_TRUE(partOf(b, QStringLiteral("xl/worksheets/sheet1.xml")) == partOf(a, QStringLiteral("xl/worksheets/sheet1.xml")));
  auto back = Workbook::open(b);
  EXPECT_EQ(back->active().text(5000, 1), QStringLiteral("Пациент %1").arg(5000 % 977));
}

// A sheet's rows are held as a map of them would hold them, across the pages they are kept in:
// made, found, walked in order from any row, erased in ranges, moved.
TEST(Workbook, RowsAreHeldAsAMapHoldsThem) {
  // The map is checked against a std::map holding the same row numbers and heights after every
  // round.
  RowMap rows;
  std::map<int, double> model;
  const auto same = [&](const RowMap& m, const char* step) {
    ASSERT_EQ(m.size(), model.size()) << step;
    auto it = m.begin();
    for (const auto& [r, ht] : model) {
      ASSERT_TRUE(it != m.end()) << step;
      EXPECT_EQ(it->first, r) << step;
      EXPECT_EQ(it->second.ht, ht) << step;
      ++it;
    }
    EXPECT_TRUE(it == m.end()) << step;
  };
  std::mt19937 random(7);
  const auto rowNo = [&] {
    // Rows near page edges, in runs, and far apart.
    const int r = int(random() % 3 == 0 ? random() % kMaxRows + 1 : random() % 200 + 1);
    return std::clamp(r + int(random() % 3) - 1, 1, kMaxRows);
  };
  for (int round = 0; round < 300; ++round) {
    for (int i = 0; i < 20; ++i) {
      const int r = rowNo();
      rows[r].ht = r + round;
      model[r] = r + round;
    }
    // Fixed probes on both sides of 32 and 64, plus the first row, a random one and kMaxRows,
    // compare find and lower_bound with the std::map.
    for (int r : {1, 31, 32, 33, 63, 64, 65, rowNo(), kMaxRows}) {
      const auto found = rows.find(r);
      EXPECT_EQ(found != rows.end(), model.count(r) > 0) << r;
      const auto lower = std::as_const(rows).lower_bound(r);
      const auto expected = model.lower_bound(r);
      EXPECT_EQ(lower == rows.end(), expected == model.end()) << r;
      if (expected != model.end() && lower != rows.end()) {
        EXPECT_EQ(lower->first, expected->first) << r;
      }
    }
    if (round % 3 == 0) {
      int from = rowNo(), to = rowNo();
      if (from > to) std::swap(from, to);
      // Erases the half-open range [from, to) from both maps, so row to itself stays.
      rows.erase(rows.lower_bound(from), rows.lower_bound(to));
      model.erase(model.lower_bound(from), model.lower_bound(to));
    }
    same(rows, "changed");
  }
  // After the move the source reads as empty, with begin equal to end.
  RowMap moved = std::move(rows);
  same(moved, "moved");
  EXPECT_TRUE(rows.empty());
  EXPECT_TRUE(rows.begin() == rows.end());
  // Erasing from begin to end empties the map, and it must still agree with the cleared model.
  moved.erase(moved.begin(), moved.end());
  model.clear();
  same(moved, "emptied");
}
