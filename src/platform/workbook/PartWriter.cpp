#include "platform/workbook/PartWriter.h"

#include "platform/workbook/Workbook.h"

#include <cstring>

namespace workbook {

PartWriter::PartWriter() = default;

PartWriter::~PartWriter() {
  if (deflating_) deflateEnd(&z_);
}

void PartWriter::write(const QByteArray& bytes) {
  if (bytes.isEmpty()) return;
  size_ += bytes.size();
  crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
  if (deflating_) {
    deflate(bytes.constData(), bytes.size(), Z_NO_FLUSH);
    return;
  }
  raw_ += bytes;
  if (raw_.size() <= kFastPackingFrom) return;
  // Level 1, raw deflate, the largest memory level: what writePackage has libzip pack it with.
  if (deflateInit2(&z_, 1, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Error(QStringLiteral("не удалось начать сжатие части"));
  deflating_ = true;
  deflate(raw_.constData(), raw_.size(), Z_NO_FLUSH);
  raw_ = QByteArray();
}

void PartWriter::deflate(const char* data, qsizetype size, int flush) {
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z_.avail_in = uInt(size);
  do {
    if (deflated_.size() - qsizetype(z_.total_out) < (1 << 16)) deflated_.resize(deflated_.size() + (1 << 20));
    z_.next_out = reinterpret_cast<Bytef*>(deflated_.data()) + z_.total_out;
    z_.avail_out = uInt(deflated_.size() - qsizetype(z_.total_out));
    const int rc = ::deflate(&z_, flush);
    if (rc == Z_STREAM_ERROR) throw Error(QStringLiteral("не удалось сжать часть"));
    if (flush == Z_FINISH && rc == Z_STREAM_END) break;
  } while (z_.avail_in > 0 || z_.avail_out == 0 || flush == Z_FINISH);
}

void PartWriter::finishInto(PackageEntry& entry) {
  if (!deflating_) {
    entry.data = std::move(raw_);
    entry.deflated = false;
    return;
  }
  deflate(nullptr, 0, Z_FINISH);
  deflated_.resize(qsizetype(z_.total_out));
  deflateEnd(&z_);
  deflating_ = false;
  entry.data = std::move(deflated_);
  entry.deflated = true;
  entry.size = size_;
  entry.crc = quint32(crc_);
}

namespace {

struct Reading {
  const PackageEntry* entry;
  qint64 pos = 0;
};

zip_int64_t readDeflated(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  Reading* r = static_cast<Reading*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      r->pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const qint64 n = std::min<qint64>(qint64(length), r->entry->data.size() - r->pos);
      std::memcpy(data, r->entry->data.constData() + r->pos, size_t(n));
      r->pos += n;
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, nullptr);
      if (!st) return -1;
      zip_stat_init(st);
      st->size = zip_uint64_t(r->entry->size);
      st->comp_size = zip_uint64_t(r->entry->data.size());
      st->crc = r->entry->crc;
      st->comp_method = ZIP_CM_DEFLATE;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
      // The flag of the fast deflate level, as libzip sets it when it packs at level 1.
      zip_file_attributes_t* a = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, nullptr);
      if (!a) return -1;
      zip_file_attributes_init(a);
      a->valid |= ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
      a->general_purpose_bit_flags = 4;
      a->general_purpose_bit_mask = 6;
      return sizeof(zip_file_attributes_t);
    }
    case ZIP_SOURCE_ERROR:
      return 2 * sizeof(int);
    case ZIP_SOURCE_FREE:
      delete r;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
      return -1;
  }
}

}  // namespace

zip_source_t* deflatedSource(zip_t* za, const PackageEntry& entry) {
  auto* state = new Reading{&entry};
  zip_source_t* s = zip_source_function(za, readDeflated, state);
  if (!s) delete state;
  return s;
}

}  // namespace workbook
