// Rows inserted and deleted: the cells, merges, formulas, kept ranges and defined names shifted.

#include "platform/workbook/Formula.h"
#include "platform/workbook/SheetInternal.h"

#include <algorithm>

namespace workbook {

// ---- rows ----

namespace {

// Moves the references to rows of sheet sheetName in the formulas of d (sheetName's own when own);
// true when a formula changed.
bool shiftFormulas(Sheet::Data& d, const QString& sheetName, bool own, int at, int delta) {
  bool changed = false;
  for (auto& [r, row] : d.rows)
    for (Cell& c : row.cells)
      if (c.formula()) {
        const QString moved = formula::shiftRows(c.formula()->text, at, delta, sheetName, own);
        if (moved != c.formula()->text) {
          // A changed text goes into a fresh Formula copied from the old one and handed to
          // setFormula; the Formula object the cell held before is not modified.
          auto f = std::make_shared<Formula>(*c.formula());
          f->text = moved;
          c.setFormula(std::move(f));
          changed = true;
        }
      }
  return changed;
}

void shiftSheetRows(Sheet::Data& dd, const QString& sheetName, int at, int delta) {
  checkKept(dd, 1, kMaxRows);
  // Rows.
  RowMap moved;
  // The last row of the deleted block; it is used only when deleting. For example, at=5 and
  // delta=-3 give last=5+3-1=7, so rows 5..7 are dropped and row 8 becomes row 5. When inserting,
  // rows from at on move down by delta.
  const int last = delta < 0 ? at - delta - 1 : 0;
  for (auto& [r, row] : dd.rows) {
    int nr = r;
    if (delta > 0) {
      if (r >= at) nr = r + delta;
    } else {
      if (r >= at && r <= last) continue;
      if (r > last) nr = r + delta;
    }
    // Rows pushed past the sheet's last row are dropped. insertRows has already checked that such
    // rows hold no cells, so only row-level data can be lost here.
    if (nr > kMaxRows) continue;
    moved[nr] = std::move(row);
  }
  dd.rows = std::move(moved);
  // Cleared whenever the row map is rebuilt or trimmed; releaseRows does the same.
  dd.lastRows = nullptr;
  // Merges.
  std::vector<Range> merges;
  for (Range m : dd.merges) {
    int r1 = m.row1, r2 = m.row2;
    // A merge is dropped in two cases: all its rows fall in the deleted block, which makes
    // shiftSpan return false, or it now ends past the last row. The next check also drops a merge
    // shrunk to one cell, which is the same size merge() refuses to create.
    if (!formula::shiftSpan(r1, r2, at, delta) || r2 > kMaxRows) continue;
    if (r1 == r2 && m.col1 == m.col2) continue;
    merges.push_back(Range(r1, m.col1, r2, m.col2));
  }
  dd.merges = std::move(merges);
  // Formulas of the sheet.
  if (dd.hasFormulas) shiftFormulas(dd, sheetName, true, at, delta);
  // Row-based ranges kept in the sheet's document.
  xmlNode* root = xmlDocGetRootElement(dd.doc.get());
  // Returns true when the attribute is absent, because there is nothing to move. Returns false
  // when shiftRefList leaves an empty list, meaning every referenced range was deleted, so the
  // caller removes the node.
  auto shiftAttr = [&](xmlNode* n, const char* attr) -> bool {  // false: nothing left, drop n
    const QString v = xml::attr(n, attr);
    if (v.isNull()) return true;
    const QString moved = formula::shiftRefList(v, at, delta);
    if (moved.isEmpty()) return false;
    xml::setAttr(n, attr, moved);
    return true;
  };
  auto dropIfEmpty = [](xmlNode* n, const char* child) {
    if (!xml::firstChild(n, child)) {
      xmlUnlinkNode(n);
      xmlFreeNode(n);
    }
  };
  // next is saved first because n may be unlinked and freed inside the loop.
  for (xmlNode* n = root->children; n;) {
    xmlNode* next = n->next;
    if (xml::is(n, "conditionalFormatting")) {
      if (!shiftAttr(n, "sqref")) {
        xmlUnlinkNode(n);
        xmlFreeNode(n);
      }
    } else if (xml::is(n, "dataValidations") || xml::is(n, "hyperlinks") || xml::is(n, "ignoredErrors")) {
      // Each container maps to its child tag. Hyperlinks keep their ranges in "ref"; the other two
      // kinds use "sqref".
      const char* child = xml::is(n, "dataValidations") ? "dataValidation" : xml::is(n, "hyperlinks") ? "hyperlink" : "ignoredError";
      const char* attr = xml::is(n, "hyperlinks") ? "ref" : "sqref";
      for (xmlNode* c = xml::firstChild(n, child); c;) {
        xmlNode* cn = xml::nextSibling(c, child);
        if (!shiftAttr(c, attr)) {
          xmlUnlinkNode(c);
          xmlFreeNode(c);
        }
        c = cn;
      }
      // The count attribute is rewritten only if the container already had one. The new value
      // counts the children that survived the shift.
      if (xml::hasAttr(n, "count")) {
        int k = 0;
        for (xmlNode* c = xml::firstChild(n, child); c; c = xml::nextSibling(c, child)) ++k;
        xml::setAttr(n, "count", QString::number(k));
      }
      // A container left with no children is removed as a whole.
      dropIfEmpty(n, child);
    } else if (xml::is(n, "rowBreaks")) {
      int k = 0, manual = 0;
      for (xmlNode* c = xml::firstChild(n, "brk"); c;) {
        xmlNode* cn = xml::nextSibling(c, "brk");
        // A break is shifted as a one-row span (id == id2). It is dropped when its row was deleted
        // or moved past the last row.
        int id = xml::attr(c, "id").toInt(), id2 = id;
        if (!formula::shiftSpan(id, id2, at, delta) || id > kMaxRows) {
          xmlUnlinkNode(c);
          xmlFreeNode(c);
        } else {
          xml::setAttr(c, "id", QString::number(id));
          ++k;
          if (truthy(xml::attr(c, "man"))) ++manual;
        }
        c = cn;
      }
      // Unlike the containers above, count and manualBreakCount are always rewritten to match the
      // surviving breaks.
      xml::setAttr(n, "count", QString::number(k));
      xml::setAttr(n, "manualBreakCount", QString::number(manual));
      dropIfEmpty(n, "brk");
    }
    n = next;
  }
  dd.dirty = true;
}

// The formulas of the other sheets and the workbook's defined names that refer to the rows of
// sheet `me` moved by delta from row `at` on; dataOf gives a sheet's data, loaded.
template <class DataOf>
void shiftReferencesElsewhere(Workbook::Data& bd, const Sheet* self, const QString& me, int at, int delta,
                              DataOf&& dataOf) {
  for (auto& info : bd.sheets) {
    // The sheet being edited is skipped because shiftSheetRows already moved its formulas with
    // own=true.
    if (info.sheet.get() == self) continue;
    // dataOf returns the other sheet's data; the caller's lambda calls d() on it.
    Sheet::Data& other = dataOf(*info.sheet);
    if (!other.hasFormulas) continue;
    if (shiftFormulas(other, me, false, at, delta)) other.dirty = true;
  }
  xmlNode* wroot = xmlDocGetRootElement(bd.workbookDoc.get());
  for (xmlNode* n = xml::firstChild(xml::firstChild(wroot, "definedNames"), "definedName"); n;
       n = xml::nextSibling(n, "definedName")) {
    const QString text = xml::textOf(n);
    // Defined names are shifted with own=false, the same way as the other sheets' formulas.
    const QString moved = formula::shiftRows(text, at, delta, me, false);
    if (moved != text) {
      // The new text is escaped before it is set, because xmlNodeSetContent reads the content as
      // markup.
      xmlNodeSetContent(n, BAD_CAST xml::escaped(moved).constData());
      bd.workbookDirty = true;
    }
  }
}

}  // namespace

void Sheet::insertRows(int before, int count) {
  checkCell(before, 1);
  // A count of zero or less changes nothing. The loop below throws if any row from
  // kMaxRows-count+1 on holds cells; with count 2, that means the last two rows.
  if (count <= 0) return;
  Data& dd = d();
  // Nothing may be pushed off the sheet.
  for (auto it = dd.rows.lower_bound(kMaxRows - count + 1); it != dd.rows.end(); ++it)
    if (!it->second.cells.empty()) throw Error(QStringLiteral("Вставка строк сдвинула бы данные за край листа"));
  Workbook::Data& bd = *book_->d_;
  const QString me = name();
  shiftSheetRows(dd, me, before, count);
  shiftReferencesElsewhere(bd, this, me, before, count, [](Sheet& s) -> Data& { return s.d(); });
}

void Sheet::deleteRows(int first, int count) {
  checkCell(first, 1);
  if (count <= 0) return;
  // The count is clamped so the block ends at the last row. For example, first=kMaxRows-1 with
  // count 10 deletes only 2 rows.
  count = std::min(count, kMaxRows - first + 1);
  Data& dd = d();
  Workbook::Data& bd = *book_->d_;
  const QString me = name();
  shiftSheetRows(dd, me, first, -count);
  shiftReferencesElsewhere(bd, this, me, first, -count, [](Sheet& s) -> Data& { return s.d(); });
}

}  // namespace workbook
