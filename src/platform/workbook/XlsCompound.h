#pragma once

// The compound file an .xls workbook is stored in: its streams read by name, every sector chain
// bounded by its stream's declared size, a chain that comes back to a sector refused.

#include "platform/workbook/Workbook.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace workbook {

// Little-endian numbers of a binary file.
inline quint16 u16(const uchar* p) { return quint16(p[0] | (p[1] << 8)); }
inline quint32 u32(const uchar* p) {
  return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}
inline quint16 u16(const QByteArray& b, qsizetype at) { return u16(reinterpret_cast<const uchar*>(b.constData()) + at); }
inline quint32 u32(const QByteArray& b, qsizetype at) { return u32(reinterpret_cast<const uchar*>(b.constData()) + at); }

class CompoundFile {
 public:
  // Throws Error when the file is not a compound file or is damaged.
  explicit CompoundFile(const QByteArray& file);

  // The stream of that name (letter case ignored); empty when absent.
  QByteArray stream(const QString& name);

 private:
  struct Entry {
    QString name;
    int type = 0;
    quint32 start = 0, size = 0;
  };

  [[noreturn]] static void bad() { throw Error(QStringLiteral("повреждён составной файл")); }
  static constexpr quint64 unbounded() { return ~quint64(0); }

  qsizetype sectorOffset(quint32 s) const;

  // The sectors of a chain in order, from the file or (for mini sectors) from the mini stream,
  // up to `size` bytes. A chain that ends short of the size, points outside its table or comes
  // back to a sector it has passed is refused; so no chain is longer than its table.
  QByteArray chain(quint32 start, const std::vector<quint32>& table, quint32 unit, quint64 size,
                   const QByteArray* mini = nullptr) const;

  const QByteArray& f_;
  int shift_ = 9, miniShift_ = 6;
  quint32 secSize_ = 512, cutoff_ = 4096;
  std::vector<quint32> fat_, miniFat_;
  std::vector<Entry> entries_;
  Entry root_;
  QByteArray miniStream_;
};

}  // namespace workbook
