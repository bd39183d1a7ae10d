// What a sheet holds, read: values, shown texts, formats, merges, sizes.

#include "platform/workbook/CellText.h"
#include "platform/workbook/SheetInternal.h"

#include <QRegularExpression>

#include <algorithm>

namespace workbook {

namespace {

// Unknown names read as Thin. Any name starting with "medium" reads as Medium, so "mediumDashDot"
// does too, while "dashDot" reads as Dashed.
Line lineOf(const QByteArray& s) {
  if (s.isEmpty()) return Line::None;
  if (s == "hair") return Line::Hair;
  if (s == "thin") return Line::Thin;
  if (s == "thick") return Line::Thick;
  if (s == "double") return Line::Double;
  if (s == "dotted") return Line::Dotted;
  if (s.startsWith("medium") || s == "slantDashDot") return Line::Medium;
  if (s.startsWith("dash")) return Line::Dashed;
  return Line::Thin;
}


}  // namespace

QString Sheet::name() const { return book_->d_->sheets[size_t(index_)].name; }

// A missing cell yields a default CellValue. A boolean is carried in number, as 0 or nonzero.
CellValue Sheet::value(int row, int col) const {
  const Cell* c = findCell(d(), row, col);
  CellValue v;
  if (!c) return v;
  const Workbook::Data& bd = *book_->d_;
  switch (c->type) {
    case Cell::Empty: break;
    case Cell::Number: v.kind = CellKind::Number, v.number = c->num; break;
    case Cell::Bool: v.kind = CellKind::Boolean, v.number = c->num; break;
    case Cell::Shared:
      v.kind = CellKind::Text;
      // An out-of-range shared-string index yields empty text.
      v.text = c->sst() >= 0 && c->sst() < int(bd.sst.size()) ? bd.sst[size_t(c->sst())].text : QString();
      break;
    case Cell::Str: v.kind = CellKind::Text, v.text = c->str(); break;
    case Cell::Err: v.kind = CellKind::Error, v.text = c->str(); break;
  }
  return v;
}

namespace {

QString textOf(const Workbook::Data& bd, const Cell* c) {
  if (!c) return {};
  switch (c->type) {
    case Cell::Empty: return {};
    case Cell::Number: {
      // Format id 0 is General and gets the plain number text; any other id is formatted with the
      // workbook's date system.
      const int id = bd.styles.xf(c->xf).numFmtId;
      return id == 0 ? generalNumber(c->num) : formatNumber(c->num, bd.styles.numberFormat(id), bd.date1904);
    }
    case Cell::Bool: return c->num != 0 ? QStringLiteral("ИСТИНА") : QStringLiteral("ЛОЖЬ");
    case Cell::Shared: return c->sst() >= 0 && c->sst() < int(bd.sst.size()) ? bd.sst[size_t(c->sst())].text : QString();
    case Cell::Str:
    case Cell::Err: return c->str();
  }
  return {};
}

}  // namespace

QString Sheet::text(int row, int col) const { return textOf(*book_->d_, findCell(d(), row, col)); }

// Walks the rows from first to last in order and skips rows with no cell in any of cols. The
// callback gets a function that gives the shown text of a column, and each lookup is a binary
// search in the row.
void Sheet::eachRow(int first, int last, const std::vector<int>& cols,
                    const std::function<void(int row, const RowTexts& text)>& each) const {
  const Data& dd = d();
  const Workbook::Data& bd = *book_->d_;
  for (auto it = dd.rows.lower_bound(first); it != dd.rows.end() && it->first <= last; ++it) {
    const auto& cells = it->second.cells;
    if (cells.empty()) continue;
    const auto cellOf = [&](int col) -> const Cell* {
      const auto c = std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& x, int cl) { return x.col < cl; });
      return c != cells.end() && c->col == col ? &*c : nullptr;
    };
    // cellOf serves as the predicate: a null pointer counts as false.
    if (std::none_of(cols.begin(), cols.end(), cellOf)) continue;
    each(it->first, [&](int col) { return textOf(bd, cellOf(col)); });
  }
}

// Takes the union of written cells, merges and the leftOut and streamedUsed bounds. Cells at B2
// and D5 plus a merge A7:B8 give A2:D8; with nothing found it returns an empty Range.
Range Sheet::usedRange() const {
  const Data& dd = d();
  int r1 = 0, r2 = 0, c1 = 0, c2 = 0;
  auto take = [&](int r, int cl, int cr) {
    // r1 of 0 means nothing has been taken yet, since rows start at 1.
    if (!r1 || r < r1) r1 = r;
    r2 = std::max(r2, r);
    c1 = c1 ? std::min(c1, cl) : cl;
    c2 = std::max(c2, cr);
  };
  for (const auto& [rn, row] : dd.rows) {
    int lo, hi;
    if (writtenSpan(row, &lo, &hi)) take(rn, lo, hi);
  }
  for (const Range& m : dd.merges) {
    take(m.row1, m.col1, m.col2);
    take(m.row2, m.col1, m.col2);
  }
  for (const Range& b : {dd.leftOut, dd.streamedUsed})
    if (!b.isEmpty()) {
      take(b.row1, b.col1, b.col2);
      take(b.row2, b.col1, b.col2);
    }
  return r1 ? Range(r1, c1, r2, c2) : Range();
}

CellFormat Sheet::format(int row, int col) const {
  const Data& dd = d();
  const Styles& st = book_->d_->styles;
  const Cell* c = findCell(dd, row, col);
  // -1 marks a missing cell, which takes the row's style when the row has a custom format and
  // otherwise its column's style.
  int xfi = c ? c->xf : -1;
  if (xfi < 0) {
    auto it = dd.rows.find(row);
    xfi = baseXf(dd, it == dd.rows.end() ? nullptr : &it->second, col);
  }
  const Xf& x = st.xf(xfi);
  CellFormat f;
  const Font& font = st.font(x.fontId);
  f.fontName = font.name;
  f.fontSize = font.size;
  f.bold = font.bold;
  f.italic = font.italic;
  const QByteArray h = attrValue(x.alignment, "horizontal"), v = attrValue(x.alignment, "vertical");
  // centerContinuous and distributed fold into the nearest of the four kinds.
  f.hAlign = h == "left" ? HAlign::Left
             : h == "center" || h == "centerContinuous" ? HAlign::Center
             : h == "right" ? HAlign::Right
             : h == "justify" || h == "distributed" ? HAlign::Justify
                                                     : HAlign::General;
  f.vAlign = v == "center" ? VAlign::Center : v == "top" ? VAlign::Top : v == "justify" || v == "distributed" ? VAlign::Justify : VAlign::Bottom;
  const QByteArray w = attrValue(x.alignment, "wrapText");
  f.wrap = w == "1" || w == "true";
  const Border& b = st.border(x.borderId);
  f.left = lineOf(b.left.style);
  f.right = lineOf(b.right.style);
  f.top = lineOf(b.top.style);
  f.bottom = lineOf(b.bottom.style);
  // A diagonal counts only when its direction flag is set and the shared edge has a style.
  f.diagonalUp = b.diagUp && !b.diagonal.style.isEmpty();
  f.diagonalDown = b.diagDown && !b.diagonal.style.isEmpty();
  f.numberFormat = st.numberFormat(x.numFmtId);
  return f;
}

std::vector<Range> Sheet::merges() const { return d().merges; }

double Sheet::columnWidth(int col) const {
  const Data& dd = d();
  for (const ColInfo& ci : dd.cols)
    if (col >= ci.min && col <= ci.max) return ci.hidden ? 0 : (ci.width > 0 ? ci.width : dd.defaultColWidth);
  return dd.defaultColWidth;
}

double Sheet::rowHeight(int row) const {
  const Data& dd = d();
  auto it = dd.rows.find(row);
  // A row with no entry or no positive height reads as the default height.
  if (it == dd.rows.end()) return dd.defaultRowHeight;
  if (it->second.hidden) return 0;
  return it->second.ht > 0 ? it->second.ht : dd.defaultRowHeight;
}

bool Sheet::landscape() const { return d().landscape; }

PageMargins Sheet::pageMargins() const {
  PageMargins m;
  xmlNode* pm = xml::firstChild(xmlDocGetRootElement(d().doc.get()), "pageMargins");
  if (!pm) return m;
  const auto read = [&](const char* name, double& to) {
    bool ok = false;
    const double v = xml::attr(pm, name).toDouble(&ok);
    // A value that does not parse or lies outside 0 up to 10 leaves PageMargins' default in place.
    if (ok && v >= 0 && v < 10) to = v;
  };
  read("left", m.left);
  read("right", m.right);
  read("top", m.top);
  read("bottom", m.bottom);
  return m;
}

// Looks in the workbook's defined names for the print titles scoped to this sheet by localSheetId;
// "'Реестр'!$5:$7" gives (5, 7), and no match gives (0, 0).
std::pair<int, int> Sheet::printTitleRows() const {
  // "'Реестр'!$5:$7", "Реестр!5:7", with the title columns perhaps before or after a comma.
  static const QRegularExpression rows(QStringLiteral("!\\$?(\\d+):\\$?(\\d+)\\s*(?:,|$)"));
  xmlNode* root = xmlDocGetRootElement(book_->d_->workbookDoc.get());
  for (xmlNode* n = xml::firstChild(xml::firstChild(root, "definedNames"), "definedName"); n;
       n = xml::nextSibling(n, "definedName")) {
    if (xml::attr(n, "name") != QLatin1String("_xlnm.Print_Titles") || !xml::hasAttr(n, "localSheetId") ||
        xml::attr(n, "localSheetId").toInt() != index_)
      continue;
    const QRegularExpressionMatch m = rows.match(xml::textOf(n));
    // A failed match captures nothing, so both read as 0; hasMatch then rejects it.
    const int first = m.captured(1).toInt(), last = m.captured(2).toInt();
    if (m.hasMatch() && first >= 1 && last >= first && last <= kMaxRows) return {first, last};
  }
  return {0, 0};
}

}  // namespace workbook
