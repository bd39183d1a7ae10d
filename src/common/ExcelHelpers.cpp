/*
 * Thin border helpers for report sheets. Cell names or row and column numbers become a Range, and
 * each border is set through the sheet's setBorder with the workbook layer's constants.
 */
#include "common/ExcelHelpers.h"

using namespace workbook;

namespace {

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
  // Source and destination are the same sheet.
  sheet.copyRange(Range::parse(address), sheet, row, col);
}

void OutlineRange(Sheet& sheet, const QString& first, const QString& last) {
  const Range range = Range::of(first, last);
  // Both diagonals are cleared first; inside borders keep whatever they had.
  sheet.setBorder(range, xlDiagonalDown, xlLineStyleNone);
  sheet.setBorder(range, xlDiagonalUp, xlLineStyleNone);
  edges(sheet, range);
}

void GridRange(Sheet& sheet, const QString& first, const QString& last) { grid(sheet, Range::of(first, last)); }

void GridCells(Sheet& sheet, int firstRow, int firstCol, int lastRow, int lastCol) {
  grid(sheet, Range(firstRow, firstCol, lastRow, lastCol));
}
