/*
 * Tests of the workbook border and copy helpers, each on a fresh sheet of its own. GridRange and
 * GridCells must put a thin line on every side of every cell in a range and stop at its edge.
 * OutlineRange must draw only the outer frame and clear diagonals inside it. CopyRangeToCell must
 * carry text and formatting to the target and throw Error on an address it cannot read.
 */
#include "documents/ExcelHelpers.h"

#include <gtest/gtest.h>

using namespace workbook;

namespace {

// True only when all four sides carry a thin line; a missing or different line on any side fails
// it.
bool boxed(const CellFormat& f) {
  return f.left == Line::Thin && f.right == Line::Thin && f.top == Line::Thin && f.bottom == Line::Thin;
}

}  // namespace

TEST(ExcelHelpers, GridDrawsOutlineAndInsideLines) {
  auto book = Workbook::create();
  Sheet& s = book->active();
  GridRange(s, QStringLiteral("A16"), QStringLiteral("H18"));
  for (int r = 16; r <= 18; ++r)
    for (int c = 1; c <= 8; ++c) EXPECT_TRUE(boxed(s.format(r, c))) << r << "," << c;
  // Row 19 and column 9 lie just past the grid, so its bottom and right lines must not spill onto
  // the neighbours.
  EXPECT_EQ(s.format(19, 1).top, Line::None);
  EXPECT_EQ(s.format(16, 9).left, Line::None);

  // One row, one column, one cell: only the outline, and no error.
  GridRange(s, QStringLiteral("A7"), QStringLiteral("H7"));
  // Rows 30 to 33 of column 2 make a one-column range, and row 40, column 3 alone makes a one-cell
  // range, both given by numbers.
  GridCells(s, 30, 2, 33, 2);
  GridCells(s, 40, 3, 40, 3);
  EXPECT_TRUE(boxed(s.format(7, 4)));
  EXPECT_TRUE(boxed(s.format(31, 2)));
  EXPECT_TRUE(boxed(s.format(40, 3)));
  EXPECT_EQ(s.format(40, 4).left, Line::None);
}

TEST(ExcelHelpers, OutlineLeavesTheInsideAndRemovesDiagonals) {
  auto book = Workbook::create();
  Sheet& s = book->active();
  // A down diagonal is laid inside the range first so the outline call can be seen to remove it.
  s.setBorder(Range(2, 2, 4, 4), xlDiagonalDown, xlContinuous);
  OutlineRange(s, QStringLiteral("A1"), QStringLiteral("E5"));
  const CellFormat corner = s.format(1, 1), inner = s.format(3, 3), right = s.format(3, 5);
  EXPECT_EQ(corner.left, Line::Thin);
  EXPECT_EQ(corner.top, Line::Thin);
  // The corner sits on the left and top edges only, so its right side, an inside line, stays
  // empty.
  EXPECT_EQ(corner.right, Line::None);
  EXPECT_EQ(inner.left, Line::None);
  EXPECT_EQ(inner.top, Line::None);
  EXPECT_FALSE(inner.diagonalDown);
  EXPECT_EQ(right.right, Line::Thin);
  EXPECT_EQ(right.left, Line::None);
  EXPECT_EQ(s.format(5, 3).bottom, Line::Thin);
}

TEST(ExcelHelpers, CopyRangeToCellRepeatsTheRecordBlock) {
  auto book = Workbook::create();
  Sheet& s = book->active();
  for (int r = 8; r <= 13; ++r) s.setText(r, 19, QStringLiteral("S%1").arg(r));
  s.setItalic(Range(13, 1, 13, 19), true);
  // Copying the six rows 8..13 to row 14 shifts each by 6: row 14 gets "S8" and row 19 gets "S13",
  // and row 19 takes row 13's italics.
  CopyRangeToCell(s, QStringLiteral("A8:S13"), 14, 1);
  for (int r = 14; r <= 19; ++r) EXPECT_EQ(s.text(r, 19), QStringLiteral("S%1").arg(r - 6));
  EXPECT_TRUE(s.format(19, 5).italic);
  EXPECT_THROW(CopyRangeToCell(s, QStringLiteral("A8-S13"), 14, 1), Error);
}
