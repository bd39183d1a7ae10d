#include "platform/xml/XmlStream.h"

#include <QFileInfo>

#include <libxml/tree.h>
#include <libxml/xmlsave.h>

namespace xml {

namespace {

int writeTo(void* file, const char* bytes, int length) {
  return static_cast<QIODevice*>(file)->write(bytes, length) == length ? length : -1;
}

}  // namespace

RootStream::RootStream(const Document& doc, const QString& path, const char* encoding)
    : doc_(doc),
      headEnd_(doc.root().node()->last),
      body_(QFileInfo(path).absolutePath() + QStringLiteral("/.stream-XXXXXX")),
      file_(path),
      encoding_(encoding) {
  if (!headEnd_) throw Error(QStringLiteral("Не удалось начать запись документа XML %1").arg(path));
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
  while (xmlNode* c = headEnd_->next) {
    xmlOutputBufferWrite(out_, 2, "  ");
    xmlNodeDumpOutput(out_, c->doc, c, 1, 1, encoding_.constData());
    xmlOutputBufferWrite(out_, 1, "\n");
    xmlUnlinkNode(c);
    xmlFreeNode(c);
  }
  if (xmlOutputBufferFlush(out_) < 0) fail(body_);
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
  if (!file_.open(QIODevice::WriteOnly) || file_.write(whole.constData(), at) != at) fail(file_);
  QByteArray piece;
  while (!(piece = body_.read(1 << 20)).isEmpty())
    if (file_.write(piece) != piece.size()) fail(file_);
  const QByteArray tail = whole.mid(at);
  if (file_.write(tail) != tail.size() || !file_.commit()) fail(file_);
}

void RootStream::fail(const QFileDevice& file) const {
  throw Error(QStringLiteral("Не удалось записать файл %1: %2").arg(file.fileName(), file.errorString()));
}

}  // namespace xml
