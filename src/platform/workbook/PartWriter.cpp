#include "platform/workbook/PartWriter.h"

#include "platform/workbook/Workbook.h"

#include <cstring>
#include <system_error>


namespace workbook {

namespace {
constexpr size_t kWaitingPieces = 4;
}

PartWriter::PartWriter() = default;

PartWriter::~PartWriter() {
  stopPacking();
  if (deflating_) deflateEnd(&z_);
}

void PartWriter::write(const QByteArray& bytes) {
  if (bytes.isEmpty()) return;
  size_ += bytes.size();
  if (deflating_) return hand({bytes});
  raw_ += bytes;
  if (raw_.size() > kFastPackingFrom) startDeflating();
}

void PartWriter::deflateAll() {
  if (!deflating_) startDeflating();
}

void PartWriter::startDeflating() {
  // Level 1, raw deflate, the largest memory level: what writePackage has libzip pack it with.
  if (deflateInit2(&z_, 1, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Error(QStringLiteral("не удалось начать сжатие части"));
  deflating_ = true;
  try {
    packer_ = std::thread([this] { packPieces(); });
  } catch (const std::system_error&) {
    // No thread to be had: the pieces are deflated here as they come.
  }
  QByteArray first = std::move(raw_);
  raw_ = QByteArray();
  if (!first.isEmpty()) hand({std::move(first)});
}

void PartWriter::hand(Piece piece) {
  if (!packer_.joinable()) return pack(piece);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.size() < kWaitingPieces || failed_; });
  if (failed_) throw Error(QStringLiteral("не удалось сжать часть"));
  queue_.push_back(std::move(piece));
  changed_.notify_all();
}

void PartWriter::pack(const Piece& piece) {
  if (!piece.segment) {
    crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(piece.bytes.constData()), uInt(piece.bytes.size()));
    deflate(piece.bytes.constData(), piece.bytes.size(), Z_NO_FLUSH);
    return;
  }
  // Nothing after the segment refers back past it.
  deflate(nullptr, 0, Z_FULL_FLUSH);
  if (deflated_.size() - out_ < piece.bytes.size()) deflated_.resize(out_ + piece.bytes.size() + (1 << 20));
  std::memcpy(deflated_.data() + out_, piece.bytes.constData(), size_t(piece.bytes.size()));
  out_ += piece.bytes.size();
  crc_ = crc32_combine(crc_, piece.crc, z_off_t(piece.size));
}

void PartWriter::packPieces() {
  for (;;) {
    Piece piece;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
      if (queue_.empty()) return;
      piece = std::move(queue_.front());
      queue_.pop_front();
      changed_.notify_all();
    }
    try {
      pack(piece);
    } catch (const Error&) {
      std::lock_guard lock(mutex_);
      failed_ = true;
      queue_.clear();
      changed_.notify_all();
      return;
    }
  }
}

void PartWriter::stopPacking() {
  if (!packer_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }
  packer_.join();
}

void PartWriter::deflate(const char* data, qsizetype size, int flush) {
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z_.avail_in = uInt(size);
  do {
    if (deflated_.size() - out_ < (1 << 16)) deflated_.resize(deflated_.size() + (1 << 20));
    z_.next_out = reinterpret_cast<Bytef*>(deflated_.data()) + out_;
    z_.avail_out = uInt(deflated_.size() - out_);
    const int rc = ::deflate(&z_, flush);
    out_ = reinterpret_cast<char*>(z_.next_out) - deflated_.data();
    if (rc == Z_STREAM_ERROR) throw Error(QStringLiteral("не удалось сжать часть"));
    if (flush == Z_FINISH && rc == Z_STREAM_END) break;
    // A flush is complete when zlib leaves room in the output.
    if (flush != Z_NO_FLUSH && flush != Z_FINISH && z_.avail_in == 0 && z_.avail_out != 0) break;
  } while (z_.avail_in > 0 || z_.avail_out == 0 || flush == Z_FINISH);
}

void PartWriter::finishStream(int flush) {
  stopPacking();
  if (failed_) throw Error(QStringLiteral("не удалось сжать часть"));
  deflate(nullptr, 0, flush);
  deflated_.resize(out_);
  deflateEnd(&z_);
  deflating_ = false;
}

void PartWriter::finishInto(PackageEntry& entry) {
  if (!deflating_) {
    entry.data = std::move(raw_);
    entry.deflated = false;
    return;
  }
  finishStream(Z_FINISH);
  entry.data = std::move(deflated_);
  entry.deflated = true;
  entry.size = size_;
  entry.crc = quint32(crc_);
}

PartWriter::Segment PartWriter::finishSegment() {
  deflateAll();
  finishStream(Z_FULL_FLUSH);
  return {std::move(deflated_), size_, crc_};
}

void PartWriter::append(Segment segment) {
  if (segment.size == 0) return;
  deflateAll();
  size_ += segment.size;
  hand({std::move(segment.deflated), true, segment.size, segment.crc});
}

}  // namespace workbook
