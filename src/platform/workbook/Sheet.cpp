/*
 * Loads a worksheet part into ordered rows of cells and keeps the rest of its XML as a libxml2
 * document; it also answers value, text and format queries, edits cells, styles, merges and rows,
 * and writes the sheet back. Loading cuts sheetData out of the raw bytes and parses the rest as a
 * document, then CellParser reads the cells through SAX callbacks. Shared formulas met before
 * their master are resolved once the parse ends. Saving dumps the document with dimension and
 * mergeCells filled in and streams rows through CellDataWriter and PieceBuffer into a PartWriter
 * at the empty sheetData placeholder. Sheet::d() loads on first use, and edits set dirty.
 */
#include "platform/workbook/CellText.h"
#include "platform/workbook/Formula.h"
#include "platform/workbook/Internal.h"
#include "platform/workbook/PartWriter.h"
#include "platform/xml/Xml.h"

#include <QDateTime>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace workbook {

namespace {

// Child elements of a worksheet in the order they must appear; a name's position here is its rank
// for insertInOrder.
const char* const kWorksheetOrder[] = {
    "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr", "sheetProtection",
    "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate", "customSheetViews", "mergeCells",
    "phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions", "pageMargins",
    "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties", "cellWatches", "ignoredErrors",
    "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "drawingHF", "picture", "oleObjects", "controls",
    "webPublishItems", "tableParts", "extLst"};

int worksheetOrder(const QByteArray& tag) {
  const int n = int(std::size(kWorksheetOrder));
  for (int i = 0; i < n; ++i)
    if (tag == kWorksheetOrder[i]) return i;
  // Unknown tags rank after every known one.
  return n;
}

// Puts node before the first element child of higher rank. For example, mergeCells (rank 14) goes
// before conditionalFormatting (16). With equal rank the new node goes after the existing one.
void insertInOrder(xmlNode* root, xmlNode* node) {
  const int mine = worksheetOrder(xml::local(node));
  for (xmlNode* c = root->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && worksheetOrder(xml::local(c)) > mine) {
      xmlAddPrevSibling(c, node);
      return;
    }
  xmlAddChild(root, node);
}

// This overload accepts "true" in any case; the C-string one below accepts only exact "1" or
// "true", and null counts as false.
bool truthy(const QString& v) { return v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0; }
bool truthy(const char* v) { return v && (strcmp(v, "1") == 0 || strcmp(v, "true") == 0); }

// Parses "B12" from bytes; col and row 0 when absent or bad.
void parseRef(const char* s, int* row, int* col) {
  // A leading $ is skipped and letters fold to upper case through & ~0x20, so "ab3" gives col
  // 1*26+2 = 28 and row 3. The letter loop stops early once i passes 4.
  int c = 0, r = 0, i = 0;
  while (s[i] == '$') ++i;
  while ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z')) {
    c = c * 26 + ((s[i] & ~0x20) - 'A' + 1);
    if (++i > 4) break;
  }
  // The digit loop stops once r exceeds kMaxRows, so a long digit run cannot overflow. Callers
  // check the range.
  if (s[i] == '$') ++i;
  while (s[i] >= '0' && s[i] <= '9' && r <= kMaxRows) r = r * 10 + (s[i++] - '0');
  *row = r;
  *col = c;
}

// A per-thread cache of column letters as Latin-1. It grows 64 entries past the column asked for,
// so writing rows left to right rarely extends it.
const QByteArray& colBytes(int col) {
  static thread_local std::vector<QByteArray> cache;
  if (size_t(col) >= cache.size()) {
    const size_t from = cache.size();
    cache.resize(size_t(col) + 64);
    for (size_t i = from; i < cache.size(); ++i) cache[i] = columnName(int(i)).toLatin1();
  }
  return cache[size_t(col)];
}

// std::to_chars gives the shortest text that reads back to the same double, e.g. 12.5 gives
// "12.5".
void appendNumber(QByteArray& out, double v) {
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr - buf);
}

// The bytes of a part made a piece at a time into a buffer of its own and handed on whole to
// the part's writer; what a piece holds is written with plain copies.
class PieceBuffer {
 public:
  // The first piece buffer is allocated at once, so put can write through raw pointers from the
  // start.
  explicit PieceBuffer(PartWriter& part) : part_(part) { start(); }

  void put(const char* s, qsizetype n) {
    need(n);
    memcpy(p_, s, size_t(n));
    p_ += n;
  }
  // Takes string literals; N - 1 leaves out the terminating nul.
  template <size_t N>
  void put(const char (&s)[N]) {
    put(s, qsizetype(N - 1));
  }
  void put(const QByteArray& b) { put(b.constData(), b.size()); }
  void put(char c) {
    need(1);
    *p_++ = c;
  }
  void putInt(int v) {
    // Sixteen bytes hold any int with its sign.
    need(16);
    p_ = std::to_chars(p_, p_ + 16, v).ptr;
  }
  void putNumber(double v) {
    need(40);
    p_ = std::to_chars(p_, p_ + 40, v).ptr;
  }
  // Called after each row, so pieces end on row boundaries and are about kPiece long or a little
  // more.
  void flushIfFull() {
    if (used() >= kPiece) flush();
  }
  // The buffer is cut to the bytes used and handed to the part whole, and the next piece gets a
  // fresh allocation.
  void flush() {
    buf_.resize(used());
    part_.write(buf_);
    start();
  }

 private:
  // One piece is 1 MiB.
  static constexpr qsizetype kPiece = 1 << 20;

  qsizetype used() const { return p_ - begin_; }
  void need(qsizetype n) {
    if (end_ - p_ < n) [[unlikely]]
      grow(n);
  }
  // At least doubles. The pointers are rebuilt because the resize may move the data.
  Q_NEVER_INLINE void grow(qsizetype n) {
    const qsizetype u = used();
    buf_.resize(std::max(buf_.size() * 2, u + n));
    begin_ = buf_.data();
    p_ = begin_ + u;
    end_ = begin_ + buf_.size();
  }
  void start() {
    // 1.25 MiB, so a row that crosses the 1 MiB mark usually still fits without grow.
    buf_ = QByteArray(kPiece + (kPiece >> 2), Qt::Uninitialized);
    begin_ = p_ = buf_.data();
    end_ = begin_ + buf_.size();
  }

  PartWriter& part_;
  QByteArray buf_;
  char* begin_ = nullptr;
  char* p_ = nullptr;
  char* end_ = nullptr;
};

// Maps a border style name to a Line. "mediumDashDot" falls under Medium through startsWith,
// "dashDot" under Dashed, and any other non-empty name under Thin.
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

// ---- loading ----

namespace {

// An attribute's value (not ended by a nul where the parser hands it over) as a C string: on the
// stack when short, as a cell's and a row's values are.
class ValueText {
 public:
  // Values shorter than 32 bytes fit in short_ with their nul. Longer ones go to long_, which is
  // then non-null, and text() picks the buffer by that.
  ValueText(const char* from, qsizetype size) {
    if (size < qsizetype(sizeof short_)) {
      memcpy(short_, from, size_t(size));
      short_[size] = 0;
    } else {
      long_ = QByteArray(from, size);
    }
  }
  const char* text() const { return long_.isNull() ? short_ : long_.constData(); }

 private:
  char short_[32];
  QByteArray long_;
};

// The cells of a sheet read by libxml2's SAX parser (a streaming reader builds a node for every
// value and is several times slower on a sheet of millions of cells). Depths as the document's:
// the root 0, sheetData 1, rows 2, cells 3, their v, f and is 4.
struct CellParser {
  // Holds references to the sheet being filled and to the workbook for styles, shared strings and
  // flags. ctxt is set by parseCells before any callback.
  CellParser(Sheet::Data& data, Workbook::Data& workbook) : d(data), book(workbook) {}

  Sheet::Data& d;
  Workbook::Data& book;
  xmlParserCtxtPtr ctxt = nullptr;
  // Only the first error is kept, and it stops the parse.
  QString error;  // set when the parse is stopped for a fault of the sheet
  // Set at the end of sheetData, so a stopped parse is told apart from a failed one.
  bool done = false;
  // Counts cells across the whole sheet against cellBounds().sheet.
  qint64 cellCount = 0;

  struct SharedMaster {
    QString text;
    int row, col;
  };
  // Shared-formula masters by si, with the master's position, for translating the cells that share
  // them.
  QHash<int, SharedMaster> masters;
  struct Pending {
    int row, col, si;
  };
  // Cells that named an si before its master was read, resolved after the parse.
  std::vector<Pending> pending;

  // Starts at -1, so the root is 0 after its start.
  int depth = -1;  // of the element open last
  bool inData = false;
  // nextCol numbers cells without an r attribute, and rowNo does the same for rows.
  int rowNo = 0, nextCol = 1;
  Row* row = nullptr;
  // The cell being read.
  bool inCell = false;
  Cell cell;
  int cellRow = 0;
  QByteArray t;
  QByteArray v, text;  // value bytes, and the text of a formula or of an inline string's piece
  // Only v, f and the t pieces of an inline string capture text; other character data is dropped.
  QByteArray* capture = nullptr;  // where character data goes, if anywhere
  int captureDepth = -1;
  QString ftext, istext;
  bool haveV = false, haveF = false, inIs = false;
  // Depth of a skipped element (rPh, phoneticPr); while it is set, only depth is tracked.
  int skipDepth = -1;
  QByteArray fType, fAttrs;
  int fSi = -1;

  // Keeps the first reason and halts libxml2; parseCells checks error after each chunk.
  void stop(const QString& why) {
    if (error.isEmpty()) error = why;
    xmlStopParser(ctxt);
  }

  // The attributes of an element with its namespace declarations in front (a default one named
  // xmlns, a prefixed one named after its prefix with the prefix xmlns), as rows keep the ones
  // they do not know.
  struct Attr {
    const char* name;
    const char* prefix;
    QByteArray value;
  };
  // Builds a list of namespace declarations followed by the attributes, each value copied into a
  // QByteArray so it ends in a nul.
  static std::vector<Attr> attributes(int nbNamespaces, const xmlChar** namespaces, int nbAttributes,
                                      const xmlChar** attrs) {
    std::vector<Attr> out;
    for (int i = 0; i < nbNamespaces; ++i) {
      const char* prefix = reinterpret_cast<const char*>(namespaces[2 * i]);
      out.push_back({prefix ? prefix : "xmlns", prefix ? "xmlns" : nullptr,
                     QByteArray(reinterpret_cast<const char*>(namespaces[2 * i + 1]))});
    }
    for (int i = 0; i < nbAttributes; ++i) {
      const xmlChar** a = attrs + 5 * i;
      out.push_back({reinterpret_cast<const char*>(a[0]), reinterpret_cast<const char*>(a[1]),
                     QByteArray(reinterpret_cast<const char*>(a[3]), qsizetype(a[4] - a[3]))});
    }
    return out;
  }

  void finishCell() {
    inCell = false;
    // Any formula marks the sheet as having formulas, which the row shifts use to skip
    // formula-free sheets.
    if (haveF) {
      d.hasFormulas = true;
      if (fType == "shared") {
        if (!ftext.isEmpty()) {
          // A shared master carries the text and is recorded with its position. Later cells with
          // the same si translate it by their offset, e.g. a master at row 2, col 2 and a cell at
          // row 5, col 2 translate by (3, 0).
          masters.insert(fSi, {ftext, cellRow, cell.col});
        } else if (auto it = masters.find(fSi); it != masters.end()) {
          ftext = formula::translate(it->text, cellRow - it->row, cell.col - it->col);
        } else {
          // The master has not been seen yet, so the cell is resolved after the parse. For now its
          // formula text stays empty.
          pending.push_back({cellRow, cell.col, fSi});
        }
      }
      auto f = std::make_shared<Formula>();
      f->text = ftext;
      f->attrs = fAttrs;
      cell.setFormula(std::move(f));
    }
    if (t == "s") {
      bool ok = false;
      const int idx = v.trimmed().toInt(&ok);  // ASCII digits: as a text's toInt
      // A shared string index is taken only when v was present, parses as an int and lies within
      // the table. Otherwise the cell stays Empty.
      if (haveV && ok && idx >= 0 && idx < int(book.sst.size())) {
        cell.setShared(idx);
      }
    } else if (t == "str") {
      // With a formula, a str value is the formula's cached result and stays a Str. Without one,
      // the text becomes a shared string.
      if (cell.formula()) {
        cell.type = Cell::Str;
        cell.setStr(QString::fromUtf8(v));
      } else if (haveV) {
        cell.setShared(book.intern(QString::fromUtf8(v)));
      }
    } else if (t == "inlineStr") {
      // The t pieces of an inline string, joined in istext, become one shared string.
      cell.setShared(book.intern(xml::unescapeOoxml(istext)));
    } else if (t == "b") {
      if (haveV) {
        cell.type = Cell::Bool;
        const QString b = QString::fromUtf8(v).trimmed();
        cell.num = b == QLatin1String("1") || b == QLatin1String("true") ? 1 : 0;
      }
    } else if (t == "e") {
      if (haveV) {
        cell.type = Cell::Err;
        cell.setStr(QString::fromUtf8(v).trimmed());
      }
    } else if (t == "d") {
      const QDateTime dt = QDateTime::fromString(QString::fromUtf8(v).trimmed(), Qt::ISODate);
      if (dt.isValid()) {
        cell.type = Cell::Number;
        // Day serial plus the time as a fraction of a day, e.g. 12:00 adds 43200000 / 86400000 =
        // 0.5.
        cell.num = dateToSerial(dt.date(), book.date1904) + dt.time().msecsSinceStartOfDay() / 86400000.0;
      }
    } else if (haveV && !v.trimmed().isEmpty()) {
      bool ok = false;
      const double x = v.trimmed().toDouble(&ok);
      if (ok && std::isfinite(x)) {
        cell.type = Cell::Number;
        cell.num = x;
      }
    }
    // When only values are read, empty cells are not stored. Styled ones still widen styledOnly so
    // usedRange covers them.
    if (book.valuesOnly && cell.type == Cell::Empty && !cell.formula()) {
      if (cell.xf != 0) {
        Range& b = d.styledOnly;
        b = b.isEmpty() ? Range(cellRow, cell.col, cellRow, cell.col)
                        : Range(std::min(b.row1, cellRow), std::min(b.col1, cell.col), std::max(b.row2, cellRow),
                                std::max(b.col2, cell.col));
      }
      return;
    }
    // Empty, formula-free cells with style 0 are never stored.
    if (cell.type == Cell::Empty && !cell.formula() && cell.xf == 0) return;
    auto& cells = row->cells;
    // The count rises before the insert, so the cell over the limit stops the parse.
    if (++cellCount > cellBounds().sheet) return stop(tooManyCells(cellBounds().sheet));
    // Cells usually come in column order and are appended. Otherwise a binary search keeps cells
    // sorted, and a repeated column replaces the earlier cell.
    if (cells.empty() || cells.back().col < cell.col) {
      cells.push_back(std::move(cell));
    } else {
      auto it = std::lower_bound(cells.begin(), cells.end(), cell.col, [](const Cell& c, int col) { return c.col < col; });
      if (it != cells.end() && it->col == cell.col) *it = std::move(cell);
      else cells.insert(it, std::move(cell));
    }
  }


  void start(const char* name, int nbNamespaces, const xmlChar** namespaces, int nbAttributes, const xmlChar** attrs) {
    // Depth rises for every element, skipped ones too, so end() can match depths.
    ++depth;
    if (skipDepth >= 0) return;
    if (!inData) {
      // Only a sheetData directly under the root starts the cell data.
      if (depth == 1 && strcmp(name, "sheetData") == 0) inData = true;
      return;
    }
    if (depth == 2 && strcmp(name, "row") == 0) {
      int rn = 0;
      Row attrsOf;
      // Sorts each row attribute into a known field or into extra, which keeps unknown attributes
      // already escaped for writing back.
      auto take = [&](const char* an, const char* prefix, const char* from, qsizetype size) {
        const ValueText value(from, size);
        const char* av = value.text();
        if (strcmp(an, "r") == 0) rn = atoi(av);
        else if (strcmp(an, "ht") == 0) attrsOf.ht = strtod(av, nullptr);
        else if (strcmp(an, "customHeight") == 0) attrsOf.customHeight = truthy(av);
        else if (strcmp(an, "s") == 0) attrsOf.style = atoi(av);
        else if (strcmp(an, "customFormat") == 0) attrsOf.customFormat = truthy(av);
        else if (strcmp(an, "hidden") == 0) attrsOf.hidden = truthy(av);
        else if (strcmp(an, "spans") != 0) {
          // Prefixed namespace declarations are dropped here. A default one arrives named xmlns
          // with no prefix and is kept in extra.
          if (prefix && strcmp(prefix, "xmlns") == 0) return;
          attrsOf.extra += ' ';
          if (prefix) attrsOf.extra += QByteArray(prefix) + ':';
          attrsOf.extra += QByteArray(an) + "=\"" + xml::escaped(QString::fromUtf8(from, size), true) + '"';
        }
      };
      // Namespace declarations first, as attributes: a default one named xmlns, a prefixed one
      // named after its prefix with the prefix xmlns.
      for (int i = 0; i < nbNamespaces; ++i) {
        // Namespace declarations are handed to take before the attributes, under the names
        // attributes() also uses.
        const char* prefix = reinterpret_cast<const char*>(namespaces[2 * i]);
        const char* uri = reinterpret_cast<const char*>(namespaces[2 * i + 1]);
        take(prefix ? prefix : "xmlns", prefix ? "xmlns" : nullptr, uri, qsizetype(strlen(uri)));
      }
      for (int i = 0; i < nbAttributes; ++i) {
        const xmlChar** a = attrs + 5 * i;
        take(reinterpret_cast<const char*>(a[0]), reinterpret_cast<const char*>(a[1]),
             reinterpret_cast<const char*>(a[3]), qsizetype(a[4] - a[3]));
      }
      // An r of 0 or one that does not parse means the next row, e.g. a row without r after r="7"
      // becomes row 8.
      rowNo = rn > 0 ? rn : rowNo + 1;
      if (rowNo < 1 || rowNo > kMaxRows) return stop(QStringLiteral("неверный номер строки %1").arg(rowNo));
      // The style is passed through validXf before it is stored.
      attrsOf.style = book.styles.validXf(attrsOf.style);
      // A repeated row number reuses the row: its attributes are overwritten, and its cells stay
      // and are merged by column.
      row = &d.rows[rowNo];
      row->ht = attrsOf.ht;
      row->customHeight = attrsOf.customHeight;
      row->style = attrsOf.style;
      row->customFormat = attrsOf.customFormat;
      row->hidden = attrsOf.hidden;
      row->extra = attrsOf.extra;
      nextCol = 1;
      return;
    }
    // A cell outside any row is ignored, and so are its children, since inCell stays false.
    if (depth == 3 && strcmp(name, "c") == 0 && row) {
      cell = Cell();
      // resize(0) keeps the capacity, so the buffers are not reallocated for each cell.
      t.resize(0);  // buffers kept from cell to cell
      v.resize(0);
      ftext.clear();
      istext.clear();
      haveV = haveF = inIs = false;
      fType.clear();
      fAttrs.clear();
      fSi = -1;
      int rr = 0, cc = 0;
      for (int i = 0; i < nbAttributes; ++i) {
        const xmlChar** a = attrs + 5 * i;
        const char* an = reinterpret_cast<const char*>(a[0]);
        const char* from = reinterpret_cast<const char*>(a[3]);
        const qsizetype size = qsizetype(a[4] - a[3]);
        if (strcmp(an, "t") == 0) {
          t.resize(0);
          t.append(from, size);
          continue;
        }
        if (strcmp(an, "r") != 0 && strcmp(an, "s") != 0) continue;
        const ValueText value(from, size);
        // Only r and s get this far, so the first letter tells them apart.
        if (an[0] == 'r') parseRef(value.text(), &rr, &cc);
        else cell.xf = book.styles.validXf(atoi(value.text()));
      }
      // A cell without a usable reference takes the column after the previous cell.
      const int col = cc > 0 ? cc : nextCol;
      if (col < 1 || col > kMaxCols) return stop(QStringLiteral("неверный адрес ячейки в строке %1").arg(rowNo));
      cell.col = col;
      nextCol = cell.col + 1;
      cellRow = rowNo;
      inCell = true;
      return;
    }
    if (!inCell) return;
    // v text is kept as bytes and converted in finishCell by the cell type.
    if (depth == 4 && strcmp(name, "v") == 0) {
      haveV = true;
      v.resize(0);
      capture = &v;
      captureDepth = depth;
    } else if (depth == 4 && strcmp(name, "f") == 0) {
      haveF = true;
      // f attributes are escaped into fAttrs for writing back. For shared formulas, t, si and ref
      // are left out because each cell gets its own translated text.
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
      text.resize(0);
      capture = &text;
      captureDepth = depth;
    } else if (depth == 4 && strcmp(name, "is") == 0) {
      inIs = true;
    } else if (inIs && (strcmp(name, "rPh") == 0 || strcmp(name, "phoneticPr") == 0)) {
      // Phonetic runs inside an inline string are skipped, so their text never joins istext.
      skipDepth = depth;
    } else if (inIs && strcmp(name, "t") == 0) {
      // Each t of an inline string, plain or inside a run, is captured and appended to istext at
      // its end.
      text.resize(0);
      capture = &text;
      captureDepth = depth;
    }
  }

  void end(const char* name) {
    // at is the depth of the element now closing.
    const int at = depth--;
    if (skipDepth >= 0) {
      if (at == skipDepth) skipDepth = -1;
      return;
    }
    // Ending a capture: f text becomes the formula, a t piece is appended to the inline text, and
    // v keeps its bytes.
    if (capture && at == captureDepth) {
      if (capture == &text && strcmp(name, "f") == 0) ftext = QString::fromUtf8(text);
      else if (capture == &text) istext += QString::fromUtf8(text);
      capture = nullptr;
      captureDepth = -1;
      return;
    }
    if (!inData) return;
    // The end of sheetData stops the parse, so the elements after it are never read through SAX.
    if (at == 1 && strcmp(name, "sheetData") == 0) {
      done = true;
      xmlStopParser(ctxt);
    } else if (inCell && at == 3 && strcmp(name, "c") == 0) {
      finishCell();
    } else if (inIs && at == 4 && strcmp(name, "is") == 0) {
      inIs = false;
    }
  }

  void characters(const xmlChar* chars, int length) {
    if (capture) capture->append(reinterpret_cast<const char*>(chars), length);
  }

  // parseCells makes the callback context the parser context itself, whose _private points at the
  // CellParser.
  static CellParser* of(void* context) {
    return static_cast<CellParser*>(static_cast<xmlParserCtxtPtr>(context)->_private);
  }
};

}  // namespace

static void parseCells(Sheet::Data& d, Workbook::Data& book, const QByteArray& raw) {
  ::xml::clearLibraryMessage();
  // The whole part is parsed. CellParser ignores everything until sheetData opens and stops when
  // it closes.
  CellParser p(d, book);
  xmlSAXHandler sax;
  // Zeroed so every callback not set below is null.
  memset(&sax, 0, sizeof sax);
  // The SAX2 magic makes libxml2 call startElementNs and endElementNs.
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = [](void* c, const xmlChar* name, const xmlChar*, const xmlChar*, int nbNamespaces,
                          const xmlChar** namespaces, int nbAttributes, int, const xmlChar** attrs) {
    CellParser::of(c)->start(reinterpret_cast<const char*>(name), nbNamespaces, namespaces, nbAttributes, attrs);
  };
  sax.endElementNs = [](void* c, const xmlChar* name, const xmlChar*, const xmlChar*) {
    CellParser::of(c)->end(reinterpret_cast<const char*>(name));
  };
  // CDATA and ignorable white space reach the same handler, so no text of a v or t is lost.
  sax.characters = sax.cdataBlock = sax.ignorableWhitespace = [](void* c, const xmlChar* chars, int length) {
    CellParser::of(c)->characters(chars, length);
  };
  // A document with an internal DTD subset is refused.
  sax.internalSubset = [](void* c, const xmlChar*, const xmlChar*, const xmlChar*) {
    CellParser::of(c)->stop(QStringLiteral("недопустимое объявление DTD"));
  };
  // The parser's own context is handed to the callbacks; the parse state hangs on it.
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(
      xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr), xmlFreeParserCtxt);
  if (!ctxt) throw Error(QStringLiteral("неверный XML листа"));
  // _private and userData are both set before the first chunk, since callbacks need them at once.
  ctxt->_private = &p;
  ctxt->userData = ctxt.get();
  p.ctxt = ctxt.get();
  // NONET keeps the parser off the network, and errors are taken from the context rather than
  // printed.
  xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // Fed in 4 MiB chunks, well within xmlParseChunk's int size, with the last chunk flagged as the
  // end.
  constexpr qsizetype kPiece = 1 << 22;
  for (qsizetype at = 0; at < raw.size() && !p.done && p.error.isEmpty(); at += kPiece) {
    const qsizetype n = std::min(kPiece, raw.size() - at);
    const int rc = xmlParseChunk(ctxt.get(), raw.constData() + at, int(n), at + n >= raw.size() ? 1 : 0);
    // A stop requested by the handler is checked before rc, so it is not reported as bad XML.
    if (p.done || !p.error.isEmpty()) break;
    if (rc != 0) throw Error(xml::parserFailure(QStringLiteral("неверный XML листа"), ctxt.get()));
  }
  if (!p.error.isEmpty()) throw Error(p.error);
  // Shared formulas whose master came later.
  for (const CellParser::Pending& pd : p.pending) {
    // The cell may be missing, e.g. when it was dropped as empty, and then it is skipped. A si
    // that never got a master gives empty formula text.
    auto it = p.masters.find(pd.si);
    Row& rw = d.rows[pd.row];
    auto c = std::lower_bound(rw.cells.begin(), rw.cells.end(), pd.col, [](const Cell& x, int col) { return x.col < col; });
    if (c == rw.cells.end() || c->col != pd.col) continue;
    auto f = std::make_shared<Formula>();
    f->text = it == p.masters.end() ? QString() : formula::translate(it->text, pd.row - it->row, pd.col - it->col);
    // The attributes read in finishCell are kept with the new text.
    f->attrs = c->formula() ? c->formula()->attrs : QByteArray();
    c->setFormula(std::move(f));
  }
}

static void parseSheet(Sheet::Data& d, Workbook::Data& book, const QByteArray& raw) {
  // The cells are read by a streaming reader; the rest of the sheet is kept as a document in
  // which sheetData stands empty.
  qsizetype pos = 0, start = -1;
  // Finds the sheetData start tag by its text. The walk back over name characters accepts a
  // prefixed "<x:sheetData" and skips hits not preceded by '<', e.g. an end tag reached from its
  // '/'.
  while ((pos = raw.indexOf("sheetData", pos)) >= 0) {
    qsizetype b = pos - 1;
    while (b >= 0 && (std::isalnum(uchar(raw[b])) || raw[b] == ':' || raw[b] == '_' || raw[b] == '-' || raw[b] == '.'))
      --b;
    if (b >= 0 && raw[b] == '<') {
      start = b;
      break;
    }
    pos += 9;
  }
  if (start < 0) throw Error(QStringLiteral("в листе нет данных ячеек"));
  // The full tag name, prefix included, reused for the end tag and for the placeholder.
  const QByteArray qname = raw.mid(start + 1, pos + 9 - start - 1);
  const qsizetype gt = raw.indexOf('>', pos);
  if (gt < 0) throw Error(QStringLiteral("неверный XML листа"));
  qsizetype endAll = gt + 1;
  // A self-closing sheetData has no end tag to look for.
  if (raw[gt - 1] != '/') {
    const qsizetype close = raw.indexOf("</" + qname, gt);
    const qsizetype closeGt = close < 0 ? -1 : raw.indexOf('>', close);
    if (closeGt < 0) throw Error(QStringLiteral("неверный XML листа"));
    endAll = closeGt + 1;
  }
  d.sheetDataTag = qname;
  // The document is parsed with an empty "<qname/>" in place of the cell data. saveSheet later
  // finds that same placeholder in the dump.
  const QByteArray skeleton = raw.left(start) + '<' + qname + "/>" + raw.mid(endAll);
  d.doc = xml::parse(skeleton, QStringLiteral("листа"));
  xmlNode* root = xmlDocGetRootElement(d.doc.get());
  if (!xml::is(root, "worksheet")) throw Error(QStringLiteral("часть не является листом"));
  if (!xml::firstChild(root, "sheetData")) throw Error(QStringLiteral("неверный XML листа"));
  // The root's prefix is written before every row and cell tag on save.
  d.prefix = xml::prefixOf(root);

  parseCells(d, book, raw);

  // Merges move into d.merges and the node is removed. sheetHead rebuilds it from d.merges on each
  // save.
  if (xmlNode* mc = xml::firstChild(root, "mergeCells")) {
    for (xmlNode* m = xml::firstChild(mc, "mergeCell"); m; m = xml::nextSibling(m, "mergeCell")) {
      try {
        const Range rg = Range::parse(xml::attr(m, "ref"));
        // Single-cell merges are dropped. The qint64 product cannot overflow.
        if (rg.rows() * qint64(rg.cols()) > 1) d.merges.push_back(rg);
      } catch (const Error&) {
        // A bad merge reference is dropped.
      }
    }
    xmlUnlinkNode(mc);
    xmlFreeNode(mc);
  }
  for (xmlNode* c = xml::firstChild(xml::firstChild(root, "cols"), "col"); c; c = xml::nextSibling(c, "col")) {
    ColInfo ci;
    ci.min = xml::attr(c, "min").toInt();
    ci.max = xml::attr(c, "max").toInt();
    ci.width = xml::attr(c, "width").toDouble();
    ci.style = book.styles.validXf(xml::attr(c, "style").toInt());
    ci.hidden = truthy(xml::attr(c, "hidden"));
    // Column entries with min below 1 or max below min are dropped.
    if (ci.min >= 1 && ci.max >= ci.min) d.cols.push_back(ci);
  }
  if (xmlNode* f = xml::firstChild(root, "sheetFormatPr")) {
    if (const double h = xml::attr(f, "defaultRowHeight").toDouble(); h > 0) d.defaultRowHeight = h;
    if (const double w = xml::attr(f, "defaultColWidth").toDouble(); w > 0) d.defaultColWidth = w;
    else if (const double b = xml::attr(f, "baseColWidth").toDouble(); b > 0) d.defaultColWidth = b + 0.43;
  }
  // Any orientation other than landscape reads as portrait.
  if (xmlNode* ps = xml::firstChild(root, "pageSetup")) d.landscape = xml::attr(ps, "orientation") == QLatin1String("landscape");
}

Sheet::Sheet(Workbook* book, int index) : book_(book), index_(index) {}
Sheet::~Sheet() = default;

void Sheet::load() const {
  // Loaded once. d_ is set only after a full parse, so a failed load leaves it null and the next
  // call tries again.
  if (d_) return;
  Workbook::Data& bd = *book_->d_;
  const auto& info = bd.sheets[size_t(index_)];
  auto data = std::make_unique<Data>();
  try {
    PackageEntry* e = bd.part(info.part, true);
    if (!e) throw Error(QStringLiteral("нет части листа"));
    parseSheet(*data, bd, e->data);
    // In values-only mode the raw bytes are released once parsed.
    if (bd.valuesOnly) e->data = QByteArray();  // kept for saving only
  } catch (const Error& err) {
    // The message names the sheet and the workbook path around the inner error.
    throw Error(QStringLiteral("Лист \"%1\" книги %2 повреждён: %3").arg(info.name, bd.path, err.text()));
  }
  d_ = std::move(data);
}

// Every query and edit goes through here, so the sheet loads on first use.
Sheet::Data& Sheet::d() const {
  load();
  return *d_;
}

// ---- saving ----

namespace {

// The sheet's XML around its cell data, with the used range and the merged cells filled in.
QByteArray sheetHead(Sheet::Data& d) {
  // The rows are ordered, so the first non-empty row gives r1 and the last gives r2. Columns take
  // the min and max of each row's first and last stored cell.
  xmlNode* root = xmlDocGetRootElement(d.doc.get());
  int r1 = 0, r2 = 0, c1 = 0, c2 = 0;
  for (const auto& [rn, row] : d.rows) {
    if (row.cells.empty()) continue;
    if (!r1) r1 = rn;
    r2 = rn;
    c1 = c1 ? std::min(c1, row.cells.front().col) : row.cells.front().col;
    c2 = std::max(c2, row.cells.back().col);
  }
  if (xmlNode* dim = xml::firstChild(root, "dimension"))
    xml::setAttr(dim, "ref", r1 ? Range(r1, c1, r2, c2).address() : QStringLiteral("A1"));

  xmlNode* mergeNode = nullptr;
  if (!d.merges.empty()) {
    // mergeCells is built in the root's namespace and put in schema order just for the dump, then
    // unlinked, so the document never keeps it.
    mergeNode = xmlNewDocNode(d.doc.get(), root->ns, BAD_CAST "mergeCells", nullptr);
    xml::setAttr(mergeNode, "count", QString::number(d.merges.size()));
    for (const Range& m : d.merges) {
      xmlNode* mc = xmlNewDocNode(d.doc.get(), root->ns, BAD_CAST "mergeCell", nullptr);
      xml::setAttr(mc, "ref", m.address());
      xmlAddChild(mergeNode, mc);
    }
    insertInOrder(root, mergeNode);
  }
  QByteArray head = xml::dump(d.doc.get());
  if (mergeNode) {
    xmlUnlinkNode(mergeNode);
    xmlFreeNode(mergeNode);
  }
  return head;
}

// The same test usedRange applies: a value, a style or a formula.
bool writtenCell(const Cell& c) { return c.type != Cell::Empty || c.xf != 0 || c.formula(); }

// The rows and cells of a sheet's cell data, written into a piece buffer.
class CellDataWriter {
 public:
  // Each tag is built once with the sheet's prefix in front of its name, so rows and cells are
  // written by plain copies.
  CellDataWriter(PieceBuffer& out, const QByteArray& p)
      : out_(out),
        rowOpen_('<' + p + "row r=\""),
        rowClose_("</" + p + "row>"),
        cOpen_('<' + p + "c r=\""),
        cClose_("</" + p + "c>"),
        vOpen_('<' + p + "v>"),
        vClose_("</" + p + "v>"),
        fOpen_('<' + p + 'f'),
        fClose_("</" + p + "f>") {}

  void row(int rn, const Row& row) {
    const bool anyCell = std::any_of(row.cells.begin(), row.cells.end(), writtenCell);
    // Rows with no written cell are still written when they carry attributes, as long as plain()
    // is false.
    if (!anyCell && row.plain()) return;
    out_.put(rowOpen_);
    out_.putInt(rn);
    out_.put('"');
    // A row style is written only with customFormat, since readers apply it only then.
    if (row.customFormat) {
      out_.put(" s=\"");
      out_.putInt(row.style);
      out_.put("\" customFormat=\"1\"");
    }
    if (row.ht > 0) {
      out_.put(" ht=\"");
      out_.putNumber(row.ht);
      out_.put('"');
    }
    if (row.customHeight) out_.put(" customHeight=\"1\"");
    if (row.hidden) out_.put(" hidden=\"1\"");
    // extra was escaped when read and starts with its own space.
    out_.put(row.extra);
    if (!anyCell) {
      out_.put("/>");
      return;
    }
    out_.put('>');
    // The digits of the row number, written after each cell's column letters.
    char rowDigits[16];
    // The row digits are converted once and follow each cell's column letters, e.g. col 28 in row
    // 12 gives "AB12".
    const qsizetype rowDigitCount = std::to_chars(rowDigits, rowDigits + sizeof rowDigits, rn).ptr - rowDigits;
    for (const Cell& c : row.cells)
      if (writtenCell(c)) cell(c, rowDigits, rowDigitCount);
    out_.put(rowClose_);
    // Pieces end only between rows.
    out_.flushIfFull();
  }

 private:
  void cell(const Cell& c, const char* rowDigits, qsizetype rowDigitCount) {
    out_.put(cOpen_);
    out_.put(colBytes(c.col));
    out_.put(rowDigits, rowDigitCount);
    out_.put('"');
    if (c.xf) {
      out_.put(" s=\"");
      out_.putInt(c.xf);
      out_.put('"');
    }
    switch (c.type) {
      case Cell::Shared: out_.put(" t=\"s\""); break;
      case Cell::Str: out_.put(" t=\"str\""); break;
      case Cell::Bool: out_.put(" t=\"b\""); break;
      case Cell::Err: out_.put(" t=\"e\""); break;
      default: break;
    }
    // A styled cell without value or formula is written self-closing.
    if (c.type == Cell::Empty && !c.formula()) {
      out_.put("/>");
      return;
    }
    out_.put('>');
    if (c.formula()) {
      out_.put(fOpen_);
      // Formula attributes were escaped at load and start with a space.
      out_.put(c.formula()->attrs);
      out_.put('>');
      putEscaped(c.formula()->text);
      out_.put(fClose_);
    }
    value(c);
    out_.put(cClose_);
  }

  // Empty cells write no v, so a formula-only cell carries just its f.
  void value(const Cell& c) {
    switch (c.type) {
      case Cell::Number:
        out_.put(vOpen_);
        out_.putNumber(c.num);
        out_.put(vClose_);
        break;
      case Cell::Shared:
        out_.put(vOpen_);
        out_.putInt(c.sst());
        out_.put(vClose_);
        break;
      case Cell::Bool:
        out_.put(vOpen_);
        out_.put(c.num != 0 ? '1' : '0');
        out_.put(vClose_);
        break;
      case Cell::Str:
      case Cell::Err:
        out_.put(vOpen_);
        putEscaped(c.str());
        out_.put(vClose_);
        break;
      default: break;
    }
  }

  void putEscaped(const QString& text) {
    // One scratch buffer is reused for every escaped text.
    escaped_.resize(0);
    xml::appendEscaped(escaped_, text);
    out_.put(escaped_);
  }

  PieceBuffer& out_;
  const QByteArray rowOpen_, rowClose_, cOpen_, cClose_, vOpen_, vClose_, fOpen_, fClose_;
  QByteArray escaped_;
};

}  // namespace

void saveSheet(Sheet::Data& d, Workbook::Data& book, PartWriter& part) {
  (void)book;
  const QByteArray head = sheetHead(d);
  const QByteArray placeholder = '<' + d.sheetDataTag + "/>";
  const qsizetype at = head.indexOf(placeholder);
  // The placeholder is missing only when the dump changed the tag, and then the sheet cannot be
  // written.
  if (at < 0) throw Error(QStringLiteral("не удалось записать лист"));

  // Written out a piece at a time: a sheet of millions of cells is never held whole as text.
  PieceBuffer out(part);
  // Head up to the placeholder, then sheetData opened, the rows, sheetData closed, and the rest of
  // the head.
  out.put(head.constData(), at);
  out.put('<');
  out.put(d.sheetDataTag);
  out.put('>');
  CellDataWriter cells(out, d.prefix);
  for (const auto& [rn, row] : d.rows) cells.row(rn, row);
  out.put("</");
  out.put(d.sheetDataTag);
  out.put('>');
  out.put(head.constData() + at + placeholder.size(), head.size() - at - placeholder.size());
  // The last piece reaches the part only through this flush.
  out.flush();
}

// ---- reading ----

namespace {

// Cells within a row are kept sorted by column, so a binary search finds them.
const Cell* findCell(const Sheet::Data& d, int r, int c) {
  auto it = d.rows.find(r);
  if (it == d.rows.end()) return nullptr;
  const auto& cells = it->second.cells;
  auto ci = std::lower_bound(cells.begin(), cells.end(), c, [](const Cell& x, int col) { return x.col < col; });
  return ci != cells.end() && ci->col == c ? &*ci : nullptr;
}

void checkCell(int r, int c) {
  if (r < 1 || r > kMaxRows || c < 1 || c > kMaxCols)
    throw Error(QStringLiteral("Ячейка (%1, %2) вне листа").arg(r).arg(c));
}

void checkRange(const Range& rg) {
  if (rg.isEmpty()) throw Error(QStringLiteral("Пустой диапазон"));
  checkCell(rg.row1, rg.col1);
  checkCell(rg.row2, rg.col2);
}

// The first col entry covering c wins. No entry means style 0.
int columnStyle(const Sheet::Data& d, int c) {
  for (const ColInfo& ci : d.cols)
    if (c >= ci.min && c <= ci.max) return ci.style;
  return 0;
}

// Style for a new cell: the row's style when customFormat is set, else the column's.
int baseXf(const Sheet::Data& d, const Row* row, int c) {
  if (row && row->customFormat) return row->style;
  return columnStyle(d, c);
}

// Finds or creates cell c while keeping columns sorted. A new cell takes the style it would show
// if absent.
Cell& cellIn(Sheet::Data& d, Row& row, int c) {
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

Cell& cellAt(Sheet::Data& d, int r, int c) {
  checkCell(r, c);
  d.dirty = true;
  // Remembers the last row used so runs of writes to one row skip the map lookup. lastRows is
  // compared with &d.rows because shiftSheetRows replaces the map and clears it.
  if (d.lastRows != &d.rows || d.lastRowNo != r) {
    d.lastRow = &d.rows[r];
    d.lastRowNo = r;
    d.lastRows = &d.rows;
  }
  return cellIn(d, *d.lastRow, c);
}

}  // namespace

QString Sheet::name() const { return book_->d_->sheets[size_t(index_)].name; }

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
      // An index outside the shared string table reads as empty text.
      v.text = c->sst() >= 0 && c->sst() < int(bd.sst.size()) ? bd.sst[size_t(c->sst())].text : QString();
      break;
    case Cell::Str: v.kind = CellKind::Text, v.text = c->str(); break;
    case Cell::Err: v.kind = CellKind::Error, v.text = c->str(); break;
  }
  return v;
}

QString Sheet::text(int row, int col) const {
  const Cell* c = findCell(d(), row, col);
  if (!c) return {};
  const Workbook::Data& bd = *book_->d_;
  switch (c->type) {
    case Cell::Empty: return {};
    case Cell::Number: {
      const int id = bd.styles.xf(c->xf).numFmtId;
      // Format 0 is General. Other formats go through the number formatter with the workbook's
      // date system.
      return id == 0 ? generalNumber(c->num) : formatNumber(c->num, bd.styles.numberFormat(id), bd.date1904);
    }
    case Cell::Bool: return c->num != 0 ? QStringLiteral("ИСТИНА") : QStringLiteral("ЛОЖЬ");
    case Cell::Shared: return c->sst() >= 0 && c->sst() < int(bd.sst.size()) ? bd.sst[size_t(c->sst())].text : QString();
    case Cell::Str:
    case Cell::Err: return c->str();
  }
  return {};
}

Range Sheet::usedRange() const {
  const Data& dd = d();
  int r1 = 0, r2 = 0, c1 = 0, c2 = 0;
  auto take = [&](int r, int cl, int cr) {
    // r1 takes a minimum, since merges and styledOnly can lie above the first stored row.
    if (!r1 || r < r1) r1 = r;
    r2 = std::max(r2, r);
    c1 = c1 ? std::min(c1, cl) : cl;
    c2 = std::max(c2, cr);
  };
  for (const auto& [rn, row] : dd.rows) {
    int lo = 0, hi = 0;
    for (const Cell& c : row.cells)
      if (c.type != Cell::Empty || c.xf != 0 || c.formula()) {
        if (!lo) lo = c.col;
        hi = c.col;
      }
    if (lo) take(rn, lo, hi);
  }
  for (const Range& m : dd.merges) {
    take(m.row1, m.col1, m.col2);
    take(m.row2, m.col1, m.col2);
  }
  if (const Range& b = dd.styledOnly; !b.isEmpty()) {
    take(b.row1, b.col1, b.col2);
    take(b.row2, b.col1, b.col2);
  }
  return r1 ? Range(r1, c1, r2, c2) : Range();
}

CellFormat Sheet::format(int row, int col) const {
  const Data& dd = d();
  const Styles& st = book_->d_->styles;
  const Cell* c = findCell(dd, row, col);
  // -1 marks a missing cell, which shows the row or column style.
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
  // centerContinuous reads as Center, distributed as Justify, and anything else, including no
  // value, as General.
  f.hAlign = h == "left" ? HAlign::Left
             : h == "center" || h == "centerContinuous" ? HAlign::Center
             : h == "right" ? HAlign::Right
             : h == "justify" || h == "distributed" ? HAlign::Justify
                                                     : HAlign::General;
  // Vertical alignment defaults to Bottom.
  f.vAlign = v == "center" ? VAlign::Center : v == "top" ? VAlign::Top : v == "justify" || v == "distributed" ? VAlign::Justify : VAlign::Bottom;
  const QByteArray w = attrValue(x.alignment, "wrapText");
  f.wrap = w == "1" || w == "true";
  const Border& b = st.border(x.borderId);
  f.left = lineOf(b.left.style);
  f.right = lineOf(b.right.style);
  f.top = lineOf(b.top.style);
  f.bottom = lineOf(b.bottom.style);
  // A diagonal shows only when its flag is set and the shared diagonal edge has a style.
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
  if (it == dd.rows.end()) return dd.defaultRowHeight;
  // A hidden row is 0 high, and a height of 0 means the default.
  if (it->second.hidden) return 0;
  return it->second.ht > 0 ? it->second.ht : dd.defaultRowHeight;
}

bool Sheet::landscape() const { return d().landscape; }

// ---- writing values ----

void Sheet::setText(int row, int col, const QString& text) {
  // Input that reads as a number or date is stored as one, and anything else as text.
  const TypedInput in = classifyInput(text);
  switch (in.kind) {
    case TypedInput::Number: setNumber(row, col, in.number); return;
    case TypedInput::Date: setDate(row, col, in.date.year(), in.date.month(), in.date.day()); return;
    case TypedInput::Text: setString(row, col, text); return;
  }
}

void Sheet::setString(int row, int col, const QString& text) {
  // Checked before the cell is created, so a failing call leaves the sheet as it was.
  if (text.size() > 32767) throw Error(QStringLiteral("Текст для ячейки %1 длиннее 32767 знаков").arg(cellName(row, col)));
  Cell& c = cellAt(d(), row, col);
  c.clearExtra();
  // Empty text empties the value but keeps the cell and its style.
  if (text.isEmpty()) {
    c.type = Cell::Empty;
    return;
  }
  c.setShared(book_->d_->intern(text));
}

void Sheet::setNumber(int row, int col, double value) {
  if (!std::isfinite(value)) throw Error(QStringLiteral("Недопустимое число в ячейке %1").arg(cellName(row, col)));
  Cell& c = cellAt(d(), row, col);
  c.clearExtra();
  c.type = Cell::Number;
  // Negative zero is stored as 0.0.
  c.num = value == 0 ? 0.0 : value;
}

void Sheet::setDate(int row, int col, int year, int month, int day) {
  const QDate date(year, month, day);
  if (!date.isValid()) throw Error(QStringLiteral("Недопустимая дата в ячейке %1").arg(cellName(row, col)));
  Workbook::Data& bd = *book_->d_;
  // setNumber does the range and dirty work. The cell is then looked up again to fix its style.
  setNumber(row, col, dateToSerial(date, bd.date1904));
  Cell& c = cellAt(d(), row, col);
  // Only a style that is not already a date format gets a copy with the dd.mm.yyyy format.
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
  dd.dirty = true;
  for (auto it = dd.rows.lower_bound(range.row1); it != dd.rows.end() && it->first <= range.row2; ++it)
    for (Cell& c : it->second.cells)
      if (c.col >= range.col1 && c.col <= range.col2) {
        // Contents go but cells and styles stay, unlike clear, which removes the cells and any
        // merge touching the range.
        c.type = Cell::Empty;
        c.clearExtra();
      }
}

void Sheet::clear(const Range& range) {
  checkRange(range);
  Data& dd = d();
  dd.dirty = true;
  for (auto it = dd.rows.lower_bound(range.row1); it != dd.rows.end() && it->first <= range.row2; ++it) {
    auto& cells = it->second.cells;
    cells.erase(std::remove_if(cells.begin(), cells.end(),
                               [&](const Cell& c) { return c.col >= range.col1 && c.col <= range.col2; }),
                cells.end());
  }
  std::erase_if(dd.merges, [&](const Range& m) { return m.intersects(range); });
}

// ---- formatting ----

namespace {

// Gives every cell of the range the style made from its current one by the change named;
// each distinct style is made once per change in the workbook's life.
template <class Make>
void restyle(Sheet::Data& d, Styles& st, const QByteArray& change, const Range& rg, Make&& make) {
  // Every cell in the range is created if missing, so a 10 × 10 range stores 100 cells. make runs
  // once per distinct old style and change key, and the result is memoised in the Styles.
  checkRange(rg);
  d.dirty = true;
  QHash<int, int>& memo = st.changeMemo(change);
  for (int r = rg.row1; r <= rg.row2; ++r) {
    // Rows are created as well.
    Row& row = d.rows[r];
    for (int c = rg.col1; c <= rg.col2; ++c) {
      Cell& cell = cellIn(d, row, c);
      auto it = memo.find(cell.xf);
      if (it == memo.end()) it = memo.insert(cell.xf, make(cell.xf));
      cell.xf = *it;
    }
  }
}

QByteArray borderStyle(int lineStyle, int weight) {
  // No line gives an empty style, which clears the edge.
  if (lineStyle == xlLineStyleNone) return {};
  const bool medium = weight == xlMedium, thick = weight == xlThick, hair = weight == xlHairline;
  switch (lineStyle) {
    // Weight picks the variant, e.g. xlContinuous with xlMedium gives "medium", and xlDash with
    // xlThick gives "mediumDashed".
    case xlContinuous: return hair ? "hair" : medium ? "medium" : thick ? "thick" : "thin";
    case xlDash: return medium || thick ? "mediumDashed" : "dashed";
    case xlDot: return hair ? "hair" : "dotted";
    case xlDouble: return "double";
    default: throw Error(QStringLiteral("Неизвестный тип линии %1").arg(lineStyle));
  }
}

}  // namespace

void Sheet::setBorder(const Range& range, int index, int lineStyle, int weight, int colorIndex) {
  (void)colorIndex;  // automatic colour: no colour stored
  checkRange(range);
  const QByteArray style = borderStyle(lineStyle, weight);
  Styles& st = book_->d_->styles;
  Data& dd = d();
  auto apply = [&](const Range& rg, const char* edge, auto&& edit) {
    // The memo key carries edge and style, so each edge and line pair gets its own style cache.
    restyle(dd, st, "border:" + QByteArray(edge) + ':' + style, rg, [&](int xf) {
      Xf x = st.xf(xf);
      Border b = st.border(x.borderId);
      edit(b);
      x.borderId = st.addBorder(b);
      setAttr(x.attrs, "applyBorder", "1");
      return st.addXf(x);
    });
  };
  auto setEdge = [&](BorderEdge Border::*edge) {
    // The member pointer picks which edge of the Border the returned editor sets, and its colour
    // is cleared.
    return [&, edge](Border& b) {
      (b.*edge).style = style;
      (b.*edge).color.clear();
    };
  };
  const Range& g = range;
  switch (index) {
    case xlEdgeLeft: apply(Range(g.row1, g.col1, g.row2, g.col1), "left", setEdge(&Border::left)); break;
    case xlEdgeRight: apply(Range(g.row1, g.col2, g.row2, g.col2), "right", setEdge(&Border::right)); break;
    case xlEdgeTop: apply(Range(g.row1, g.col1, g.row1, g.col2), "top", setEdge(&Border::top)); break;
    case xlEdgeBottom: apply(Range(g.row2, g.col1, g.row2, g.col2), "bottom", setEdge(&Border::bottom)); break;
    case xlInsideVertical:
      if (g.cols() < 2) return;  // a single column has no inside lines
      // Inside lines are right edges of every column but the last and left edges of every column
      // but the first, e.g. B2:D4 sets right on B2:C4 and left on C2:D4.
      apply(Range(g.row1, g.col1, g.row2, g.col2 - 1), "right", setEdge(&Border::right));
      apply(Range(g.row1, g.col1 + 1, g.row2, g.col2), "left", setEdge(&Border::left));
      break;
    case xlInsideHorizontal:
      if (g.rows() < 2) return;
      apply(Range(g.row1, g.col1, g.row2 - 1, g.col2), "bottom", setEdge(&Border::bottom));
      apply(Range(g.row1 + 1, g.col1, g.row2, g.col2), "top", setEdge(&Border::top));
      break;
    case xlDiagonalDown:
    case xlDiagonalUp: {
      const bool down = index == xlDiagonalDown;
      apply(g, down ? "diagonalDown" : "diagonalUp", [&](Border& b) {
        (down ? b.diagDown : b.diagUp) = !style.isEmpty();
        if (!style.isEmpty()) {
          b.diagonal.style = style;
          b.diagonal.color.clear();
        } else if (!b.diagDown && !b.diagUp) {
          b.diagonal = BorderEdge();
        }
      });
      break;
    }
    default: throw Error(QStringLiteral("Неизвестная граница %1").arg(index));
  }
}

namespace {

void fontChange(Sheet::Data& d, Styles& st, const Range& rg, const QByteArray& tag, const QByteArray& xmlText) {
  // The key includes the XML text, so on and off, or two sizes, memoise apart.
  restyle(d, st, "font:" + tag + ':' + xmlText, rg, [&](int xf) {
    Xf x = st.xf(xf);
    Font f = st.font(x.fontId);
    Styles::setChild(f, tag, xmlText);
    x.fontId = st.addFont(f);
    setAttr(x.attrs, "applyFont", "1");
    return st.addXf(x);
  });
}

void alignmentChange(Sheet::Data& d, Styles& st, const Range& rg, const QByteArray& name, const QByteArray& value) {
  restyle(d, st, "alignment:" + name + ':' + value, rg, [&](int xf) {
    Xf x = st.xf(xf);
    // An empty value, as for xlGeneral, xlBottom or wrap off, removes the attribute.
    if (value.isEmpty()) removeAttr(x.alignment, name);
    else setAttr(x.alignment, name, value);
    setAttr(x.attrs, "applyAlignment", "1");
    return st.addXf(x);
  });
}

}  // namespace

void Sheet::setBold(const Range& range, bool on) {
  Styles& st = book_->d_->styles;
  fontChange(d(), st, range, "b", on ? st.element("b") : QByteArray());
}

void Sheet::setItalic(const Range& range, bool on) {
  Styles& st = book_->d_->styles;
  fontChange(d(), st, range, "i", on ? st.element("i") : QByteArray());
}

void Sheet::setFontSize(const Range& range, double points) {
  // Written as a negated test so NaN is refused too.
  if (!(points >= 1 && points <= 409)) throw Error(QStringLiteral("Недопустимый размер шрифта %1").arg(points));
  QByteArray v;
  appendNumber(v, points);
  Styles& st = book_->d_->styles;
  // E.g. 11.5 becomes val="11.5".
  fontChange(d(), st, range, "sz", st.element("sz", " val=\"" + v + '"'));
}

void Sheet::setWrap(const Range& range, bool on) {
  alignmentChange(d(), book_->d_->styles, range, "wrapText", on ? "1" : QByteArray());
}

void Sheet::setHorizontalAlignment(const Range& range, int a) {
  QByteArray v;
  switch (a) {
    case xlGeneral: break;
    case xlLeft: v = "left"; break;
    case xlCenter: v = "center"; break;
    case xlRight: v = "right"; break;
    case xlJustify: v = "justify"; break;
    default: throw Error(QStringLiteral("Неизвестное выравнивание %1").arg(a));
  }
  alignmentChange(d(), book_->d_->styles, range, "horizontal", v);
}

void Sheet::setVerticalAlignment(const Range& range, int a) {
  QByteArray v;
  switch (a) {
    case xlBottom: break;
    case xlTop: v = "top"; break;
    case xlCenter: v = "center"; break;
    case xlJustify: v = "justify"; break;
    default: throw Error(QStringLiteral("Неизвестное выравнивание %1").arg(a));
  }
  alignmentChange(d(), book_->d_->styles, range, "vertical", v);
}

void Sheet::setNumberFormat(const Range& range, const QString& code) {
  Styles& st = book_->d_->styles;
  // Identical codes share an id, so they share one memo.
  const int id = st.addNumFmt(code);
  restyle(d(), st, "numFmt:" + QByteArray::number(id), range, [&](int xf) {
    Xf x = st.xf(xf);
    x.numFmtId = id;
    setAttr(x.attrs, "applyNumberFormat", "1");
    return st.addXf(x);
  });
}

void Sheet::setRowHeight(int row, double points) {
  checkCell(row, 1);
  // NaN fails this test as well. A row without cells is created to hold the height.
  if (!(points >= 0 && points <= 409)) throw Error(QStringLiteral("Недопустимая высота строки %1").arg(points));
  Data& dd = d();
  Row& r = dd.rows[row];
  r.ht = points;
  r.customHeight = true;
  dd.dirty = true;
}

// ---- merges ----

void Sheet::merge(const Range& range) {
  checkRange(range);
  Data& dd = d();
  // A single cell is not a merge.
  if (range.rows() == 1 && range.cols() == 1) return;
  Range area = range;
  bool grew = true;
  // Absorbing one area can make the range reach another, so passes repeat until none grows it.
  // E.g. B2:C2 with C2:C5 and A5:B5 becomes B2:C5, then A2:C5.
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
        // Values and formulas outside the top-left cell go, and styles stay.
        c.type = Cell::Empty;
        c.clearExtra();
      }
}

void Sheet::unmerge(const Range& range) {
  checkRange(range);
  Data& dd = d();
  const auto before = dd.merges.size();
  // dirty is set only when something was removed.
  std::erase_if(dd.merges, [&](const Range& m) { return m.intersects(range); });
  if (dd.merges.size() != before) dd.dirty = true;
}

// ---- rows ----

namespace {

void shiftSheetRows(Sheet::Data& dd, const QString& sheetName, int at, int delta) {
  // Rows.
  std::map<int, Row> moved;
  // On delete, rows at through last go, e.g. at 5, delta -3 gives last 7: rows 5–7 are dropped and
  // row 8 becomes 5.
  const int last = delta < 0 ? at - delta - 1 : 0;
  for (auto& [r, row] : dd.rows) {
    int nr = r;
    if (delta > 0) {
      if (r >= at) nr = r + delta;
    } else {
      if (r >= at && r <= last) continue;
      if (r > last) nr = r + delta;
    }
    // Rows pushed past the sheet's end are dropped.
    if (nr > kMaxRows) continue;
    // New numbers keep the map's order, so each one is inserted at the end.
    moved.emplace_hint(moved.end(), nr, std::move(row));
  }
  dd.rows = std::move(moved);
  // Row pointers cached by cellAt point into the old map.
  dd.lastRows = nullptr;
  // Merges.
  std::vector<Range> merges;
  for (Range m : dd.merges) {
    int r1 = m.row1, r2 = m.row2;
    // shiftSpan moves or trims a merge's rows. A merge that vanishes or collapses to one cell is
    // dropped.
    if (!formula::shiftSpan(r1, r2, at, delta) || r2 > kMaxRows) continue;
    if (r1 == r2 && m.col1 == m.col2) continue;
    merges.push_back(Range(r1, m.col1, r2, m.col2));
  }
  dd.merges = std::move(merges);
  // Formulas of the sheet.
  if (dd.hasFormulas)
    for (auto& [r, row] : dd.rows)
      for (Cell& c : row.cells)
        if (c.formula()) {
          // The last argument marks the formulas as living on the shifted sheet itself. Formulas
          // on other sheets are shifted in insertRows and deleteRows with false.
          const QString moved = formula::shiftRows(c.formula()->text, at, delta, sheetName, true);
          if (moved != c.formula()->text) {
            auto f = std::make_shared<Formula>(*c.formula());
            f->text = moved;
            c.setFormula(std::move(f));
          }
        }
  // Row-based ranges kept in the sheet's document.
  xmlNode* root = xmlDocGetRootElement(dd.doc.get());
  // Returns false when every reference in the list was removed, so the node is dropped.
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
  for (xmlNode* n = root->children; n;) {
    // next is taken before n may be freed.
    xmlNode* next = n->next;
    if (xml::is(n, "conditionalFormatting")) {
      if (!shiftAttr(n, "sqref")) {
        xmlUnlinkNode(n);
        xmlFreeNode(n);
      }
    } else if (xml::is(n, "dataValidations") || xml::is(n, "hyperlinks") || xml::is(n, "ignoredErrors")) {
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
      // A count present before is kept in step with the children left.
      if (xml::hasAttr(n, "count")) {
        int k = 0;
        for (xmlNode* c = xml::firstChild(n, child); c; c = xml::nextSibling(c, child)) ++k;
        xml::setAttr(n, "count", QString::number(k));
      }
      dropIfEmpty(n, child);
    } else if (xml::is(n, "rowBreaks")) {
      int k = 0, manual = 0;
      for (xmlNode* c = xml::firstChild(n, "brk"); c;) {
        xmlNode* cn = xml::nextSibling(c, "brk");
        int id = xml::attr(c, "id").toInt(), id2 = id;
        // A break whose row is deleted or pushed past the end is removed. count and
        // manualBreakCount are recomputed.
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
      xml::setAttr(n, "count", QString::number(k));
      xml::setAttr(n, "manualBreakCount", QString::number(manual));
      dropIfEmpty(n, "brk");
    }
    n = next;
  }
  dd.dirty = true;
}

}  // namespace

void Sheet::insertRows(int before, int count) {
  checkCell(before, 1);
  if (count <= 0) return;
  // Only rows holding cells within the last count rows block the insert. Empty rows there are just
  // dropped by the shift.
  Data& dd = d();
  // Nothing may be pushed off the sheet.
  for (auto it = dd.rows.lower_bound(kMaxRows - count + 1); it != dd.rows.end(); ++it)
    if (!it->second.cells.empty()) throw Error(QStringLiteral("Вставка строк сдвинула бы данные за край листа"));
  Workbook::Data& bd = *book_->d_;
  const QString me = name();
  shiftSheetRows(dd, me, before, count);
  for (auto& info : bd.sheets) {
    if (info.sheet.get() == this) continue;
    // Other sheets are loaded so their references to this sheet can move too. Only those with
    // formulas are scanned.
    info.sheet->load();
    Data& other = *info.sheet->d_;
    if (!other.hasFormulas) continue;
    for (auto& [r, row] : other.rows)
      for (Cell& c : row.cells)
        if (c.formula()) {
          const QString moved = formula::shiftRows(c.formula()->text, before, count, me, false);
          if (moved != c.formula()->text) {
            auto f = std::make_shared<Formula>(*c.formula());
            f->text = moved;
            c.setFormula(std::move(f));
            other.dirty = true;
          }
        }
  }
  // Defined names in the workbook document are shifted the same way, and the workbook is marked
  // for rewriting.
  xmlNode* wroot = xmlDocGetRootElement(bd.workbookDoc.get());
  for (xmlNode* n = xml::firstChild(xml::firstChild(wroot, "definedNames"), "definedName"); n;
       n = xml::nextSibling(n, "definedName")) {
    const QString text = xml::textOf(n);
    const QString moved = formula::shiftRows(text, before, count, me, false);
    if (moved != text) {
      xmlNodeSetContent(n, BAD_CAST xml::escaped(moved).constData());
      bd.workbookDirty = true;
    }
  }
}

void Sheet::deleteRows(int first, int count) {
  checkCell(first, 1);
  if (count <= 0) return;
  // Clamped so the range ends at the last row, e.g. first = kMaxRows - 1 with count 5 deletes 2
  // rows.
  count = std::min(count, kMaxRows - first + 1);
  Data& dd = d();
  Workbook::Data& bd = *book_->d_;
  const QString me = name();
  shiftSheetRows(dd, me, first, -count);
  for (auto& info : bd.sheets) {
    if (info.sheet.get() == this) continue;
    info.sheet->load();
    Data& other = *info.sheet->d_;
    if (!other.hasFormulas) continue;
    for (auto& [r, row] : other.rows)
      for (Cell& c : row.cells)
        if (c.formula()) {
          const QString moved = formula::shiftRows(c.formula()->text, first, -count, me, false);
          if (moved != c.formula()->text) {
            auto f = std::make_shared<Formula>(*c.formula());
            f->text = moved;
            c.setFormula(std::move(f));
            other.dirty = true;
          }
        }
  }
  xmlNode* wroot = xmlDocGetRootElement(bd.workbookDoc.get());
  for (xmlNode* n = xml::firstChild(xml::firstChild(wroot, "definedNames"), "definedName"); n;
       n = xml::nextSibling(n, "definedName")) {
    const QString text = xml::textOf(n);
    const QString moved = formula::shiftRows(text, first, -count, me, false);
    if (moved != text) {
      xmlNodeSetContent(n, BAD_CAST xml::escaped(moved).constData());
      bd.workbookDirty = true;
    }
  }
}

// ---- copy ----

void Sheet::copyRange(const Range& source, Sheet& target, int row, int col) const {
  checkRange(source);
  checkCell(row, col);
  // The destination has the source's size, and it must fit on the sheet too.
  const Range dest(row, col, row + source.rows() - 1, col + source.cols() - 1);
  checkRange(dest);
  const Data& src = d();
  Data& dst = target.d();
  Workbook::Data& sb = *book_->d_;
  Workbook::Data& tb = *target.book_->d_;
  // Within one workbook, style and shared string indexes carry over. Across workbooks, each style
  // is imported once through xfMap and each text is interned again.
  const bool sameBook = &sb == &tb;
  const int dRow = row - source.row1, dCol = col - source.col1;

  // Snapshot of the block first: source and target may overlap.
  struct RowCopy {
    // A copy of one source row, with its height, moved to its target row number.
    int row;
    double ht;
    bool customHeight;
    std::vector<Cell> cells;
  };
  std::vector<RowCopy> rows;
  QHash<int, int> xfMap;
  auto mapXf = [&](int xf) {
    if (sameBook) return xf;
    auto it = xfMap.find(xf);
    if (it == xfMap.end()) it = xfMap.insert(xf, tb.styles.importXf(sb.styles, xf));
    return *it;
  };
  for (int r = source.row1; r <= source.row2; ++r) {
    // Every source row gets an entry, so a target row whose source row was absent gets height 0
    // and no customHeight.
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
        if (c.type == Cell::Shared && !sameBook)
          c.setShared(tb.intern(c.sst() >= 0 && c.sst() < int(sb.sst.size()) ? sb.sst[size_t(c.sst())].text : QString()));
        if (c.formula()) {
          auto f = std::make_shared<Formula>(*c.formula());
          // Relative references move by the copy's offset.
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
  // Only merges lying wholly inside the source are copied.
  for (const Range& m : src.merges)
    if (source.contains(m.row1, m.col1) && source.contains(m.row2, m.col2))
      merges.push_back(Range(m.row1 + dRow, m.col1 + dCol, m.row2 + dRow, m.col2 + dCol));

  // The target block is replaced.
  std::erase_if(dst.merges, [&](const Range& m) { return m.intersects(dest); });
  // Per row, the target columns are erased and the copies go in at the same spot. They fall in
  // that column span, so the order holds.
  for (RowCopy& rc : rows) {
    Row& tr = dst.rows[rc.row];
    tr.ht = rc.ht;
    tr.customHeight = rc.customHeight;
    auto& cells = tr.cells;
    auto lo = std::lower_bound(cells.begin(), cells.end(), dest.col1, [](const Cell& x, int c) { return x.col < c; });
    auto hi = std::lower_bound(lo, cells.end(), dest.col2 + 1, [](const Cell& x, int c) { return x.col < c; });
    const auto pos = cells.erase(lo, hi);
    cells.insert(pos, std::make_move_iterator(rc.cells.begin()), std::make_move_iterator(rc.cells.end()));
  }
  dst.merges.insert(dst.merges.end(), merges.begin(), merges.end());
  dst.dirty = true;
}

// ---- selection ----

void Sheet::select(int row, int col) {
  checkCell(row, col);
  Data& dd = d();
  xmlNode* root = xmlDocGetRootElement(dd.doc.get());
  // A sheetViews element is created in schema order when missing, with a first view numbered 0.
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
  // Every existing selection is pointed at the one cell. activeCellId is removed because only one
  // range is left.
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
    // A new selection goes before pivotSelection or extLst when there is one.
    for (xmlNode* c = view->children; c && !before; c = c->next)
      if (xml::is(c, "pivotSelection") || xml::is(c, "extLst")) before = c;
    if (before) xmlAddPrevSibling(before, s);
    else xmlAddChild(view, s);
  }
  dd.dirty = true;
}

}  // namespace workbook
