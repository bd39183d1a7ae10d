// Values written into a sheet and cleared, cells merged, the selected cell set.

#include "platform/workbook/CellText.h"
#include "platform/workbook/SheetInternal.h"

#include <algorithm>
#include <cmath>

namespace workbook {

// ---- writing values ----

void Sheet::setText(int row, int col, const QString& text) {
  // classifyInput decides the type. Only input classed as Text is stored exactly as given.
  const TypedInput in = classifyInput(text);
  switch (in.kind) {
    case TypedInput::Number: setNumber(row, col, in.number); return;
    case TypedInput::Date: setDate(row, col, in.date.year(), in.date.month(), in.date.day()); return;
    case TypedInput::Text: setString(row, col, text); return;
  }
}

void Sheet::setString(int row, int col, const QString& text) {
  // The limit is counted in UTF-16 units (QString::size). The check runs before the cell is
  // created or touched.
  if (text.size() > 32767) throw Error(QStringLiteral("Текст для ячейки %1 длиннее 32767 знаков").arg(cellName(row, col)));
  Cell& c = cellAt(d(), row, col);
  c.clearExtra();
  // An empty string leaves the cell in place but Empty, so its style is kept.
  if (text.isEmpty()) {
    c.type = Cell::Empty;
    return;
  }
  // The text is interned in the workbook's shared strings, and the cell keeps the returned index.
  c.setShared(book_->d_->intern(text));
}

void Sheet::setNumber(int row, int col, double value) {
  if (!std::isfinite(value)) throw Error(QStringLiteral("Недопустимое число в ячейке %1").arg(cellName(row, col)));
  Cell& c = cellAt(d(), row, col);
  c.clearExtra();
  c.type = Cell::Number;
  // Comparing with 0 turns -0.0 into 0.0 as well.
  c.num = value == 0 ? 0.0 : value;
}

void Sheet::setDate(int row, int col, int year, int month, int day) {
  const QDate date(year, month, day);
  if (!date.isValid()) throw Error(QStringLiteral("Недопустимая дата в ячейке %1").arg(cellName(row, col)));
  Workbook::Data& bd = *book_->d_;
  // The date is stored as a serial number on the workbook's date system (date1904). If the cell's
  // style is not already a date format, the style is copied with a dd.mm.yyyy format and
  // applyNumberFormat set. addXf returns the existing index when an identical format already
  // exists.
  setNumber(row, col, dateToSerial(date, bd.date1904));
  Cell& c = cellAt(d(), row, col);
  if (!bd.styles.isDateXf(c.xf)) {
    Xf x = bd.styles.xf(c.xf);
    x.numFmtId = bd.styles.addNumFmt(QStringLiteral("dd\\.mm\\.yyyy"));
    setAttr(x.attrs, "applyNumberFormat", "1");
    c.xf = bd.styles.addXf(x);
  }
}

void Sheet::clearContents(const Range& range) {
  checkRange(range);
  Data& dd = d();
  checkKept(dd, range.row1, range.row2);
  dd.dirty = true;
  // Values are emptied but the cells stay, keeping their styles. clear() below removes the cells
  // themselves, along with every merge that touches the range.
  for (auto it = dd.rows.lower_bound(range.row1); it != dd.rows.end() && it->first <= range.row2; ++it)
    for (Cell& c : it->second.cells)
      if (c.col >= range.col1 && c.col <= range.col2) {
        c.type = Cell::Empty;
        c.clearExtra();
      }
}

void Sheet::clear(const Range& range) {
  checkRange(range);
  Data& dd = d();
  checkKept(dd, range.row1, range.row2);
  dd.dirty = true;
  for (auto it = dd.rows.lower_bound(range.row1); it != dd.rows.end() && it->first <= range.row2; ++it) {
    auto& cells = it->second.cells;
    cells.erase(std::remove_if(cells.begin(), cells.end(),
                               [&](const Cell& c) { return c.col >= range.col1 && c.col <= range.col2; }),
                cells.end());
  }
  std::erase_if(dd.merges, [&](const Range& m) { return m.intersects(range); });
}

// ---- merges ----

void Sheet::merge(const Range& range) {
  checkRange(range);
  Data& dd = d();
  checkKept(dd, range.row1, range.row2);
  if (range.rows() == 1 && range.cols() == 1) return;
  Range area = range;
  bool grew = true;
  // Passes repeat until nothing new intersects, because the growing area can reach merges an
  // earlier pass skipped. With merges C1:D1 and A2:C2 and the range A1:A2, the first pass takes in
  // A2:C2 to make A1:C2; the second then takes in C1:D1 to give A1:D2.
  while (grew) {  // take in every merged area the range touches
    grew = false;
    for (auto it = dd.merges.begin(); it != dd.merges.end();) {
      if (it->intersects(area)) {
        area = Range(std::min(area.row1, it->row1), std::min(area.col1, it->col1), std::max(area.row2, it->row2),
                     std::max(area.col2, it->col2));
        it = dd.merges.erase(it);
        grew = true;
      } else {
        ++it;
      }
    }
  }
  dd.merges.push_back(area);
  dd.dirty = true;
  // Only the top-left value stays.
  for (auto it = dd.rows.lower_bound(area.row1); it != dd.rows.end() && it->first <= area.row2; ++it)
    for (Cell& c : it->second.cells)
      if (c.col >= area.col1 && c.col <= area.col2 && !(it->first == area.row1 && c.col == area.col1)) {
        // Hidden cells are emptied but kept, so their styles survive.
        c.type = Cell::Empty;
        c.clearExtra();
      }
}

void Sheet::unmerge(const Range& range) {
  checkRange(range);
  Data& dd = d();
  const auto before = dd.merges.size();
  std::erase_if(dd.merges, [&](const Range& m) { return m.intersects(range); });
  // The sheet is marked changed only when a merge was actually removed.
  if (dd.merges.size() != before) dd.dirty = true;
}

// ---- selection ----

void Sheet::select(int row, int col) {
  checkCell(row, col);
  Data& dd = d();
  xmlNode* root = xmlDocGetRootElement(dd.doc.get());
  // A missing sheetViews is inserted in schema order, and a missing sheetView is created with
  // workbookViewId 0.
  xmlNode* views = xml::firstChild(root, "sheetViews");
  if (!views) {
    views = xmlNewDocNode(dd.doc.get(), root->ns, BAD_CAST "sheetViews", nullptr);
    insertInOrder(root, views);
  }
  xmlNode* view = xml::firstChild(views, "sheetView");
  if (!view) {
    view = xmlNewDocNode(dd.doc.get(), root->ns, BAD_CAST "sheetView", nullptr);
    xml::setAttr(view, "workbookViewId", QStringLiteral("0"));
    xmlAddChild(views, view);
  }
  const QString ref = cellName(row, col);
  bool any = false;
  // Every existing selection, such as one per pane, is pointed at the cell. activeCellId is
  // removed because sqref now holds a single range.
  for (xmlNode* s = xml::firstChild(view, "selection"); s; s = xml::nextSibling(s, "selection")) {
    xml::setAttr(s, "activeCell", ref);
    xml::setAttr(s, "sqref", ref);
    xml::removeAttr(s, "activeCellId");
    any = true;
  }
  if (!any) {
    xmlNode* s = xmlNewDocNode(dd.doc.get(), root->ns, BAD_CAST "selection", nullptr);
    xml::setAttr(s, "activeCell", ref);
    xml::setAttr(s, "sqref", ref);
    xmlNode* before = nullptr;
    // A new selection goes before any pivotSelection or extLst child; otherwise it is appended.
    for (xmlNode* c = view->children; c && !before; c = c->next)
      if (xml::is(c, "pivotSelection") || xml::is(c, "extLst")) before = c;
    if (before) xmlAddPrevSibling(before, s);
    else xmlAddChild(view, s);
  }
  dd.dirty = true;
}

}  // namespace workbook
