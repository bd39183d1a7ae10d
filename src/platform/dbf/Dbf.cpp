/*
 * Reads, edits and writes dBase tables held whole in memory. Opening parses and checks the header
 * and field descriptors, then reads every record into one buffer. Values are decoded and encoded
 * per field through the field codec, in the code page picked from the header's language byte.
 * Edits change only the buffer and the record count until save or saveAs writes the header, the
 * records and an end-of-file byte through QSaveFile. create builds a header from field definitions
 * and saves it at once, and rows turns the records not marked deleted into a RowSet.
 */
#include "platform/dbf/Dbf.h"

#include "platform/dbf/FieldCodec.h"
#include "platform/fs/Fs.h"
#include "platform/fs/SystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace dbf {
namespace {

constexpr int kHeaderSize = 32;
constexpr int kDescriptorSize = 32;
constexpr char kTerminator = 0x0D;
constexpr char kEof = 0x1A;
// Language byte at header offset 29: either 866 value selects CP866 on reading, and any other byte
// selects Windows-1251. Writing uses kLdidCp866 or kLdidCp1251.
constexpr unsigned char kLdidCp866 = 0x26;
constexpr unsigned char kLdidCp866Fox = 0x65;
constexpr unsigned char kLdidCp1251 = 0xC9;

// Header integers are little-endian. Reading through unsigned bytes avoids sign extension of bytes
// 80-FF.
quint32 le32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}
quint16 le16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return quint16(u[0] | u[1] << 8);
}
void put32(char* p, quint32 v) {
  for (int i = 0; i < 4; ++i) p[i] = char((v >> (8 * i)) & 0xFF);
}
void put16(char* p, quint16 v) {
  p[0] = char(v & 0xFF);
  p[1] = char(v >> 8);
}

// Only these first bytes are accepted as a table; any other makes parseHeader fail.
bool knownVersion(unsigned char v) {
  switch (v) {
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x30: case 0x31: case 0x32: case 0x43:
    case 0x63: case 0x83: case 0x8B: case 0x8E: case 0xCB: case 0xE5: case 0xF5: case 0xFB:
      return true;
    default:
      return false;
  }
}

void openFile(QFile& f, const QString& path) {
  f.setFileName(path);
  // errno is cleared so the error text reflects this open only.
  errno = 0;
  if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
    throw Error(QStringLiteral("Не удалось открыть файл %1: %2").arg(path, fs::readErrorText(errno, f.errorString())));
}

// Asks for huge pages behind a large buffer about to be filled, where the system gives them: a
// table read whole then takes a page fault per 2 MB instead of one per 4 KB.
void adviseHugePages(char* p, qint64 n) {
  // 2 << 20 is 2 MiB, and buffers under 8 MiB are left alone. For larger ones the start is rounded
  // up and the end down to 2 MiB boundaries, so only whole huge pages inside the buffer are
  // advised. The madvise result is ignored, so without huge pages the read simply proceeds.
  constexpr std::uintptr_t kHuge = 2 << 20;
  if (n < qint64(4 * kHuge)) return;
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(p) + std::uintptr_t(n)) & ~(kHuge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// Reads `n` bytes into `to`; fewer only at the end of the file.
qint64 readInto(QFile& f, const QString& path, char* to, qint64 n) {
  qint64 done = 0;
  // The loop is needed because one read may return fewer bytes than asked. A zero return ends it
  // at end of file, and the caller checks the count.
  while (done < n) {
    errno = 0;
    const qint64 got = f.read(to + done, n - done);
    if (got < 0 || f.error() != QFileDevice::NoError)
      throw Error(QStringLiteral("Ошибка чтения файла %1: %2").arg(path, fs::readErrorText(errno, f.errorString())));
    if (got == 0) break;
    done += got;
  }
  return done;
}

struct Header {
  unsigned char version = 0;
  quint32 count = 0;
  int headerLen = 0;
  int recLen = 0;
  codepage::Page page = codepage::Page::Cp1251;
  QList<Field> fields;
  std::vector<Table::Layout> layouts;
  // Holds the offset and length of each FoxPro null-flag area. These take record bytes but are not
  // exposed as fields.
  std::vector<std::pair<int, int>> hidden;
};

// Parses and checks the header; `size` is the whole file's size.
Header parseHeader(const QString& path, const QByteArray& bytes, qint64 size) {
  auto fail = [&](const QString& what) -> Error {
    return Error(QStringLiteral("Файл %1 повреждён или не является таблицей dBase: %2.").arg(path, what));
  };
  if (bytes.size() < kHeaderSize) throw fail(QStringLiteral("длина файла %1 байт меньше заголовка").arg(size));
  const char* p = bytes.constData();
  Header h;
  h.version = static_cast<unsigned char>(p[0]);
  if (!knownVersion(h.version)) throw fail(QStringLiteral("неизвестная версия 0x%1").arg(h.version, 2, 16, QChar('0')));
  h.count = le32(p + 4);
  h.headerLen = le16(p + 8);
  h.recLen = le16(p + 10);
  const auto ldid = static_cast<unsigned char>(p[29]);
  h.page = (ldid == kLdidCp866 || ldid == kLdidCp866Fox) ? codepage::Page::Cp866 : codepage::Page::Cp1251;
  // The header must hold at least one descriptor and the terminator: 32 + 32 + 1 = 65 bytes.
  if (h.headerLen < kHeaderSize + kDescriptorSize + 1)
    throw fail(QStringLiteral("длина заголовка %1 слишком мала").arg(h.headerLen));
  if (h.headerLen > size)
    throw fail(QStringLiteral("заголовок (%1 байт) длиннее файла (%2 байт)").arg(h.headerLen).arg(size));
  // This guards against a short read of the descriptors.
  if (bytes.size() < h.headerLen) throw fail(QStringLiteral("заголовок не прочитан"));

  int offset = 1;
  QSet<QString> names;
  // Descriptors are read until the 0x0D terminator or the declared header end, whichever comes
  // first.
  for (int at = kHeaderSize; at + kDescriptorSize <= h.headerLen && p[at] != kTerminator; at += kDescriptorSize) {
    const char* d = p + at;
    int nameLen = 0;
    while (nameLen < 11 && d[nameLen] != '\0') ++nameLen;
    const QString name = QString::fromLatin1(d, nameLen).trimmed().toUpper();
    const char type = char(QChar::fromLatin1(d[11]).toUpper().toLatin1());
    const int length = static_cast<unsigned char>(d[16]);
    const int decimals = static_cast<unsigned char>(d[17]);
    if (name.isEmpty()) throw fail(QStringLiteral("пустое имя поля №%1").arg(h.fields.size() + 1));
    if (length == 0) throw fail(QStringLiteral("поле %1 нулевой длины").arg(name));
    if (type == 'D' && length != 8) throw fail(QStringLiteral("поле даты %1 длиной %2").arg(name).arg(length));
    if (type == '0') {  // FoxPro null flags: not a field of the table
      h.hidden.emplace_back(offset, length);
    } else {
      if (names.contains(name)) throw fail(QStringLiteral("поле %1 повторяется").arg(name));
      names.insert(name);
      h.fields.append(Field{name, type, length, decimals});
      h.layouts.push_back(Table::Layout{offset, length, type, decimals});
    }
    // The offset starts at 1 because each record begins with its deletion flag, and hidden areas
    // advance it too. Fields of lengths 10 and 8 give a record length of 19.
    offset += length;
  }
  if (h.fields.isEmpty()) throw fail(QStringLiteral("нет ни одного поля"));
  if (offset != h.recLen)
    throw fail(QStringLiteral("длина записи %1 не равна сумме длин полей %2").arg(h.recLen).arg(offset));
  // The records must fit in the file after the header. Since the division rounds down, a trailing
  // end-of-file byte or extra bytes are allowed. With 1000 bytes after the header and a record
  // length of 19, 52 records fit.
  const qint64 fit = (size - h.headerLen) / h.recLen;
  if (qint64(h.count) > fit)
    throw fail(QStringLiteral("файл обрезан: записей по заголовку %1, в файле помещается %2").arg(h.count).arg(fit));
  return h;
}

void validateName(const QString& path, const QString& name) {
  // The name must have up to 10 characters, the first a letter, and each an upper-case Latin
  // letter, digit or underscore. create upper-cases names before this check.
  bool ok = !name.isEmpty() && name.size() <= 10 && name[0].isLetter();
  for (QChar c : name)
    if (!(c.isDigit() || c == u'_' || (c >= u'A' && c <= u'Z'))) ok = false;
  if (!ok) throw Error(QStringLiteral("Файл %1: недопустимое имя поля \"%2\".").arg(path, name));
}

// The header of an open file (read from its start), parsed; `bytes` gets its raw bytes.
Header readHeader(QFile& f, const QString& path, QByteArray& bytes) {
  const qint64 size = f.size();
  // The fixed 32 bytes are read first to learn the header length. The rest is read only when that
  // length is plausible; otherwise parseHeader reports the fault from what was read.
  bytes = QByteArray(kHeaderSize, Qt::Uninitialized);
  bytes.truncate(readInto(f, path, bytes.data(), kHeaderSize));
  if (bytes.size() == kHeaderSize) {
    const int headerLen = le16(bytes.constData() + 8);
    if (headerLen > kHeaderSize && headerLen <= size) {
      bytes.resize(headerLen);
      // A short read leaves bytes shorter than headerLen, which parseHeader rejects.
      bytes.truncate(kHeaderSize + readInto(f, path, bytes.data() + kHeaderSize, headerLen - kHeaderSize));
    }
  }
  return parseHeader(path, bytes, size);
}

}  // namespace

QList<Field> readFields(const QString& path) {
  QFile f;
  openFile(f, path);
  QByteArray bytes;
  // Only the header is read; no records are loaded.
  return readHeader(f, path, bytes).fields;
}

Table Table::open(const QString& path) {
  Table t;
  t.path_ = path;
  QFile f;
  openFile(f, path);
  Header h = readHeader(f, path, t.header_);
  t.fields_ = h.fields;
  t.layouts_ = std::move(h.layouts);
  t.zeroFilled_ = std::move(h.hidden);
  t.page_ = h.page;
  t.recLen_ = h.recLen;
  t.count_ = int(h.count);
  // The records are read straight into the table's copy.
  const qint64 bytes = qint64(t.count_) * t.recLen_;
  // Uninitialized skips zero-filling a buffer that the read overwrites at once.
  t.data_ = QByteArray(qsizetype(bytes), Qt::Uninitialized);
  adviseHugePages(t.data_.data(), bytes);
  // A short read is an error here, though readInto tolerates one, because parseHeader has already
  // checked that count records fit.
  if (!f.seek(h.headerLen) || readInto(f, path, t.data_.data(), bytes) != bytes)
    throw Error(QStringLiteral("Ошибка чтения файла %1: %2").arg(path, f.errorString()));
  const char* data = t.data_.constData();
  // Each deletion flag must be a blank or "*". Any other byte means the record layout is off, and
  // opening fails.
  for (int r = 0; r < t.count_; ++r) {
    const char flag = data[qsizetype(r) * t.recLen_];
    if (flag != ' ' && flag != '*')
      t.fail(QStringLiteral("запись %1 повреждена (признак удаления 0x%2)")
                 .arg(r + 1)
                 .arg(static_cast<unsigned char>(flag), 2, 16, QChar('0')));
  }
  return t;
}

Table Table::create(const QString& path, const QList<Field>& fields, codepage::Page page, IfExists ifExists) {
  // With IfExists::Fail an existing file is an error; otherwise save overwrites it.
  if (ifExists == IfExists::Fail && QFileInfo::exists(path))
    throw Error(QStringLiteral("Файл %1 уже существует.").arg(path));
  if (fields.isEmpty()) throw Error(QStringLiteral("Файл %1: таблица без полей.").arg(path));
  Table t;
  t.path_ = path;
  t.page_ = page;
  int offset = 1;
  QSet<QString> names;
  // Each field is taken by value so its name and type can be normalised and its length forced
  // before it is stored.
  for (Field f : fields) {
    f.name = f.name.toUpper();
    f.type = char(QChar::fromLatin1(f.type).toUpper().toLatin1());
    validateName(path, f.name);
    if (names.contains(f.name)) throw Error(QStringLiteral("Файл %1: поле %2 повторяется.").arg(path, f.name));
    names.insert(f.name);
    // D and L force their lengths, so lengths given for them are ignored. For N and F a nonzero
    // count of decimals may be at most the length minus 2, so length 10 allows up to 8.
    switch (f.type) {
      case 'D':
        f.length = 8;
        f.decimals = 0;
        break;
      case 'L':
        f.length = 1;
        f.decimals = 0;
        break;
      case 'C':
        f.decimals = 0;
        if (f.length < 1 || f.length > 254)
          throw Error(QStringLiteral("Файл %1: недопустимая длина поля %2.").arg(path, f.name));
        break;
      case 'N':
      case 'F':
        if (f.length < 1 || f.length > 20 || f.decimals < 0 || (f.decimals > 0 && f.decimals > f.length - 2))
          throw Error(QStringLiteral("Файл %1: недопустимая длина поля %2.").arg(path, f.name));
        break;
      default:
        throw Error(QStringLiteral("Файл %1: недопустимый тип поля %2.").arg(path, f.name));
    }
    t.fields_.append(f);
    t.layouts_.push_back(Layout{offset, f.length, f.type, f.decimals});
    offset += f.length;
  }
  t.recLen_ = offset;
  // One descriptor per field plus the terminator byte: three fields give 32 + 96 + 1 = 129 bytes.
  const int headerLen = kHeaderSize + kDescriptorSize * int(fields.size()) + 1;
  t.header_ = QByteArray(headerLen, '\0');
  char* h = t.header_.data();
  // The date and record count bytes are filled in by save.
  h[0] = 0x03;
  put16(h + 8, quint16(headerLen));
  put16(h + 10, quint16(t.recLen_));
  h[29] = char(page == codepage::Page::Cp866 ? kLdidCp866 : kLdidCp1251);
  for (int i = 0; i < t.fields_.size(); ++i) {
    char* d = h + kHeaderSize + i * kDescriptorSize;
    const QByteArray name = t.fields_[i].name.toLatin1();
    // After validation the name has at most 10 Latin characters, so it fits the name area with a
    // zero after it from the zero-filled header.
    std::memcpy(d, name.constData(), name.size());
    d[11] = t.fields_[i].type;
    d[16] = char(t.fields_[i].length);
    d[17] = char(t.fields_[i].decimals);
  }
  h[headerLen - 1] = kTerminator;
  // The empty table is written to disk at once, so create fails on an unwritable path.
  t.save();
  return t;
}

QStringList Table::fieldNames() const {
  QStringList out;
  for (const Field& f : fields_) out.append(f.name);
  return out;
}

int Table::fieldIndex(const QString& name) const {
  // The lookup is trimmed and case-insensitive, matching the upper-case stored names; it returns
  // -1 when absent.
  const QString n = name.trimmed().toUpper();
  for (int i = 0; i < fields_.size(); ++i)
    if (fields_[i].name == n) return i;
  return -1;
}

// fail always throws, so callers never continue past it.
void Table::fail(const QString& what) const { throw Error(QStringLiteral("Файл %1: %2.").arg(path_, what)); }

void Table::checkRecord(int rec) const {
  if (rec < 0 || rec >= count_) fail(QStringLiteral("нет записи %1").arg(rec + 1));
}

bool Table::isDeleted(int rec) const {
  checkRecord(rec);
  // Byte 0 of each record is its deletion flag.
  return data_[qsizetype(rec) * recLen_] == '*';
}

QVariant Table::value(int rec, int field) const {
  checkRecord(rec);
  if (field < 0 || field >= fields_.size()) fail(QStringLiteral("нет поля №%1").arg(field + 1));
  const Layout& l = layouts_[field];
  codec::Decoded v;
  QString why;
  // A field that cannot be decoded throws with its record and field named, the record counted from
  // 1.
  if (!codec::decode(record(rec) + l.offset, l, v, &why))
    fail(QStringLiteral("запись %1, поле %2: %3").arg(rec + 1).arg(fields_[field].name, why));
  switch (v.kind) {
    case RowSet::Kind::Null:
      return QVariant();
    case RowSet::Kind::Int:
      return QVariant(qlonglong(v.i));
    case RowSet::Kind::Real:
      return QVariant(v.d);
    case RowSet::Kind::Bool:
      return QVariant(v.i != 0);
    case RowSet::Kind::Date:
      return QVariant(QDate(v.year, v.month, v.day));
    case RowSet::Kind::Text: {
      return QVariant(codepage::decode(v.p, v.n, page_));
    }
  }
  return QVariant();
}

QVariant Table::value(int rec, const QString& field) const {
  const int i = fieldIndex(field);
  if (i < 0) fail(QStringLiteral("нет поля %1").arg(field));
  return value(rec, i);
}

std::vector<int> Table::liveRecords() const {
  std::vector<int> out;
  out.reserve(count_);
  for (int r = 0; r < count_; ++r)
    if (data_[qsizetype(r) * recLen_] != '*') out.push_back(r);
  return out;
}

RowSet Table::rows() const { return rows(nullptr); }

// Deleted records are skipped, so RowSet row numbers need not equal record numbers. When given,
// retype may change the decoded value before it is stored. Text is appended as UTF-8 straight into
// the set's text store and closed with its start offset.
RowSet Table::rows(Retype retype) const {
  RowSet set;
  set.setColumns(fieldNames());
  set.setSource(QFileInfo(path_).fileName());
  set.reserveRows(count_);
  codec::Decoded v;
  QString why;
  for (int r = 0; r < count_; ++r) {
    const char* rec = record(r);
    if (rec[0] == '*') continue;
    for (size_t f = 0; f < layouts_.size(); ++f) {
      const Layout& l = layouts_[f];
      if (!codec::decode(rec + l.offset, l, v, &why))
        fail(QStringLiteral("запись %1, поле %2: %3").arg(r + 1).arg(fields_[int(f)].name, why));
      if (retype) retype(l, v);
      switch (v.kind) {
        case RowSet::Kind::Null:
          set.addNull();
          break;
        case RowSet::Kind::Int:
          set.addInt(v.i);
          break;
        case RowSet::Kind::Real:
          set.addReal(v.d);
          break;
        case RowSet::Kind::Bool:
          set.addBool(v.i != 0);
          break;
        case RowSet::Kind::Date:
          set.addDate(v.i);
          break;
        case RowSet::Kind::Text: {
          const qsizetype start = set.textStore().size();
          codec::appendUtf8(set.textStore(), v.p, v.n, page_);
          set.closeText(start);
          break;
        }
      }
    }
    set.endRow();
  }
  return set;
}

QByteArray Table::encodeField(int field, const QVariant& value, int rec) const {
  if (field < 0 || field >= fields_.size()) fail(QStringLiteral("нет поля №%1").arg(field + 1));
  const Layout& l = layouts_[field];
  // The field starts as blanks, which codec::encode overwrites. A value it cannot encode fails
  // with the 1-based record number.
  QByteArray bytes(l.length, ' ');
  QString why;
  if (!codec::encode(value, l, page_, bytes.data(), &why))
    fail(QStringLiteral("запись %1, поле %2: %3").arg(rec + 1).arg(fields_[field].name, why));
  return bytes;
}

void Table::setValue(int rec, int field, const QVariant& value) {
  checkRecord(rec);
  // The value is encoded before anything is copied, so a failed encode leaves the record
  // unchanged.
  const QByteArray bytes = encodeField(field, value, rec);
  std::memcpy(data_.data() + qsizetype(rec) * recLen_ + layouts_[field].offset, bytes.constData(), bytes.size());
}

void Table::setValue(int rec, const QString& field, const QVariant& value) {
  const int i = fieldIndex(field);
  if (i < 0) fail(QStringLiteral("нет поля %1").arg(field));
  setValue(rec, i, value);
}

int Table::appendBlank() {
  const qsizetype at = data_.size();
  data_.append(recLen_, ' ');
  // A new record starts as blanks with its hidden null-flag areas zeroed; the blank deletion flag
  // makes it live.
  for (const auto& [offset, length] : zeroFilled_) std::memset(data_.data() + at + offset, 0, length);
  return count_++;
}

int Table::append(const QVariantList& values) {
  if (values.size() > fields_.size())
    fail(QStringLiteral("%1 значений при %2 полях").arg(values.size()).arg(fields_.size()));
  // All values are encoded before the record is added, so a failing value adds nothing. Fields
  // past values.size() stay blank.
  QList<QByteArray> encoded;
  for (int i = 0; i < values.size(); ++i) encoded.append(encodeField(i, values[i], count_));
  const int rec = appendBlank();
  char* dst = data_.data() + qsizetype(rec) * recLen_;
  for (int i = 0; i < encoded.size(); ++i)
    std::memcpy(dst + layouts_[i].offset, encoded[i].constData(), encoded[i].size());
  return rec;
}

void Table::markDeleted(int rec, bool deleted) {
  checkRecord(rec);
  data_[qsizetype(rec) * recLen_] = deleted ? '*' : ' ';
}

// Drops deleted records from memory only, so the caller must save. Returns how many were removed.
int Table::pack() {
  QByteArray kept;
  kept.reserve(data_.size());
  int live = 0;
  for (int r = 0; r < count_; ++r) {
    const char* rec = record(r);
    if (rec[0] == '*') continue;
    kept.append(rec, recLen_);
    ++live;
  }
  const int removed = count_ - live;
  data_ = kept;
  count_ = live;
  return removed;
}

void Table::save() { saveAs(path_); }

void Table::saveAs(const QString& path) {
  if (header_.isEmpty()) throw Error(QStringLiteral("Файл %1: таблица не открыта.").arg(path));
  char* h = header_.data();
  const QDate today = QDate::currentDate();
  // Before every save the date is stored as year minus 1900, month and day, and the current record
  // count is written.
  h[1] = char(today.year() - 1900);
  h[2] = char(today.month());
  h[3] = char(today.day());
  put32(h + 4, quint32(count_));
  QSaveFile out(path);
  const auto failed = [&](int errnum) {
    return Error(
        QStringLiteral("Не удалось записать файл %1: %2").arg(path, fs::writeErrorText(path, errnum, out.errorString())));
  };
  errno = 0;
  if (!out.open(QIODevice::WriteOnly)) throw failed(errno);
  out.write(header_);
  out.write(data_);
  // The records are followed by one end-of-file byte.
  out.write(&kEof, 1);
  errno = 0;
  // QSaveFile replaces the target only on commit, so a failure leaves the old file in place; path_
  // changes only after success.
  if (!out.commit()) throw failed(errno);
  path_ = path;
}

void PackDbfTable(const QString& folder, const QString& file) {
  const QString path = fs::findInFolder(folder, file);
  if (path.isEmpty()) throw Error(QStringLiteral("Файл %1 не найден в папке %2.").arg(file, folder));
  Table t = Table::open(path);
  // The file is rewritten only when a record was removed.
  if (t.pack() > 0) t.save();
}

void appendByPosition(Table& target, const RowSet& rows) {
  // Columns match fields by position. Columns beyond the shorter count are ignored, and fields
  // beyond it stay blank.
  const int n = std::min(rows.columnCount(), int(target.fields().size()));
  for (const RowSet::Row row : rows) {
    QVariantList values;
    values.reserve(n);
    for (int k = 0; k < n; ++k) values.append(row.value(k));
    try {
      target.append(values);
    } catch (const Error& e) {
      throw Error(QStringLiteral("%1 (добавляемая строка %2)").arg(e.message()).arg(row.index() + 1));
    }
  }
}

}  // namespace dbf
