// A block of cells copied within a sheet, to another sheet or to another workbook.

#include "platform/workbook/Formula.h"
#include "platform/workbook/SheetInternal.h"

#include <algorithm>

namespace workbook {

// ---- copy ----

void Sheet::copyRange(const Range& source, Sheet& target, int row, int col) const {
  // Rejects bad input before anything changes. For example, source B2:C3 copied to row 10, column
  // 5 gives dest rows 10-11 and columns 5-6, with dRow 8 and dCol 3.
  checkRange(source);
  checkCell(row, col);
  const Range dest(row, col, row + source.rows() - 1, col + source.cols() - 1);
  checkRange(dest);
  const Data& src = d();
  Data& dst = target.d();
  // Rows already written out by streaming cannot take the copy, so this throws before the target
  // is touched.
  checkKept(dst, dest.row1, dest.row2);
  Workbook::Data& sb = *book_->d_;
  Workbook::Data& tb = *target.book_->d_;
  // Style and shared-string indexes keep their meaning only within one workbook, so a copy across
  // books must translate them.
  const bool sameBook = &sb == &tb;
  const int dRow = row - source.row1, dCol = col - source.col1;

  // Snapshot of the block first: source and target may overlap.
  struct RowCopy {
    int row;
    double ht;
    bool customHeight;
    std::vector<Cell> cells;
  };
  std::vector<RowCopy> rows;
  QHash<int, int> xfMap;
  // Each distinct source style is imported into the target workbook's styles at most once per
  // call; later cells reuse the mapped index.
  auto mapXf = [&](int xf) {
    if (sameBook) return xf;
    auto it = xfMap.find(xf);
    if (it == xfMap.end()) it = xfMap.insert(xf, tb.styles.importXf(sb.styles, xf));
    return *it;
  };
  for (int r = source.row1; r <= source.row2; ++r) {
    // A source row that has no entry still yields a RowCopy with height 0 and no cells, so the
    // matching target span is cleared.
    RowCopy rc{r + dRow, 0, false, {}};
    auto it = src.rows.find(r);
    if (it != src.rows.end()) {
      rc.ht = it->second.ht;
      rc.customHeight = it->second.customHeight;
      const auto& cells = it->second.cells;
      auto ci = std::lower_bound(cells.begin(), cells.end(), source.col1, [](const Cell& x, int c) { return x.col < c; });
      for (; ci != cells.end() && ci->col <= source.col2; ++ci) {
        Cell c = *ci;
        c.col += dCol;
        c.xf = mapXf(c.xf);
        // The index points into the source book's string table, so the text is interned again in
        // the target; an out-of-range index copies as empty text.
        if (c.type == Cell::Shared && !sameBook)
          c.setShared(tb.intern(c.sst() >= 0 && c.sst() < int(sb.sst.size()) ? sb.sst[size_t(c.sst())].text : QString()));
        if (c.formula()) {
          // The formula is copied before translation so the source cell's formula stays as it was.
          auto f = std::make_shared<Formula>(*c.formula());
          f->text = formula::translate(f->text, dRow, dCol);
          c.setFormula(std::move(f));
          dst.hasFormulas = true;
        }
        rc.cells.push_back(std::move(c));
      }
    }
    rows.push_back(std::move(rc));
  }
  std::vector<Range> merges;
  // Only merges lying wholly inside the source block are copied.
  for (const Range& m : src.merges)
    if (source.contains(m.row1, m.col1) && source.contains(m.row2, m.col2))
      merges.push_back(Range(m.row1 + dRow, m.col1 + dCol, m.row2 + dRow, m.col2 + dCol));

  // The target block is replaced.
  std::erase_if(dst.merges, [&](const Range& m) { return m.intersects(dest); });
  for (RowCopy& rc : rows) {
    // operator[] creates the target row when it is absent.
    Row& tr = dst.rows[rc.row];
    tr.ht = rc.ht;
    tr.customHeight = rc.customHeight;
    auto& cells = tr.cells;
    auto lo = std::lower_bound(cells.begin(), cells.end(), dest.col1, [](const Cell& x, int c) { return x.col < c; });
    auto hi = std::lower_bound(lo, cells.end(), dest.col2 + 1, [](const Cell& x, int c) { return x.col < c; });
    // Cells in dest's columns are erased and the copies go in their place; the copies keep the
    // source order and all fall within that span, so the row stays sorted by column.
    const auto pos = cells.erase(lo, hi);
    cells.insert(pos, std::make_move_iterator(rc.cells.begin()), std::make_move_iterator(rc.cells.end()));
  }
  dst.merges.insert(dst.merges.end(), merges.begin(), merges.end());
  dst.dirty = true;
}

}  // namespace workbook
