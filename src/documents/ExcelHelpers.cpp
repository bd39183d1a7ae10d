/*
 * Holds border, block-copy and row-height helpers over workbook::Sheet. TemplateBlock snapshots
 * the non-empty values of a template range when it is built. copyTo copies styles and merges with
 * copyRange, clears the contents, then writes the snapshot back, so a copy made after the block
 * was filled carries only template values. WrappedLineCount estimates wrapped lines, and
 * FitRowToText feeds it the merged width and cell font to raise a row's height.
 */
#include "documents/ExcelHelpers.h"

#include <QStringList>

#include <algorithm>

using namespace workbook;

namespace {

// All four outer edges get a thin continuous line in automatic colour.
void edges(Sheet& sheet, const Range& range) {
  for (int edge : {xlEdgeLeft, xlEdgeTop, xlEdgeBottom, xlEdgeRight})
    sheet.setBorder(range, edge, xlContinuous, xlThin, xlAutomatic);
}

void grid(Sheet& sheet, const Range& range) {
  edges(sheet, range);
  // Inside lines of a single row or column do not exist; the layer leaves them out.
  sheet.setBorder(range, xlInsideHorizontal, xlContinuous, xlThin, xlAutomatic);
  sheet.setBorder(range, xlInsideVertical, xlContinuous, xlThin, xlAutomatic);
}

}  // namespace

void CopyRangeToCell(Sheet& sheet, const QString& address, int row, int col) {
  sheet.copyRange(Range::parse(address), sheet, row, col);
}

// The range is parsed once. Only non-empty cells are kept, with offsets from the block's top-left
// cell.
TemplateBlock::TemplateBlock(const Sheet& sheet, const QString& address) : range_(Range::parse(address)) {
  for (int r = range_.row1; r <= range_.row2; ++r)
    for (int c = range_.col1; c <= range_.col2; ++c) {
      const workbook::CellValue v = sheet.value(r, c);
      if (v.kind != workbook::CellKind::Empty) values_.push_back({r - range_.row1, c - range_.col1, v});
    }
}

void TemplateBlock::copyTo(Sheet& sheet, int row, int col) const {
  // copyRange also brings across the block's current values. Clearing the target first means cells
  // empty in the template stay empty.
  sheet.copyRange(range_, sheet, row, col);
  sheet.clearContents(Range(row, col, row + range_.rows() - 1, col + range_.cols() - 1));
  for (const Value& v : values_) {
    const int r = row + v.row, c = col + v.col;
    switch (v.value.kind) {
      case workbook::CellKind::Number:
      // Booleans are written back as their stored number, and error cells as their text.
      case workbook::CellKind::Boolean: sheet.setNumber(r, c, v.value.number); break;
      case workbook::CellKind::Text:
      case workbook::CellKind::Error: sheet.setString(r, c, v.value.text); break;
      case workbook::CellKind::Empty: break;
    }
  }
}

void OutlineRange(Sheet& sheet, const QString& first, const QString& last) {
  const Range range = Range::of(first, last);
  // Both diagonals are removed before the outer edges are drawn; inside borders are not touched.
  sheet.setBorder(range, xlDiagonalDown, xlLineStyleNone);
  sheet.setBorder(range, xlDiagonalUp, xlLineStyleNone);
  edges(sheet, range);
}

void GridRange(Sheet& sheet, const QString& first, const QString& last) { grid(sheet, Range::of(first, last)); }

void GridCells(Sheet& sheet, int firstRow, int firstCol, int lastRow, int lastCol) {
  grid(sheet, Range(firstRow, firstCol, lastRow, lastCol));
}

int WrappedLineCount(const QString& text, double widthChars, double fontPoints, bool bold) {
  // A column character is the default font's digit, 7 pixels, less the cell's margins; a letter
  // is taken as 0.62 (0.68 bold) of the font's size.
  const double width = std::max(1.0, (widthChars * 7 - 4) * 0.75);
  const double letter = fontPoints * (bold ? 0.68 : 0.62);
  const int perLine = std::max(1, int(width / letter));
  int lines = 0;
  // Each paragraph counts at least one line, so an empty text gives 1.
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    int used = 0;  // characters on the current line
    ++lines;
    for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      // The separating space counts only when the line already holds text.
      const int need = used ? used + 1 + int(word.size()) : int(word.size());
      if (need <= perLine) {
        used = need;
        continue;
      }
      // With perLine 7, a 17-character word on an empty line adds 16 / 7 = 2 lines and leaves 17 -
      // 14 = 3 characters used.
      if (used) ++lines;
      lines += (int(word.size()) - 1) / perLine;
      used = int(word.size()) - (int(word.size()) - 1) / perLine * perLine;
    }
  }
  return lines;
}

void FitRowToText(Sheet& sheet, int row, int col) {
  int lastCol = col;
  // Only a merge starting exactly at (row, col) widens the width. If several match, the last one
  // wins.
  for (const Range& m : sheet.merges())
    if (m.row1 == row && m.col1 == col) lastCol = m.col2;
  double widthChars = 0;
  for (int c = col; c <= lastCol; ++c) widthChars += sheet.columnWidth(c);
  const CellFormat f = sheet.format(row, col);
  const int lines = WrappedLineCount(sheet.text(row, col), widthChars, f.fontSize, f.bold);
  // A line of text is 1.25 of the font's size, as a row of one line is.
  const double height = lines * f.fontSize * 1.25 + 2;
  // The height only ever grows.
  if (height > sheet.rowHeight(row)) sheet.setRowHeight(row, height);
}
