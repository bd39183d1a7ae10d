#pragma once

// Internal: the zip package of an xlsx file, read whole into memory with its entries checked.

#include <QByteArray>
#include <QString>

#include <vector>

namespace workbook {

struct PackageEntry {
  QString name;
  QByteArray data;  // the part's bytes; of a part written deflated (PartWriter.h), its deflated stream
  bool deflated = false;
  qint64 size = 0;  // deflated: the part's own size and CRC-32
  quint32 crc = 0;
};

// Parts larger than this are packed with the fast deflate level.
constexpr qint64 kFastPackingFrom = 1 << 20;

// Bounds for a workbook from outside.
constexpr qint64 kMaxPackageFile = 512LL << 20;      // the zip file itself
constexpr qint64 kMaxEntrySize = 64LL << 20;         // one unpacked entry
constexpr qint64 kMaxPackageUnpacked = 256LL << 20;  // all entries unpacked
constexpr int kMaxEntries = 20000;
// A worksheet past kMaxEntrySize (the register of a large month) is read when it packs like a
// sheet, at most kMaxSheetRatio to one, and the large sheets together stay within kMaxSheetSize;
// they do not count towards kMaxPackageUnpacked.
constexpr qint64 kMaxSheetSize = 768LL << 20;
constexpr int kMaxSheetRatio = 100;

// Reads every entry; refuses absolute names, "..", duplicates, encryption and sizes past the
// bounds. Sizes are checked as the archive declares them before anything is unpacked, and an
// entry that unpacks to more or less than it declares is refused. Throws Error (the caller adds
// the file name).
std::vector<PackageEntry> readPackage(const QString& path);
// Packs the entries (deflate) into zip bytes. Throws Error.
QByteArray writePackage(const std::vector<const PackageEntry*>& entries);

}  // namespace workbook
