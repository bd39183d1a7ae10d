// The compound file of an .xls workbook read: its directory, allocation tables and streams.

#include "platform/workbook/XlsCompound.h"

#include <algorithm>

namespace workbook {

CompoundFile::CompoundFile(const QByteArray& file) : f_(file) {
  // The file must hold at least the 512-byte header and start with the eight-byte compound file
  // signature; otherwise Error is thrown.
  if (f_.size() < 512 || f_.left(8) != QByteArray::fromHex("D0CF11E0A1B11AE1")) bad();
  shift_ = u16(f_, 0x1E);
  miniShift_ = u16(f_, 0x20);
  // Only 512-byte (shift 9) or 4096-byte (shift 12) sectors and 64-byte mini sectors are accepted.
  if ((shift_ != 9 && shift_ != 12) || miniShift_ != 6) bad();
  secSize_ = 1u << shift_;
  const quint32 numFat = u32(f_, 0x2C);
  const quint32 firstDir = u32(f_, 0x30);
  cutoff_ = u32(f_, 0x38);
  const quint32 firstMiniFat = u32(f_, 0x3C);
  quint32 difat = u32(f_, 0x44);
  const quint32 numDifat = u32(f_, 0x48);
  // Upper bound for sector counts: a 4096-byte file with 512-byte sectors gives 4096 / 512 + 1 =
  // 9, so larger FAT or DIFAT counts are refused before any loop uses them.
  const quint64 maxSectors = quint64(f_.size()) / secSize_ + 1;
  if (numFat > maxSectors || numDifat > maxSectors) bad();

  std::vector<quint32> fatSectors;
  // The header lists up to 109 FAT sector numbers from 0x4C; 0x4C + 4 * 109 = 0x200, the header's
  // end.
  for (int i = 0; i < 109 && fatSectors.size() < numFat; ++i) fatSectors.push_back(u32(f_, 0x4C + 4 * i));
  for (quint32 k = 0; k < numDifat && fatSectors.size() < numFat; ++k) {
    const qsizetype off = sectorOffset(difat);
    // Each DIFAT sector holds secSize_ / 4 - 1 FAT sector numbers (127 for 512-byte sectors); its
    // last four bytes give the next DIFAT sector.
    const quint32 per = secSize_ / 4 - 1;
    for (quint32 i = 0; i < per && fatSectors.size() < numFat; ++i) fatSectors.push_back(u32(f_, off + 4 * i));
    difat = u32(f_, off + 4 * per);
  }
  for (quint32 s : fatSectors) {
    const qsizetype off = sectorOffset(s);
    for (quint32 i = 0; i < secSize_ / 4; ++i) fat_.push_back(u32(f_, off + 4 * i));
  }
  // The directory has no declared size, so its chain is read whole until the end-of-chain marker.
  const QByteArray dir = chain(firstDir, fat_, secSize_, unbounded());
  for (qsizetype at = 0; at + 128 <= dir.size(); at += 128) {
    const int nameLen = u16(dir, at + 0x40);
    const int type = uchar(dir[at + 0x42]);
    if (type != 1 && type != 2 && type != 5) continue;
    QString name;
    // nameLen counts UTF-16 bytes including the terminating null and is capped at 64; a length of
    // 18 gives 16 bytes, eight characters.
    for (int i = 0; i < std::min(nameLen, 64) - 2; i += 2) name += QChar(u16(dir, at + i));
    Entry e{name, type, u32(dir, at + 0x74), u32(dir, at + 0x78)};
    if (e.size > quint64(f_.size())) bad();  // no stream is larger than its file
    if (type == 5) root_ = e;
    entries_.push_back(e);
  }
  if (root_.type != 5) bad();
  if (firstMiniFat != 0xFFFFFFFEu && firstMiniFat != 0xFFFFFFFFu) {
    const QByteArray mf = chain(firstMiniFat, fat_, secSize_, unbounded());
    for (qsizetype i = 0; i + 4 <= mf.size(); i += 4) miniFat_.push_back(u32(mf, i));
  }
}

QByteArray CompoundFile::stream(const QString& name) {
  for (const Entry& e : entries_) {
    if (e.type != 2 || e.name.compare(name, Qt::CaseInsensitive) != 0) continue;
    if (e.size == 0) return {};
    // Streams below the cutoff live in the mini stream, the root entry's chain, read once and
    // kept; a 100-byte stream takes two 64-byte mini sectors, truncated to 100.
    if (e.size >= cutoff_) return chain(e.start, fat_, secSize_, e.size);
    if (miniStream_.isNull()) miniStream_ = chain(root_.start, fat_, secSize_, root_.size);
    return chain(e.start, miniFat_, 1u << miniShift_, e.size, &miniStream_);
  }
  return {};
}

qsizetype CompoundFile::sectorOffset(quint32 s) const {
  const quint64 off = (quint64(s) + 1) << shift_;
  if (s >= 0xFFFFFFFAu || off + secSize_ > quint64(f_.size())) bad();
  return qsizetype(off);
}

QByteArray CompoundFile::chain(quint32 start, const std::vector<quint32>& table, quint32 unit, quint64 size,
                               const QByteArray* mini) const {
  QByteArray out;
  std::vector<bool> seen(table.size());
  quint32 s = start;
  while (quint64(out.size()) < size && s != 0xFFFFFFFEu) {
    if (s >= table.size() || seen[s]) bad();
    seen[s] = true;
    if (mini) {
      const qsizetype off = qsizetype(s) * unit;
      if (off + unit > mini->size()) bad();
      out.append(mini->constData() + off, unit);
    } else {
      out.append(f_.constData() + sectorOffset(s), unit);
    }
    s = table[s];
  }
  if (size == unbounded()) return out;
  if (quint64(out.size()) < size) bad();
  out.truncate(qsizetype(size));
  return out;
}

}  // namespace workbook
