/*
 * Collects one package part's bytes: they stay raw until they pass kFastPackingFrom, then go
 * through a zipfile::Deflater while a running CRC-32 and uncompressed size are kept. finishInto
 * hands the entry either the raw bytes or the finished stream. finishSegment and append splice
 * separately deflated pieces into one stream, and crc32_combine joins their checksums.
 */
#include "platform/workbook/PartWriter.h"

#include "platform/workbook/Workbook.h"

#include <zlib.h>

#include <cstring>

namespace workbook {

namespace {
// A function-local static, so the hook exists on first use and is shared by every writer.
std::function<void()>& packFault() {
  static std::function<void()> fault;
  return fault;
}
}  // namespace

void SetPackFault(std::function<void()> fault) { packFault() = std::move(fault); }

PartWriter::PartWriter() = default;

PartWriter::~PartWriter() = default;

void PartWriter::write(const QByteArray& bytes) {
  // Empty writes leave size_ and the threshold test untouched.
  if (bytes.isEmpty()) return;
  size_ += bytes.size();
  if (deflater_) return pack(bytes);
  raw_ += bytes;
  // Once over the threshold, everything buffered so far becomes the first deflated piece.
  if (raw_.size() > kFastPackingFrom) startDeflating();
}

void PartWriter::deflateAll() {
  if (!deflater_) startDeflating();
}

void PartWriter::startDeflating() {
  deflater_ = std::make_unique<zipfile::Deflater>();
  const QByteArray first = std::move(raw_);
  raw_ = QByteArray();
  if (!first.isEmpty()) pack(first);
}

void PartWriter::pack(const QByteArray& bytes) {
  // The hook runs before the CRC update, so a throwing fault leaves crc_ unchanged.
  if (packFault()) packFault()();
  crc_ = zipfile::Crc32(crc_, bytes.constData(), bytes.size());
  deflate(bytes.constData(), bytes.size(), zipfile::Deflater::None);
}

void PartWriter::deflate(const char* data, qsizetype size, zipfile::Deflater::Flush flush) {
  if (!deflater_->deflate(data, size, flush, deflated_, out_)) throw Error(QStringLiteral("не удалось сжать часть"));
}

void PartWriter::finishStream(zipfile::Deflater::Flush flush) {
  deflate(nullptr, 0, flush);
  // Trims deflated_ to the out_ bytes in use. Dropping the deflater ends this writer's stream.
  deflated_.resize(out_);
  deflater_.reset();
}

void PartWriter::finishInto(PackageEntry& entry) {
  // A part that never reached the threshold is stored as written, and its size and CRC are left
  // unset.
  if (!deflater_) {
    entry.data = std::move(raw_);
    entry.deflated = false;
    return;
  }
  finishStream(zipfile::Deflater::Finish);
  entry.data = std::move(deflated_);
  entry.deflated = true;
  entry.size = size_;
  entry.crc = crc_;
}

PartWriter::Segment PartWriter::finishSegment() {
  deflateAll();
  finishStream(zipfile::Deflater::Full);
  return {std::move(deflated_), size_, crc_};
}

void PartWriter::append(Segment segment) {
  // An empty segment adds nothing, so no flush is forced.
  if (segment.size == 0) return;
  deflateAll();
  size_ += segment.size;
  // Nothing after the segment refers back past it.
  deflate(nullptr, 0, zipfile::Deflater::Full);
  // Grows with 1 MiB of slack so that a run of appends rarely resizes.
  if (deflated_.size() - out_ < segment.deflated.size()) deflated_.resize(out_ + segment.deflated.size() + (1 << 20));
  std::memcpy(deflated_.data() + out_, segment.deflated.constData(), size_t(segment.deflated.size()));
  out_ += segment.deflated.size();
  // Gives the CRC of both byte runs joined, from the two CRCs and the length of the second.
  crc_ = quint32(crc32_combine(crc_, segment.crc, z_off_t(segment.size)));
}

}  // namespace workbook
