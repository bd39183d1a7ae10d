#pragma once

// Internal helpers of the workbook layer: XML text escaping and libxml2 documents.

#include <QByteArray>
#include <QString>

#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include <memory>

namespace workbook::xml {

// Appends text escaped for element content or attribute values. Characters XML cannot hold
// are written as _xHHHH_ (and a literal "_xHHHH_" is protected as "_x005F_xHHHH_").
void appendEscaped(QByteArray& out, const QString& text, bool attribute = false);
QByteArray escaped(const QString& text, bool attribute = false);
// Undoes the _xHHHH_ escapes of stored strings.
QString unescapeOoxml(const QString& text);

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Parses a part; no network, no entity expansion, no DTD: a document type declaration is refused.
// Throws Error with `what` in the message.
Doc parse(const QByteArray& bytes, const QString& what);

// A streaming reader over a part (no network). libxml2's messages about the part are kept, not
// printed: the first of them goes into the error the user sees.
class StreamReader {
 public:
  explicit StreamReader(const QByteArray& bytes);  // throws Error
  ~StreamReader();
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  xmlTextReaderPtr get() const { return r_; }
  // text, followed by the parser's first message in parentheses when there is one.
  QString failure(const QString& text) const;

 private:
  static void collect(void* self, const char* msg, xmlParserSeverities, xmlTextReaderLocatorPtr locator);
  xmlTextReaderPtr r_ = nullptr;
  QString first_;
};

// text, followed by the push parser's last error in parentheses when there is one.
QString parserFailure(const QString& text, xmlParserCtxtPtr ctxt);

QByteArray dump(xmlDoc* doc);
QByteArray dumpNode(xmlNode* node);

QString str(const xmlChar* s);
QByteArray local(const xmlNode* n);  // local name
bool is(const xmlNode* n, const char* localName);
xmlNode* firstChild(xmlNode* parent, const char* localName);
xmlNode* nextSibling(xmlNode* n, const char* localName);
// Attribute by local name (any namespace); null QString when absent.
QString attr(const xmlNode* n, const char* localName);
bool hasAttr(const xmlNode* n, const char* localName);
void setAttr(xmlNode* n, const char* name, const QString& value);
void removeAttr(xmlNode* n, const char* localName);
QString textOf(xmlNode* n);  // all text below n
// "x:" when the node uses a prefix, else "".
QByteArray prefixOf(const xmlNode* n);

}  // namespace workbook::xml
