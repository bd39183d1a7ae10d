// A sheet written into its part: the kept document around cell data written a piece at a time.

#include "platform/workbook/PartWriter.h"
#include "platform/workbook/SheetInternal.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace workbook {

namespace {

// Schema order of a worksheet's child elements. A tag's index here decides where a new element
// goes.
const char* const kWorksheetOrder[] = {
    "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr", "sheetProtection",
    "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate", "customSheetViews", "mergeCells",
    "phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions", "pageMargins",
    "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties", "cellWatches", "ignoredErrors",
    "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "drawingHF", "picture", "oleObjects", "controls",
    "webPublishItems", "tableParts", "extLst"};

// Tags not in the table return n, so they sort after every known tag.
int worksheetOrder(const QByteArray& tag) {
  const int n = int(std::size(kWorksheetOrder));
  for (int i = 0; i < n; ++i)
    if (tag == kWorksheetOrder[i]) return i;
  return n;
}

}  // namespace

// Inserts node before the first element child that ranks later. Equal-ranked elements stay ahead
// of it, and if no later sibling exists it is appended. Text and comment children are ignored in
// the comparison.
void insertInOrder(xmlNode* root, xmlNode* node) {
  const int mine = worksheetOrder(xml::local(node));
  for (xmlNode* c = root->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && worksheetOrder(xml::local(c)) > mine) {
      xmlAddPrevSibling(c, node);
      return;
    }
  xmlAddChild(root, node);
}

namespace {

// Per-thread cache of column names as Latin-1 bytes. A miss grows the cache to 64 past the index
// asked for; for example, col 5 on an empty cache fills entries 0..68.
const QByteArray& colBytes(int col) {
  static thread_local std::vector<QByteArray> cache;
  if (size_t(col) >= cache.size()) {
    const size_t from = cache.size();
    cache.resize(size_t(col) + 64);
    for (size_t i = from; i < cache.size(); ++i) cache[i] = columnName(int(i)).toLatin1();
  }
  return cache[size_t(col)];
}

// The bytes of a part made a piece at a time into a buffer of its own and handed on whole to
// the part's writer; what a piece holds is written with plain copies.
class PieceBuffer {
 public:
  explicit PieceBuffer(PartWriter& part) : part_(part) { start(); }

  // Copies raw bytes after making room. Nothing is escaped, so callers pass markup or text they
  // have already escaped.
  void put(const char* s, qsizetype n) {
    need(n);
    memcpy(p_, s, size_t(n));
    p_ += n;
  }
  // Overload for string literals. N-1 leaves out the terminating zero.
  template <size_t N>
  void put(const char (&s)[N]) {
    put(s, qsizetype(N - 1));
  }
  void put(const QByteArray& b) { put(b.constData(), b.size()); }
  void put(char c) {
    need(1);
    *p_++ = c;
  }
  // 16 bytes hold any int with its sign. putNumber reserves 40, which is above the longest
  // shortest-round-trip double that to_chars produces.
  void putInt(int v) {
    need(16);
    p_ = std::to_chars(p_, p_ + 16, v).ptr;
  }
  void putNumber(double v) {
    need(40);
    p_ = std::to_chars(p_, p_ + 40, v).ptr;
  }
  // Hands on bytes only once at least one piece (1 MiB) has built up. CellDataWriter calls this
  // after each row, so pieces end on row boundaries.
  void flushIfFull() {
    if (used() >= kPiece) flush();
  }
  // The buffer is trimmed to what was written, passed whole to the writer, then resized for the
  // next piece.
  void flush() {
    buf_.resize(used());
    part_.write(buf_);
    start();
  }

 private:
  // start() sizes the buffer to 1.25 pieces, so a row that crosses the 1 MiB threshold usually
  // fits without calling grow.
  static constexpr qsizetype kPiece = 1 << 20;

  qsizetype used() const { return p_ - begin_; }
  void need(qsizetype n) {
    if (end_ - p_ < n) [[unlikely]]
      grow(n);
  }
  // At least doubles the buffer. Because resize may move the data, all three pointers are rebuilt
  // from the used count. For example, 1.3 MiB used plus a 100-byte request on a 1.25 MiB buffer
  // grows it to 2.5 MiB.
  Q_NEVER_INLINE void grow(qsizetype n) {
    const qsizetype u = used();
    buf_.resize(std::max(buf_.size() * 2, u + n));
    begin_ = buf_.data();
    p_ = begin_ + u;
    end_ = begin_ + buf_.size();
  }
  // The buffer handed on is filled again: the writer deflates or copies what it is given.
  void start() {
    buf_.resize(kPiece + (kPiece >> 2));
    begin_ = p_ = buf_.data();
    end_ = begin_ + buf_.size();
  }

  PartWriter& part_;
  QByteArray buf_;
  char* begin_ = nullptr;
  char* p_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace

namespace {

// The sheet's XML around its cell data, with the used range and the merged cells filled in.
QByteArray sheetHead(Sheet::Data& d) {
  xmlNode* root = xmlDocGetRootElement(d.doc.get());
  // Zero means "not set yet", since rows and columns count from 1.
  int r1 = 0, r2 = 0, c1 = 0, c2 = 0;
  // The row map is ordered, so the first non-empty row gives r1 and the last gives r2. The front
  // and back cells are taken as a row's smallest and largest column, which relies on cells being
  // kept in column order.
  for (const auto& [rn, row] : d.rows) {
    if (row.cells.empty()) continue;
    if (!r1) r1 = rn;
    r2 = rn;
    c1 = c1 ? std::min(c1, row.cells.front().col) : row.cells.front().col;
    c2 = std::max(c2, row.cells.back().col);
  }
  // Rows already streamed out have been erased from d.rows. Their extent is kept in streamedHead
  // so the used range still covers them.
  if (const Range& b = d.streamedHead; !b.isEmpty()) {
    r1 = r1 ? std::min(r1, b.row1) : b.row1;
    r2 = std::max(r2, b.row2);
    c1 = c1 ? std::min(c1, b.col1) : b.col1;
    c2 = std::max(c2, b.col2);
  }
  // A sheet with no cells gets the range "A1".
  if (xmlNode* dim = xml::firstChild(root, "dimension"))
    xml::setAttr(dim, "ref", r1 ? Range(r1, c1, r2, c2).address() : QStringLiteral("A1"));

  // mergeCells is built from d.merges on each save and linked into the document only long enough
  // to be dumped. It is then unlinked and freed, so d.merges remains the only record of merges.
  xmlNode* mergeNode = nullptr;
  if (!d.merges.empty()) {
    mergeNode = xmlNewDocNode(d.doc.get(), root->ns, BAD_CAST "mergeCells", nullptr);
    xml::setAttr(mergeNode, "count", QString::number(d.merges.size()));
    for (const Range& m : d.merges) {
      xmlNode* mc = xmlNewDocNode(d.doc.get(), root->ns, BAD_CAST "mergeCell", nullptr);
      xml::setAttr(mc, "ref", m.address());
      xmlAddChild(mergeNode, mc);
    }
    insertInOrder(root, mergeNode);
  }
  // The dump still contains the empty sheetData element; saveSheet splits the output at it.
  QByteArray head = xml::dump(d.doc.get());
  if (mergeNode) {
    xmlUnlinkNode(mergeNode);
    xmlFreeNode(mergeNode);
  }
  return head;
}


// The rows and cells of a sheet's cell data, written into a piece buffer.
class CellDataWriter {
 public:
  // Every tag is built once with the sheet's element prefix p. fOpen_ has no closing '>' so the
  // formula's stored attributes can follow it.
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

  // A row with no written cell is skipped when plain(). If it carries attributes it is written
  // self-closed.
  void row(int rn, const Row& row) {
    const bool anyCell = std::any_of(row.cells.begin(), row.cells.end(), writtenCell);
    if (!anyCell && row.plain()) return;
    out_.put(rowOpen_);
    out_.putInt(rn);
    out_.put('"');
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
    if (!row.extra.isEmpty()) out_.put(row.extra.text());
    if (!anyCell) {
      out_.put("/>");
      return;
    }
    out_.put('>');
    // The digits of the row number, written after each cell's column letters.
    char rowDigits[16];
    // The row number's digits are formatted once per row and appended after each cell's column
    // letters. Row 12, for example, gives the digits "12".
    const qsizetype rowDigitCount = std::to_chars(rowDigits, rowDigits + sizeof rowDigits, rn).ptr - rowDigits;
    for (const Cell& c : row.cells)
      if (writtenCell(c)) cell(c, rowDigits, rowDigitCount);
    out_.put(rowClose_);
    // Flushing only here keeps each piece handed to the part made of whole rows.
    out_.flushIfFull();
  }

 private:
  // The s attribute appears only for a nonzero style index. Number and Empty cells get no t
  // attribute.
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
    // An empty cell without a formula, kept for its style, is written self-closed.
    if (c.type == Cell::Empty && !c.formula()) {
      out_.put("/>");
      return;
    }
    out_.put('>');
    // The formula goes before the value, with its stored attributes written unchanged.
    if (c.formula()) {
      out_.put(fOpen_);
      out_.put(c.formula()->attrs);
      out_.put('>');
      putEscaped(c.formula()->text);
      out_.put(fClose_);
    }
    value(c);
    out_.put(cClose_);
  }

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
        // A Bool keeps its value in num; any nonzero value is written as 1.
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

  // escaped_ is reused from call to call, so each text is escaped into the same member instead of
  // a new array.
  void putEscaped(const QString& text) {
    escaped_.resize(0);
    xml::appendEscaped(escaped_, text);
    out_.put(escaped_);
  }

  PieceBuffer& out_;
  const QByteArray rowOpen_, rowClose_, cOpen_, cClose_, vOpen_, vClose_, fOpen_, fClose_;
  QByteArray escaped_;
};

}  // namespace

// The cell data of the rows a sheet wrote out early, written and deflated as a segment of its
// part as they are handed over.
struct RowStream {
  // The stream has its own PartWriter, apart from the part saveSheet writes to. deflateAll makes
  // rows compress as they are handed over.
  explicit RowStream(const QByteArray& prefix) : cells(out, prefix) { part.deflateAll(); }

  // The segment, made when the sheet is first saved; no rows are written out after it.
  const PartWriter::Segment& segment() {
    // Made once; later calls return the same segment. After that, releaseRows adds nothing to the
    // stream, because it checks finished.
    if (!finished) {
      out.flush();
      done = part.finishSegment();
      finished = true;
    }
    return done;
  }

  bool finished = false;
  // Declaration order matters here. part is built before out, which refers to it, and out before
  // cells, which writes into out.
  PartWriter part;
  PieceBuffer out{part};
  CellDataWriter cells;
  PartWriter::Segment done;
};

namespace {
// Rows go out a batch at a time.
constexpr int kReleaseBatch = 4096;
// One batch size is shared by every sheet and thread. setReleaseBatch with a value of zero or less
// restores 4096.
std::atomic<int> releaseBatch{kReleaseBatch};
}  // namespace

void Sheet::setReleaseBatch(int rows) { releaseBatch = rows > 0 ? rows : kReleaseBatch; }

// Streaming starts only once at least one batch of rows is waiting. With batch 4096, a call with
// first=1 and before=5000 writes rows 1..4999 and sets streamEnd to 5000. A later call with
// before=8000 waits, since 3000 is under a batch. Every call must pass the same first.
void Sheet::releaseRows(int first, int before) {
  const int batch = releaseBatch;
  Data& dd = d();
  if (!dd.stream) {
    if (before - first < batch) return;
    checkCell(first, 1);
    dd.stream = std::make_shared<RowStream>(dd.prefix);
    dd.streamFirst = dd.streamEnd = first;
  }
  if (first != dd.streamFirst) throw Error(QStringLiteral("Строки листа записываются не с той строки"));
  if (dd.stream->finished || before - dd.streamEnd < batch) return;
  // The last row of the block is validated before anything is written.
  checkCell(before - 1, 1);
  const auto from = dd.rows.lower_bound(dd.streamEnd), to = dd.rows.lower_bound(before);
  for (auto it = from; it != to; ++it) {
    const auto& [rn, row] = *it;
    // streamedHead takes each row's full cell span for the dimension. streamedUsed takes only the
    // span writtenSpan reports.
    if (!row.cells.empty()) extend(dd.streamedHead, Range(rn, row.cells.front().col, rn, row.cells.back().col));
    int lo, hi;
    if (writtenSpan(row, &lo, &hi)) extend(dd.streamedUsed, Range(rn, lo, rn, hi));
    dd.stream->cells.row(rn, row);
  }
  // Rows that have been written are erased, so the sheet no longer holds them in memory.
  dd.rows.erase(from, to);
  dd.streamEnd = before;
  dd.lastRows = nullptr;
  dd.dirty = true;
}

void saveSheet(Sheet::Data& d, Workbook::Data& book, PartWriter& part) {
  (void)book;
  // Throws if the dumped head lacks the empty sheetData element, written with the sheet's prefix.
  const QByteArray head = sheetHead(d);
  const QByteArray placeholder = '<' + d.sheetDataTag + "/>";
  const qsizetype at = head.indexOf(placeholder);
  if (at < 0) throw Error(QStringLiteral("не удалось записать лист"));

  // Written out a piece at a time: a sheet of millions of cells is never held whole as text.
  PieceBuffer out(part);
  // The output is assembled in order: the head up to the placeholder, then an open tag, the rows,
  // a close tag, and the rest of the head.
  out.put(head.constData(), at);
  out.put('<');
  out.put(d.sheetDataTag);
  out.put('>');
  CellDataWriter cells(out, d.prefix);
  if (!d.stream) {
    for (const auto& [rn, row] : d.rows) cells.row(rn, row);
  } else {
    // The rows above those written out, these, and the rows below them.
    const auto mid = d.rows.lower_bound(d.streamFirst);
    for (auto it = d.rows.begin(); it != mid; ++it) cells.row(it->first, it->second);
    // This flush puts the rows above into the part before the streamed segment is appended, so the
    // order in the file stays correct.
    out.flush();
    part.append(d.stream->segment());
    for (auto it = mid; it != d.rows.end(); ++it) cells.row(it->first, it->second);
  }
  out.put("</");
  out.put(d.sheetDataTag);
  out.put('>');
  out.put(head.constData() + at + placeholder.size(), head.size() - at - placeholder.size());
  // The last flush hands on whatever is left, even if it is less than a piece.
  out.flush();
}

}  // namespace workbook
