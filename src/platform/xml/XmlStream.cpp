#include "platform/xml/XmlStream.h"

#include <libxml/tree.h>
#include <libxml/xmlsave.h>

namespace xml {

namespace {

int writeTo(void* file, const char* bytes, int length) {
  return static_cast<QSaveFile*>(file)->write(bytes, length) == length ? length : -1;
}

// Frees the children of a node.
void freeChildren(xmlNode* node) {
  while (xmlNode* c = node->children) {
    xmlUnlinkNode(c);
    xmlFreeNode(c);
  }
}

}  // namespace

RootStream::RootStream(const Document& doc, const QString& path, const char* encoding)
    : doc_(doc), file_(path), encoding_(encoding) {
  xmlNode* root = doc.root().node();
  // The document so far, cut before the root's end: the children to come follow on from it.
  const QByteArray whole = doc.serialize(encoding);
  const QByteArray end = "</" + QByteArray(reinterpret_cast<const char*>(root->name)) + '>';
  const qsizetype at = whole.lastIndexOf(end);
  if (!root->children || at < 0) throw Error(QStringLiteral("Не удалось начать запись документа XML %1").arg(path));
  tail_ = whole.mid(at);
  if (!file_.open(QIODevice::WriteOnly) || file_.write(whole.constData(), at) != at) fail();
  freeChildren(root);
  out_ = xmlOutputBufferCreateIO(writeTo, nullptr, &file_, xmlFindCharEncodingHandler(encoding));
  if (!out_) fail();
}

RootStream::~RootStream() {
  if (out_) xmlOutputBufferClose(out_);
}

void RootStream::writeChildren() {
  xmlNode* root = doc_.root().node();
  // As the whole document is written: each child of the root on a line of its own, indented
  // one step, its own children below it indented further.
  for (xmlNode* c = root->children; c; c = c->next) {
    xmlOutputBufferWrite(out_, 2, "  ");
    xmlNodeDumpOutput(out_, c->doc, c, 1, 1, encoding_.constData());
    xmlOutputBufferWrite(out_, 1, "\n");
  }
  freeChildren(root);
  if (xmlOutputBufferFlush(out_) < 0) fail();
}

void RootStream::close() {
  writeChildren();
  const int written = xmlOutputBufferClose(out_);
  out_ = nullptr;
  if (written < 0 || file_.write(tail_) != tail_.size() || !file_.commit()) fail();
}

void RootStream::fail() const {
  throw Error(QStringLiteral("Не удалось записать файл %1: %2").arg(file_.fileName(), file_.errorString()));
}

}  // namespace xml
