#pragma once

#include <QByteArray>
#include <QString>
#include <array>

// Tells DOS code page 866 text from Windows-1251 text by its byte statistics.

struct CharClassCounts {
  int c866 = 0;   // letters of code page 866: 80-AF, E0-EF
  int c1251 = 0;  // letters of Windows-1251: C0-FF
  int box = 0;    // pseudo-graphic characters of code page 866: B0-DF
  std::array<int, 48> boxHistogram{};  // per byte value B0-DF
};

CharClassCounts CountCharClasses(const char* pos, const char* end);

// Code page 866 when c866 > c1251; else not when box < c1251; else when one box byte value
// occurs more than box div 2 times.
bool LooksLikeOem(const char* start, const char* end);
bool LooksLikeOemBuf(const char* start, qsizetype length);

// The bytes converted from code page 866 to Windows-1251 when they look like 866, else as they are.
QByteArray OemToAnsiIfNeeded(const QByteArray& bytes);
// A text read as Windows-1251: when its bytes look like code page 866 it is read again as 866.
QString OemToAnsiIfNeeded(const QString& text);
