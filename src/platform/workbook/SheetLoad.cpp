// A sheet read from its part: its cell data parsed (SheetCells), the rest kept as a document; a
// sheet read for values only by the plain scanner.

#include "platform/workbook/CellText.h"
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
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace workbook {

using namespace std::string_view_literals;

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

// Reads a sheet for values only with the plain scanner as its part unpacks. False, with nothing
// kept, when the part holds what the scanner leaves to the general parser or is damaged: the
// general reading then reads it and reports what it finds.
static bool readPlain(Sheet::Data& d, Workbook::Data& book, const PackageEntry& e) {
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

  // The cells, read as the part unpacks.
  buf.remove(0, at);
  at = 0;
  CellParser p(d, book);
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
  resolvePending(d, p);
  // Prefixed attributes of the cells are in the root's namespaces.
  xmlNode* root = xmlDocGetRootElement(d.doc.get());
  for (const QByteArray& prefixUsed : scanner.attributePrefixes()) {
    bool declared = false;
    for (xmlNs* ns = root->nsDef; ns && !declared; ns = ns->next)
      declared = ns->prefix && prefixUsed == reinterpret_cast<const char*>(ns->prefix);
    if (!declared) return false;
  }
  readLayout(d, book);
  return true;
}

PlainReading& plainReading() {
  static PlainReading reading;
  return reading;
}

// readPlain, with the shared strings it added taken back when it gives up.
static bool readValues(Sheet::Data& d, Workbook::Data& book, const PackageEntry& e) {
  const size_t items = book.sst.size();
  const bool dirty = book.sstDirty;
  if (readPlain(d, book, e)) return true;
  for (auto it = book.sstIndex.begin(); it != book.sstIndex.end();)
    it = *it >= int(items) ? book.sstIndex.erase(it) : std::next(it);
  book.sst.resize(items);
  book.sstDirty = dirty;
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
    if (scan && readValues(*data, bd, *e)) {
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
