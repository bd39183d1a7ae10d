#pragma once

// Internal: a part of a package written piece by piece. While small it is kept as it is; once
// it grows past kFastPackingFrom it is deflated as it comes, with the settings writePackage
// packs such a part with, so that a sheet of some hundred megabytes is never held whole and
// the file comes out the same.

#include "platform/workbook/Package.h"

#include <zlib.h>

namespace workbook {

class PartWriter {
 public:
  PartWriter();
  ~PartWriter();
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  void write(const QByteArray& bytes);
  // The part as an entry's content: its bytes, or its deflated stream with size and CRC-32.
  void finishInto(PackageEntry& entry);

 private:
  void deflate(const char* data, qsizetype size, int flush);

  QByteArray raw_;
  bool deflating_ = false;
  z_stream z_{};
  QByteArray deflated_;
  qint64 size_ = 0;
  uLong crc_ = 0;
};

}  // namespace workbook
