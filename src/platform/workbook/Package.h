#pragma once

// Internal: the zip package of an xlsx file with its entries checked; a part is unpacked only when
// it is asked for.

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class QIODevice;

namespace workbook {

struct PackageEntry {
  QString name;
  QByteArray data;  // the part's bytes; of a part written deflated (PartWriter.h), its deflated stream
  bool deflated = false;
  qint64 size = 0;  // deflated: the part's own size and CRC-32
  quint32 crc = 0;
};

// Parts larger than this are deflated by igzip (PartWriter), the rest by libzip at zlib's usual
// level.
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
// Cells of one sheet (a register of 20,000 stays holds far fewer), and of an .xls book.
constexpr qint64 kMaxSheetCells = 10000000;
constexpr qint64 kMaxXlsCells = 2000000;
// The message of a book past a cell bound.
QString tooManyCells(qint64 bound);
// The cell bounds in force; tests lower them to try them on small books.
struct CellBounds {
  qint64 sheet = kMaxSheetCells;
  qint64 xls = kMaxXlsCells;
};
CellBounds& cellBounds();

// Reads every entry as it is stored: a deflated one stays deflated (PackageEntry::deflated) until
// unpack() is called on it. Refuses absolute names, "..", duplicates, encryption and sizes past
// the bounds, checked as the archive declares them. Throws Error (the caller adds the file name).
std::vector<PackageEntry> readPackage(const QString& path);
// Unpacks a deflated entry in place; one that unpacks to more or less than it declares or fails
// its checksum is refused. Past kMaxEntrySize only a sheet is unpacked. Throws Error.
void unpack(PackageEntry& entry, bool sheet);
// A deflated entry unpacked piece by piece as it is read, with the checks unpack() makes: what
// does not unpack to exactly its declared size and checksum is failed() at the end. The entry
// must outlive the stream.
class PartStream {
 public:
  explicit PartStream(const PackageEntry& entry);
  ~PartStream();
  PartStream(const PartStream&) = delete;
  PartStream& operator=(const PartStream&) = delete;

  // The next piece into *piece (its buffer reused); false at the end.
  bool next(QByteArray* piece);
  // After next() returned false: the part is damaged.
  bool failed() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Packs the entries (deflate) into zip bytes. Throws Error.
QByteArray writePackage(const std::vector<const PackageEntry*>& entries);
// The same bytes written to out; a failed write throws Error with the device's text.
void writePackage(const std::vector<const PackageEntry*>& entries, QIODevice& out);

}  // namespace workbook
