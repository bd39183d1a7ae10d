/*
 * Escapes text as XML-safe UTF-8, writing characters XML cannot hold as _xHHHH_ and protecting
 * literal escapes so that unescapeOoxml restores the original, and wraps libxml2 for reading and
 * writing parts. parse builds a whole document and refuses DTDs, while StreamReader reads a part
 * incrementally and keeps the parser's first error. Errors from both, and from push parsers
 * through parserFailure, carry the parser's message and, when known, its line. The remaining
 * functions find elements and attributes by local name, ignoring namespaces, and serialize
 * documents or nodes.
 */
#include "platform/workbook/XmlUtil.h"

#include "platform/workbook/Workbook.h"
#include "platform/xml/Xml.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

namespace workbook::xml {

namespace {

bool isHex(QChar c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// True when the seven characters from i are _x, four hex digits and _; escaping and unescaping
// share this test, so the pattern one protects is exactly the one the other decodes.
bool escapeAt(const QString& t, int i) {
  return i + 6 < t.size() + 0 && t[i] == '_' && t[i + 1] == 'x' && isHex(t[i + 2]) && isHex(t[i + 3]) &&
         isHex(t[i + 4]) && isHex(t[i + 5]) && t[i + 6] == '_';
}

// Writes v as _xHHHH_ with upper-case digits, e.g. 0x1F becomes _x001F_.
void appendHex4(QByteArray& out, unsigned v) {
  static const char* h = "0123456789ABCDEF";
  out += "_x";
  out += h[(v >> 12) & 15];
  out += h[(v >> 8) & 15];
  out += h[(v >> 4) & 15];
  out += h[v & 15];
  out += '_';
}

}  // namespace

void appendEscaped(QByteArray& out, const QString& text, bool attribute) {
  const int n = text.size();
  const QChar* p = text.constData();
  int plainFrom = 0;
  // Characters that need no change are copied in runs starting at plainFrom, with one UTF-8
  // conversion per run.
  auto flush = [&](int upTo) {
    if (upTo > plainFrom) out += QStringView(p + plainFrom, upTo - plainFrom).toUtf8();
  };
  for (int i = 0; i < n; ++i) {
    const char16_t c = p[i].unicode();
    const char* rep = nullptr;
    switch (c) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      // Quote, newline and tab are escaped only in attributes, where a parser would otherwise
      // normalize the whitespace to spaces; carriage return is always escaped so that end-of-line
      // handling keeps it.
      case '"': rep = attribute ? "&quot;" : nullptr; break;
      case '\n': rep = attribute ? "&#10;" : nullptr; break;
      case '\r': rep = "&#13;"; break;
      case '\t': rep = attribute ? "&#9;" : nullptr; break;
      default: break;
    }
    if (rep) {
      flush(i);
      out += rep;
      plainFrom = i + 1;
      continue;
    }
    // Tab and newline pass, and carriage return was handled above; a surrogate pair passes because
    // each half sees its partner, while a lone half, a control character such as U+0001, U+FFFE or
    // U+FFFF becomes _xHHHH_.
    const bool bad = (c < 0x20 && c != '\t' && c != '\n') || c == 0xFFFE || c == 0xFFFF ||
                     (QChar::isLowSurrogate(c) && (i == 0 || !QChar::isHighSurrogate(p[i - 1].unicode()))) ||
                     (QChar::isHighSurrogate(c) && (i + 1 >= n || !QChar::isLowSurrogate(p[i + 1].unicode())));
    if (bad) {
      flush(i);
      appendHex4(out, c);
      plainFrom = i + 1;
    } else if (c == '_' && escapeAt(text, i)) {
      flush(i);
      out += "_x005F";
      plainFrom = i + 1;
      out += '_';
    }
  }
  flush(n);
}

QByteArray escaped(const QString& text, bool attribute) {
  QByteArray out;
  appendEscaped(out, text, attribute);
  return out;
}

QString unescapeOoxml(const QString& t) {
  if (!t.contains(QLatin1String("_x"))) return t;
  QString out;
  out.reserve(t.size());
  for (int i = 0; i < t.size(); ++i) {
    if (escapeAt(t, i)) {
      // Each escape becomes one UTF-16 unit; i += 6 plus the loop's own step skips all seven
      // characters.
      out += QChar(char16_t(t.mid(i + 2, 4).toUInt(nullptr, 16)));
      i += 6;
    } else {
      out += t[i];
    }
  }
  return out;
}

Doc parse(const QByteArray& bytes, const QString& what) {
  ::xml::clearLibraryMessage();
  const int options = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;
  xmlDoc* doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, options);
  if (!doc) throw Error(::xml::withLibraryMessage(QStringLiteral("неверный XML в части %1").arg(what)));
  // Ownership passes to Doc before the later checks, so the document is freed when one of them
  // throws.
  Doc d(doc);
  // Any document type declaration, internal or external, is refused even though parsing succeeded.
  if (doc->intSubset || doc->extSubset) throw Error(QStringLiteral("недопустимое объявление DTD в части %1").arg(what));
  if (!xmlDocGetRootElement(doc)) throw Error(QStringLiteral("пустая часть %1").arg(what));
  return d;
}

namespace {

QString withMessage(const QString& text, const QString& message) {
  return message.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, message.left(300));
}

QString located(int line, const QString& message) {
  return line > 0 ? QStringLiteral("строка %1: %2").arg(line).arg(message) : message;
}

}  // namespace

StreamReader::StreamReader(const QByteArray& bytes) {
  ::xml::clearLibraryMessage();
  r_ = xmlReaderForMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (!r_) throw Error(QStringLiteral("не удалось начать чтение XML"));
  // Routes libxml2's messages to collect instead of its default output.
  xmlTextReaderSetErrorHandler(r_, &StreamReader::collect, this);
}

StreamReader::~StreamReader() { xmlFreeTextReader(r_); }

void StreamReader::collect(void* self, const char* msg, xmlParserSeverities severity,
                           xmlTextReaderLocatorPtr locator) {
  auto* reader = static_cast<StreamReader*>(self);
  const bool warning = severity == XML_PARSER_SEVERITY_WARNING || severity == XML_PARSER_SEVERITY_VALIDITY_WARNING;
  // Only the first error-level message is kept; warnings and any later errors are dropped.
  if (warning || !reader->first_.isEmpty() || !msg) return;
  const QString text = QString::fromUtf8(msg).simplified();
  reader->first_ = located(locator ? xmlTextReaderLocatorLineNumber(locator) : -1, text);
}

QString StreamReader::failure(const QString& text) const {
  // Falls back to the library's last recorded message when the reader collected none.
  return withMessage(text, first_.isEmpty() ? ::xml::libraryMessage() : first_);
}

QString parserFailure(const QString& text, xmlParserCtxtPtr ctxt) {
  // Uses the context's last error with its line, else the library message, else the bare text.
  const xmlError* e = ctxt ? xmlCtxtGetLastError(ctxt) : nullptr;
  if (!e || !e->message) return withMessage(text, ::xml::libraryMessage());
  return withMessage(text, located(e->line, QString::fromUtf8(e->message).simplified()));
}

QByteArray dump(xmlDoc* doc) {
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc, &mem, &size, "UTF-8");
  QByteArray out(reinterpret_cast<const char*>(mem), size);
  xmlFree(mem);
  return out;
}

QByteArray dumpNode(xmlNode* node) {
  xmlBuffer* buf = xmlBufferCreate();
  // Level and format are zero, so the node is written without added indentation.
  xmlNodeDump(buf, node->doc, node, 0, 0);
  QByteArray out(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
  xmlBufferFree(buf);
  return out;
}

QString str(const xmlChar* s) { return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString(); }

QByteArray local(const xmlNode* n) { return n && n->name ? QByteArray(reinterpret_cast<const char*>(n->name)) : QByteArray(); }

bool is(const xmlNode* n, const char* localName) {
  return n && n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST localName) == 0;
}

xmlNode* firstChild(xmlNode* parent, const char* localName) {
  if (!parent) return nullptr;
  for (xmlNode* c = parent->children; c; c = c->next)
    if (is(c, localName)) return c;
  return nullptr;
}

xmlNode* nextSibling(xmlNode* n, const char* localName) {
  for (xmlNode* c = n ? n->next : nullptr; c; c = c->next)
    if (is(c, localName)) return c;
  return nullptr;
}

// Matches the attribute name alone, whatever its namespace, and only on element nodes.
static xmlAttr* findAttr(const xmlNode* n, const char* localName) {
  if (!n || n->type != XML_ELEMENT_NODE) return nullptr;
  for (xmlAttr* a = n->properties; a; a = a->next)
    if (xmlStrcmp(a->name, BAD_CAST localName) == 0) return a;
  return nullptr;
}

QString attr(const xmlNode* n, const char* localName) {
  xmlAttr* a = findAttr(n, localName);
  if (!a) return {};
  xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
  // When libxml2 returns no string, an empty literal is used, so a present attribute does not come
  // back as the null QString that means absent.
  QString out = v ? str(v) : QStringLiteral("");
  if (v) xmlFree(v);
  return out;
}

bool hasAttr(const xmlNode* n, const char* localName) { return findAttr(n, localName) != nullptr; }

void setAttr(xmlNode* n, const char* name, const QString& value) {
  const QByteArray v = value.toUtf8();
  if (xmlAttr* a = findAttr(n, name); a && !a->ns) {
    xmlSetProp(n, BAD_CAST name, BAD_CAST v.constData());
    return;
  }
  xmlSetProp(n, BAD_CAST name, BAD_CAST v.constData());
}

void removeAttr(xmlNode* n, const char* localName) {
  if (xmlAttr* a = findAttr(n, localName)) xmlRemoveProp(a);
}

QString textOf(xmlNode* n) {
  xmlChar* v = xmlNodeGetContent(n);
  QString out = str(v);
  if (v) xmlFree(v);
  return out;
}

QByteArray prefixOf(const xmlNode* n) {
  if (n && n->ns && n->ns->prefix) return QByteArray(reinterpret_cast<const char*>(n->ns->prefix)) + ':';
  return {};
}

}  // namespace workbook::xml
