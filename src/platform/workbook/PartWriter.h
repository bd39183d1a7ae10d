#pragma once

// Internal: a part of a package written piece by piece. While small it is kept as it is; once
// it grows past kFastPackingFrom it is deflated as it comes, with the settings writePackage
// packs such a part with, so that a sheet of some hundred megabytes is never held whole and
// the file comes out the same. The deflating runs on a thread of its own while the next pieces
// are made; it keeps the pieces' order, so the stream is the one a single pass gives.
//
// A segment is a piece of the part deflated apart (the rows a sheet wrote out early): it ends
// on a byte boundary without a final block, and the writer it is appended to flushes its own
// history first, so that the joined blocks are one deflate stream of the whole part. A segment's
// writer may deflate its pieces each apart, several at a time, and join them in order the same
// way: the segment's bytes differ, what it inflates to does not.

#include "platform/workbook/Package.h"

#include <zlib.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace background {
class Thread;
}

namespace workbook {

// Tests: called before each piece is deflated, on the thread that deflates it (nullptr: none).
void SetPackFault(std::function<void()> fault);

class PartWriter {
 public:
  struct Segment {
    QByteArray deflated;
    qint64 size = 0;
    uLong crc = 0;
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
  // As deflateAll, each piece deflated apart from the others on one of a few threads (a segment's
  // writer, before its first piece).
  void deflateApart();
  // The bytes written so far as a segment; the writer is done with.
  Segment finishSegment();
  // The segment's bytes, after those written so far.
  void append(Segment segment);

 private:
  struct Piece {
    QByteArray bytes;
    bool segment = false;  // bytes: a segment's deflated blocks
    qint64 size = 0;       // of a segment: its part bytes and their CRC-32
    uLong crc = 0;
  };

  void startDeflating();
  void deflate(const char* data, qsizetype size, int flush);
  void hand(Piece piece);  // to the deflating thread, or deflated here without one
  void pack(const Piece& piece);
  void finishStream(int flush);
  void packPieces();  // the deflating thread
  void stopPacking();
  void packApart();  // a thread deflating pieces apart
  void joinApart(std::unique_lock<std::mutex>& lock);
  // What stopped the deflating threads (under mutex_): their error, or Error.
  [[noreturn]] void failed() const;

  QByteArray raw_;
  bool deflating_ = false;
  z_stream z_{};
  QByteArray deflated_;
  qint64 out_ = 0;  // bytes of deflated_ in use
  qint64 size_ = 0;
  uLong crc_ = 0;

  // Pieces handed to the deflating thread; a few at most wait, so memory stays bounded.
  std::unique_ptr<background::Thread> packer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> queue_;
  bool closing_ = false;
  bool failed_ = false;
  std::exception_ptr failure_;  // what a deflating thread raised

  // Pieces deflated apart: those not yet joined, in order; the first started_ of them are taken
  // by a thread.
  struct ApartPiece {
    QByteArray bytes, deflated;
    uLong crc = 0;
    bool done = false;
  };
  std::vector<std::unique_ptr<background::Thread>> apartPackers_;
  std::deque<std::unique_ptr<ApartPiece>> apart_;
  size_t started_ = 0;
};

}  // namespace workbook
