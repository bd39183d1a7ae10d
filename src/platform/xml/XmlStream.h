#pragma once

#include "platform/xml/Xml.h"

#include <QSaveFile>

struct _xmlOutputBuffer;

namespace xml {

// Writes a document whose root gets many large children without holding them all: what the
// root holds when the stream opens is written at once; writeChildren() writes the children
// appended since and frees them; close() ends the root and keeps the file. The file holds what
// Document::save() would write of the whole document. Not closed, nothing is kept.
class RootStream {
 public:
  // Throws Error when the root holds no child yet or the file cannot be written.
  RootStream(const Document& doc, const QString& path, const char* encoding = "windows-1251");
  ~RootStream();
  RootStream(const RootStream&) = delete;
  RootStream& operator=(const RootStream&) = delete;

  void writeChildren();
  void close();

 private:
  void fail() const;

  const Document& doc_;
  QSaveFile file_;
  QByteArray encoding_;
  QByteArray tail_;  // the root's end
  _xmlOutputBuffer* out_ = nullptr;
};

}  // namespace xml
