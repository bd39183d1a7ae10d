#pragma once

#include "platform/xml/Xml.h"

#include <QSaveFile>
#include <QTemporaryFile>

#include <string>

struct _xmlOutputBuffer;
struct _xmlNode;

namespace xml {

// Writes a document whose root gets many large children without holding them all. The children
// the root holds when the stream opens are its head: they stay in the document and may still be
// changed (a total filled in at the end). writeChildren() writes the children appended since and
// frees them; close() writes the head, the children and the root's end. The file holds what
// Document::save() would write of the whole document. Not closed, nothing is kept.
class RootStream {
 public:
  // Throws Error when the root holds no child yet or a file cannot be written.
  RootStream(const Document& doc, const QString& path, const char* encoding = "windows-1251");
  ~RootStream();
  RootStream(const RootStream&) = delete;
  RootStream& operator=(const RootStream&) = delete;

  void writeChildren();
  void close();

 private:
  // errnum: the errno of the failing call (0: not known).
  [[noreturn]] void fail(const QFileDevice& file, int errnum = 0) const;

  const Document& doc_;
  _xmlNode* headEnd_;        // the last child of the head
  QTemporaryFile body_;      // the children written so far
  QSaveFile file_;
  QByteArray encoding_;
  _xmlOutputBuffer* out_ = nullptr;
  std::string plain_;  // the plain children of a call, before they go to body_
};

}  // namespace xml
