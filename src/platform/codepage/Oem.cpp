/*
 * Decides by counting byte classes whether bytes are code page 866 rather than Windows-1251, and
 * converts bytes or text to Windows-1251 only when they are.
 */
#include "platform/codepage/Oem.h"

#include "platform/codepage/Codepage.h"

CharClassCounts CountCharClasses(const char* pos, const char* end) {
  CharClassCounts c;
  for (; pos < end; ++pos) {
    const auto b = static_cast<unsigned char>(*pos);
    // The classes overlap: E0-EF count for both pages, and C0-DF count both as Windows-1251
    // letters and as box bytes.
    if ((b >= 0x80 && b <= 0xAF) || (b >= 0xE0 && b <= 0xEF)) ++c.c866;
    if (b >= 0xC0) ++c.c1251;
    if (b >= 0xB0 && b <= 0xDF) {
      ++c.box;
      ++c.boxHistogram[b - 0xB0];
    }
  }
  return c;
}

bool LooksLikeOem(const char* start, const char* end) {
  const CharClassCounts c = CountCharClasses(start, end);
  if (c.c866 > c.c1251) return true;
  if (c.box < c.c1251) return false;
  // Example: with c866 3, c1251 5 and box 6, one box value seen 4 times gives 4 > 6/2, so the
  // bytes are taken as 866.
  for (int n : c.boxHistogram)
    if (n > c.box / 2) return true;
  return false;
}

bool LooksLikeOemBuf(const char* start, qsizetype length) { return LooksLikeOem(start, start + length); }

QByteArray OemToAnsiIfNeeded(const QByteArray& bytes) {
  if (!LooksLikeOemBuf(bytes.constData(), bytes.size())) return bytes;
  return codepage::toCp1251(codepage::fromCp866(bytes));
}

QString OemToAnsiIfNeeded(const QString& text) {
  QByteArray bytes = codepage::toCp1251(text);
  // Byte 98 has no character in Windows-1251 and is read as U+FFFD; it is "Ш" in code page 866.
  for (qsizetype i = 0; i < text.size() && i < bytes.size(); ++i)
    if (text[i].unicode() == 0xFFFD) bytes[i] = char(0x98);
  if (!LooksLikeOemBuf(bytes.constData(), bytes.size())) return text;
  return codepage::fromCp866(bytes);
}
