/*
 * Wraps ISA-L's igzip for raw deflate streams and the gzip CRC-32. Deflater compresses at level 1
 * into a QByteArray that it grows as needed, with used marking how many bytes are valid. Inflater
 * decodes input handed over by feed into caller buffers, one inflate call at a time, until the
 * final block. Each class keeps its ISA-L state behind a private pointer.
 */
#include "platform/zip/Deflate.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <vector>

namespace zipfile {

struct Deflater::State {
  isal_zstream z;
  // Level 1 needs a working buffer; it is sized by ISA-L's default for that level and owned here.
  std::vector<uint8_t> levelBuffer = std::vector<uint8_t>(ISAL_DEF_LVL1_DEFAULT);
};

Deflater::Deflater() : s_(std::make_unique<State>()) {
  isal_deflate_init(&s_->z);
  s_->z.level = 1;
  s_->z.level_buf = s_->levelBuffer.data();
  s_->z.level_buf_size = uint32_t(s_->levelBuffer.size());
}

Deflater::~Deflater() = default;

bool Deflater::deflate(const char* data, qsizetype size, Flush flush, QByteArray& out, qint64& used) {
  isal_zstream& z = s_->z;
  // Once the stream is finished, only a call with no input succeeds.
  if (z.internal_state.state == ZSTATE_END) return size == 0;
  z.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(data));
  z.avail_in = uint32_t(size);
  // Finish is passed as a sync flush together with end_of_stream set.
  z.flush = flush == None ? NO_FLUSH : flush == Full ? FULL_FLUSH : SYNC_FLUSH;
  z.end_of_stream = flush == Finish ? 1 : 0;
  for (;;) {
    // Grown by half at a time: a large part is not copied over and over.
    if (out.size() - used < (1 << 16)) out.resize(out.size() + std::max<qsizetype>(1 << 20, out.size() / 2));
    z.next_out = reinterpret_cast<uint8_t*>(out.data()) + used;
    // Capped at 1 GiB per pass so that the room fits the 32-bit field.
    z.avail_out = uint32_t(std::min<qint64>(out.size() - used, 1 << 30));
    const uint32_t room = z.avail_out;
    if (isal_deflate(&z) != COMP_OK) return false;
    used += room - z.avail_out;
    // Done when the input is taken and the output not filled: a flush or the end is then complete.
    if (z.avail_in == 0 && z.avail_out > 0 && (flush != Finish || z.internal_state.state == ZSTATE_END)) return true;
  }
}

struct Inflater::State {
  inflate_state z;
};

Inflater::Inflater() : s_(std::make_unique<State>()) {
  isal_inflate_init(&s_->z);
  // A raw deflate stream with no gzip or zlib header.
  s_->z.crc_flag = ISAL_DEFLATE;
}

Inflater::~Inflater() = default;

// Only the pointer is kept: the data must stay valid until inputLeft() reaches 0.
void Inflater::feed(const char* data, quint32 size) {
  s_->z.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(data));
  s_->z.avail_in = size;
}

quint32 Inflater::inputLeft() const { return s_->z.avail_in; }

Inflater::Status Inflater::inflate(char* out, quint32 room, quint32& produced) {
  inflate_state& z = s_->z;
  z.next_out = reinterpret_cast<uint8_t*>(out);
  z.avail_out = room;
  const uint32_t inBefore = z.avail_in;
  const int rc = isal_inflate(&z);
  produced = room - z.avail_out;
  if (rc < 0) return Damaged;
  // After the final block any input left over stays unread and is reported by inputLeft().
  if (z.block_state == ISAL_BLOCK_FINISH) return End;
  // Room and input left, yet nothing moved: the stream cannot go on.
  if (produced == 0 && z.avail_in > 0 && z.avail_in == inBefore && room > 0) return Damaged;
  return More;
}

// The reflected CRC-32 used by gzip and zip; each call continues from the crc passed in, starting
// from 0.
quint32 Crc32(quint32 crc, const char* data, qsizetype size) {
  return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(data), uint64_t(size));
}

}  // namespace zipfile
