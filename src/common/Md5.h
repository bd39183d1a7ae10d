#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QtGlobal>
#include <array>

// MD5 in steps, and the digest of a text as 32 upper-case hexadecimal digits.
struct Md5Context {
  quint32 lengthLo = 0;  // message length in bits, low and high word
  quint32 lengthHi = 0;
  int count = 0;  // bytes of the last, incomplete 64-byte block (0-63)
  QCryptographicHash hash{QCryptographicHash::Md5};
};

using Md5Digest = std::array<quint8, 16>;

quint32 RotateLeft32(quint32 word, int count);
// Clears the length, the count and the digest so far.
void Md5Reset(Md5Context& ctx);
// Ready for a new message.
void Md5Init(Md5Context& ctx);
void Md5Update(Md5Context& ctx, const void* bytes, qsizetype count);
// The digest of the message; the context is reset.
Md5Digest Md5Final(Md5Context& ctx);

// Digest of the bytes as 32 upper-case hexadecimal digits.
QString Md5StringOfBytes(const QByteArray& bytes);
// Digest of the text's Windows-1251 bytes (one byte per character).
QString Md5String(const QString& text);
