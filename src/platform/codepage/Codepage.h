#pragma once

#include <QByteArray>
#include <QString>

// Single-byte Cyrillic code pages: Windows-1251 (the program's text) and CP866 (DOS).
namespace codepage {

enum class Page { Cp1251, Cp866 };

QString decode(const QByteArray& bytes, Page page);
QString decode(const char* data, qsizetype size, Page page);
// Characters without a code in the page become '?'.
QByteArray encode(const QString& text, Page page);

inline QString fromCp1251(const QByteArray& b) { return decode(b, Page::Cp1251); }
inline QByteArray toCp1251(const QString& s) { return encode(s, Page::Cp1251); }
inline QString fromCp866(const QByteArray& b) { return decode(b, Page::Cp866); }
inline QByteArray toCp866(const QString& s) { return encode(s, Page::Cp866); }

// Reads a whole text file stored in Windows-1251.
QString readCp1251File(const QString& path, bool* ok = nullptr);

}  // namespace codepage
