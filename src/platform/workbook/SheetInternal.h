#pragma once

// Internal to the sheet's parts: finding, checking and making the cells of a sheet in memory.

#include "platform/workbook/Internal.h"

#include <algorithm>
#include <cstring>

namespace workbook {

inline bool truthy(const QString& v) { return v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0; }
inline bool truthy(const char* v) { return v && (strcmp(v, "1") == 0 || strcmp(v, "true") == 0); }

// Puts a node into a worksheet's root where the schema's order of elements places it.
void insertInOrder(xmlNode* root, xmlNode* node);  // SheetSave.cpp

inline const Cell* findCell(const Sheet::Data& d, int r, int c) {
  auto it = d.rows.find(r);
  if (it == d.rows.end()) return nullptr;
  const auto& cells = it->second.cells;
  auto ci = std::lower_bound(cells.begin(), cells.end(), c, [](const Cell& x, int col) { return x.col < col; });
  return ci != cells.end() && ci->col == c ? &*ci : nullptr;
}

inline void checkCell(int r, int c) {
  if (r < 1 || r > kMaxRows || c < 1 || c > kMaxCols)
    throw Error(QStringLiteral("Ячейка (%1, %2) вне листа").arg(r).arg(c));
}

inline void checkRange(const Range& rg) {
  if (rg.isEmpty()) throw Error(QStringLiteral("Пустой диапазон"));
  checkCell(rg.row1, rg.col1);
  checkCell(rg.row2, rg.col2);
}

// A cell the sheet's part writes: one with a value, a style or a formula.
inline bool writtenCell(const Cell& c) { return c.type != Cell::Empty || c.xf != 0 || c.formula(); }

// The columns of a row's first and last written cell; false when it has none.
inline bool writtenSpan(const Row& row, int* lo, int* hi) {
  *lo = *hi = 0;
  for (const Cell& c : row.cells)
    if (writtenCell(c)) {
      if (!*lo) *lo = c.col;
      *hi = c.col;
    }
  return *lo != 0;
}

// A range grown to take in another.
inline void extend(Range& r, const Range& by) {
  r = r.isEmpty() ? by
                  : Range(std::min(r.row1, by.row1), std::min(r.col1, by.col1), std::max(r.row2, by.row2),
                          std::max(r.col2, by.col2));
}

// Rows written out (Sheet::releaseRows) take no more changes.
inline void checkKept(const Sheet::Data& d, int row1, int row2) {
  if (row1 < d.streamEnd && row2 >= d.streamFirst)
    throw Error(QStringLiteral("Строки %1-%2 листа уже записаны").arg(d.streamFirst).arg(d.streamEnd - 1));
}

inline int columnStyle(const Sheet::Data& d, int c) {
  for (const ColInfo& ci : d.cols)
    if (c >= ci.min && c <= ci.max) return ci.style;
  return 0;
}

inline int baseXf(const Sheet::Data& d, const Row* row, int c) {
  if (row && row->customFormat) return row->style;
  return columnStyle(d, c);
}

inline Cell& cellIn(Sheet::Data& d, Row& row, int c) {
  auto& cells = row.cells;
  if (cells.empty() || cells.back().col < c) {
    Cell n;
    n.col = c;
    n.xf = baseXf(d, &row, c);
    cells.push_back(std::move(n));
    return cells.back();
  }
  auto it = std::lower_bound(cells.begin(), cells.end(), c, [](const Cell& x, int col) { return x.col < col; });
  if (it != cells.end() && it->col == c) return *it;
  Cell n;
  n.col = c;
  n.xf = baseXf(d, &row, c);
  return *cells.insert(it, std::move(n));
}

inline Cell& cellAt(Sheet::Data& d, int r, int c) {
  checkCell(r, c);
  d.dirty = true;
  if (d.lastRows != &d.rows || d.lastRowNo != r) {
    checkKept(d, r, r);
    d.lastRow = &d.rows[r];
    d.lastRowNo = r;
    d.lastRows = &d.rows;
  }
  return cellIn(d, *d.lastRow, c);
}

}  // namespace workbook
