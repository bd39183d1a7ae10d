#pragma once

// Internal: a part of a package written piece by piece. While small it is kept as it is; once
// it grows past kFastPackingFrom it is deflated as it comes, as writePackage packs such a part,
// so that a sheet of some hundred megabytes is never held whole and the file comes out the same.
//
// A segment is a piece of the part deflated apart (the rows a sheet wrote out early): it ends
// on a byte boundary without a final block, and the writer it is appended to flushes its own
// history first, so that the joined blocks are one deflate stream of the whole part.

#include "platform/workbook/Package.h"
#include "platform/zip/Deflate.h"

#include <functional>
#include <memory>

namespace workbook {

// Tests: called before each piece is deflated (nullptr: none).
void SetPackFault(std::function<void()> fault);

class PartWriter {
 public:
  struct Segment {
    QByteArray deflated;
    qint64 size = 0;
    quint32 crc = 0;
  };

  PartWriter();
  ~PartWriter();
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  void write(const QByteArray& bytes);
  // The part as an entry's content: its bytes, or its deflated stream with size and CRC-32.
  void finishInto(PackageEntry& entry);

  // Deflates from the first byte on, whatever the part's size (a segment's writer).
  void deflateAll();
  // The bytes written so far as a segment; the writer is done with.
  Segment finishSegment();
  // The segment's bytes, after those written so far.
  void append(Segment segment);

 private:
  void startDeflating();
  void pack(const QByteArray& bytes);
  void deflate(const char* data, qsizetype size, zipfile::Deflater::Flush flush);
  void finishStream(zipfile::Deflater::Flush flush);

  QByteArray raw_;
  std::unique_ptr<zipfile::Deflater> deflater_;  // set while deflating
  QByteArray deflated_;
  qint64 out_ = 0;  // bytes of deflated_ in use
  qint64 size_ = 0;
  quint32 crc_ = 0;
};

}  // namespace workbook
