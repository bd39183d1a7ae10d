/*
 * Gives a stepwise MD5 interface over QCryptographicHash. The context tracks the message length in
 * bits and the bytes of the open block, while Qt computes the digest itself.
 */
#include "common/Md5.h"

#include "platform/codepage/Codepage.h"

#include <algorithm>
#include <bit>

quint32 RotateLeft32(quint32 word, int count) { return std::rotl(word, count & 31); }

void Md5Reset(Md5Context& ctx) {
  ctx.lengthLo = ctx.lengthHi = 0;
  ctx.count = 0;
  ctx.hash.reset();
}

void Md5Init(Md5Context& ctx) { Md5Reset(ctx); }

void Md5Update(Md5Context& ctx, const void* bytes, qsizetype count) {
  if (count <= 0) return;
  const quint64 bits = (quint64(ctx.lengthHi) << 32 | ctx.lengthLo) + quint64(count) * 8;
  ctx.lengthLo = quint32(bits);
  ctx.lengthHi = quint32(bits >> 32);
  // For example, after 100 bytes the length is 800 bits and count is 36.
  ctx.count = int((bits / 8) % 64);
  ctx.hash.addData(QByteArrayView(static_cast<const char*>(bytes), count));
}

Md5Digest Md5Final(Md5Context& ctx) {
  const QByteArrayView result = ctx.hash.resultView();
  Md5Digest out;
  std::copy_n(reinterpret_cast<const quint8*>(result.data()), out.size(), out.begin());
  // The context is reset after reading, so it can hash the next message without Md5Init.
  Md5Reset(ctx);
  return out;
}

QString Md5StringOfBytes(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

QString Md5String(const QString& text) { return Md5StringOfBytes(codepage::toCp1251(text)); }
