/*
 * Reads and writes zip archives through libzip. Extraction checks every chosen entry before it
 * writes any file: names, duplicates, encryption and declared sizes against Limits. It then
 * streams each entry through a QSaveFile and checks the bytes against the declared size. Packing
 * deflates each input file in 256 KiB pieces, on one Deflater per file, and writes the pieces as
 * they come into a one-entry archive of that file's own (PartArchive). libzip then copies each of
 * those entries, still compressed, into a temporary archive, which replaces the target by rename
 * only after libzip has closed it.
 */
#include "platform/zip/Zip.h"

#include "platform/codepage/Codepage.h"
#include "platform/fs/SystemError.h"
#include "platform/zip/Deflate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <cstdio>
#include <system_error>
#include <utility>

#include <zip.h>
#include <zlib.h>

namespace zipfile {

namespace {

// A system error in Russian; libzip's own text for its own errors.
QString libError(zip_error_t* e) {
  if (zip_error_system_type(e) == ZIP_ET_SYS) return fs::systemErrorText(zip_error_code_system(e));
  return QString::fromLocal8Bit(zip_error_strerror(e));
}

// Rounds up to whole mebibytes: 1 byte gives 1, 1048576 gives 1, and 1048577 gives 2.
QString megabytes(quint64 bytes) { return QString::number((bytes + (1 << 20) - 1) >> 20); }

// Any name that is valid UTF-8, pure ASCII included, is taken as UTF-8 whatever its flag. Only
// bytes that fail as UTF-8 are read as code page 866. A null name decodes as empty, and safeName
// then refuses it.
QString decodeName(const char* raw) {
  const QByteArray bytes(raw ? raw : "");
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = utf8(bytes);
  if (!utf8.hasError()) return s;
  return codepage::fromCp866(bytes);
}

// Refuses empty names, names rooted at / or \, names holding a NUL, and drive-letter names such as
// "C:x" (colon as second character). It also refuses any name with a ".." part under either slash:
// "a\..\b" splits into a, .., b and is refused, while "a..b" passes.
bool safeName(const QString& name) {
  if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) ||
      name.contains(QChar(0)))
    return false;
  if (name.size() > 1 && name[1] == QLatin1Char(':')) return false;
  for (const QString& part : QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/')))
    if (part == QLatin1String("..")) return false;
  return true;
}

// Both slash kinds count: "dir\sub/f.txt" gives "f.txt". A name without a slash stays whole,
// because lastIndexOf gives -1. A name ending in a slash gives an empty string.
QString lastPart(const QString& name) {
  const QString n = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
  return n.mid(n.lastIndexOf(QLatin1Char('/')) + 1);
}

// Owns a read-only libzip handle for the object's whole life. The constructor throws Error when
// the archive cannot be opened, so get() never returns null. zip_discard frees the handle without
// writing anything back.
class Archive {
 public:
  explicit Archive(const QString& path) : path_(path) {
    int err = 0;
    za_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!za_) {
      zip_error_t e;
      // zip_open reports only a code. Wrapping it in a zip_error_t lets libError give its text,
      // and the error is released before the throw.
      zip_error_init_with_code(&e, err);
      const QString text = libError(&e);
      zip_error_fini(&e);
      throw Error(QStringLiteral("Не удалось открыть архив %1: %2").arg(path, text));
    }
  }
  ~Archive() { zip_discard(za_); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  zip_t* get() const { return za_; }
  const QString& path() const { return path_; }

 private:
  zip_t* za_ = nullptr;
  QString path_;
};

// One archive entry: its index for zip_fopen_index, its decoded name and its stat. Only the stat
// fields flagged in st.valid may be read.
struct Entry {
  zip_uint64_t index = 0;
  QString name;
  zip_stat_t st;
};

// Every entry of the archive, names checked; folder entries left out.
std::vector<Entry> listEntries(const Archive& a, const Limits& limits) {
  // A negative count is libzip's error result, and it is refused with the same message as too many
  // entries.
  const zip_int64_t count = zip_get_num_entries(a.get(), 0);
  if (count < 0 || count > limits.maxEntries)
    throw Error(QStringLiteral("Архив %1 содержит слишком много файлов").arg(a.path()));
  std::vector<Entry> out;
  for (zip_int64_t i = 0; i < count; ++i) {
    Entry e;
    e.index = zip_uint64_t(i);
    zip_stat_init(&e.st);
    // ZIP_FL_ENC_RAW gives the name's stored bytes, so decodeName chooses the encoding itself.
    if (zip_stat_index(a.get(), e.index, ZIP_FL_ENC_RAW, &e.st) != 0)
      throw Error(QStringLiteral("Повреждён каталог архива %1").arg(a.path()));
    e.name = decodeName(e.st.name);
    // Names are checked before folder entries are skipped, so one bad folder name refuses the
    // whole archive.
    if (!safeName(e.name))
      throw Error(QStringLiteral("Архив %1 содержит недопустимое имя файла \"%2\"").arg(a.path(), e.name));
    if (e.name.endsWith(QLatin1Char('/')) || e.name.endsWith(QLatin1Char('\\'))) continue;
    out.push_back(e);
  }
  return out;
}

}  // namespace

// Uses the default Limits, so an archive of more than 10000 entries throws here even though
// nothing is unpacked.
QStringList entryNames(const QString& zipPath) {
  const Archive a(zipPath);
  QStringList names;
  for (const Entry& e : listEntries(a, Limits{})) names << e.name;
  return names;
}

QStringList extract(const QString& zipPath, const QString& folder, const std::function<bool(const QString&)>& select,
                    const Limits& limits) {
  const Archive a(zipPath);
  std::vector<Entry> chosen;
  QSet<QString> targets;
  qint64 total = 0;
  // First pass: every chosen entry is checked and the sizes are summed before any file is created,
  // so a refused archive leaves the folder untouched.
  for (const Entry& e : listEntries(a, limits)) {
    if (select && !select(e.name)) continue;
    const QString target = lastPart(e.name);
    // Targets are compared case-folded, so "a.txt" and "d/A.TXT" clash. Empty and "." last parts
    // are refused as well, since they name no file.
    if (target.isEmpty() || target == QLatin1String(".") || targets.contains(target.toCaseFolded()))
      throw Error(QStringLiteral("Архив %1 содержит повторяющееся имя файла \"%2\"").arg(zipPath, e.name));
    targets.insert(target.toCaseFolded());
    if ((e.st.valid & ZIP_STAT_ENCRYPTION_METHOD) && e.st.encryption_method != ZIP_EM_NONE)
      throw Error(QStringLiteral("Файл \"%1\" архива %2 зашифрован").arg(e.name, zipPath));
    if (!(e.st.valid & ZIP_STAT_SIZE))
      throw Error(QStringLiteral("В архиве %1 не указан размер файла \"%2\"").arg(zipPath, e.name));
    // An oversize entry passes only when every condition holds: large is set and accepts the name,
    // the compressed size is known, the size is at most maxLargeEntry, and it is at most
    // maxLargeRatio times the compressed size. With the defaults, a 300 MB entry packed into 3 MB
    // passes (3 × 100 = 300), while one packed into 2 MB is refused.
    const bool large = qint64(e.st.size) > limits.maxEntry && limits.large && limits.large(e.name) &&
                       (e.st.valid & ZIP_STAT_COMP_SIZE) && qint64(e.st.size) <= limits.maxLargeEntry &&
                       e.st.size <= e.st.comp_size * zip_uint64_t(limits.maxLargeRatio);
    if (qint64(e.st.size) > limits.maxEntry && !large)
      throw Error(QStringLiteral("Файл \"%1\" архива %2 слишком велик: %3 МБ в распакованном виде, допустимо не "
                                 "более %4 МБ")
                      .arg(e.name, zipPath, megabytes(e.st.size), megabytes(quint64(limits.maxEntry))));
    // Large entries stay out of the total, but the total is still checked after every entry.
    if (!large) total += qint64(e.st.size);
    if (total > limits.maxTotal)
      throw Error(QStringLiteral("Архив %1 слишком велик: более %2 МБ в распакованном виде")
                      .arg(zipPath, megabytes(quint64(limits.maxTotal))));
    chosen.push_back(e);
  }

  QStringList done;
  // One 64 KiB buffer serves every entry.
  QByteArray buffer(1 << 16, Qt::Uninitialized);
  for (const Entry& e : chosen) {
    // Second pass: each entry goes under its last name part. Entries written before a failing one
    // stay in the folder.
    const QString target = QDir(folder).filePath(lastPart(e.name));
    zip_file_t* zf = zip_fopen_index(a.get(), e.index, 0);
    if (!zf)
      throw Error(QStringLiteral("Не удалось прочитать файл \"%1\" архива %2: %3")
                      .arg(e.name, zipPath, libError(zip_get_error(a.get()))));
    // QSaveFile writes to a temporary file beside the target. The target appears only at commit()
    // and is left as it was when writing is cancelled.
    QSaveFile out(target);
    // errno is cleared before each call so that the value read after it belongs to that call.
    errno = 0;
    if (!out.open(QIODevice::WriteOnly)) {
      const int err = errno;
      zip_fclose(zf);
      throw Error(QStringLiteral("Не удалось создать файл %1: %2")
                      .arg(target, fs::writeErrorText(target, err, out.errorString())));
    }
    qint64 written = 0;
    QString failure;
    for (;;) {
      const zip_int64_t n = zip_fread(zf, buffer.data(), zip_uint64_t(buffer.size()));
      if (n < 0) {
        failure = libError(zip_file_get_error(zf));
        break;
      }
      if (n == 0) break;
      written += n;
      // Reading stops once more bytes arrive than were declared, so a wrong declared size costs at
      // most one buffer past it.
      if (written > qint64(e.st.size)) {
        failure = QStringLiteral("размер не совпадает с заявленным");
        break;
      }
      errno = 0;
      if (out.write(buffer.constData(), n) != n) {
        failure = fs::writeErrorText(target, errno, out.errorString());
        break;
      }
    }
    zip_fclose(zf);
    // Fewer bytes than declared also fails the entry.
    if (failure.isEmpty() && written != qint64(e.st.size)) failure = QStringLiteral("файл повреждён");
    if (!failure.isEmpty()) {
      out.cancelWriting();
      throw Error(QStringLiteral("Не удалось распаковать файл \"%1\" архива %2: %3").arg(e.name, zipPath, failure));
    }
    errno = 0;
    if (!out.commit()) {
      const int err = errno;
      throw Error(QStringLiteral("Не удалось записать файл %1: %2")
                      .arg(target, fs::writeErrorText(target, err, out.errorString())));
    }
    // The time is set only after commit, on the final file. Failing to open the file here is
    // ignored, and the file keeps the time of writing.
    if (e.st.valid & ZIP_STAT_MTIME) {
      QFile f(target);
      if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::fromSecsSinceEpoch(qint64(e.st.mtime)), QFileDevice::FileModificationTime);
    }
    done << e.name;
  }
  return done;
}

namespace {

// A fresh name beside the target; libzip creates the file with the usual permissions.
QString freshName(const QFileInfo& target, const QString& zipPath) {
  // QTemporaryFile removes its file when it goes out of scope. So only the name is returned, free
  // in the target's folder when probed, and callers create a file under it again.
  QTemporaryFile probe(target.absolutePath() + QStringLiteral("/.zipXXXXXX"));
  errno = 0;
  if (!probe.open()) {
    const int err = errno;
    throw Error(QStringLiteral("Не удалось создать архив %1: %2")
                    .arg(zipPath, fs::writeErrorText(zipPath, err, probe.errorString())));
  }
  return probe.fileName();
}

zip_t* openNew(const QString& path, const QString& zipPath) {
  int err = 0;
  // ZIP_EXCL makes libzip fail rather than open a file that already exists at the path.
  zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &err);
  if (!za) {
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    const QString text = libError(&e);
    zip_error_fini(&e);
    QFile::remove(path);
    throw Error(QStringLiteral("Не удалось создать архив %1: %2").arg(zipPath, text));
  }
  return za;
}

// The entry's name in the DOS code page, as Windows archivers store them, when it holds every
// character; else in UTF-8.
std::pair<QByteArray, zip_flags_t> storedName(const QString& entryName) {
  // The round trip decides. A name that code page 866 cannot hold decodes back differently, and
  // then it goes in UTF-8 instead.
  QByteArray name = codepage::toCp866(entryName);
  if (codepage::fromCp866(name) == entryName) return {name, ZIP_FL_ENC_CP437};
  return {entryName.toUtf8(), ZIP_FL_ENC_UTF_8};
}

// Adds the source as an entry; the source is freed when it cannot be added. Returns false then.
bool addEntry(zip_t* za, zip_source_t* src, const QString& entryName) {
  const auto [name, flags] = storedName(entryName);
  // libzip takes the source only when the add succeeds, so it is freed here otherwise.
  if (zip_file_add(za, name.constData(), src, flags) >= 0) return true;
  zip_source_free(src);
  return false;
}

// A file is deflated a piece at a time into one stream, so that only a piece of it is held.
constexpr qint64 kPieceSize = 1 << 18;

// One piece of an input file. It holds which file, the byte range, whether the piece ends the
// file, the deflated bytes the stream gave for it, the CRC-32 of its raw bytes alone, and the
// reason it failed (empty when it did not).
struct Piece {
  size_t file = 0;
  qint64 offset = 0, size = 0;
  bool last = false;
  QByteArray deflated;
  quint32 crc = 0;
  QString failure;
};

// A function-local static holds the hook, so it exists before any call sets it. Empty means no
// hook.
std::function<void()>& deflateFault() {
  static std::function<void()> fault;
  return fault;
}

// The piece's bytes onto the file's stream; its deflated bytes are what the stream gave for them.
void deflatePiece(const Input& in, Piece& piece, Deflater& stream) {
  if (deflateFault()) deflateFault()();
  // The file is opened again for each piece. If the file shrank after its size was taken, the
  // short read is recorded as a failure instead of throwing.
  QFile file(in.path);
  QByteArray data;
  if (file.open(QIODevice::ReadOnly) && file.seek(piece.offset)) data = file.read(piece.size);
  if (data.size() != piece.size) {
    piece.failure = QStringLiteral("не удалось прочитать файл ") + in.path;
    return;
  }
  qint64 used = 0;
  // None keeps the stream open across pieces, and the last piece uses Finish to end the stream
  // with its final block. Output is appended from used = 0.
  if (!stream.deflate(data.constData(), data.size(), piece.last ? Deflater::Finish : Deflater::None, piece.deflated, used)) {
    piece.failure = QStringLiteral("упаковка");
    return;
  }
  // deflate may grow piece.deflated beyond what it fills, so it is trimmed to the bytes actually
  // produced.
  piece.deflated.resize(used);
  // Each piece's CRC starts from 0, and PartArchive::add joins them with crc32_combine.
  piece.crc = Crc32(0, data.constData(), data.size());
}

// Writes the value low byte first: 0x1234 in 2 bytes appends 0x34 then 0x12.
void putLe(QByteArray& out, quint32 value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xff));
}

// An archive of one deflated entry, named "x", written as the file's pieces are deflated: each
// piece goes out as soon as those before it have, so that only a few are held at a time.
class PartArchive {
 public:
  // The local header goes out first with zero CRC and sizes. finish() seeks back to write the real
  // ones once the data is known.
  PartArchive(const QString& path, const QFileInfo& source) : file_(path), source_(source.filePath()) {
    QDateTime when = source.lastModified();
    // DOS dates cannot express years before 1980, so older times are raised to that year's first
    // day.
    if (when.date().year() < 1980) when = QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    // Seconds are stored halved: 14:30:47 gives 14 << 11 | 30 << 5 | 23. The date stores the year
    // as its offset from 1980, from bit 9 up.
    dosTime_ = quint32(when.time().hour() << 11 | when.time().minute() << 5 | when.time().second() / 2);
    dosDate_ = quint32((when.date().year() - 1980) << 9 | when.date().month() << 5 | when.date().day());
    errno = 0;
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate) || !put(header(0x04034b50))) fail();
  }

  // Appends a deflated piece, in order; its bytes are freed.
  void add(Piece& piece) {
    // The bytes are taken out of the piece even when nothing is written, so a failed archive holds
    // no more pieces.
    const QByteArray bytes = std::exchange(piece.deflated, QByteArray());
    if (!failure_.isEmpty()) return;
    if (!piece.failure.isEmpty()) {
      failure_ = piece.failure;
      return;
    }
    // crc32_combine needs the length of the piece being appended.
    crc_ = quint32(crc32_combine(crc_, piece.crc, z_off_t(piece.size)));
    size_ += quint64(piece.size);
    deflated_ += quint64(bytes.size());
    // The header's size fields are 4 bytes wide, so the entry fails once either size reaches
    // 0xffffffff.
    if (size_ >= 0xffffffffULL || deflated_ >= 0xffffffffULL) failure_ = source_ + QStringLiteral(" (файл слишком велик)");
    else if (!put(bytes)) fail();
  }

  // The central directory after the data, the checksum and sizes put into the header; empty,
  // or the reason it failed.
  QString finish() {
    if (!failure_.isEmpty()) return failure_;
    // The central directory starts right after the local header and the deflated data.
    const quint64 dataEnd = kLocalHeader + deflated_;
    QByteArray central = header(0x02014b50);
    QByteArray end;
    // End record fields: the signature, the disk numbers, one entry on this disk and one in all,
    // the central directory's size and offset, and no comment.
    putLe(end, 0x06054b50, 4);
    putLe(end, 0, 4);  // disks
    putLe(end, 1, 2);
    putLe(end, 1, 2);
    putLe(end, quint32(central.size()), 4);
    putLe(end, quint32(dataEnd), 4);
    putLe(end, 0, 2);  // comment length
    QByteArray sums;
    putLe(sums, quint32(crc_), 4);
    putLe(sums, quint32(deflated_), 4);
    putLe(sums, quint32(size_), 4);
    // The order matters. The central directory and end record are appended first. Then the file
    // seeks to 14, the CRC field of the local header (4 signature + 2 version + 2 flags + 2 method
    // + 2 time + 2 date), and overwrites the CRC, compressed size and uncompressed size in place.
    if (!put(central) || !put(end) || !file_.seek(14) || !put(sums) || !file_.flush()) fail();
    file_.close();
    return failure_;
  }

 private:
  // 30 bytes of the local header's fixed fields plus its one-byte name.
  static constexpr quint64 kLocalHeader = 31;

  // The local header (signature 0x04034b50) or the central one (0x02014b50).
  QByteArray header(quint32 signature) const {
    const bool central = signature == 0x02014b50;
    QByteArray out;
    putLe(out, signature, 4);
    if (central) putLe(out, 20, 2);  // made by
    putLe(out, 20, 2);               // version needed
    putLe(out, flags_, 2);
    putLe(out, 8, 2);  // deflated
    putLe(out, dosTime_, 2);
    putLe(out, dosDate_, 2);
    putLe(out, quint32(crc_), 4);
    putLe(out, quint32(deflated_), 4);
    putLe(out, quint32(size_), 4);
    putLe(out, 1, 2);  // name length
    putLe(out, 0, 2);  // extra length
    if (central) {
      putLe(out, 0, 2);  // comment length
      putLe(out, 0, 2);  // disk
      putLe(out, 0, 2);  // internal attributes
      putLe(out, 0, 4);  // external attributes
      putLe(out, 0, 4);  // offset of the local header
    }
    out.append('x');
    return out;
  }

  bool put(const QByteArray& bytes) {
    errno = 0;
    return file_.write(bytes) == bytes.size();
  }
  // Right after the failing call, while errno holds its cause.
  void fail() {
    // Only the first failure is kept.
    const int err = errno;
    if (failure_.isEmpty())
      failure_ = file_.fileName() + QStringLiteral(" (") + fs::writeErrorText(file_.fileName(), err, file_.errorString()) +
                 QLatin1Char(')');
  }

  QFile file_;
  QString source_, failure_;
  quint32 dosTime_ = 0, dosDate_ = 0;
  static constexpr quint32 flags_ = 4;  // the deflate option used: fast
  quint32 crc_ = 0;
  quint64 size_ = 0, deflated_ = 0;
};

}  // namespace

void SetDeflateFault(std::function<void()> fault) { deflateFault() = std::move(fault); }

// Every input must be a regular file before anything is created.
void create(const QString& zipPath, const std::vector<Input>& files) {
  if (files.empty()) throw Error(QStringLiteral("Не удалось создать архив %1: нет файлов").arg(zipPath));
  const QFileInfo target(zipPath);
  for (const Input& in : files)
    if (!QFileInfo(in.path).isFile())
      throw Error(QStringLiteral("Не удалось создать архив %1: не найден файл %2").arg(zipPath, in.path));

  // The pieces of every file are deflated in turn; each file's pieces then make an
  // archive of its own, which the archive takes as they are.
  std::vector<Piece> pieces;
  std::vector<size_t> firstPiece;
  for (size_t i = 0; i < files.size(); ++i) {
    firstPiece.push_back(pieces.size());
    const qint64 size = QFileInfo(files[i].path).size();
    qint64 offset = 0;
    // The do-while gives an empty file one piece of size 0 marked last, so its stream is still
    // finished. A 600 KiB file gives pieces of 256, 256 and 88 KiB.
    do {
      Piece p;
      p.file = i;
      p.offset = offset;
      p.size = std::min(kPieceSize, size - offset);
      offset += p.size;
      p.last = offset >= size;
      pieces.push_back(std::move(p));
    } while (offset < size);
  }
  firstPiece.push_back(pieces.size());
  std::vector<QString> parts;
  std::vector<std::unique_ptr<PartArchive>> alone;
  try {
    // All part archives are created before any deflating. If one cannot be created, the ones made
    // so far are closed and their files removed.
    for (size_t i = 0; i < files.size(); ++i) {
      parts.push_back(freshName(target, zipPath));
      alone.push_back(std::make_unique<PartArchive>(parts[i], QFileInfo(files[i].path)));
    }
  } catch (const Error&) {
    // alone is cleared before the removal so that each part's QFile is closed first.
    alone.clear();
    for (const QString& part : parts) QFile::remove(part);
    throw;
  }
  try {
    std::unique_ptr<Deflater> stream;
    for (Piece& piece : pieces) {
      // Pieces are in file order, so a piece at offset 0 starts the next file's stream and every
      // later piece of that file continues it.
      if (piece.offset == 0) stream = std::make_unique<Deflater>();
      deflatePiece(files[piece.file], piece, *stream);
      alone[piece.file]->add(piece);
    }
  } catch (...) {
    alone.clear();
    for (const QString& part : parts) QFile::remove(part);
    throw;
  }
  std::vector<QString> failures;
  // finish() returns its failure instead of throwing, so every part is finished and closed before
  // any failure is reported.
  for (const auto& part : alone) failures.push_back(part->finish());
  alone.clear();
  pieces.clear();

  std::vector<zip_t*> opened;
  // The new archive gets a fresh name beside the target, so the final rename stays within one
  // folder.
  const QString tmpPath = freshName(target, zipPath);
  zip_t* za = nullptr;
  // cleanUp discards every libzip handle and removes the part files. fail also removes the
  // temporary archive, then throws with libzip's text when za is open.
  auto cleanUp = [&]() {
    if (za) zip_discard(za);
    for (zip_t* part : opened) zip_discard(part);
    for (const QString& part : parts) QFile::remove(part);
  };
  auto fail = [&](const QString& what) {
    const QString text = za ? libError(zip_get_error(za)) : QString();
    cleanUp();
    QFile::remove(tmpPath);
    throw Error(QStringLiteral("Не удалось создать архив %1: %2 (%3)").arg(zipPath, what, text));
  };
  for (const QString& failure : failures)
    if (!failure.isEmpty()) {
      cleanUp();
      QFile::remove(tmpPath);
      throw Error(QStringLiteral("Не удалось создать архив %1: %2").arg(zipPath, failure));
    }
  try {
    // openNew already removes tmpPath when it throws.
    za = openNew(tmpPath, zipPath);
  } catch (const Error&) {
    cleanUp();
    throw;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    int err = 0;
    // Each part stays open until zip_close, because the sources read their data from it then.
    zip_t* part = zip_open(QFile::encodeName(parts[i]).constData(), ZIP_RDONLY, &err);
    if (!part) fail(files[i].entryName);
    opened.push_back(part);
    // ZIP_FL_COMPRESSED takes entry 0's data still deflated, so nothing is packed a second time.
    zip_source_t* src = zip_source_zip(za, part, 0, ZIP_FL_COMPRESSED, 0, -1);
    if (!src || !addEntry(za, src, files[i].entryName)) fail(files[i].entryName);
  }
  // zip_close writes the archive and frees za on success, so za is cleared before cleanUp. On
  // failure, fail discards it.
  if (zip_close(za) != 0) fail(QStringLiteral("упаковка"));
  za = nullptr;
  cleanUp();
  // Replace the old archive only now that the new one is complete.
  if (std::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(zipPath).constData()) != 0) {
    QFile::remove(tmpPath);
    throw Error(QStringLiteral("Не удалось записать архив %1").arg(zipPath));
  }
}

}  // namespace zipfile
