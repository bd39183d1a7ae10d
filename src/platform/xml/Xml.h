#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <stdexcept>
#include <vector>

struct _xmlNode;
struct _xmlDoc;

// XML documents with libxml2: documents from outside are read with no network, no DTD and no
// entities; documents built here are saved in a chosen encoding with its declaration.
namespace xml {

class Error : public std::runtime_error {
 public:
  explicit Error(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
  const QString& text() const { return text_; }

 private:
  QString text_;
};

// An element of a loaded document (a view; valid while the document lives). Names are ASCII.
class Element {
 public:
  Element() = default;
  explicit Element(_xmlNode* node) : node_(node) {}

  bool isNull() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  QString name() const;
  // All text below the element, as stored.
  QString text() const;
  // The attribute's value; empty when it is missing.
  QString attribute(const char* name) const;
  bool hasAttribute(const char* name) const;

  // Child elements, all or those of a name, in document order.
  Element firstChild(const char* name = nullptr) const;
  Element nextSibling(const char* name = nullptr) const;
  std::vector<Element> children(const char* name = nullptr) const;
  // Text of the first child of that name; empty when there is none.
  QString childText(const char* name) const;
  // Elements of that name below this one at any depth, in document order.
  std::vector<Element> descendants(const char* name) const;
  Element firstDescendant(const char* name) const;

  // Building: appends a child element (with text when given), replaces the text, sets an attribute.
  Element append(const char* name, const QString& text = QString()) const;
  void setText(const QString& text) const;
  void setAttribute(const char* name, const QString& value) const;

  _xmlNode* node() const { return node_; }

 private:
  _xmlNode* node_ = nullptr;
};

// A parsed document. Refuses a DOCTYPE, so no entity is ever expanded and nothing is fetched.
class Document {
 public:
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  // Throws Error naming the file when it cannot be read or is not well-formed XML.
  static Document load(const QString& path);
  static Document parse(const QByteArray& bytes, const QString& what);
  // A new document holding only its root element.
  static Document create(const char* rootName);

  Element root() const;
  // Elements of that name anywhere in the document, in document order.
  std::vector<Element> elements(const char* name) const { return root().descendants(name); }
  Element first(const char* name) const { return root().firstDescendant(name); }

  // The document with its declaration in that encoding, indented; characters the encoding lacks
  // become character references.
  QByteArray serialize(const char* encoding = "windows-1251") const;
  // serialize() written through a temporary file; throws Error.
  void save(const QString& path, const char* encoding = "windows-1251") const;

 private:
  struct Free {
    void operator()(_xmlDoc* d) const;
  };
  std::unique_ptr<_xmlDoc, Free> doc_;
};

// libxml2's messages on this thread are kept instead of going to standard error. Reset, then the
// first message of a failed call ("строка N: text") for the user's message; empty when none.
void keepLibraryMessages();
void clearLibraryMessage();
QString libraryMessage();
// text, then the kept message in parentheses when there is one.
QString withLibraryMessage(const QString& text);

// Writes bytes to a file through a temporary file in its folder; throws Error.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace xml
