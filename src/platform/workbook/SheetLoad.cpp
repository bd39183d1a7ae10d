// A sheet read from its part: its cell data parsed (SheetCells), in parts on threads of their own
// where it pays, the rest kept as a document; a sheet read for values only by the plain scanner.

#include "platform/workbook/CellText.h"
#include "platform/threads/Background.h"
#include "platform/workbook/Formula.h"
#include "platform/workbook/PlainXml.h"
#include "platform/workbook/SheetCells.h"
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
