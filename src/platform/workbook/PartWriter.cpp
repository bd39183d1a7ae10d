#include "platform/workbook/PartWriter.h"

#include "platform/workbook/Workbook.h"

#include <algorithm>
#include <cstring>

namespace workbook {

namespace {
std::function<void()>& packFault() {
  static std::function<void()> fault;
  return fault;
}

// The fast level, raw deflate, the largest memory level: what writePackage has libzip pack it with.
bool initStream(z_stream& z) {
  return deflateInit2(&z, kFastLevel, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) == Z_OK;
}
}  // namespace

void SetPackFault(std::function<void()> fault) { packFault() = std::move(fault); }

PartWriter::PartWriter() = default;

PartWriter::~PartWriter() {
  if (deflating_) deflateEnd(&z_);
}

void PartWriter::write(const QByteArray& bytes) {
  if (bytes.isEmpty()) return;
  size_ += bytes.size();
  if (deflating_) return pack(bytes);
  raw_ += bytes;
  if (raw_.size() > kFastPackingFrom) startDeflating();
}

void PartWriter::deflateAll() {
  if (!deflating_) startDeflating();
}

void PartWriter::startDeflating() {
  if (!initStream(z_)) throw Error(QStringLiteral("не удалось начать сжатие части"));
  deflating_ = true;
  const QByteArray first = std::move(raw_);
  raw_ = QByteArray();
  if (!first.isEmpty()) pack(first);
}

void PartWriter::pack(const QByteArray& bytes) {
  if (packFault()) packFault()();
  crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
  deflate(bytes.constData(), bytes.size(), Z_NO_FLUSH);
}

void PartWriter::deflate(const char* data, qsizetype size, int flush) {
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z_.avail_in = uInt(size);
  do {
    // Grown by half at a time: a large part is not copied over and over.
    if (deflated_.size() - out_ < (1 << 16)) deflated_.resize(deflated_.size() + std::max<qsizetype>(1 << 20, deflated_.size() / 2));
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
  // Nothing after the segment refers back past it.
  deflate(nullptr, 0, Z_FULL_FLUSH);
  if (deflated_.size() - out_ < segment.deflated.size()) deflated_.resize(out_ + segment.deflated.size() + (1 << 20));
  std::memcpy(deflated_.data() + out_, segment.deflated.constData(), size_t(segment.deflated.size()));
  out_ += segment.deflated.size();
  crc_ = crc32_combine(crc_, segment.crc, z_off_t(segment.size));
}

}  // namespace workbook
