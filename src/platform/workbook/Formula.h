#pragma once

// Internal: moving the cell references of formulas and of reference lists.

#include <QString>

namespace workbook::formula {

// A formula copied dRow rows down and dCol columns right: its relative references move, absolute
// ones stay; a reference pushed off the sheet becomes #REF!.
QString translate(const QString& formula, int dRow, int dCol);

// Rows inserted (delta > 0, before row `at`) or deleted (delta < 0, rows at .. at-delta-1) in the
// sheet named sheetName. References of that sheet move; references into deleted rows become #REF!
// and ranges shrink. With ownSheet, unqualified references belong to that sheet too.
QString shiftRows(const QString& formula, int at, int delta, const QString& sheetName, bool ownSheet);

// A blank-separated list of cells and ranges ("A1:B2 C5") under the same row shift; references
// wholly deleted are dropped (the result may be empty).
QString shiftRefList(const QString& list, int at, int delta);

// New bounds of the rows r1..r2 after the shift; false when nothing of them remains.
bool shiftSpan(int& r1, int& r2, int at, int delta);

}  // namespace workbook::formula
