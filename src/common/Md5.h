#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>

// MD5 (RFC 1321) in steps, and the digest of a text as 32 upper-case hexadecimal digits.
struct Md5Context {
  quint32 lengthLo = 0;  // message length in bits, low and high word
  quint32 lengthHi = 0;
  int count = 0;  // bytes waiting in the block buffer (0-63)
  std::array<quint8, 64> buffer{};
  std::array<quint32, 4> state{};  // A, B, C, D
};

using Md5Digest = std::array<quint8, 16>;

quint32 RotateLeft32(quint32 word, int count);
// Clears length, buffer count, buffer and state.
void Md5Reset(Md5Context& ctx);
// Reset, then the standard initial state.
void Md5Init(Md5Context& ctx);
// Processes the full block buffer; the buffer is emptied and zero-filled afterwards.
void Md5Transform(Md5Context& ctx);
void Md5Update(Md5Context& ctx, const void* bytes, qsizetype count);
// Pads, outputs the digest and resets the context.
Md5Digest Md5Final(Md5Context& ctx);

// Digest of the bytes as 32 upper-case hexadecimal digits.
QString Md5StringOfBytes(const QByteArray& bytes);
// Digest of the text's Windows-1251 bytes (one byte per character).
QString Md5String(const QString& text);
