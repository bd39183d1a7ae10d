/*
 * Reads an xlsx zip archive into PackageEntry values with libzip, checks every entry's name and
 * declared size against the bounds of Package.h before anything is unpacked, and packs entries
 * back into a new archive. Deflated entries keep their stored stream, size and CRC. unpack() or a
 * PartStream inflates them later through the Inflater class, which checks the unpacked size and
 * checksum. writePackage gives such entries to libzip unchanged through the readDeflated source,
 * deflates large plain entries whole first, and leaves small ones to libzip. Every failure throws
 * Error with a message for the user.
 */
#include "platform/workbook/Package.h"

#include "platform/fs/SystemError.h"
#include "platform/workbook/Workbook.h"
#include "platform/zip/Deflate.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

namespace workbook {

namespace {

// State of one libzip source over an entry's stored bytes: the entry and the offset of the next
// read. deflatedSource creates it and ZIP_SOURCE_FREE deletes it.
struct Reading {
  const PackageEntry* entry;
  qint64 pos = 0;
};

// libzip source callback that serves an entry's stream as already deflated. STAT reports the
// packed size, unpacked size, CRC and deflate method, so libzip copies the bytes into the archive
// as they are.
zip_int64_t readDeflated(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  Reading* r = static_cast<Reading*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      r->pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // Reads are clamped to what remains, and 0 at the end tells libzip the data is over.
      // Example: 10 bytes of data, pos 8 and length 4 give n = 2.
      const qint64 n = std::min<qint64>(qint64(length), r->entry->data.size() - r->pos);
      std::memcpy(data, r->entry->data.constData() + r->pos, size_t(n));
      r->pos += n;
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      // ZIP_SOURCE_GET_ARGS yields null when length is too small for the struct, and the command
      // then fails.
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, nullptr);
      if (!st) return -1;
      zip_stat_init(st);
      st->size = zip_uint64_t(r->entry->size);
      st->comp_size = zip_uint64_t(r->entry->data.size());
      st->crc = r->entry->crc;
      st->comp_method = ZIP_CM_DEFLATE;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
      // The flag of a fast deflate level, as libzip sets it when it packs at level 1 or 2.
      zip_file_attributes_t* a = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, nullptr);
      if (!a) return -1;
      zip_file_attributes_init(a);
      a->valid |= ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
      a->general_purpose_bit_flags = 4;
      a->general_purpose_bit_mask = 6;
      return sizeof(zip_file_attributes_t);
    }
    case ZIP_SOURCE_ERROR:
      return 2 * sizeof(int);
    case ZIP_SOURCE_FREE:
      // Once the source exists, the source owns the state and frees it here.
      delete r;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // Lists the commands this source handles; -1 ends the list.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
      return -1;
  }
}

}  // namespace

// The libzip source of an entry written deflated (PartWriter): its stream is stored as it is.
zip_source_t* deflatedSource(zip_t* za, const PackageEntry& entry) {
  // If zip_source_function fails, the state was never handed over and is deleted here. The entry
  // must outlive the source, up to zip_close.
  auto* state = new Reading{&entry};
  zip_source_t* s = zip_source_function(za, readDeflated, state);
  if (!s) delete state;
  return s;
}

namespace {

// Refuses names that could leave the archive's root as paths: empty names, names starting with a
// slash or backslash, names holding a NUL, names with a drive letter, and names with any ".."
// segment once backslashes become slashes, so "xl\..\x" is refused.
bool safeName(const QString& name) {
  if (name.isEmpty() || name.startsWith('/') || name.startsWith('\\') || name.contains(QChar(0))) return false;
  if (name.size() > 1 && name[1] == ':') return false;
  const QStringList parts = QString(name).replace('\\', '/').split('/');
  for (const QString& p : parts)
    if (p == QLatin1String("..")) return false;
  return true;
}

QString zipError(zip_error_t* e) { return QString::fromLocal8Bit(zip_error_strerror(e)); }

// Rounds up to whole megabytes: 1 byte gives 1, 1048576 gives 1, 1048577 gives 2.
QString megabytes(quint64 bytes) { return QString::number((bytes + (1 << 20) - 1) >> 20); }

// A worksheet past the part bound whose declared size is within the sheet bounds for what it
// takes packed.
bool largeSheet(const QString& name, const zip_stat_t& st) {
  // Without a known packed size the ratio cannot be checked, so such an entry falls under the
  // plain per-entry bound.
  if (st.size <= zip_uint64_t(kMaxEntrySize) || !(st.valid & ZIP_STAT_COMP_SIZE)) return false;
  // Exactly two slashes admit only parts directly in xl/worksheets/; "xl/worksheets/_rels/..." has
  // three.
  if (!name.startsWith(QLatin1String("xl/worksheets/"), Qt::CaseInsensitive) || name.count(QLatin1Char('/')) != 2)
    return false;
  // Example: a 200 MB sheet packed to 3 MB passes (300 MB allowed). Packed to 1 MB, it is refused
  // here and then fails the per-entry bound.
  return st.size <= zip_uint64_t(kMaxSheetSize) && st.size <= st.comp_size * zip_uint64_t(kMaxSheetRatio);
}

}  // namespace

std::vector<PackageEntry> readPackage(const QString& path) {
  const QFileInfo fi(path);
  if (!fi.exists()) throw Error(QStringLiteral("файл не найден"));
  if (fi.size() > kMaxPackageFile) throw Error(QStringLiteral("файл слишком велик"));
  int err = 0;
  // ZIP_CHECKCONS makes libzip check the archive's consistency on open, so a damaged catalogue
  // fails here.
  zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!za) {
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    const QString text = zipError(&e);
    zip_error_fini(&e);
    throw Error(QStringLiteral("не zip-архив книги xlsx (%1)").arg(text));
  }
  // Discards the archive on every exit, throws included; it was opened read-only.
  struct Closer {
    zip_t* z;
    ~Closer() { zip_discard(z); }
  } closer{za};

  const zip_int64_t count = zip_get_num_entries(za, 0);
  // The count is checked before the reserve below, so a forged catalogue cannot make it reserve a
  // huge block.
  if (count < 0 || count > kMaxEntries) throw Error(QStringLiteral("слишком много частей в архиве"));
  // Names and declared sizes of every entry first: a zip bomb is refused before it is unpacked.
  struct Item {
    zip_uint64_t index;
    QString name;
    qint64 size;
    qint64 compSize;  // -1 when not known
    int method;
    quint32 crc;
  };
  std::vector<Item> items;
  items.reserve(size_t(count));
  QSet<QString> seen;
  qint64 total = 0, sheets = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0) throw Error(QStringLiteral("повреждён каталог архива"));
    const QString name = QString::fromUtf8(st.name ? st.name : "");
    if (!safeName(name)) throw Error(QStringLiteral("недопустимое имя части \"%1\"").arg(name));
    // Folder entries are skipped after the name check, so they count towards no bound and become
    // no entry.
    if (name.endsWith('/')) continue;  // folder entry
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      throw Error(QStringLiteral("книга зашифрована"));
    // Duplicates are compared without case, so "XL/a.xml" and "xl/A.xml" clash.
    const QString key = name.toLower();
    if (seen.contains(key)) throw Error(QStringLiteral("часть \"%1\" повторяется").arg(name));
    seen.insert(key);
    if (!(st.valid & ZIP_STAT_SIZE)) throw Error(QStringLiteral("не указан размер части \"%1\"").arg(name));
    // Large sheets draw on their own kMaxSheetSize budget; every other entry draws on the
    // per-entry bound and kMaxPackageUnpacked.
    if (largeSheet(name, st)) {
      sheets += qint64(st.size);
      if (sheets > kMaxSheetSize)
        throw Error(QStringLiteral("листы книги слишком велики: более %1 МБ в распакованном виде")
                        .arg(megabytes(kMaxSheetSize)));
    } else {
      if (st.size > zip_uint64_t(kMaxEntrySize))
        throw Error(QStringLiteral("часть \"%1\" слишком велика: %2 МБ в распакованном виде, допустимо не более %3 МБ")
                        .arg(name, megabytes(st.size), megabytes(kMaxEntrySize)));
      total += qint64(st.size);
      if (total > kMaxPackageUnpacked)
        throw Error(QStringLiteral("книга слишком велика: более %1 МБ в распакованном виде")
                        .arg(megabytes(kMaxPackageUnpacked)));
    }
    // compSize stays -1 unless both the packed size and the CRC are known, since a kept deflated
    // entry needs both to be checked and repacked.
    items.push_back({zip_uint64_t(i), name, qint64(st.size),
                     (st.valid & ZIP_STAT_COMP_SIZE) && (st.valid & ZIP_STAT_CRC) ? qint64(st.comp_size) : -1,
                     (st.valid & ZIP_STAT_COMP_METHOD) ? int(st.comp_method) : -1, quint32(st.crc)});
  }

  std::vector<PackageEntry> out;
  out.reserve(items.size());
  for (const Item& item : items) {
    const QString& name = item.name;
    // A deflated entry is taken as it is stored, unpacked when asked for; others are read now.
    const bool keepDeflated = item.method == ZIP_CM_DEFLATE && item.compSize >= 0;
    // ZIP_FL_COMPRESSED reads the raw deflate stream, which is why want is then the packed size.
    zip_file_t* zf = zip_fopen_index(za, item.index, keepDeflated ? ZIP_FL_COMPRESSED : 0);
    if (!zf) throw Error(QStringLiteral("не удалось прочитать часть \"%1\": %2").arg(name, zipError(zip_get_error(za))));
    PackageEntry e;
    e.name = name;
    const qint64 want = keepDeflated ? item.compSize : item.size;
    e.data.resize(qsizetype(want));
    zip_int64_t got = 0;
    while (got < want) {
      const zip_int64_t n = zip_fread(zf, e.data.data() + got, zip_uint64_t(want - got));
      if (n <= 0) break;
      got += n;
    }
    char extra;
    // One more byte after the wanted ones shows an entry longer than declared. It is tried only
    // when all wanted bytes arrived.
    const bool more = got == want && zip_fread(zf, &extra, 1) > 0;
    zip_error_t* ze = zip_file_get_error(zf);
    // libzip's own error text, if any, goes into the message; otherwise the size mismatch is
    // named.
    const QString ferr = zip_error_code_zip(ze) == ZIP_ER_OK ? QString() : zipError(ze);
    zip_fclose(zf);
    if (got != want || more)
      throw Error(QStringLiteral("часть \"%1\" повреждена (%2)")
                      .arg(name, ferr.isEmpty() ? QStringLiteral("размер не совпадает с заявленным") : ferr));
    // Only kept entries get size and crc; an entry read plain keeps size 0 with its bytes in data.
    if (keepDeflated) {
      e.deflated = true;
      e.size = item.size;
      e.crc = item.crc;
    }
    out.push_back(std::move(e));
  }
  return out;
}

// One shared set of bounds, made on first use; tests change it through the returned reference.
CellBounds& cellBounds() {
  static CellBounds bounds;
  return bounds;
}

QString tooManyCells(qint64 bound) { return QStringLiteral("книга слишком велика: более %1 ячеек").arg(bound); }

namespace {

// Inflates a deflated entry into the room it is given, checking that it unpacks to exactly its
// declared size and checksum.
class Inflater {
 public:
  explicit Inflater(const PackageEntry& entry) : entry_(entry) {}
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Fills out with up to room bytes and returns how many; fewer only at the end of the part.
  qint64 fill(char* out, qint64 room) {
    // The stream counts in 32 bits: the bytes go in and out in steps of at most 1 GB. Past the
    // declared size one spare byte of room shows a lie.
    constexpr qint64 kStep = 1LL << 30;
    const QByteArray& in = entry_.data;
    qint64 filled = 0;
    // Each pass feeds up to kStep more input once the last is used up, then inflates into the room
    // left, capped by what the declared size still allows. Because the state lives in the members,
    // the next fill resumes where this one stopped.
    while (!ended_) {
      if (z_.inputLeft() == 0 && fed_ < in.size()) {
        const qint64 n = std::min(in.size() - fed_, kStep);
        z_.feed(in.constData() + fed_, quint32(n));
        fed_ += n;
      }
      // Example: size 100 and done_ 100 mean the stream must end now; any byte produced into
      // spare_ means a longer part.
      const bool spareOnly = done_ >= entry_.size;
      if (!spareOnly && filled == room) break;
      char* at = out + filled;
      quint32 produced = 0;
      const zipfile::Inflater::Status status =
          spareOnly ? z_.inflate(&spare_, 1, produced)
                    : z_.inflate(at, quint32(std::min({entry_.size - done_, room - filled, kStep})), produced);
      if (spareOnly && produced > 0) {
        fail(QStringLiteral("размер не совпадает с заявленным"));
        break;
      }
      // In spare-only mode produced is 0 here, so the CRC and counts do not change.
      crc_ = zipfile::Crc32(crc_, at, produced);
      done_ += produced;
      filled += produced;
      // Size and checksum can be judged only at the stream's end; a stream that ends short fails
      // the size check.
      if (status == zipfile::Inflater::End) {
        ended_ = true;
        if (done_ != entry_.size) failure_ = QStringLiteral("размер не совпадает с заявленным");
        else if (crc_ != entry_.crc) failure_ = QStringLiteral("не совпадает контрольная сумма");
        break;
      }
      if (status == zipfile::Inflater::Damaged) fail(QStringLiteral("ошибка данных"));
      else if (produced == 0 && z_.inputLeft() == 0 && fed_ >= in.size()) fail(QStringLiteral("данные оборваны"));
    }
    return filled;
  }
  bool ended() const { return ended_; }
  // Why the part is damaged; empty when it is not (or not yet seen to be).
  const QString& failure() const { return failure_; }

 private:
  void fail(const QString& why) {
    failure_ = why;
    ended_ = true;
  }

  const PackageEntry& entry_;
  zipfile::Inflater z_;
  bool ended_ = false;
  qint64 fed_ = 0, done_ = 0;
  quint32 crc_ = 0;
  char spare_ = 0;
  QString failure_;
};

}  // namespace

// The output is allocated at the declared size up front, and Inflater never writes past that size,
// so a longer stream is refused rather than overflowing.
void unpack(PackageEntry& entry, bool sheet) {
  if (!entry.deflated) return;
  const QString& name = entry.name;
  if (entry.size > kMaxEntrySize && !sheet)
    throw Error(QStringLiteral("часть \"%1\" слишком велика: %2 МБ в распакованном виде, допустимо не более %3 МБ")
                    .arg(name, megabytes(quint64(entry.size)), megabytes(kMaxEntrySize)));
  QByteArray out(qsizetype(entry.size), Qt::Uninitialized);
  QString failure;
  {
    // The inflater has its own scope, so its state is freed before the unpacked bytes replace the
    // stored ones.
    Inflater inflater(entry);
    inflater.fill(out.data(), entry.size);
    failure = inflater.failure();
  }
  if (!failure.isEmpty()) throw Error(QStringLiteral("часть \"%1\" повреждена (%2)").arg(name, failure));
  // From here the entry is plain, with size and crc reset as for an entry read unpacked.
  entry.data = std::move(out);
  entry.deflated = false;
  entry.size = 0;
  entry.crc = 0;
}

struct PartStream::State {
  explicit State(const PackageEntry& entry) : inflater(entry) {}

  // Size of each piece PartStream::next asks the inflater for.
  static constexpr qsizetype kPiece = 1 << 20;

  Inflater inflater;
  bool end = false, failed = false;
};

PartStream::PartStream(const PackageEntry& entry) : s_(std::make_unique<State>(entry)) {}

PartStream::~PartStream() = default;

// Loops because a fill can return 0 bytes when only the spare check ran. failed is set when the
// inflater ends, and false is returned only after all output has been given.
bool PartStream::next(QByteArray* piece) {
  State& s = *s_;
  while (!s.end) {
    piece->resize(State::kPiece);
    const qint64 n = s.inflater.fill(piece->data(), State::kPiece);
    piece->resize(qsizetype(n));
    if (s.inflater.ended()) {
      s.end = true;
      s.failed = !s.inflater.failure().isEmpty();
    }
    if (n > 0) return true;
  }
  return false;
}

bool PartStream::failed() const { return s_->failed; }

namespace {
// A big part given whole, deflated as PartWriter deflates a part written in pieces, so that the
// file comes out the same either way.
PackageEntry deflatedWhole(const PackageEntry& whole) {
  // Size and CRC are of the plain bytes. One None call then Finish produce the whole stream, and
  // used counts the deflated bytes written into entry.data.
  PackageEntry entry{whole.name, {}, true, whole.data.size(), zipfile::Crc32(0, whole.data.constData(), whole.data.size())};
  zipfile::Deflater stream;
  qint64 used = 0;
  if (!stream.deflate(whole.data.constData(), whole.data.size(), zipfile::Deflater::None, entry.data, used) ||
      !stream.deflate(nullptr, 0, zipfile::Deflater::Finish, entry.data, used))
    throw Error(QStringLiteral("не удалось сжать часть"));
  entry.data.resize(used);
  return entry;
}
}  // namespace

// Builds the archive in an in-memory libzip buffer source, then copies it to out in pieces of at
// most 1 MB.
void writePackage(const std::vector<const PackageEntry*>& entries, QIODevice& out) {
  zip_error_t e;
  zip_error_init(&e);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &e);
  if (!src) throw Error(QStringLiteral("не удалось создать архив: %1").arg(zipError(&e)));
  // Keeping the source lets it survive zip_close, which frees the archive, so the packed bytes can
  // still be read; each exit path below frees it once.
  zip_source_keep(src);
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &e);
  if (!za) {
    zip_source_free(src);
    throw Error(QStringLiteral("не удалось создать архив: %1").arg(zipError(&e)));
  }
  // Discards the archive and frees the buffer before throwing, so no error path after opening
  // leaks either.
  auto fail = [&](const QString& what) {
    const QString text = zipError(zip_get_error(za));
    zip_discard(za);
    zip_source_free(src);
    throw Error(QStringLiteral("%1: %2").arg(what, text));
  };
  // A deque keeps the addresses of entries deflated here stable as more are added, since their
  // sources point at them until zip_close reads them.
  std::deque<PackageEntry> packed;
  for (const PackageEntry* pe : entries) {
    // Example: a 2 MB plain part is deflated here and added like a stored deflated one; a part of
    // exactly 1 MB is left to libzip.
    if (!pe->deflated && pe->data.size() > kFastPackingFrom) pe = &packed.emplace_back(deflatedWhole(*pe));
    zip_source_t* s = pe->deflated ? deflatedSource(za, *pe)
                                   : zip_source_buffer(za, pe->data.constData(), zip_uint64_t(pe->data.size()), 0);
    if (!s) fail(QStringLiteral("не удалось добавить часть %1").arg(pe->name));
    const QByteArray name = pe->name.toUtf8();
    // With ZIP_FL_OVERWRITE a second entry of the same name replaces the first instead of failing.
    const zip_int64_t idx = zip_file_add(za, name.constData(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      // After a failed add the source is still the caller's, so it is freed before fail.
      zip_source_free(s);
      fail(QStringLiteral("не удалось добавить часть %1").arg(pe->name));
    }
    // Small parts get zlib's usual level; big ones come deflated.
    if (!pe->deflated) zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, 6);
  }
  // libzip reads every source and compresses at zip_close, so the entries and packed must live
  // until here.
  if (zip_close(za) != 0) fail(QStringLiteral("не удалось упаковать книгу"));

  // Handed on a piece at a time: a large book is not copied whole once more.
  zip_stat_t st;
  if (zip_source_stat(src, &st) != 0 || zip_source_open(src) != 0) {
    zip_source_free(src);
    throw Error(QStringLiteral("не удалось прочитать упакованную книгу"));
  }
  QByteArray piece(qsizetype(std::min<zip_uint64_t>(st.size, 1 << 20)), Qt::Uninitialized);
  zip_uint64_t got = 0;
  bool written = true;
  while (got < st.size && written) {
    const zip_int64_t n = zip_source_read(src, piece.data(), zip_uint64_t(piece.size()));
    if (n <= 0) break;
    // errno is cleared before each write, so the errno that reaches writeErrorText is the one a
    // failed write set, if any.
    errno = 0;
    written = out.write(piece.constData(), n) == n;
    got += zip_uint64_t(n);
  }
  zip_source_close(src);
  zip_source_free(src);
  if (!written) {
    const int err = errno;
    const auto* file = qobject_cast<const QFileDevice*>(&out);
    throw Error(file ? fs::writeErrorText(file->fileName(), err, out.errorString()) : out.errorString());
  }
  // A short read of the finished archive is reported only after the source is freed.
  if (got != st.size) throw Error(QStringLiteral("не удалось прочитать упакованную книгу"));
}

QByteArray writePackage(const std::vector<const PackageEntry*>& entries) {
  QByteArray bytes;
  // A QBuffer over bytes lets the device version fill a byte array.
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  writePackage(entries, out);
  return bytes;
}

}  // namespace workbook
