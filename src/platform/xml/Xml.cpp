/*
 * Wraps libxml2's tree interface for reading and building XML. A Document owns the libxml2 tree
 * and frees it with xmlFreeDoc; an Element is a bare node pointer that navigates, reads and edits
 * that tree, and turns into a null element when nothing is found. Documents are either parsed from
 * bytes or a file, with any DOCTYPE refused, or built from a root by appending, then serialized in
 * a chosen encoding or saved through a save file. libxml2's errors are captured per thread:
 * clearLibraryMessage runs before a library call, and withLibraryMessage adds the first kept error
 * to the Error thrown after it.
 */
#include "platform/xml/Xml.h"

#include "platform/fs/SystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>

namespace xml {

namespace {

// Largest document read (a month of a large hospital is far below).
constexpr qint64 kMaxDocument = 1LL << 30;

// A null pointer gives a null QString, so a missing attribute or empty content reads as empty
// text.
QString str(const xmlChar* s) { return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString(); }

bool named(const xmlNode* n, const char* name) {
  // A null name matches any element; text, comment and other non-element nodes never match.
  return n->type == XML_ELEMENT_NODE && (!name || xmlStrcmp(n->name, BAD_CAST name) == 0);
}

// Depth-first and parent before children, so the output is in document order; the search goes on
// below a match too, so nested elements of the same name, as in a/b/b, all appear.
void collect(xmlNode* parent, const char* name, std::vector<Element>& out) {
  for (xmlNode* c = parent->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (named(c, name)) out.emplace_back(c);
    collect(c, name, out);
  }
}

// Same order as collect but stops at the first match; nullptr when there is none, which Element
// turns into a null element.
xmlNode* findFirst(xmlNode* parent, const char* name) {
  for (xmlNode* c = parent->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (named(c, name)) return c;
    if (xmlNode* d = findFirst(c, name)) return d;
  }
  return nullptr;
}

// The text in UTF-8, valid until the next call on the thread: a text of ASCII only, as most
// values are, is copied into a buffer kept from call to call.
const xmlChar* utf8(const QString& text) {
  thread_local std::string ascii;
  thread_local QByteArray other;
  const qsizetype n = text.size();
  // Sized for the whole text up front; a character at or past 0x80, found at any index, drops the
  // partial copy and converts the whole text with toUtf8 instead.
  ascii.resize(size_t(n));
  const QChar* in = text.constData();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = in[i].unicode();
    if (c >= 0x80) {
      other = text.toUtf8();
      return BAD_CAST other.constData();
    }
    ascii[size_t(i)] = char(c);
  }
  // The buffer is exactly n bytes long and c_str adds the terminating zero that libxml2 needs.
  return BAD_CAST ascii.c_str();
}

struct LibraryMessage {
  bool installed = false;
  QString text;
};
// One per thread: installed records that keepLibraryMessages has run on this thread, and text
// holds the first error since the last clear.
thread_local LibraryMessage tMessage;

void keepMessage(void*, xmlErrorPtr e) {
  // Only the first non-warning message after a clear is kept; later ones are ignored. Whitespace
  // is collapsed, including the trailing newline, and the text is cut to 300 characters.
  if (!e || !e->message || !tMessage.text.isEmpty() || e->level == XML_ERR_WARNING) return;
  const QString text = QString::fromUtf8(e->message).simplified().left(300);
  // Prefixed with the line number only when libxml2 reports a positive one.
  tMessage.text = e->line > 0 ? QStringLiteral("строка %1: %2").arg(e->line).arg(text) : text;
}

// Swallows libxml2's unstructured output so none of it reaches standard error.
void dropGeneric(void*, const char*, ...) {}


}  // namespace

void keepLibraryMessages() {
  if (tMessage.installed) return;
  // Runs only once per thread, because of the early return above.
  xmlSetStructuredErrorFunc(nullptr, keepMessage);
  xmlSetGenericErrorFunc(nullptr, dropGeneric);
  tMessage.installed = true;
}

void clearLibraryMessage() {
  // Installs the handlers first, so an error in the first call on a thread is captured too.
  keepLibraryMessages();
  tMessage.text.clear();
  // Also clears libxml2's own record of the last error.
  xmlResetLastError();
}

QString libraryMessage() { return tMessage.text; }

QString withLibraryMessage(const QString& text) {
  // For example, text X with kept message M gives "X (M)"; with no message kept, X is returned as
  // it is.
  return tMessage.text.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, tMessage.text);
}

QString Element::name() const { return node_ ? str(node_->name) : QString(); }

QString Element::text() const {
  if (!node_) return {};
  // xmlNodeGetContent joins the text of all descendants into a fresh copy, which must be freed
  // after the conversion.
  xmlChar* c = xmlNodeGetContent(node_);
  QString s = str(c);
  xmlFree(c);
  return s;
}

QString Element::attribute(const char* name) const {
  if (!node_) return {};
  // xmlGetProp returns a copy that is freed here, or null when the attribute is missing.
  xmlChar* v = xmlGetProp(node_, BAD_CAST name);
  QString s = str(v);
  xmlFree(v);
  return s;
}

// True even for an empty value, which attribute() cannot tell apart from a missing attribute.
bool Element::hasAttribute(const char* name) const { return node_ && xmlHasProp(node_, BAD_CAST name); }

// Direct children only; with no name, the first child element is returned and text between
// elements is skipped.
Element Element::firstChild(const char* name) const {
  if (!node_) return {};
  for (xmlNode* c = node_->children; c; c = c->next)
    if (named(c, name)) return Element(c);
  return {};
}

// Starts after this node, so firstChild followed by repeated nextSibling calls walks the children.
Element Element::nextSibling(const char* name) const {
  if (!node_) return {};
  for (xmlNode* c = node_->next; c; c = c->next)
    if (named(c, name)) return Element(c);
  return {};
}

std::vector<Element> Element::children(const char* name) const {
  std::vector<Element> out;
  if (!node_) return out;
  for (xmlNode* c = node_->children; c; c = c->next)
    if (named(c, name)) out.emplace_back(c);
  return out;
}

QString Element::childText(const char* name) const { return firstChild(name).text(); }

std::vector<Element> Element::descendants(const char* name) const {
  std::vector<Element> out;
  if (node_) collect(node_, name, out);
  return out;
}

// A failed search yields Element(nullptr), which is a null element.
Element Element::firstDescendant(const char* name) const { return node_ ? Element(findFirst(node_, name)) : Element(); }

void Document::Free::operator()(_xmlDoc* d) const { xmlFreeDoc(d); }

Document::Document() = default;
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

// The limit is checked first so that the size still fits the int that xmlReadMemory takes.
Document Document::parse(const QByteArray& bytes, const QString& what) {
  if (bytes.size() > kMaxDocument) throw Error(QStringLiteral("Файл %1 слишком велик").arg(what));
  clearLibraryMessage();
  // NONET forbids network loads, NOERROR and NOWARNING keep libxml2 from printing, and NOCDATA
  // merges CDATA sections into text nodes.
  const int options = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR | XML_PARSE_NOCDATA;
  xmlDoc* doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, options);
  if (!doc) throw Error(withLibraryMessage(QStringLiteral("Файл %1 не является документом XML").arg(what)));
  Document d;
  // The tree is owned by d before the checks below throw, so it is freed on either refusal.
  d.doc_.reset(doc);
  // A document is refused if it has an internal or an external subset, even when it is otherwise
  // well-formed.
  if (doc->intSubset || doc->extSubset)
    throw Error(QStringLiteral("Файл %1 содержит недопустимое объявление DOCTYPE").arg(what));
  if (!xmlDocGetRootElement(doc)) throw Error(QStringLiteral("Файл %1 пуст").arg(what));
  return d;
}

Document Document::load(const QString& path) {
  QFile f(path);
  // The size comes from QFileInfo before anything is read; a missing file gives size 0 and fails
  // when it is opened.
  if (QFileInfo(path).size() > kMaxDocument) throw Error(QStringLiteral("Файл %1 слишком велик").arg(path));
  // errno is cleared so that the value read after a failed open comes from that call.
  errno = 0;
  if (!f.open(QIODevice::ReadOnly))
    throw Error(QStringLiteral("Не удалось открыть файл %1: %2").arg(path, fs::readErrorText(errno, f.errorString())));
  return parse(f.readAll(), path);
}

Element Document::root() const { return doc_ ? Element(xmlDocGetRootElement(doc_.get())) : Element(); }

Document Document::create(const char* rootName) {
  Document d;
  // Gives the saved document a version "1.0" declaration.
  d.doc_.reset(xmlNewDoc(BAD_CAST "1.0"));
  if (!d.doc_) throw Error(QStringLiteral("Не удалось создать документ XML"));
  // Element names are kept once in the document's dictionary, not copied into every element.
  d.doc_->dict = xmlDictCreate();
  xmlNode* root = xmlNewDocNode(d.doc_.get(), nullptr, BAD_CAST rootName, nullptr);
  if (!root) throw Error(QStringLiteral("Не удалось создать документ XML"));
  // The document takes ownership of the root node, so no separate free is needed.
  xmlDocSetRootElement(d.doc_.get(), root);
  return d;
}

QByteArray Document::serialize(const char* encoding) const {
  if (!doc_) return {};
  clearLibraryMessage();
  xmlChar* mem = nullptr;
  int size = 0;
  // Format flag 1 indents the output; an encoding libxml2 cannot write leaves mem null, which
  // leads to the throw below.
  xmlDocDumpFormatMemoryEnc(doc_.get(), &mem, &size, encoding, 1);
  if (!mem) throw Error(withLibraryMessage(
        QStringLiteral("Не удалось записать документ XML в кодировке %1").arg(QString::fromLatin1(encoding))));
  // The bytes are copied out of libxml2's buffer before it is freed.
  QByteArray out(reinterpret_cast<const char*>(mem), size);
  xmlFree(mem);
  return out;
}

// A serialization failure throws before the file is touched.
void Document::save(const QString& path, const char* encoding) const { writeFileAtomically(path, serialize(encoding)); }

Element Element::append(const char* name, const QString& text) const {
  if (!node_) throw Error(QStringLiteral("Ошибка построения XML: нет родительского элемента"));
  // With empty text the element has no child and is written as an empty tag; xmlNewTextChild
  // escapes markup characters in the text.
  xmlNode* c = text.isEmpty() ? xmlNewChild(node_, nullptr, BAD_CAST name, nullptr)
                              : xmlNewTextChild(node_, nullptr, BAD_CAST name, utf8(text));
  if (!c) throw Error(QStringLiteral("Ошибка построения XML: элемент %1").arg(QString::fromLatin1(name)));
  return Element(c);
}

void Element::setText(const QString& text) const {
  if (!node_) throw Error(QStringLiteral("Ошибка построения XML: нет элемента"));
  // A null content removes the existing children; the new text is then added as one literal text
  // node.
  xmlNodeSetContent(node_, nullptr);
  if (!text.isEmpty()) xmlNodeAddContent(node_, utf8(text));
}

void Element::setAttribute(const char* name, const QString& value) const {
  if (!node_) throw Error(QStringLiteral("Ошибка построения XML: нет элемента"));
  // The temporary QByteArray lives until the end of this statement, so the pointer stays valid for
  // the call.
  xmlSetProp(node_, BAD_CAST name, BAD_CAST value.toUtf8().constData());
}

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
  // QSaveFile writes to a temporary file and replaces the target only on commit; after any failure
  // the target is left untouched.
  QSaveFile f(path);
  errno = 0;
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
    // errno is saved right away, before errorString or other calls can change it.
    const int err = errno;
    throw Error(QStringLiteral("Не удалось записать файл %1: %2").arg(path, fs::writeErrorText(path, err, f.errorString())));
  }
}

}  // namespace xml
