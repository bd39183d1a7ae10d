#pragma once

#include "platform/workbook/Workbook.h"

#include <QString>

// Formatting helpers of the document runs, acting on the sheet being filled.

// Copies the block at address ("A8:S13") of the sheet so that it starts at (row, col).
void CopyRangeToCell(workbook::Sheet& sheet, const QString& address, int row, int col);

// Thin outline around the range of two cell names ("A7", "H12"); the diagonals are removed,
// inside lines stay as they are.
void OutlineRange(workbook::Sheet& sheet, const QString& first, const QString& last);

// Thin outline and thin inside lines. A range of one row has no inside horizontal lines and one
// of one column no inside vertical ones: those are quietly left out.
void GridRange(workbook::Sheet& sheet, const QString& first, const QString& last);
void GridCells(workbook::Sheet& sheet, int firstRow, int firstCol, int lastRow, int lastCol);
