#pragma once

#include "platform/workbook/Workbook.h"

#include <QString>

#include <vector>

// Formatting helpers of the document runs, acting on the sheet being filled.

// Copies the block at address ("A8:S13") of the sheet so that it starts at (row, col).
void CopyRangeToCell(workbook::Sheet& sheet, const QString& address, int row, int col);
// A block of the sheet as the template has it (taken before anything is written into it): each
// copy gets the block's styles and merges and the template's own values, never what a patient
// written into the sheet's block has left there. A copy left in place unfilled shows nothing of
// another patient.
class TemplateBlock {
 public:
  TemplateBlock(const workbook::Sheet& sheet, const QString& address);
  void copyTo(workbook::Sheet& sheet, int row, int col) const;

 private:
  struct Value {
    int row, col;  // from the block's top left cell
    workbook::CellValue value;
  };
  workbook::Range range_;
  std::vector<Value> values_;
};

// Thin outline around the range of two cell names ("A7", "H12"); the diagonals are removed,
// inside lines stay as they are.
void OutlineRange(workbook::Sheet& sheet, const QString& first, const QString& last);

// Thin outline and thin inside lines. A range of one row has no inside horizontal lines and one
// of one column no inside vertical ones: those are quietly left out.
void GridRange(workbook::Sheet& sheet, const QString& first, const QString& last);
void GridCells(workbook::Sheet& sheet, int firstRow, int firstCol, int lastRow, int lastCol);

// The lines a wrapped text takes at a width of the given characters of the default font, in a font
// of the given size: broken between words, a word longer than a line over as many lines as it
// needs, every line feed starting a new line. Widths are taken generously (a wide letter of a bold
// font for every character), so that no line is counted short.
int WrappedLineCount(const QString& text, double widthChars, double fontPoints, bool bold);
// Makes the row of the wrapped cell (row, col), or of the merged area that begins there, high
// enough for the lines of its text; a row already higher keeps its height.
void FitRowToText(workbook::Sheet& sheet, int row, int col);
