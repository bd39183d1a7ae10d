#include "common/Md5.h"

#include "platform/codepage/Codepage.h"

#include <cstring>

namespace {

constexpr quint32 kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

}  // namespace

quint32 RotateLeft32(quint32 word, int count) {
  count &= 31;
  return count == 0 ? word : (word << count) | (word >> (32 - count));
}

void Md5Reset(Md5Context& ctx) {
  ctx.lengthLo = ctx.lengthHi = 0;
  ctx.count = 0;
  ctx.buffer.fill(0);
  ctx.state.fill(0);
}

void Md5Init(Md5Context& ctx) {
  Md5Reset(ctx);
  ctx.state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
}

void Md5Transform(Md5Context& ctx) {
  quint32 x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = quint32(ctx.buffer[4 * i]) | (quint32(ctx.buffer[4 * i + 1]) << 8) | (quint32(ctx.buffer[4 * i + 2]) << 16) |
           (quint32(ctx.buffer[4 * i + 3]) << 24);
  quint32 a = ctx.state[0], b = ctx.state[1], c = ctx.state[2], d = ctx.state[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    quint32 f;
    int k;
    switch (round) {
      case 0: f = (b & c) | (~b & d); k = i; break;
      case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; k = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
    }
    const quint32 t = b + RotateLeft32(a + f + x[k] + kT[i], kShift[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = t;
  }
  ctx.state[0] += a;
  ctx.state[1] += b;
  ctx.state[2] += c;
  ctx.state[3] += d;
  ctx.count = 0;
  ctx.buffer.fill(0);
}

void Md5Update(Md5Context& ctx, const void* bytes, qsizetype count) {
  if (count <= 0) return;
  const quint64 bits = (quint64(ctx.lengthHi) << 32 | ctx.lengthLo) + quint64(count) * 8;
  ctx.lengthLo = quint32(bits);
  ctx.lengthHi = quint32(bits >> 32);
  const auto* p = static_cast<const quint8*>(bytes);
  while (count > 0) {
    const int n = int(qMin<qsizetype>(64 - ctx.count, count));
    std::memcpy(ctx.buffer.data() + ctx.count, p, size_t(n));
    ctx.count += n;
    p += n;
    count -= n;
    if (ctx.count == 64) Md5Transform(ctx);
  }
}

Md5Digest Md5Final(Md5Context& ctx) {
  ctx.buffer[ctx.count] = 0x80;
  if (ctx.count > 55) Md5Transform(ctx);
  for (int i = 0; i < 4; ++i) {
    ctx.buffer[56 + i] = quint8(ctx.lengthLo >> (8 * i));
    ctx.buffer[60 + i] = quint8(ctx.lengthHi >> (8 * i));
  }
  Md5Transform(ctx);
  Md5Digest out;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = quint8(ctx.state[i] >> (8 * j));
  Md5Reset(ctx);
  return out;
}

QString Md5StringOfBytes(const QByteArray& bytes) {
  Md5Context ctx;
  Md5Init(ctx);
  Md5Update(ctx, bytes.constData(), bytes.size());
  const Md5Digest d = Md5Final(ctx);
  static const char kHex[] = "0123456789ABCDEF";
  QString s(32, Qt::Uninitialized);
  for (int i = 0; i < 16; ++i) {
    s[2 * i] = QChar(kHex[d[i] >> 4]);
    s[2 * i + 1] = QChar(kHex[d[i] & 15]);
  }
  return s;
}

QString Md5String(const QString& text) { return Md5StringOfBytes(codepage::toCp1251(text)); }
