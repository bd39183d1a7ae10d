// The cells of a sheet's part read by a streaming parse: values, styles, formulas, shared formulas.

#include "platform/workbook/SheetCells.h"

#include "platform/workbook/CellText.h"
#include "platform/workbook/Formula.h"
#include "platform/xml/Xml.h"

#include <libxml/parserInternals.h>
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace workbook {

using namespace std::string_view_literals;

namespace {

// Parses "B12" from the size bytes at s; col and row 0 when absent or bad.
void parseRef(const char* s, qsizetype size, int* row, int* col) {
  // at() yields a nul past size, so each scan below stops at the end of the attribute's bytes,
  // which carry no terminator of their own.
  const auto at = [&](qsizetype i) { return i < size ? s[i] : '\0'; };
  int c = 0, r = 0;
  qsizetype i = 0;
  while (at(i) == '$') ++i;
  while ((at(i) >= 'A' && at(i) <= 'Z') || (at(i) >= 'a' && at(i) <= 'z')) {
    // Letters count in base 26 with A as 1; masking 0x20 folds lowercase to uppercase. "AB" gives
    // 1*26 + 2 = 28.
    c = c * 26 + ((at(i) & ~0x20) - 'A' + 1);
    // Stops once the index passes 4 (a leading $ counts), which bounds c. Any letters left over
    // stop the digit scan, so the row stays 0.
    if (++i > 4) break;
  }
  // Allows the $ of an absolute row, as in "$B$12".
  if (at(i) == '$') ++i;
  while (at(i) >= '0' && at(i) <= '9' && r <= kMaxRows) r = r * 10 + (at(i++) - '0');
  *row = r;
  *col = c;
}


}  // namespace

namespace {

// An attribute's value (not ended by a nul where the parser hands it over) as a C string: on the
// stack when short, as a cell's and a row's values are.
class ValueText {
 public:
  // The short buffer is used only when the value fits with room for the terminator, so at most 31
  // bytes.
  ValueText(const char* from, qsizetype size) {
    if (size < qsizetype(sizeof short_)) {
      memcpy(short_, from, size_t(size));
      short_[size] = 0;
    } else {
      long_ = QByteArray(from, size);
    }
  }
  // long_ stays null unless the constructor filled it, so this tells the two cases apart.
  const char* text() const { return long_.isNull() ? short_ : long_.constData(); }

 private:
  char short_[32];
  QByteArray long_;
};

// atoi of the size bytes at text, without a copy or the library call for a few plain digits.
int number(const char* text, qsizetype size) {
  int n = 0;
  // Empty text and more than nine bytes go to atoi on a terminated copy. Nine digits top out at
  // 999,999,999, which cannot overflow an int.
  if (size < 1 || size > 9) return atoi(ValueText(text, size).text());
  for (qsizetype i = 0; i < size; ++i) {
    // Any non-digit, such as a sign or a blank, falls back to atoi, which accepts those forms.
    if (text[i] < '0' || text[i] > '9') return atoi(ValueText(text, size).text());
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

// A decimal of at most 15 digits ("-12", "11.5") as the correctly rounded double every
// converter gives: the digits and the power of ten are exact, and so is their quotient rounded.
// False for any other text (a sign on zero, an exponent, blanks), left to the general converter.
bool plainDecimal(const char* s, qsizetype size, double* out) {
  // Every power up to 1e15 is exactly representable as a double.
  static constexpr double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  qsizetype i = 0;
  // Only a leading minus is taken; a '+' reaches the else branch and returns false.
  const bool negative = size > 0 && s[0] == '-';
  if (negative) ++i;
  qint64 m = 0;
  int digits = 0, fraction = -1;
  for (; i < size; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      // Fifteen digits stay below 2^53, so m converts to a double with no rounding.
      if (++digits > 15) return false;
      m = m * 10 + (c - '0');
      // fraction counts the digits after the point; -1 means no point was seen.
      if (fraction >= 0) ++fraction;
    } else if (c == '.' && fraction < 0 && digits > 0) {
      fraction = 0;
    } else {
      return false;
    }
  }
  // Refuses "", "-", "12." (a point with no digit after it), and "-0" or "-0.0". For "11.5", m =
  // 115 and fraction = 1, which gives 115 / 10 = 11.5.
  if (digits == 0 || fraction == 0 || (negative && m == 0)) return false;
  // max maps -1 (no point) to kPow10[0], so integers are divided by 1.
  const double x = double(m) / kPow10[std::max(fraction, 0)];
  *out = negative ? -x : x;
  return true;
}

// A number attribute as the file writes it, with a decimal point whatever the process's locale
// (the C library's strtod follows it: under a comma locale "11.5" read as 11).
double numberOf(const char* text) {
  // The C locale is created on the first call and reused after that, so strtod_l always reads '.'
  // as the decimal point.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  return strtod_l(text, nullptr, c);
}

}  // namespace

// A default namespace declaration has a null prefix and gets the name xmlns with no prefix. A
// prefixed one is named after its prefix, with the prefix xmlns.
std::vector<CellParser::Attr> CellParser::attributes(int nbNamespaces, const xmlChar** namespaces, int nbAttributes,
                                                      const xmlChar** attrs) {
  std::vector<Attr> out;
  for (int i = 0; i < nbNamespaces; ++i) {
    const char* prefix = reinterpret_cast<const char*>(namespaces[2 * i]);
    out.push_back({prefix ? prefix : "xmlns", prefix ? "xmlns" : nullptr,
                   QByteArray(reinterpret_cast<const char*>(namespaces[2 * i + 1]))});
  }
  for (int i = 0; i < nbAttributes; ++i) {
    // SAX2 hands over attributes in fives: local name, prefix, URI, value start, value end. The
    // value is not nul-terminated, so its length is end minus start.
    const xmlChar** a = attrs + 5 * i;
    out.push_back({reinterpret_cast<const char*>(a[0]), reinterpret_cast<const char*>(a[1]),
                   QByteArray(reinterpret_cast<const char*>(a[3]), qsizetype(a[4] - a[3]))});
  }
  return out;
}

// An absent or unknown t, "n" for example, falls through to Number.
CellParser::Type CellParser::typeOf(std::string_view t) {
  if (t == "s"sv) return Type::S;
  if (t == "str"sv) return Type::Str;
  if (t == "inlineStr"sv) return Type::InlineStr;
  if (t == "b"sv) return Type::B;
  if (t == "e"sv) return Type::E;
  if (t == "d"sv) return Type::D;
  return Type::Number;
}

// Called at </c>, once the cell's v, f and is children have been captured.
void CellParser::finishCell() {
  inCell = false;
  if (haveF) {
    d.hasFormulas = true;
    // A shared cell that has text becomes the master of its si. One without text is translated
    // from the master by the row and column offset: a master at row 2, column 3 seen from row 5,
    // column 3 moves by (3, 0). With no master yet, the cell is queued for resolvePending.
    if (fType == "shared") {
      if (!ftext.isEmpty()) {
        // QHash::insert replaces an earlier master that has the same si.
        masters.insert(fSi, {ftext, cellRow, cell.col});
      } else if (auto it = masters.find(fSi); it != masters.end()) {
        ftext = formula::translate(it->text, cellRow - it->row, cell.col - it->col);
      } else {
        pending.push_back({cellRow, cell.col, fSi});
      }
    }
    // A Formula is attached even when the text is still empty for a queued cell; setSharedFormula
    // later replaces it and keeps its attrs.
    auto f = std::make_shared<Formula>();
    f->text = ftext;
    f->attrs = fAttrs;
    cell.setFormula(std::move(f));
  }
  // A left-out cell only widens d.leftOut, and only if d.leftOut does not already cover it.
  // Nothing of the cell is stored.
  if (leftOut) {
    if (!d.leftOut.contains(cellRow, cell.col)) extend(d.leftOut, Range(cellRow, cell.col, cellRow, cell.col));
    return;
  }
  const QByteArrayView value = QByteArrayView(v.data(), qsizetype(v.size())).trimmed();
  if (type == Type::S) {
    bool ok = false;
    // toInt fails on anything but digits. The index is kept only when v was present and the index
    // falls inside the book's shared string table; otherwise the cell gets no value.
    const int idx = value.toInt(&ok);  // ASCII digits: as a text's toInt
    const int items = int(book.sst.size());
    if (haveV && ok && idx >= 0 && idx < items) {
      cell.setShared(idx);
    }
  } else if (type == Type::Str) {
    // A string that is a formula result is held on the cell itself. Without a formula it is
    // interned into the shared strings, and only if v was present.
    if (cell.formula()) {
      cell.type = Cell::Str;
      cell.setStr(QString::fromUtf8(v.data(), qsizetype(v.size())));
    } else if (haveV) {
      cell.setShared(book.intern(QString::fromUtf8(v.data(), qsizetype(v.size()))));
    }
  } else if (type == Type::InlineStr) {
    // istext has gathered every t piece of the is element; it is unescaped before interning.
    cell.setShared(book.intern(xml::unescapeOoxml(istext)));
  } else if (type == Type::B) {
    if (haveV) {
      cell.type = Cell::Bool;
      const QString b = QString::fromUtf8(v.data(), qsizetype(v.size())).trimmed();
      // The comparison is exact and case-sensitive: only "1" and "true" give 1, so "TRUE" gives 0.
      cell.num = b == QLatin1String("1") || b == QLatin1String("true") ? 1 : 0;
    }
  } else if (type == Type::E) {
    if (haveV) {
      cell.type = Cell::Err;
      cell.setStr(QString::fromUtf8(v.data(), qsizetype(v.size())).trimmed());
    }
  } else if (type == Type::D) {
    const QDateTime dt = QDateTime::fromString(QString::fromUtf8(v.data(), qsizetype(v.size())).trimmed(), Qt::ISODate);
    if (dt.isValid()) {
      cell.type = Cell::Number;
      // The day fraction is added to the serial of the date; 12:00 adds 43200000 / 86400000 = 0.5.
      cell.num = dateToSerial(dt.date(), book.date1904) + dt.time().msecsSinceStartOfDay() / 86400000.0;
    }
  } else if (haveV && !value.isEmpty()) {
    bool ok = false;
    double x = 0;
    // The exact fast path runs first; other text goes to the general converter. Infinities and NaN
    // are dropped below.
    if (plainDecimal(value.data(), value.size(), &x)) ok = true;
    else x = value.toDouble(&ok);
    if (ok && std::isfinite(x)) {
      cell.type = Cell::Number;
      cell.num = x;
    }
  }
  // For values only, a cell with just a style, or one in a column not kept, is not stored. It goes
  // into d.leftOut unless it is a style-only cell with xf 0.
  if (book.valuesOnly) {
    const bool styleOnly = cell.type == Cell::Empty && !cell.formula();
    if (styleOnly || !keptColumn(cell.col)) {
      if ((!styleOnly || cell.xf != 0) && !d.leftOut.contains(cellRow, cell.col))
        extend(d.leftOut, Range(cellRow, cell.col, cellRow, cell.col));
      return;
    }
  }
  // A cell with no value, no formula and the default style is not stored at all.
  if (cell.type == Cell::Empty && !cell.formula() && cell.xf == 0) return;
  // Only stored cells count toward the limit; passing it stops the parse with an error.
  if (++cellCount > cellBounds().sheet) return stop(tooManyCells(cellBounds().sheet));
  put(rowCells, std::move(cell));
}

void CellParser::put(std::vector<Cell>& cells, Cell&& cell) {
  // Ascending columns, the usual order in a file, take the append path. Other cells are placed by
  // binary search, and a repeated column replaces the earlier cell.
  if (cells.empty() || cells.back().col < cell.col) {
    cells.push_back(std::move(cell));
  } else {
    auto it = std::lower_bound(cells.begin(), cells.end(), cell.col, [](const Cell& c, int col) { return c.col < col; });
    if (it != cells.end() && it->col == cell.col) *it = std::move(cell);
    else cells.insert(it, std::move(cell));
  }
}

void CellParser::flushRow() {
  if (!row || rowCells.empty()) return;
  auto& cells = row->cells;
  // The first flush into a row moves every cell at once. A later flush into the same row's cells
  // merges through put.
  if (cells.empty()) {
    cells.reserve(rowCells.size());
    std::move(rowCells.begin(), rowCells.end(), std::back_inserter(cells));
  } else {
    for (Cell& c : rowCells) put(cells, std::move(c));
  }
  // clear keeps the capacity for the next row.
  rowCells.clear();
}

void CellParser::start(const char* name, int nbNamespaces, const xmlChar** namespaces, int nbAttributes, const xmlChar** attrs) {
  // Depth is counted for every element, skipped ones included, so end() can match depths.
  ++depth;
  // Inside a skipped phonetic element, nothing is handled until it closes.
  if (skipDepth >= 0) return;
  if (!inData) {
    // Reading starts at sheetData, a child of the root; elements before it are ignored.
    if (depth == 1 && strcmp(name, "sheetData") == 0) inData = true;
    return;
  }
  if (depth == 2 && strcmp(name, "row") == 0) {
    int rn = 0;
    Row attrsOf;
    QByteArray extra;
    // Known attributes fill attrsOf and spans is dropped. The rest are kept in extra as text of
    // the form ' prefix:name="value"'.
    auto take = [&](const char* an, const char* prefix, const char* from, qsizetype size) {
      const ValueText value(from, size);
      const char* av = value.text();
      if (strcmp(an, "r") == 0) rn = atoi(av);
      else if (strcmp(an, "ht") == 0) attrsOf.ht = plainDecimal(from, size, &attrsOf.ht) ? attrsOf.ht : numberOf(av);
      else if (strcmp(an, "customHeight") == 0) attrsOf.customHeight = truthy(av);
      else if (strcmp(an, "s") == 0) attrsOf.style = atoi(av);
      else if (strcmp(an, "customFormat") == 0) attrsOf.customFormat = truthy(av);
      else if (strcmp(an, "hidden") == 0) attrsOf.hidden = truthy(av);
      else if (strcmp(an, "spans") != 0) {
        // Prefixed namespace declarations are dropped, while a default one (null prefix) is kept
        // in extra as xmlns.
        if (prefix && strcmp(prefix, "xmlns") == 0) return;
        extra += ' ';
        if (prefix) extra += QByteArray(prefix) + ':';
        // The value is escaped again for an attribute, since the parser delivered it unescaped.
        extra += QByteArray(an) + "=\"" + xml::escaped(QString::fromUtf8(from, size), true) + '"';
      }
    };
    // Namespace declarations first, as attributes: a default one named xmlns, a prefixed one
    // named after its prefix with the prefix xmlns.
    for (int i = 0; i < nbNamespaces; ++i) {
      const char* prefix = reinterpret_cast<const char*>(namespaces[2 * i]);
      const char* uri = reinterpret_cast<const char*>(namespaces[2 * i + 1]);
      // Namespace URIs come nul-terminated, so strlen gives their length.
      take(prefix ? prefix : "xmlns", prefix ? "xmlns" : nullptr, uri, qsizetype(strlen(uri)));
    }
    for (int i = 0; i < nbAttributes; ++i) {
      const xmlChar** a = attrs + 5 * i;
      take(reinterpret_cast<const char*>(a[0]), reinterpret_cast<const char*>(a[1]),
           reinterpret_cast<const char*>(a[3]), qsizetype(a[4] - a[3]));
    }
    // A missing or non-positive r takes the number after the previous row: row 3 followed by an
    // unnumbered row gives 4.
    rowNo = rn > 0 ? rn : rowNo + 1;
    if (rowNo < 1 || rowNo > kMaxRows) return stop(QStringLiteral("неверный номер строки %1").arg(rowNo));
    attrsOf.style = book.styles.validXf(attrsOf.style);
    // Flushing must come before row is switched, because rowCells belong to the previous row.
    flushRow();
    row = &d.rows[rowNo];
    row->ht = attrsOf.ht;
    row->customHeight = attrsOf.customHeight;
    row->style = attrsOf.style;
    row->customFormat = attrsOf.customFormat;
    row->hidden = attrsOf.hidden;
    row->extra = extra;
    // Cells without an r attribute count their columns from 1 in each row.
    nextCol = 1;
    return;
  }
  // Cells are only read inside an open row.
  if (depth == 3 && strcmp(name, "c") == 0 && row) {
    cell = Cell();
    type = Type::Number;
    v.clear();  // buffers kept from cell to cell
    ftext.clear();
    istext.clear();
    // fType and fAttrs are cleared only after a cell that had an f, which spares formula-free
    // cells the work.
    if (haveF) {
      fType.clear();
      fAttrs.clear();
    }
    haveV = haveF = inIs = false;
    // -1 stands for no si attribute.
    fSi = -1;
    int rr = 0, cc = 0;
    for (int i = 0; i < nbAttributes; ++i) {
      const xmlChar** a = attrs + 5 * i;
      const char* an = reinterpret_cast<const char*>(a[0]);
      const char* from = reinterpret_cast<const char*>(a[3]);
      const qsizetype size = qsizetype(a[4] - a[3]);
      if (strcmp(an, "t") == 0) {
        type = typeOf(std::string_view(from, size_t(size)));
        continue;
      }
      if (strcmp(an, "r") == 0) parseRef(from, size, &rr, &cc);
      else if (strcmp(an, "s") == 0) cell.xf = book.styles.validXf(number(from, size));
    }
    // A missing or bad r takes the column after the previous cell: after C5, an unreferenced cell
    // gets column 4.
    const int col = cc > 0 ? cc : nextCol;
    if (col < 1 || col > kMaxCols) return stop(QStringLiteral("неверный адрес ячейки в строке %1").arg(rowNo));
    cell.col = col;
    nextCol = cell.col + 1;
    cellRow = rowNo;
    inCell = true;
    // The decision is made at the start of the cell so its v is never captured. Str and InlineStr
    // are exempt because their values go into the shared strings.
    leftOut = book.valuesOnly && cell.xf != 0 && type != Type::Str && type != Type::InlineStr && !keptColumn(col);
    return;
  }
  // v, f and is matter only inside a cell.
  if (!inCell) return;
  if (depth == 4 && strcmp(name, "v") == 0) {
    haveV = true;
    v.clear();
    // A left-out cell still records haveV, but its character data is discarded.
    capture = leftOut ? Capture::None : Capture::V;
    captureDepth = leftOut ? -1 : depth;
  } else if (depth == 4 && strcmp(name, "f") == 0) {
    haveF = true;
    // t and si are recorded. t="shared", si and, for a shared formula, ref are left out of fAttrs;
    // every other attribute is kept there as text.
    for (const Attr& a : attributes(nbNamespaces, namespaces, nbAttributes, attrs)) {
      const char* an = a.name;
      const char* av = a.value.constData();
      if (strcmp(an, "t") == 0) fType = av;
      if (strcmp(an, "si") == 0) fSi = atoi(av);
      if (strcmp(an, "t") == 0 && strcmp(av, "shared") == 0) continue;
      if (strcmp(an, "si") == 0 || (fType == "shared" && strcmp(an, "ref") == 0)) continue;
      fAttrs += ' ' + QByteArray(an) + "=\"" + xml::escaped(QString::fromUtf8(a.value), true) + '"';
    }
    if (fType == "shared") fAttrs.replace(" t=\"shared\"", "");
    // resize(0) keeps the buffer's capacity.
    text.resize(0);
    capture = Capture::Text;
    captureDepth = depth;
  } else if (depth == 4 && strcmp(name, "is") == 0) {
    inIs = true;
  } else if (inIs && (strcmp(name, "rPh") == 0 || strcmp(name, "phoneticPr") == 0)) {
    // Phonetic runs are skipped whole, so their t text never joins istext; skipDepth holds until
    // that element closes.
    skipDepth = depth;
  } else if (inIs && strcmp(name, "t") == 0) {
    text.resize(0);
    capture = Capture::Text;
    captureDepth = depth;
  }
}

void CellParser::end(const char* name) {
  // at is the depth of the element now closing.
  const int at = depth--;
  if (skipDepth >= 0) {
    if (at == skipDepth) skipDepth = -1;
    return;
  }
  // When the captured element closes, an f's text becomes ftext and a t's text is appended to
  // istext.
  if (capture != Capture::None && at == captureDepth) {
    if (capture == Capture::Text && strcmp(name, "f") == 0) ftext = QString::fromUtf8(text);
    else if (capture == Capture::Text) istext += QString::fromUtf8(text);
    capture = Capture::None;
    captureDepth = -1;
    // A captured element is never one of the structural elements handled below.
    return;
  }
  if (!inData) return;
  if (at == 2 && strcmp(name, "row") == 0) {
    flushRow();
  } else if (at == 1 && strcmp(name, "sheetData") == 0) {
    flushRow();
    // Nothing after sheetData is needed: the parser is stopped, and done ends the chunk loop.
    done = true;
    if (ctxt) xmlStopParser(ctxt);
  } else if (inCell && at == 3 && strcmp(name, "c") == 0) {
    finishCell();
  } else if (inIs && at == 4 && strcmp(name, "is") == 0) {
    inIs = false;
  }
}

// The formula of a cell of a shared formula, from its master (none: no text).
static void setSharedFormula(Sheet::Data& d, const CellParser::Pending& pd, const CellParser::SharedMaster* master) {
  Row& rw = d.rows[pd.row];
  // The cell is found by binary search on column; if it is missing, for example because it was
  // left out, nothing happens.
  auto c = std::lower_bound(rw.cells.begin(), rw.cells.end(), pd.col, [](const Cell& x, int col) { return x.col < col; });
  if (c == rw.cells.end() || c->col != pd.col) return;
  auto f = std::make_shared<Formula>();
  // With no master, the formula's text is left empty.
  f->text = master ? formula::translate(master->text, pd.row - master->row, pd.col - master->col) : QString();
  // The attrs gathered from the queued cell's own f are kept.
  f->attrs = c->formula() ? c->formula()->attrs : QByteArray();
  c->setFormula(std::move(f));
}

// Shared formulas whose master came later.
void resolvePending(Sheet::Data& d, CellParser& p) {
  // Cells still held are flushed so the lookups below can see them.
  p.flushRow();
  for (const CellParser::Pending& pd : p.pending) {
    // Masters are looked up only now, after the whole part is read, so masters that came later are
    // found.
    auto it = p.masters.find(pd.si);
    setSharedFormula(d, pd, it == p.masters.end() ? nullptr : &*it);
  }
}

// The part is fed to a push parser in pieces, and queued shared formulas are resolved at the end.
void parseCells(Sheet::Data& d, Workbook::Data& book, const QByteArray& raw) {
  ::xml::clearLibraryMessage();
  CellParser p(d, book);
  xmlSAXHandler sax;
  // The handler is zeroed so that only the callbacks set below are active.
  memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = [](void* c, const xmlChar* name, const xmlChar*, const xmlChar*, int nbNamespaces,
                          const xmlChar** namespaces, int nbAttributes, int, const xmlChar** attrs) {
    CellParser::of(c)->start(reinterpret_cast<const char*>(name), nbNamespaces, namespaces, nbAttributes, attrs);
  };
  sax.endElementNs = [](void* c, const xmlChar* name, const xmlChar*, const xmlChar*) {
    CellParser::of(c)->end(reinterpret_cast<const char*>(name));
  };
  // All three kinds of character data reach characters(), which keeps them only while a capture is
  // set.
  sax.characters = sax.cdataBlock = sax.ignorableWhitespace = [](void* c, const xmlChar* chars, int length) {
    CellParser::of(c)->characters(chars, length);
  };
  // Any internal DTD subset stops the parse with an error.
  sax.internalSubset = [](void* c, const xmlChar*, const xmlChar*, const xmlChar*) {
    CellParser::of(c)->stop(QStringLiteral("недопустимое объявление DTD"));
  };
  // The parser's own context is handed to the callbacks; the parse state hangs on it.
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(
      xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr), xmlFreeParserCtxt);
  if (!ctxt) throw Error(QStringLiteral("неверный XML листа"));
  // The callbacks receive the context as userData, and of() reaches the parser through _private.
  ctxt->_private = &p;
  ctxt->userData = ctxt.get();
  p.ctxt = ctxt.get();
  // NONET forbids network access, and the error and warning flags keep libxml2 from printing.
  xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // 1 << 22 is 4,194,304 bytes per piece, which fits the int that xmlParseChunk takes.
  constexpr qsizetype kPiece = 1 << 22;
  for (qsizetype at = 0; at < raw.size() && !p.done && p.error.isEmpty(); at += kPiece) {
    const qsizetype n = std::min(kPiece, raw.size() - at);
    // The last piece carries the terminate flag, so the parser checks that the document is
    // complete.
    const int rc = xmlParseChunk(ctxt.get(), raw.constData() + at, int(n), at + n >= raw.size() ? 1 : 0);
    // A parse stopped by the callbacks is judged by done and error, not by rc.
    if (p.done || !p.error.isEmpty()) break;
    if (rc != 0) throw Error(xml::parserFailure(QStringLiteral("неверный XML листа"), ctxt.get()));
  }
  // A sheet fault is thrown before any pending formula is resolved.
  if (!p.error.isEmpty()) throw Error(p.error);
  // Pending shared formulas are resolved only after the whole part has been read.
  resolvePending(d, p);
}

}  // namespace workbook
