#include "platform/xml/XmlStream.h"

#include "platform/fs/SystemError.h"

#include <QFileInfo>

#include <string>

#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <cerrno>

namespace xml {

namespace {

int writeTo(void* file, const char* bytes, int length) {
  return static_cast<QIODevice*>(file)->write(bytes, length) == length ? length : -1;
}

// A text in Windows-1251 with the characters a text is written with escaped; false when it holds
// a character other than printable ASCII, a tab, a line feed or a Russian letter.
bool appendText(std::string& out, const xmlChar* text) {
  const auto asIs = [](xmlChar c) {
    return (c >= 0x20 && c < 0x7f && c != '<' && c != '>' && c != '&') || c == '\n' || c == '\t';
  };
  for (const xmlChar* p = text; *p; ++p) {
    // The characters written as they are go in one piece.
    const xmlChar* run = p;
    while (asIs(*p)) ++p;
    out.append(reinterpret_cast<const char*>(run), size_t(p - run));
    const xmlChar c = *p;
    if (!c) break;
    if (c < 0x80) {
      if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else if (c == '&') out += "&amp;";
      else return false;
      continue;
    }
    if ((c & 0xe0) != 0xc0 || (p[1] & 0xc0) != 0x80) return false;
    const int code = (c & 0x1f) << 6 | (p[1] & 0x3f);
    ++p;
    if (code >= 0x410 && code <= 0x44f) out.push_back(char(0xc0 + code - 0x410));
    else if (code == 0x401) out.push_back(char(0xa8));
    else if (code == 0x451) out.push_back(char(0xb8));
    else return false;
  }
  return true;
}

// Appends the element as libxml2 writes it formatted in Windows-1251 at the level given: its
// children each on a line of its own, indented a step further, unless it holds a text. False
// (with what was appended left in place) when the element or one below it has attributes,
// namespaces, anything but elements or one text, or a character appendText does not take: such
// an element is left to libxml2.
bool appendPlain(std::string& out, const xmlNode* n, int level) {
  if (n->type != XML_ELEMENT_NODE || n->properties || n->nsDef || n->ns) return false;
  const char* name = reinterpret_cast<const char*>(n->name);
  out += '<';
  out += name;
  const xmlNode* c = n->children;
  if (!c) {
    out += "/>";
    return true;
  }
  out += '>';
  if (c->type == XML_TEXT_NODE) {
    if (c->next || xmlStrEqual(c->name, BAD_CAST "textnoenc") || !c->content || !appendText(out, c->content))
      return false;
  } else {
    out += '\n';
    for (; c; c = c->next) {
      out.append(size_t(2 * (level + 1)), ' ');
      if (!appendPlain(out, c, level + 1)) return false;
      out += '\n';
    }
    out.append(size_t(2 * level), ' ');
  }
  out += "</";
  out += name;
  out += '>';
  return true;
}

}  // namespace

RootStream::RootStream(const Document& doc, const QString& path, const char* encoding)
    : doc_(doc),
      headEnd_(doc.root().node()->last),
      body_(QFileInfo(path).absolutePath() + QStringLiteral("/.stream-XXXXXX")),
      file_(path),
      encoding_(encoding) {
  if (!headEnd_) throw Error(QStringLiteral("Не удалось начать запись документа XML %1").arg(path));
  clearLibraryMessage();
  if (!body_.open()) fail(body_);
  out_ = xmlOutputBufferCreateIO(writeTo, nullptr, &body_, xmlFindCharEncodingHandler(encoding));
  if (!out_) fail(body_);
}

RootStream::~RootStream() {
  if (out_) xmlOutputBufferClose(out_);
}

void RootStream::writeChildren() {
  // As the whole document is written: each child of the root on a line of its own, indented
  // one step, its own children below it indented further.
  // Plain children in Windows-1251 are written here; the others, and any other encoding, by libxml2.
  const bool own = qstricmp(encoding_.constData(), "windows-1251") == 0;
  // Kept from call to call: a large buffer freed after each child costs more than its writing.
  std::string& plain = plain_;
  plain.clear();
  plain.reserve(1 << 16);
  while (xmlNode* c = headEnd_->next) {
    const size_t before = plain.size();
    plain += "  ";
    if (own && appendPlain(plain, c, 1)) {
      plain += '\n';
    } else {
      plain.resize(before);
      if (!plain.empty() && body_.write(plain.data(), qint64(plain.size())) != qint64(plain.size())) fail(body_);
      plain.clear();
      xmlOutputBufferWrite(out_, 2, "  ");
      xmlNodeDumpOutput(out_, c->doc, c, 1, 1, encoding_.constData());
      xmlOutputBufferWrite(out_, 1, "\n");
      if (xmlOutputBufferFlush(out_) < 0) fail(body_);
    }
    xmlUnlinkNode(c);
    xmlFreeNode(c);
  }
  if (xmlOutputBufferFlush(out_) < 0 || body_.write(plain.data(), qint64(plain.size())) != qint64(plain.size()))
    fail(body_);
}

void RootStream::close() {
  writeChildren();
  const int written = xmlOutputBufferClose(out_);
  out_ = nullptr;
  if (written < 0 || !body_.flush() || !body_.seek(0)) fail(body_);
  // The document now holds its head only: cut before the root's end, the children follow on.
  xmlNode* root = doc_.root().node();
  const QByteArray whole = doc_.serialize(encoding_.constData());
  const QByteArray end = "</" + QByteArray(reinterpret_cast<const char*>(root->name)) + '>';
  const qsizetype at = whole.lastIndexOf(end);
  if (at < 0) throw Error(QStringLiteral("Не удалось записать документ XML %1").arg(file_.fileName()));
  errno = 0;
  if (!file_.open(QIODevice::WriteOnly) || file_.write(whole.constData(), at) != at) fail(file_, errno);
  QByteArray piece;
  while (!(piece = body_.read(1 << 20)).isEmpty()) {
    errno = 0;
    if (file_.write(piece) != piece.size()) fail(file_, errno);
  }
  const QByteArray tail = whole.mid(at);
  errno = 0;
  if (file_.write(tail) != tail.size() || !file_.commit()) fail(file_, errno);
}

void RootStream::fail(const QFileDevice& file, int errnum) const {
  throw Error(withLibraryMessage(QStringLiteral("Не удалось записать файл %1: %2")
                                     .arg(file.fileName(), fs::writeErrorText(file.fileName(), errnum, file.errorString()))));
}

}  // namespace xml
