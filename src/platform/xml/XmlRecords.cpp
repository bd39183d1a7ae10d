/*
 * Reads a large XML file as a SAX2 push parse, 64 KiB at a time, building a tree only for the
 * records it is asked for. The callbacks forward to libxml2's default SAX2 builders and reach the
 * shared State through the context's _private field. Each record that ends is unlinked and queued
 * in State::done; after each chunk the queue is handed to the handler one record at a time, and
 * each node is freed once the handler returns. Elements outside records are freed as they end. A
 * bound that is passed or a DOCTYPE stops the parser through stop(), and the loop turns
 * State::failure into an Error; TagScan counts attributes before libxml2 parses them.
 */
#include "platform/xml/XmlRecords.h"

#include "platform/fs/SystemError.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <deque>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

namespace xml {

namespace {

// Bytes per read, and so per xmlParseChunk call.
constexpr qint64 kChunk = 1 << 16;

struct State {
  // Compared with each element's local name, so a namespace prefix is ignored.
  std::vector<QByteArray> names;
  RecordLimits limits;
  int depth = 0;
  int recordDepth = 0;  // depth of the open record; 0 outside records
  // Starts at 1 for the record's own element; text, comments and instructions inside the record
  // count too.
  qint64 recordNodes = 0;
  bool rootSeen = false;
  QString failure;  // a bound passed or a DOCTYPE met: the reading stops
  // Filled during xmlParseChunk and emptied after it returns, so a single chunk can complete
  // several records.
  std::deque<xmlNode*> done;  // records ended, not yet handed over
};

// _private is set to the State in readRecords before the first chunk is parsed.
State& stateOf(void* ctx) { return *static_cast<State*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

void stop(void* ctx, const QString& why) {
  State& s = stateOf(ctx);
  // Keeps the first reason; later stops do not overwrite it.
  if (s.failure.isEmpty()) s.failure = why;
  // Makes the running xmlParseChunk return; the read loop then sees failure and throws.
  xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
}

// One more node in the open record; false (and the reading stopped) past the bound.
bool countNode(void* ctx) {
  State& s = stateOf(ctx);
  // With the default bound of 200000, the 200001st node of a record stops the reading.
  if (++s.recordNodes <= s.limits.maxRecordNodes) return true;
  stop(ctx, QStringLiteral("запись слишком велика: более %1 элементов").arg(s.limits.maxRecordNodes));
  return false;
}

void onStart(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int nbNamespaces,
             const xmlChar** namespaces, int nbAttributes, int nbDefaulted, const xmlChar** attributes) {
  State& s = stateOf(ctx);
  // Checked before any depth change or node is built.
  if (nbAttributes > s.limits.maxAttributes) {
    stop(ctx, QStringLiteral("у элемента более %1 атрибутов").arg(s.limits.maxAttributes));
    return;
  }
  ++s.depth;
  // Set by any element, the root included.
  s.rootSeen = true;
  if (s.recordDepth > 0) {
    if (!countNode(ctx)) return;
  } else if (s.depth > 1) {
    for (const QByteArray& n : s.names)
      if (xmlStrEqual(localname, BAD_CAST n.constData())) {
        // The depth is saved so that onEnd can recognize the record's own end tag.
        s.recordDepth = s.depth;
        s.recordNodes = 1;
        break;
      }
  }
  // Elements outside records are built too, so each record has a parent in the tree; those
  // elements are freed when they end.
  xmlSAX2StartElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted,
                        attributes);
}

void onEnd(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  State& s = stateOf(ctx);
  // ctxt->node is the element being closed; it is read before xmlSAX2EndElementNs moves the
  // context to the parent.
  xmlNode* node = ctxt->node;
  xmlSAX2EndElementNs(ctx, localname, prefix, uri);
  // Post-decrement: depth is the closing element's level, for example 2 when a record opened at
  // depth 2 ends.
  const int depth = s.depth--;
  // The root is not freed here, since myDoc owns it; the Parser guard frees it with the document.
  if (!node || depth == 1) return;  // the root stays, empty
  if (s.recordDepth == depth) {
    s.recordDepth = 0;
    // Unlinked so that freeing its ancestors later leaves it alone; the queue owns it from now on.
    xmlUnlinkNode(node);
    s.done.push_back(node);
  } else if (s.recordDepth == 0) {
    xmlUnlinkNode(node);
    xmlFreeNode(node);
  }
}

void onText(void* ctx, const xmlChar* ch, int len) {
  // Outside records nothing is built, so text and whitespace between records are dropped as they
  // are read.
  if (stateOf(ctx).recordDepth == 0 || !countNode(ctx)) return;
  xmlSAX2Characters(ctx, ch, len);
}

void onComment(void* ctx, const xmlChar* value) {
  if (stateOf(ctx).recordDepth == 0 || !countNode(ctx)) return;
  xmlSAX2Comment(ctx, value);
}

void onInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  if (stateOf(ctx).recordDepth == 0 || !countNode(ctx)) return;
  xmlSAX2ProcessingInstruction(ctx, target, data);
}

// Any DOCTYPE, internal or external, stops the reading when it is seen.
void onSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  stop(ctx, QStringLiteral("недопустимое объявление DOCTYPE"));
}

// Counts the attributes of start tags in the bytes before the parser sees them, so that a tag of
// very many attributes is refused before libxml2 spends time on it (its checks are quadratic).
class TagScan {
 public:
  explicit TagScan(int maxAttributes) : max_(maxAttributes) {}
  // False when a start tag holds more "name=value" pairs than allowed.
  bool feed(const char* p, qint64 n) {
    // The state lives between calls, so a tag split across two chunks is still counted whole.
    for (const char* end = p + n; p < end; ++p) {
      const char c = *p;
      if (!inTag_) {
        if (c == '<') {
          inTag_ = afterOpen_ = true;
          quote_ = 0;
          count_ = 0;
        }
        continue;
      }
      if (afterOpen_) {
        afterOpen_ = false;
        // The first byte after '<' decides: markup that starts with '!', '?' or '/' is skipped up
        // to the next '<'.
        if (c == '!' || c == '?' || c == '/') {  // comments, instructions, end tags
          inTag_ = false;
          continue;
        }
      }
      // A '=' or '>' inside a quoted value is not counted and does not end the tag.
      if (quote_) {
        if (c == quote_) quote_ = 0;
      } else if (c == '"' || c == '\'') {
        quote_ = c;
      } else if (c == '=') {
        // One '=' per attribute: <a x="1" y="2"> counts 2, and with a bound of 64 the 65th
        // attribute fails.
        if (++count_ > max_) return false;
      } else if (c == '>') {
        inTag_ = false;
      }
    }
    return true;
  }

 private:
  int max_;
  bool inTag_ = false, afterOpen_ = false;
  char quote_ = 0;
  int count_ = 0;
};

// Bytes of a document that declares a single-byte encoding and yet read as UTF-8 throughout:
// Russian text in a single-byte code page is never valid UTF-8. Decided on the first piece that
// holds any byte past ASCII; a sequence cut at the end of the piece is left out.
enum class Utf8Look { Undecided, Utf8, Other };
// Other is returned as soon as a byte cannot start a UTF-8 sequence or a continuation byte is
// wrong; for example, 0xE0 followed by an ASCII letter gives Other.
Utf8Look lookOf(const char* p, qint64 n) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  qint64 sequences = 0;
  for (qint64 i = 0; i < n;) {
    const unsigned char c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Lead bytes 0xC2–0xDF start 2 bytes, 0xE0–0xEF 3 and 0xF0–0xF4 4; 0x80–0xC1 and 0xF5 and
    // above give 0.
    const int len = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (len == 0) return Utf8Look::Other;
    // A sequence cut off at the end of the piece ends the scan; the complete sequences found so
    // far decide the result.
    if (i + len > n) break;
    for (int k = 1; k < len; ++k)
      if ((b[i + k] & 0xc0) != 0x80) return Utf8Look::Other;
    ++sequences;
    i += len;
  }
  // With no byte past ASCII, the next piece is tried.
  return sequences > 0 ? Utf8Look::Utf8 : Utf8Look::Undecided;
}

// A case-insensitive prefix match on the declared name; no declaration gives false.
bool singleByte(const xmlChar* encoding) {
  if (!encoding) return false;
  const QByteArray e = QByteArray(reinterpret_cast<const char*>(encoding)).toLower();
  return e.startsWith("windows-") || e.startsWith("cp") || e.startsWith("koi8") || e.startsWith("iso-8859") ||
         e.startsWith("ibm");
}

}  // namespace

void readRecords(const QString& path, std::initializer_list<const char*> records,
                 const std::function<void(const Element&)>& handler, const RecordLimits& limits) {
  QFile file(path);
  // Only an existing regular file of size 0 gets this message; a missing one fails at open.
  if (QFileInfo(path).isFile() && QFileInfo(path).size() == 0) throw Error(QStringLiteral("Файл %1 пуст").arg(path));
  if (QFileInfo(path).size() > limits.maxDocument) throw Error(QStringLiteral("Файл %1 слишком велик").arg(path));
  errno = 0;
  if (!file.open(QIODevice::ReadOnly))
    throw Error(QStringLiteral("Не удалось открыть файл %1: %2").arg(path, fs::readErrorText(errno, file.errorString())));

  State state;
  state.limits = limits;
  for (const char* r : records) state.names.emplace_back(r);

  xmlSAXHandler sax;
  // Zeroed, then filled with libxml2's SAX2 defaults; the assignments below replace only the
  // callbacks that need bounds or filtering.
  std::memset(&sax, 0, sizeof sax);
  xmlSAXVersion(&sax, 2);
  sax.startElementNs = onStart;
  sax.endElementNs = onEnd;
  sax.characters = onText;
  // Ignorable whitespace and CDATA take the same path as text, so they are counted, and kept only
  // inside records.
  sax.ignorableWhitespace = onText;
  sax.cdataBlock = onText;
  sax.comment = onComment;
  sax.processingInstruction = onInstruction;
  sax.internalSubset = onSubset;
  sax.externalSubset = onSubset;

  clearLibraryMessage();
  // The destructor runs on every exit, including throws from the handler or from refuse: it frees
  // the queued records, then the partial document and the context.
  struct Parser {
    xmlParserCtxtPtr ctxt;
    State& state;
    ~Parser() {
      for (xmlNode* n : state.done) xmlFreeNode(n);
      if (ctxt) {
        // myDoc still holds the root and any elements that have not ended yet.
        if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
        xmlFreeParserCtxt(ctxt);
      }
    }
  } parser{xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr), state};
  xmlParserCtxtPtr ctxt = parser.ctxt;
  if (!ctxt) throw Error(QStringLiteral("Не удалось начать чтение файла %1").arg(path));
  // Must be set before the first chunk, since every callback reads it.
  ctxt->_private = &state;
  // Uses the same parse options as Document::parse.
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR | XML_PARSE_NOCDATA);

  const auto refuse = [&](const QString& why) { throw Error(QStringLiteral("Файл %1 отклонён: %2").arg(path, why)); };
  TagScan scan(limits.maxAttributes);
  Utf8Look look = Utf8Look::Undecided;
  QByteArray chunk(kChunk, Qt::Uninitialized);
  for (;;) {
    errno = 0;
    const qint64 n = file.read(chunk.data(), kChunk);
    if (n < 0)
      throw Error(QStringLiteral("Не удалось прочитать файл %1: %2").arg(path, fs::readErrorText(errno, file.errorString())));
    // The last piece is passed with terminate set, so no separate empty call is needed at the end.
    const bool last = n == 0 || file.atEnd();
    // The bytes are scanned before parsing, so a tag with too many attributes never reaches
    // libxml2.
    if (!scan.feed(chunk.constData(), n)) refuse(QStringLiteral("у элемента более %1 атрибутов").arg(limits.maxAttributes));
    const int rc = xmlParseChunk(ctxt, chunk.constData(), int(n), last ? 1 : 0);
    // Checked before rc, because a stop also makes xmlParseChunk fail.
    if (!state.failure.isEmpty()) refuse(state.failure);
    if (rc != 0 && !ctxt->wellFormed)
      throw Error(withLibraryMessage(QStringLiteral("Файл %1 повреждён или не является документом XML").arg(path)));
    // ctxt->encoding is known once the declaration has been parsed; only the current piece is
    // examined, until a piece decides.
    if (look == Utf8Look::Undecided && singleByte(ctxt->encoding)) {
      look = lookOf(chunk.constData(), n);
      if (look == Utf8Look::Utf8)
        throw Error(QStringLiteral("Файл %1 повреждён: объявлена кодировка %2, а текст записан в UTF-8")
                        .arg(path, QString::fromLatin1(reinterpret_cast<const char*>(ctxt->encoding))));
    }
    // Records are handed over in the order they ended; the Free guard frees each one even when the
    // handler throws, and the Parser guard frees the rest.
    while (!state.done.empty()) {
      xmlNode* node = state.done.front();
      state.done.pop_front();
      struct Free {
        xmlNode* n;
        ~Free() { xmlFreeNode(n); }
      } owned{node};
      handler(Element(node));
    }
    if (last) break;
  }
  // A guard for a file in which no element was ever started.
  if (!state.rootSeen) throw Error(QStringLiteral("Файл %1 пуст").arg(path));
}

}  // namespace xml
