// A sheet read from its part: the cells by a streaming parse, the rest kept as a document.

#include "platform/workbook/CellText.h"
#include "platform/threads/Background.h"
#include "platform/workbook/Formula.h"
#include "platform/workbook/PlainXml.h"
#include "platform/workbook/SheetInternal.h"
#include "platform/xml/Xml.h"

#include <QDateTime>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace workbook {

using namespace std::string_view_literals;

namespace {

// Parses "B12" from the size bytes at s; col and row 0 when absent or bad.
void parseRef(const char* s, qsizetype size, int* row, int* col) {
  const auto at = [&](qsizetype i) { return i < size ? s[i] : '\0'; };
  int c = 0, r = 0;
  qsizetype i = 0;
  while (at(i) == '$') ++i;
  while ((at(i) >= 'A' && at(i) <= 'Z') || (at(i) >= 'a' && at(i) <= 'z')) {
    c = c * 26 + ((at(i) & ~0x20) - 'A' + 1);
    if (++i > 4) break;
  }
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

// atoi of the size bytes at text, without a copy or the library call for a few plain digits.
int number(const char* text, qsizetype size) {
  int n = 0;
  if (size < 1 || size > 9) return atoi(ValueText(text, size).text());
  for (qsizetype i = 0; i < size; ++i) {
    if (text[i] < '0' || text[i] > '9') return atoi(ValueText(text, size).text());
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

// A decimal of at most 15 digits ("-12", "11.5") as the correctly rounded double every
// converter gives: the digits and the power of ten are exact, and so is their quotient rounded.
// False for any other text (a sign on zero, an exponent, blanks), left to the general converter.
bool plainDecimal(const char* s, qsizetype size, double* out) {
  static constexpr double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  qsizetype i = 0;
  const bool negative = size > 0 && s[0] == '-';
  if (negative) ++i;
  qint64 m = 0;
  int digits = 0, fraction = -1;
  for (; i < size; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 15) return false;
      m = m * 10 + (c - '0');
      if (fraction >= 0) ++fraction;
    } else if (c == '.' && fraction < 0 && digits > 0) {
      fraction = 0;
    } else {
      return false;
    }
  }
  if (digits == 0 || fraction == 0 || (negative && m == 0)) return false;
  const double x = double(m) / kPow10[std::max(fraction, 0)];
  *out = negative ? -x : x;
  return true;
}

// A number attribute as the file writes it, with a decimal point whatever the process's locale
// (the C library's strtod follows it: under a comma locale "11.5" read as 11).
double numberOf(const char* text) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  return strtod_l(text, nullptr, c);
}

// The cells of a sheet read by libxml2's SAX parser (a streaming reader builds a node for every
// value and is several times slower on a sheet of millions of cells). Depths as the document's:
// the root 0, sheetData 1, rows 2, cells 3, their v, f and is 4.
struct CellParser {
  CellParser(Sheet::Data& data, Workbook::Data& workbook) : d(data), book(workbook) {
    for (int c : book.valueColumns) {
      if (c < 1 || c > kMaxCols) continue;
      if (size_t(c) >= kept.size()) kept.resize(size_t(c) + 1);
      kept[size_t(c)] = true;
    }
  }

  Sheet::Data& d;
  Workbook::Data& book;
  xmlParserCtxtPtr ctxt = nullptr;
  QString error;  // set when the parse is stopped for a fault of the sheet
  std::vector<char> kept;     // by column: the book's value columns

  // Whether a column's values are kept: every column unless the book names some.
  bool keptColumn(int col) const {
    return book.valueColumns.empty() || (size_t(col) < kept.size() && kept[size_t(col)]);
  }
  bool done = false;
  qint64 cellCount = 0;
  // Read as one part of the cell data while other threads read others: the shared strings are
  // taken as they stand (sharedItems of them), and a cell that would add one stops the part; the
  // sheet is then read in turn.
  int sharedItems = -1;
  // Whether the first row met carries no number of its own, which only the rows before it give.
  std::optional<bool> firstRowImplicit;

  struct SharedMaster {
    QString text;
    int row, col;
  };
  QHash<int, SharedMaster> masters;
  struct Pending {
    int row, col, si;
  };
  std::vector<Pending> pending;

  int depth = -1;  // of the element open last
  bool inData = false;
  int rowNo = 0, nextCol = 1;
  Row* row = nullptr;
  std::vector<Cell> rowCells;  // the row's cells read so far (flushRow)
  // The cell being read.
  bool inCell = false;
  Cell cell;
  int cellRow = 0;
  // The cell's type as its t attribute names it; Number for any other.
  enum class Type : quint8 { Number, S, Str, InlineStr, B, E, D } type = Type::Number;
  // Read for values only, a cell of a column not kept that has a style is left out whatever its
  // value: its value is not read (unless it would go into the shared strings).
  bool leftOut = false;
  std::string v;     // value bytes
  QByteArray text;   // the text of a formula or of an inline string's piece
  enum class Capture : quint8 { None, V, Text } capture = Capture::None;  // where character data goes
  int captureDepth = -1;
  QString ftext, istext;
  bool haveV = false, haveF = false, inIs = false;
  int skipDepth = -1;
  QByteArray fType, fAttrs;
  int fSi = -1;

  void stop(const QString& why) {
    if (error.isEmpty()) error = why;
    if (ctxt) xmlStopParser(ctxt);
  }
  // A new item of the shared strings, unless this part is read apart.
  bool intern(const QString& text, int* item) {
    if (sharedItems >= 0) {
      stop(QStringLiteral("часть читается только по порядку"));
      return false;
    }
    *item = book.intern(text);
    return true;
  }
  bool halted() const { return done || !error.isEmpty(); }

  // The attributes of an element with its namespace declarations in front (a default one named
  // xmlns, a prefixed one named after its prefix with the prefix xmlns), as rows keep the ones
  // they do not know.
  struct Attr {
    const char* name;
    const char* prefix;
    QByteArray value;
  };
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

  static Type typeOf(std::string_view t) {
    if (t == "s"sv) return Type::S;
    if (t == "str"sv) return Type::Str;
    if (t == "inlineStr"sv) return Type::InlineStr;
    if (t == "b"sv) return Type::B;
    if (t == "e"sv) return Type::E;
    if (t == "d"sv) return Type::D;
    return Type::Number;
  }

  void finishCell() {
    inCell = false;
    if (haveF) {
      d.hasFormulas = true;
      if (fType == "shared") {
        if (!ftext.isEmpty()) {
          masters.insert(fSi, {ftext, cellRow, cell.col});
        } else if (auto it = masters.find(fSi); it != masters.end()) {
          ftext = formula::translate(it->text, cellRow - it->row, cell.col - it->col);
        } else {
          pending.push_back({cellRow, cell.col, fSi});
        }
      }
      auto f = std::make_shared<Formula>();
      f->text = ftext;
      f->attrs = fAttrs;
      cell.setFormula(std::move(f));
    }
    if (leftOut) {
      if (!d.leftOut.contains(cellRow, cell.col)) extend(d.leftOut, Range(cellRow, cell.col, cellRow, cell.col));
      return;
    }
    const QByteArrayView value = QByteArrayView(v.data(), qsizetype(v.size())).trimmed();
    if (type == Type::S) {
      bool ok = false;
      const int idx = value.toInt(&ok);  // ASCII digits: as a text's toInt
      const int items = sharedItems >= 0 ? sharedItems : int(book.sst.size());
      if (haveV && ok && idx >= 0 && idx < items) {
        cell.setShared(idx);
      }
    } else if (type == Type::Str) {
      if (cell.formula()) {
        cell.type = Cell::Str;
        cell.setStr(QString::fromUtf8(v.data(), qsizetype(v.size())));
      } else if (haveV) {
        int item = 0;
        if (!intern(QString::fromUtf8(v.data(), qsizetype(v.size())), &item)) return;
        cell.setShared(item);
      }
    } else if (type == Type::InlineStr) {
      int item = 0;
      if (!intern(xml::unescapeOoxml(istext), &item)) return;
      cell.setShared(item);
    } else if (type == Type::B) {
      if (haveV) {
        cell.type = Cell::Bool;
        const QString b = QString::fromUtf8(v.data(), qsizetype(v.size())).trimmed();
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
        cell.num = dateToSerial(dt.date(), book.date1904) + dt.time().msecsSinceStartOfDay() / 86400000.0;
      }
    } else if (haveV && !value.isEmpty()) {
      bool ok = false;
      double x = 0;
      if (plainDecimal(value.data(), value.size(), &x)) ok = true;
      else x = value.toDouble(&ok);
      if (ok && std::isfinite(x)) {
        cell.type = Cell::Number;
        cell.num = x;
      }
    }
    if (book.valuesOnly) {
      const bool styleOnly = cell.type == Cell::Empty && !cell.formula();
      if (styleOnly || !keptColumn(cell.col)) {
        if ((!styleOnly || cell.xf != 0) && !d.leftOut.contains(cellRow, cell.col))
          extend(d.leftOut, Range(cellRow, cell.col, cellRow, cell.col));
        return;
      }
    }
    if (cell.type == Cell::Empty && !cell.formula() && cell.xf == 0) return;
    if (++cellCount > cellBounds().sheet) return stop(tooManyCells(cellBounds().sheet));
    put(rowCells, std::move(cell));
  }

  // A cell into cells by column, in place of one of its column.
  static void put(std::vector<Cell>& cells, Cell&& cell) {
    if (cells.empty() || cells.back().col < cell.col) {
      cells.push_back(std::move(cell));
    } else {
      auto it = std::lower_bound(cells.begin(), cells.end(), cell.col, [](const Cell& c, int col) { return c.col < col; });
      if (it != cells.end() && it->col == cell.col) *it = std::move(cell);
      else cells.insert(it, std::move(cell));
    }
  }

  // The cells of the row read gathered, into the row: its room taken at once.
  void flushRow() {
    if (!row || rowCells.empty()) return;
    auto& cells = row->cells;
    if (cells.empty()) {
      cells.reserve(rowCells.size());
      std::move(rowCells.begin(), rowCells.end(), std::back_inserter(cells));
    } else {
      for (Cell& c : rowCells) put(cells, std::move(c));
    }
    rowCells.clear();
  }


  void start(const char* name, int nbNamespaces, const xmlChar** namespaces, int nbAttributes, const xmlChar** attrs) {
    ++depth;
    if (skipDepth >= 0) return;
    if (!inData) {
      if (depth == 1 && strcmp(name, "sheetData") == 0) inData = true;
      return;
    }
    if (depth == 2 && strcmp(name, "row") == 0) {
      int rn = 0;
      Row attrsOf;
      QByteArray extra;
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
          if (prefix && strcmp(prefix, "xmlns") == 0) return;
          extra += ' ';
          if (prefix) extra += QByteArray(prefix) + ':';
          extra += QByteArray(an) + "=\"" + xml::escaped(QString::fromUtf8(from, size), true) + '"';
        }
      };
      // Namespace declarations first, as attributes: a default one named xmlns, a prefixed one
      // named after its prefix with the prefix xmlns.
      for (int i = 0; i < nbNamespaces; ++i) {
        const char* prefix = reinterpret_cast<const char*>(namespaces[2 * i]);
        const char* uri = reinterpret_cast<const char*>(namespaces[2 * i + 1]);
        take(prefix ? prefix : "xmlns", prefix ? "xmlns" : nullptr, uri, qsizetype(strlen(uri)));
      }
      for (int i = 0; i < nbAttributes; ++i) {
        const xmlChar** a = attrs + 5 * i;
        take(reinterpret_cast<const char*>(a[0]), reinterpret_cast<const char*>(a[1]),
             reinterpret_cast<const char*>(a[3]), qsizetype(a[4] - a[3]));
      }
      if (!firstRowImplicit) firstRowImplicit = rn <= 0;
      rowNo = rn > 0 ? rn : rowNo + 1;
      if (rowNo < 1 || rowNo > kMaxRows) return stop(QStringLiteral("неверный номер строки %1").arg(rowNo));
      attrsOf.style = book.styles.validXf(attrsOf.style);
      flushRow();
      row = &d.rows[rowNo];
      row->ht = attrsOf.ht;
      row->customHeight = attrsOf.customHeight;
      row->style = attrsOf.style;
      row->customFormat = attrsOf.customFormat;
      row->hidden = attrsOf.hidden;
      row->extra = extra;
      nextCol = 1;
      return;
    }
    if (depth == 3 && strcmp(name, "c") == 0 && row) {
      cell = Cell();
      type = Type::Number;
      v.clear();  // buffers kept from cell to cell
      ftext.clear();
      istext.clear();
      if (haveF) {
        fType.clear();
        fAttrs.clear();
      }
      haveV = haveF = inIs = false;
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
      const int col = cc > 0 ? cc : nextCol;
      if (col < 1 || col > kMaxCols) return stop(QStringLiteral("неверный адрес ячейки в строке %1").arg(rowNo));
      cell.col = col;
      nextCol = cell.col + 1;
      cellRow = rowNo;
      inCell = true;
      leftOut = book.valuesOnly && cell.xf != 0 && type != Type::Str && type != Type::InlineStr && !keptColumn(col);
      return;
    }
    if (!inCell) return;
    if (depth == 4 && strcmp(name, "v") == 0) {
      haveV = true;
      v.clear();
      capture = leftOut ? Capture::None : Capture::V;
      captureDepth = leftOut ? -1 : depth;
    } else if (depth == 4 && strcmp(name, "f") == 0) {
      haveF = true;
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
      capture = Capture::Text;
      captureDepth = depth;
    } else if (depth == 4 && strcmp(name, "is") == 0) {
      inIs = true;
    } else if (inIs && (strcmp(name, "rPh") == 0 || strcmp(name, "phoneticPr") == 0)) {
      skipDepth = depth;
    } else if (inIs && strcmp(name, "t") == 0) {
      text.resize(0);
      capture = Capture::Text;
      captureDepth = depth;
    }
  }

  void end(const char* name) {
    const int at = depth--;
    if (skipDepth >= 0) {
      if (at == skipDepth) skipDepth = -1;
      return;
    }
    if (capture != Capture::None && at == captureDepth) {
      if (capture == Capture::Text && strcmp(name, "f") == 0) ftext = QString::fromUtf8(text);
      else if (capture == Capture::Text) istext += QString::fromUtf8(text);
      capture = Capture::None;
      captureDepth = -1;
      return;
    }
    if (!inData) return;
    if (at == 2 && strcmp(name, "row") == 0) {
      flushRow();
    } else if (at == 1 && strcmp(name, "sheetData") == 0) {
      flushRow();
      done = true;
      if (ctxt) xmlStopParser(ctxt);
    } else if (inCell && at == 3 && strcmp(name, "c") == 0) {
      finishCell();
    } else if (inIs && at == 4 && strcmp(name, "is") == 0) {
      inIs = false;
    }
  }

  void characters(const xmlChar* chars, int length) {
    if (capture == Capture::V) v.append(reinterpret_cast<const char*>(chars), size_t(length));
    else if (capture == Capture::Text) text.append(reinterpret_cast<const char*>(chars), length);
  }

  static CellParser* of(void* context) {
    return static_cast<CellParser*>(static_cast<xmlParserCtxtPtr>(context)->_private);
  }
};

}  // namespace

// The formula of a cell of a shared formula, from its master (none: no text).
static void setSharedFormula(Sheet::Data& d, const CellParser::Pending& pd, const CellParser::SharedMaster* master) {
  Row& rw = d.rows[pd.row];
  auto c = std::lower_bound(rw.cells.begin(), rw.cells.end(), pd.col, [](const Cell& x, int col) { return x.col < col; });
  if (c == rw.cells.end() || c->col != pd.col) return;
  auto f = std::make_shared<Formula>();
  f->text = master ? formula::translate(master->text, pd.row - master->row, pd.col - master->col) : QString();
  f->attrs = c->formula() ? c->formula()->attrs : QByteArray();
  c->setFormula(std::move(f));
}

// Shared formulas whose master came later.
static void resolvePending(Sheet::Data& d, CellParser& p) {
  p.flushRow();
  for (const CellParser::Pending& pd : p.pending) {
    auto it = p.masters.find(pd.si);
    setSharedFormula(d, pd, it == p.masters.end() ? nullptr : &*it);
  }
}

namespace {

// The shared formulas of the parts of a sheet's cell data taken so far: the masters as the last
// part left them, and the cells whose master had not come yet.
struct SharedFormulas {
  QHash<int, CellParser::SharedMaster> masters;
  std::vector<CellParser::Pending> pending;
};

// A part of a sheet's cell data, from a row's end to a later row's end, read on a thread of its
// own into a sheet of its own.
struct PartRead {
  Sheet::Data data;
  std::optional<CellParser> parser;
  std::vector<QByteArray> prefixes;
  bool whole = false;  // read to its end, with no element left open and nothing given up
  QByteArray bytes;    // the part's bytes, their buffer kept for a later part
};

std::unique_ptr<PartRead> readPart(Workbook::Data& book, const QByteArray& prefix, int sharedItems,
                                   QByteArray part) {
  auto r = std::make_unique<PartRead>();
  r->bytes = std::move(part);
  const QByteArray& bytes = r->bytes;
  CellParser& p = r->parser.emplace(r->data, book);
  p.sharedItems = sharedItems;
  p.start("worksheet", 0, nullptr, 0, nullptr);
  p.start("sheetData", 0, nullptr, 0, nullptr);
  PlainXml<CellParser> scanner(p, prefix, "sheetData");
  const char* from = bytes.constData();
  const char* to = from + bytes.size();
  r->whole = scanner.feed(from, to, false) == to && !scanner.gaveUp() && !scanner.closed() && scanner.atTop() &&
             p.error.isEmpty() && p.depth == 1;
  p.flushRow();
  r->prefixes = scanner.attributePrefixes();
  return r;
}

void addPrefixes(std::vector<QByteArray>& into, const std::vector<QByteArray>& more) {
  for (const QByteArray& p : more)
    if (std::find(into.begin(), into.end(), p) == into.end()) into.push_back(p);
}

// Takes a part's cells into the sheet after those of the parts before it, as reading them in turn
// leaves them: a row met again takes the later one's attributes and cells, and a cell of a shared
// formula takes the last master before it.
void takePart(Sheet::Data& d, Sheet::Data& part, CellParser& p, SharedFormulas& shared) {
  p.flushRow();
  for (auto& [r, row] : part.rows) {
    const auto it = d.rows.find(r);
    if (it == d.rows.end()) {
      d.rows[r] = std::move(row);
      continue;
    }
    Row& into = it->second;
    into.ht = row.ht;
    into.customHeight = row.customHeight;
    into.style = row.style;
    into.customFormat = row.customFormat;
    into.hidden = row.hidden;
    into.extra = std::move(row.extra);
    for (Cell& c : row.cells) CellParser::put(into.cells, std::move(c));
  }
  if (!part.leftOut.isEmpty()) extend(d.leftOut, part.leftOut);
  d.hasFormulas = d.hasFormulas || part.hasFormulas;
  for (const CellParser::Pending& pd : p.pending) {
    const auto m = shared.masters.constFind(pd.si);
    if (m != shared.masters.cend()) setSharedFormula(d, pd, &*m);
    else shared.pending.push_back(pd);
  }
  for (auto m = p.masters.cbegin(); m != p.masters.cend(); ++m) shared.masters.insert(m.key(), m.value());
}

// Parts of the cell data read at once on threads of their own, taken into the sheet in order.
class PartReading {
 public:
  PartReading(Sheet::Data& d, Workbook::Data& book, const QByteArray& prefix)
      : d_(d), book_(book), prefix_(prefix), sharedItems_(int(book.sst.size())) {}

  bool failed() const { return failed_; }
  bool any() const { return given_ > 0; }

  // An empty buffer of at least that room: a part's taken before when there is one (its memory
  // is in use already).
  QByteArray room(qsizetype bytes) {
    QByteArray room = std::move(spare_);
    room.resize(0);
    if (room.capacity() < bytes) {
      room = QByteArray();
      room.reserve(bytes);
    }
    return room;
  }

  // Reads bytes as the next part.
  void read(QByteArray bytes) {
    if (failed_) return;
    if (parts_.size() >= kAtOnce) takeOldest();
    auto shared = std::make_shared<QByteArray>(std::move(bytes));
    auto task = [&book = book_, prefix = prefix_, items = sharedItems_, shared] {
      return readPart(book, prefix, items, std::move(*shared));
    };
    // Without a thread the part is read when it is taken.
    parts_.push_back(std::make_unique<background::Job<std::unique_ptr<PartRead>>>(task, "чтение части листа"));
    ++given_;
  }

  // Every part taken, then the rest read here (its parser and scanner); false when a part could
  // not be read apart.
  bool finish(CellParser& rest, Sheet::Data& restData, const std::vector<QByteArray>& restPrefixes) {
    while (!parts_.empty()) takeOldest();
    if (failed_ || (given_ > 0 && rest.firstRowImplicit.value_or(false))) return false;
    if (cells_ + rest.cellCount > cellBounds().sheet) return false;
    takePart(d_, restData, rest, shared_);
    addPrefixes(prefixes_, restPrefixes);
    for (const CellParser::Pending& pd : shared_.pending) {
      const auto m = shared_.masters.constFind(pd.si);
      setSharedFormula(d_, pd, m == shared_.masters.cend() ? nullptr : &*m);
    }
    return true;
  }
  const std::vector<QByteArray>& prefixes() const { return prefixes_; }

 private:
  static constexpr size_t kAtOnce = 4;

  void takeOldest() {
    std::unique_ptr<PartRead> r = parts_.front()->get();
    parts_.pop_front();
    spare_ = std::move(r->bytes);
    if (failed_) return;
    // A part whose first row is numbered by the rows before it is read in turn.
    if (!r->whole || (taken_ > 0 && r->parser->firstRowImplicit.value_or(false))) {
      failed_ = true;
      return;
    }
    cells_ += r->parser->cellCount;
    if (cells_ > cellBounds().sheet) {
      failed_ = true;
      return;
    }
    takePart(d_, r->data, *r->parser, shared_);
    addPrefixes(prefixes_, r->prefixes);
    ++taken_;
  }

  Sheet::Data& d_;
  Workbook::Data& book_;
  QByteArray prefix_;
  int sharedItems_;
  std::deque<std::unique_ptr<background::Job<std::unique_ptr<PartRead>>>> parts_;
  SharedFormulas shared_;
  std::vector<QByteArray> prefixes_;
  QByteArray spare_;
  qint64 cells_ = 0;
  int given_ = 0, taken_ = 0;
  bool failed_ = false;
};

}  // namespace

static void parseCells(Sheet::Data& d, Workbook::Data& book, const QByteArray& raw) {
  ::xml::clearLibraryMessage();
  CellParser p(d, book);
  xmlSAXHandler sax;
  memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = [](void* c, const xmlChar* name, const xmlChar*, const xmlChar*, int nbNamespaces,
                          const xmlChar** namespaces, int nbAttributes, int, const xmlChar** attrs) {
    CellParser::of(c)->start(reinterpret_cast<const char*>(name), nbNamespaces, namespaces, nbAttributes, attrs);
  };
  sax.endElementNs = [](void* c, const xmlChar* name, const xmlChar*, const xmlChar*) {
    CellParser::of(c)->end(reinterpret_cast<const char*>(name));
  };
  sax.characters = sax.cdataBlock = sax.ignorableWhitespace = [](void* c, const xmlChar* chars, int length) {
    CellParser::of(c)->characters(chars, length);
  };
  sax.internalSubset = [](void* c, const xmlChar*, const xmlChar*, const xmlChar*) {
    CellParser::of(c)->stop(QStringLiteral("недопустимое объявление DTD"));
  };
  // The parser's own context is handed to the callbacks; the parse state hangs on it.
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(
      xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr), xmlFreeParserCtxt);
  if (!ctxt) throw Error(QStringLiteral("неверный XML листа"));
  ctxt->_private = &p;
  ctxt->userData = ctxt.get();
  p.ctxt = ctxt.get();
  xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  constexpr qsizetype kPiece = 1 << 22;
  for (qsizetype at = 0; at < raw.size() && !p.done && p.error.isEmpty(); at += kPiece) {
    const qsizetype n = std::min(kPiece, raw.size() - at);
    const int rc = xmlParseChunk(ctxt.get(), raw.constData() + at, int(n), at + n >= raw.size() ? 1 : 0);
    if (p.done || !p.error.isEmpty()) break;
    if (rc != 0) throw Error(xml::parserFailure(QStringLiteral("неверный XML листа"), ctxt.get()));
  }
  if (!p.error.isEmpty()) throw Error(p.error);
  resolvePending(d, p);
}

// Where the cell data of a sheet's part starts: the '<' of the first start tag named sheetData
// (any prefix), found as text; -1 when there is none. *name is the tag's name, *after the
// position past it.
static qsizetype findSheetData(const QByteArray& raw, QByteArray* name, qsizetype* after) {
  qsizetype pos = 0;
  while ((pos = raw.indexOf("sheetData", pos)) >= 0) {
    qsizetype b = pos - 1;
    while (b >= 0 && (std::isalnum(uchar(raw[b])) || raw[b] == ':' || raw[b] == '_' || raw[b] == '-' || raw[b] == '.'))
      --b;
    if (b >= 0 && raw[b] == '<') {
      *name = raw.mid(b + 1, pos + 9 - b - 1);
      *after = pos + 9;
      return b;
    }
    pos += 9;
  }
  return -1;
}

// The rest of the sheet kept as a document in which sheetData stands empty. Throws Error.
static void parseSkeleton(Sheet::Data& d, const QByteArray& skeleton, const QByteArray& qname) {
  d.sheetDataTag = qname;
  d.doc = xml::parse(skeleton, QStringLiteral("листа"));
  xmlNode* root = xmlDocGetRootElement(d.doc.get());
  if (!xml::is(root, "worksheet")) throw Error(QStringLiteral("часть не является листом"));
  if (!xml::firstChild(root, "sheetData")) throw Error(QStringLiteral("неверный XML листа"));
  d.prefix = xml::prefixOf(root);
}

// Merges, columns, default sizes and page setup from the kept document.
static void readLayout(Sheet::Data& d, Workbook::Data& book) {
  xmlNode* root = xmlDocGetRootElement(d.doc.get());
  if (xmlNode* mc = xml::firstChild(root, "mergeCells")) {
    for (xmlNode* m = xml::firstChild(mc, "mergeCell"); m; m = xml::nextSibling(m, "mergeCell")) {
      try {
        const Range rg = Range::parse(xml::attr(m, "ref"));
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
    if (ci.min >= 1 && ci.max >= ci.min) d.cols.push_back(ci);
  }
  if (xmlNode* f = xml::firstChild(root, "sheetFormatPr")) {
    if (const double h = xml::attr(f, "defaultRowHeight").toDouble(); h > 0) d.defaultRowHeight = h;
    if (const double w = xml::attr(f, "defaultColWidth").toDouble(); w > 0) d.defaultColWidth = w;
    else if (const double b = xml::attr(f, "baseColWidth").toDouble(); b > 0) d.defaultColWidth = b + 0.43;
  }
  if (xmlNode* ps = xml::firstChild(root, "pageSetup")) d.landscape = xml::attr(ps, "orientation") == QLatin1String("landscape");
}

static void parseSheet(Sheet::Data& d, Workbook::Data& book, const QByteArray& raw) {
  // The cells are read by a streaming reader; the rest of the sheet is kept as a document in
  // which sheetData stands empty.
  QByteArray qname;
  qsizetype pos = 0;
  const qsizetype start = findSheetData(raw, &qname, &pos);
  if (start < 0) throw Error(QStringLiteral("в листе нет данных ячеек"));
  const qsizetype gt = raw.indexOf('>', pos);
  if (gt < 0) throw Error(QStringLiteral("неверный XML листа"));
  qsizetype endAll = gt + 1;
  if (raw[gt - 1] != '/') {
    const qsizetype close = raw.indexOf("</" + qname, gt);
    const qsizetype closeGt = close < 0 ? -1 : raw.indexOf('>', close);
    if (closeGt < 0) throw Error(QStringLiteral("неверный XML листа"));
    endAll = closeGt + 1;
  }
  parseSkeleton(d, raw.left(start) + '<' + qname + "/>" + raw.mid(endAll), qname);
  parseCells(d, book, raw);
  readLayout(d, book);
}

// Whether the head of a sheet's part (what stands before its cell data) is read by the plain
// scanner as the general parser reads it: no DTD, comment, CDATA or processing instruction, UTF-8,
// no fault up to and through the cell data's start tag, and that tag right below the root.
static bool plainHead(const QByteArray& head, const QByteArray& qname) {
  qsizetype from = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  if (head.mid(from, 5) == "<?xml") {
    const qsizetype e = head.indexOf("?>", from);
    if (e < 0) return false;
    const QByteArray decl = head.mid(from, e - from).toLower();
    if (!decl.contains("version=\"1.0\"") && !decl.contains("version='1.0'")) return false;
    if (decl.contains("encoding") && !decl.contains("encoding=\"utf-8\"") && !decl.contains("encoding='utf-8'"))
      return false;
    from = e + 2;
  }
  if (head.indexOf("<!", from) >= 0 || head.indexOf("<?", from) >= 0 || head.contains('\0')) return false;

  struct Probe {
    int depth = -1, dataDepth = -1;
    bool dtd = false;
  } probe;
  xmlSAXHandler sax;
  memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = [](void* c, const xmlChar* name, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                          const xmlChar**) {
    Probe* pr = static_cast<Probe*>(static_cast<xmlParserCtxtPtr>(c)->_private);
    if (++pr->depth >= 0 && pr->dataDepth < 0 && strcmp(reinterpret_cast<const char*>(name), "sheetData") == 0)
      pr->dataDepth = pr->depth;
  };
  sax.endElementNs = [](void* c, const xmlChar*, const xmlChar*, const xmlChar*) {
    --static_cast<Probe*>(static_cast<xmlParserCtxtPtr>(c)->_private)->depth;
  };
  sax.internalSubset = [](void* c, const xmlChar*, const xmlChar*, const xmlChar*) {
    static_cast<Probe*>(static_cast<xmlParserCtxtPtr>(c)->_private)->dtd = true;
  };
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(
      xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr), xmlFreeParserCtxt);
  if (!ctxt) return false;
  ctxt->_private = &probe;
  ctxt->userData = ctxt.get();
  xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  const QByteArray probeText = head + '<' + qname + "></" + qname + '>';
  if (xmlParseChunk(ctxt.get(), probeText.constData(), int(probeText.size()), 0) != 0) return false;
  return !probe.dtd && probe.dataDepth == 1;
}

// Reads a sheet for values only with the plain scanner as its part unpacks. False, with nothing kept, when the part holds what the scanner leaves to the general
// parser or is damaged: the general reading then reads it and reports what it finds.
static bool readPlain(Sheet::Data& d, Workbook::Data& book, const PackageEntry& e, bool inParts, bool* partsFailed) {
  std::optional<PartStream> stream;
  if (e.deflated) stream.emplace(e);
  bool given = false;
  const auto next = [&](QByteArray* piece) {
    if (stream) return stream->next(piece);
    if (given) return false;
    *piece = e.data;
    return given = true;
  };
  QByteArray buf, piece;
  bool more = true;
  const auto pull = [&] {
    more = next(&piece);
    if (more) buf += piece;
  };

  // The head, up to the start tag of the cell data.
  constexpr qsizetype kMaxHead = 16 << 20;
  QByteArray qname;
  qsizetype start = -1, pos = 0, at = 0;
  bool empty = false;
  for (;;) {
    start = findSheetData(buf, &qname, &pos);
    if (start >= 0) {
      at = pos;
      while (at < buf.size() && (buf[at] == ' ' || buf[at] == '\t' || buf[at] == '\n' || buf[at] == '\r')) ++at;
      if (at + 1 < buf.size()) {
        if (buf[at] == '/' && buf[at + 1] == '>') empty = true;
        else if (buf[at] != '>') return false;
        at += empty ? 2 : 1;
        break;
      }
    }
    if (!more || buf.size() > kMaxHead) return false;
    pull();
  }
  const QByteArray head = buf.left(start);
  if (!plainHead(head, qname)) return false;
  const qsizetype colon = qname.indexOf(':');
  if (qname.mid(colon + 1) != "sheetData") return false;
  const QByteArray prefix = colon < 0 ? QByteArray() : qname.left(colon);

  // The cells. While the part unpacks, its rows are read in parts on other threads, split at row
  // ends; what follows the last split is read here, then the parts are taken in order.
  buf.remove(0, at);
  at = 0;
  std::optional<PartReading> parts;
  if (inParts && !empty) {
    parts.emplace(d, book, prefix);
    const QByteArray rowEnd = "</" + (prefix.isEmpty() ? QByteArray() : prefix + ':') + "row>";
    const qsizetype partBytes = std::max<qsizetype>(plainReading().partBytes, 1);
    const qsizetype maxPart = std::max<qsizetype>(partBytes * 16, 64 << 20);
    // A part's bytes with the pieces that take it past partBytes.
    const qsizetype partRoom = partBytes + (4 << 20);
    if (buf.capacity() < partRoom) {
      QByteArray first;
      first.reserve(partRoom);
      first.append(buf);
      buf = std::move(first);
    }
    qsizetype searched = 0;  // the bytes at the front looked through for a row's end already
    while (more && !parts->failed()) {
      if (buf.size() >= partBytes) {
        // The first row end from partBytes on.
        const qsizetype from = std::max<qsizetype>({0, searched - rowEnd.size() + 1, partBytes - rowEnd.size()});
        const qsizetype end = buf.indexOf(rowEnd, from);
        searched = buf.size();
        if (end >= 0) {
          const qsizetype cut = end + rowEnd.size();
          QByteArray part = std::move(buf);
          buf = parts->room(partRoom);
          buf.append(part.constData() + cut, part.size() - cut);
          part.truncate(cut);
          parts->read(std::move(part));
          searched = 0;
          continue;
        }
        if (buf.size() > maxPart) break;  // a row longer than any part: the rest is read here
      }
      pull();
    }
    if (parts->failed()) return *partsFailed = true, false;
  }
  Sheet::Data restData;
  Sheet::Data& into = parts ? restData : d;
  CellParser p(into, book);
  p.start("worksheet", 0, nullptr, 0, nullptr);
  p.start("sheetData", 0, nullptr, 0, nullptr);
  PlainXml<CellParser> scanner(p, prefix, "sheetData");
  if (empty) p.end("sheetData");
  while (!empty) {
    const char* from = buf.constData();
    const char* stop = scanner.feed(from + at, from + buf.size(), !more);
    at = stop - from;
    if (scanner.gaveUp() || !p.error.isEmpty()) return false;
    if (scanner.closed()) break;
    if (!more) return false;
    // What is left moves to the front of the buffer, which keeps its room.
    memmove(buf.data(), buf.constData() + at, size_t(buf.size() - at));
    buf.resize(buf.size() - at);
    at = 0;
    pull();
  }

  // The rest of the part, then the part's checks.
  QByteArray tail = buf.mid(at);
  buf = QByteArray();
  while (more) {
    more = next(&piece);
    if (more) tail += piece;
  }
  if (stream && stream->failed()) return false;

  try {
    parseSkeleton(d, head + '<' + qname + "/>" + tail, qname);
  } catch (const Error&) {
    return false;
  }
  std::vector<QByteArray> used = scanner.attributePrefixes();
  if (parts) {
    p.flushRow();
    if (!parts->finish(p, restData, used)) return *partsFailed = true, false;
    used = parts->prefixes();
  } else {
    resolvePending(d, p);
  }
  // Prefixed attributes of the cells are in the root's namespaces.
  xmlNode* root = xmlDocGetRootElement(d.doc.get());
  for (const QByteArray& prefixUsed : used) {
    bool declared = false;
    for (xmlNs* ns = root->nsDef; ns && !declared; ns = ns->next)
      declared = ns->prefix && prefixUsed == reinterpret_cast<const char*>(ns->prefix);
    if (!declared) return false;
  }
  readLayout(d, book);
  if (parts && parts->any()) ++plainReading().readInParts;
  return true;
}

PlainReading& plainReading() {
  static PlainReading reading;
  return reading;
}

// readPlain, with the shared strings it added taken back when it gives up. A sheet whose parts
// could not be read apart is read again in turn.
static bool readValues(std::unique_ptr<Sheet::Data>& d, Workbook::Data& book, const PackageEntry& e) {
  const size_t items = book.sst.size();
  const bool dirty = book.sstDirty;
  const auto takeBack = [&] {
    for (auto it = book.sstIndex.begin(); it != book.sstIndex.end();)
      it = *it >= int(items) ? book.sstIndex.erase(it) : std::next(it);
    book.sst.resize(items);
    book.sstDirty = dirty;
  };
  bool partsFailed = false;
  if (readPlain(*d, book, e, true, &partsFailed)) return true;
  takeBack();
  if (!partsFailed) return false;
  d = std::make_unique<Sheet::Data>();
  if (readPlain(*d, book, e, false, &partsFailed)) return true;
  takeBack();
  return false;
}

Sheet::Sheet(Workbook* book, int index) : book_(book), index_(index) {}
Sheet::~Sheet() = default;

void Sheet::load() const {
  if (d_) return;
  Workbook::Data& bd = *book_->d_;
  const auto& info = bd.sheets[size_t(index_)];
  auto data = std::make_unique<Data>();
  try {
    PackageEntry* e = bd.entry(info.part);
    if (!e) throw Error(QStringLiteral("нет части листа"));
    PlainReading& plain = plainReading();
    const bool scan = bd.valuesOnly && plain.enabled;
    if (scan && readValues(data, bd, *e)) {
      ++plain.read;
      e->data = QByteArray();
      e->deflated = false;
      e->size = 0;
      e->crc = 0;
    } else {
      if (scan) ++plain.leftToParser;
      data = std::make_unique<Data>();
      unpack(*e, true);
      parseSheet(*data, bd, e->data);
      if (bd.valuesOnly) e->data = QByteArray();  // kept for saving only
    }
  } catch (const Error& err) {
    throw Error(QStringLiteral("Лист \"%1\" книги %2 повреждён: %3").arg(info.name, bd.path, err.text()));
  }
  d_ = std::move(data);
}

Sheet::Data& Sheet::d() const {
  load();
  return *d_;
}

}  // namespace workbook
