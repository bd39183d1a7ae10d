#include "platform/workbook/PartWriter.h"

#include "platform/threads/Background.h"
#include "platform/workbook/Workbook.h"

#include <algorithm>
#include <cstring>

namespace workbook {

namespace {
constexpr size_t kWaitingPieces = 4;

std::function<void()>& packFault() {
  static std::function<void()> fault;
  return fault;
}

// Threads deflating a segment's pieces apart: a few, fewer on the processors of a small machine.
size_t apartPackers() { return std::clamp<size_t>(background::ProcessorsOfProcess() / 2, 1, 3); }

// Level 1, raw deflate, the largest memory level: what writePackage has libzip pack it with.
bool initStream(z_stream& z) { return deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) == Z_OK; }

// Deflates bytes from a fresh stream on, ending on a byte boundary without a final block.
bool deflateApartFrom(z_stream& z, const QByteArray& bytes, QByteArray& out) {
  if (deflateReset(&z) != Z_OK) return false;
  out.resize(qsizetype(deflateBound(&z, uLong(bytes.size()))) + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
  z.avail_in = uInt(bytes.size());
  qsizetype used = 0;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(out.data()) + used;
    z.avail_out = uInt(out.size() - used);
    if (::deflate(&z, Z_SYNC_FLUSH) == Z_STREAM_ERROR) return false;
    used = reinterpret_cast<char*>(z.next_out) - out.data();
    // The flush is complete when zlib leaves room in the output.
    if (z.avail_in == 0 && z.avail_out != 0) break;
    out.resize(out.size() + (1 << 16));
  }
  out.resize(used);
  return true;
}
}  // namespace

void SetPackFault(std::function<void()> fault) { packFault() = std::move(fault); }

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

void PartWriter::deflateApart() {
  if (deflating_) return;
  if (!initStream(z_)) throw Error(QStringLiteral("не удалось начать сжатие части"));
  deflating_ = true;
  // With no thread at all, the pieces are deflated here as they come, as one stream.
  for (size_t i = 0; i < apartPackers(); ++i) {
    auto packer = std::make_unique<background::Thread>([this] { packApart(); }, "сжатие части листа");
    if (!packer->started()) break;
    apartPackers_.push_back(std::move(packer));
  }
}

void PartWriter::failed() const {
  if (failure_) std::rethrow_exception(failure_);
  throw Error(QStringLiteral("не удалось сжать часть"));
}

void PartWriter::packApart() {
  z_stream z{};
  const bool ready = initStream(z);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return started_ < apart_.size() || closing_ || failed_; });
    if (started_ >= apart_.size() || failed_) break;
    ApartPiece& piece = *apart_[started_++];
    lock.unlock();
    bool ok = false;
    try {
      if (packFault()) packFault()();
      ok = ready && deflateApartFrom(z, piece.bytes, piece.deflated);
      piece.crc = crc32(0, reinterpret_cast<const Bytef*>(piece.bytes.constData()), uInt(piece.bytes.size()));
    } catch (...) {
      lock.lock();
      if (!failure_) failure_ = std::current_exception();
      lock.unlock();
    }
    lock.lock();
    if (!ok) failed_ = true;
    piece.done = true;
    // The pieces done at the front join the stream in order.
    while (!failed_ && !apart_.empty() && apart_.front()->done) {
      const ApartPiece& first = *apart_.front();
      if (deflated_.size() - out_ < first.deflated.size()) deflated_.resize(out_ + first.deflated.size() + (1 << 20));
      std::memcpy(deflated_.data() + out_, first.deflated.constData(), size_t(first.deflated.size()));
      out_ += first.deflated.size();
      crc_ = crc32_combine(crc_, first.crc, z_off_t(first.bytes.size()));
      apart_.pop_front();
      --started_;
    }
    changed_.notify_all();
  }
  if (ready) deflateEnd(&z);
}

void PartWriter::joinApart(std::unique_lock<std::mutex>& lock) {
  closing_ = true;
  changed_.notify_all();
  lock.unlock();
  apartPackers_.clear();  // each waits for its thread
  lock.lock();
}

void PartWriter::startDeflating() {
  if (!initStream(z_)) throw Error(QStringLiteral("не удалось начать сжатие части"));
  deflating_ = true;
  // Without a thread the pieces are deflated here as they come.
  auto packer = std::make_unique<background::Thread>([this] { packPieces(); }, "сжатие части");
  if (packer->started()) packer_ = std::move(packer);
  QByteArray first = std::move(raw_);
  raw_ = QByteArray();
  if (!first.isEmpty()) hand({std::move(first)});
}

void PartWriter::hand(Piece piece) {
  if (!apartPackers_.empty()) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return apart_.size() < apartPackers_.size() + kWaitingPieces || failed_; });
    if (failed_) failed();
    auto next = std::make_unique<ApartPiece>();
    next->bytes = std::move(piece.bytes);
    apart_.push_back(std::move(next));
    changed_.notify_all();
    return;
  }
  if (!packer_) {
    if (packFault()) packFault()();
    return pack(piece);
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.size() < kWaitingPieces || failed_; });
  if (failed_) failed();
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
      if (packFault()) packFault()();
      pack(piece);
    } catch (...) {
      std::lock_guard lock(mutex_);
      failed_ = true;
      failure_ = std::current_exception();
      queue_.clear();
      changed_.notify_all();
      return;
    }
  }
}

void PartWriter::stopPacking() {
  if (!apartPackers_.empty()) {
    // Every piece handed is joined first, unless one failed.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return apart_.empty() || failed_; });
    joinApart(lock);
    return;
  }
  if (!packer_) return;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }
  packer_.reset();  // waits for its thread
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
  if (failed_) failed();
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
