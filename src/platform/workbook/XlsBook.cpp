// Legacy .xls (BIFF5 and BIFF8) workbooks, read for their values.
//
// Received workbooks come from outside, so they are read here and nowhere else: a reader of the
// compound file (XlsCompound.cpp) that bounds every sector chain by its stream's declared size and
// refuses a chain that comes back to a sector, and a reader of the BIFF stream that checks every
// record against its length. Cells keep what they showed when the file was saved: constants, the
// cached results of formulas, dates of cells formatted as dates.

#include "platform/codepage/Codepage.h"
#include "platform/fs/SystemError.h"
#include "platform/workbook/CellText.h"
#include "platform/workbook/Package.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/XlsCompound.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTime>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>

namespace workbook {

namespace {

constexpr qint64 kMaxXlsFile = 256LL << 20;
constexpr int kBiffColumns = 256;

// ---- BIFF records ----

[[noreturn]] void damaged(const QString& what) { throw Error(what); }

struct Record {
  quint16 type = 0;
  const uchar* data = nullptr;
  int size = 0;
};

// The records of a stream between two positions, each checked against the end.
class Records {
 public:
  Records(const QByteArray& s, qsizetype from, qsizetype end) : s_(s), pos_(from), end_(std::min(end, s.size())) {}
  // False at the end or at a record cut short.
  bool next(Record* r) {
    if (pos_ < 0 || pos_ + 4 > end_) return false;
    const int len = u16(s_, pos_ + 2);
    if (pos_ + 4 + len > end_) return false;
    r->type = u16(s_, pos_);
    r->data = reinterpret_cast<const uchar*>(s_.constData()) + pos_ + 4;
    r->size = len;
    pos_ += 4 + len;
    return true;
  }
  bool nextIs(quint16 type) const { return pos_ + 4 <= end_ && u16(s_, pos_) == type; }

 private:
  const QByteArray& s_;
  qsizetype pos_, end_;
};

constexpr quint16 kContinue = 0x003C;

// The bytes of a record and of the CONTINUE records after it, read across their boundaries.
class Cursor {
 public:
  explicit Cursor(const Record& r) { parts_.push_back(r); }
  // Takes in the CONTINUE records that follow.
  Cursor(const Record& r, Records& rs) : Cursor(r) {
    Record c;
    while (rs.nextIs(kContinue) && rs.next(&c)) parts_.push_back(c);
  }

  bool skip(qint64 n) {
    while (n > 0) {
      if (!nextPartIfDone()) return false;
      const qint64 k = std::min<qint64>(n, left());
      at_ += int(k);
      n -= k;
    }
    return true;
  }
  bool byte(int* v) {
    if (!nextPartIfDone()) return false;
    *v = parts_[part_].data[at_++];
    return true;
  }
  bool u16(int* v) {
    int lo, hi;
    if (!byte(&lo) || !byte(&hi)) return false;
    *v = lo | (hi << 8);
    return true;
  }
  bool u32(quint32* v) {
    int lo, hi;
    if (!u16(&lo) || !u16(&hi)) return false;
    *v = quint32(lo) | (quint32(hi) << 16);
    return true;
  }
  // count characters of 8 (Latin-1) or 16 bits; characters going on in a CONTINUE record start
  // there with a flags byte of their own.
  bool chars(int count, bool wide, QString* out) {
    out->reserve(out->size() + count);
    while (count > 0) {
      if (left() < (wide ? 2 : 1)) {
        if (++part_ >= parts_.size()) return false;
        at_ = 0;
        int flags;
        if (!byte(&flags)) return false;
        wide = flags & 1;
        continue;
      }
      const uchar* p = parts_[part_].data + at_;
      const int n = std::min(count, left() / (wide ? 2 : 1));
      for (int i = 0; i < n; ++i) *out += QChar(wide ? workbook::u16(p + 2 * i) : char16_t(p[i]));
      at_ += n * (wide ? 2 : 1);
      count -= n;
    }
    return true;
  }
  // A BIFF8 string whose character count has been read: flags, the counts of formatting runs and
  // of extra bytes when flagged, the characters, then the runs and extra bytes skipped.
  bool unicode(int count, QString* out) {
    int flags = 0, runs = 0;
    quint32 extra = 0;
    if (!byte(&flags)) return false;
    if ((flags & 0x08) && !u16(&runs)) return false;
    if ((flags & 0x04) && !u32(&extra)) return false;
    return chars(count, flags & 1, out) && skip(qint64(runs) * 4 + extra);
  }

 private:
  int left() const { return parts_[part_].size - at_; }
  bool nextPartIfDone() {
    while (left() <= 0) {
      if (part_ + 1 >= parts_.size()) return false;
      ++part_;
      at_ = 0;
    }
    return true;
  }

  std::vector<Record> parts_;
  size_t part_ = 0;
  int at_ = 0;
};

QString errorText(int code) {
  switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    default: return QStringLiteral("#N/A");
  }
}

double rkValue(quint32 rk) {
  double v;
  if (rk & 2) {
    v = double(qint32(rk) >> 2);
  } else {
    const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, 8);
  }
  return (rk & 1) ? v / 100 : v;
}

// How a number format shows a number: as a date, a date with time, a time or just a number.
enum class Shown { Number, Date, DateTime, Time };

// A format code read the way the letters it holds suggest.
Shown shownByCode(const QString& code) {
  int y = 0, m = 0, d = 0, h = 0, s = 0;
  for (QChar ch : code) switch (ch.toLower().unicode()) {
      case 'y': ++y; break;
      case 'm': ++m; break;
      case 'd': ++d; break;
      case 'h': ++h; break;
      case 's': ++s; break;
      default: break;
    }
  if (y && m && d && h) return Shown::DateTime;
  if ((y && m) || (m && d)) return Shown::Date;
  if ((h && m) || (m && s)) return Shown::Time;
  return Shown::Number;
}

struct XCell {
  CellValue value;
  QString display;
};

// A number of a cell whose format shows dates or times: the value as serial number of the 1900
// system and the text DD.MM.YYYY, "DD.MM.YYYY HH:MM:SS" or HH:MM:SS; a date a day cannot be
// made of stays a number.
XCell shownCell(double v, Shown shown, bool date1904) {
  XCell c;
  c.value.kind = CellKind::Number;
  c.value.number = v;
  if (shown == Shown::Number) return c;
  const double day = std::floor(v);
  qint64 secs = std::llround((v - day) * 86400);
  if (shown == Shown::Time) {
    secs %= 86400;
    c.value.number = double(secs) / 86400;
    c.display = QTime(0, 0).addSecs(int(secs)).toString(QStringLiteral("HH:mm:ss"));
    return c;
  }
  QDate d = serialToDate(day, date1904);
  if (!d.isValid()) return c;
  if (shown == Shown::Date) secs = 0;
  if (secs >= 86400) d = d.addDays(1), secs -= 86400;
  c.value.number = dateToSerial(d) + double(secs) / 86400;
  c.display = d.toString(QStringLiteral("dd.MM.yyyy"));
  if (shown == Shown::DateTime)
    c.display += QLatin1Char(' ') + QTime(0, 0).addSecs(int(secs)).toString(QStringLiteral("HH:mm:ss"));
  return c;
}

// ---- sheets ----

class XlsSheet : public SheetReader {
 public:
  QString name_;
  QHash<qint64, XCell> cells_;  // key (row << 16) | col, both from 1
  Range used_;
  qint64* bookCells = nullptr;  // cells kept by the whole book

  QString name() const override { return name_; }
  CellValue value(int row, int col) const override {
    auto it = cells_.find((qint64(row) << 16) | col);
    return it == cells_.end() ? CellValue() : it->value;
  }
  QString text(int row, int col) const override {
    auto it = cells_.find((qint64(row) << 16) | col);
    if (it == cells_.end()) return {};
    if (!it->display.isNull()) return it->display;
    switch (it->value.kind) {
      case CellKind::Number: return generalNumber(it->value.number);
      case CellKind::Boolean: return it->value.number != 0 ? QStringLiteral("ИСТИНА") : QStringLiteral("ЛОЖЬ");
      case CellKind::Text:
      case CellKind::Error: return it->value.text;
      case CellKind::Empty: return {};
    }
    return {};
  }
  Range usedRange() const override { return used_; }

  // row and col from 0, as the file counts them.
  void put(int row, int col, XCell c) {
    if (col >= kBiffColumns) damaged(QStringLiteral("ячейка за пределами листа"));
    if (c.value.kind == CellKind::Empty) return;
    ++row, ++col;
    const qsizetype before = cells_.size();
    cells_.insert((qint64(row) << 16) | col, std::move(c));
    if (bookCells && cells_.size() > before && ++*bookCells > cellBounds().xls) damaged(tooManyCells(cellBounds().xls));
    used_ = used_.isEmpty() ? Range(row, col, row, col)
                            : Range(std::min(used_.row1, row), std::min(used_.col1, col), std::max(used_.row2, row),
                                    std::max(used_.col2, col));
  }
};

class XlsBook : public BookReader {
 public:
  QString path_;
  std::vector<std::unique_ptr<XlsSheet>> sheets_;
  int active_ = 0;

  QString path() const override { return path_; }
  int sheetCount() const override { return int(sheets_.size()); }
  const SheetReader& sheetAt(int i) const override {
    if (i < 0 || i >= sheetCount()) throw Error(QStringLiteral("Нет листа с номером %1").arg(i + 1));
    return *sheets_[size_t(i)];
  }
  const SheetReader& activeSheet() const override { return *sheets_[size_t(active_)]; }
};

// ---- BIFF stream ----

class BiffReader {
 public:
  explicit BiffReader(const QByteArray& s) : s_(s) {}

  void read(XlsBook* book) {
    Records rs(s_, 0, s_.size());
    Record r;
    if (!rs.next(&r) || r.type != 0x0809 || r.size < 2) damaged(QStringLiteral("нет начала книги BIFF"));
    const int version = u16(r.data);
    if (version != 0x0600 && version != 0x0500) damaged(QStringLiteral("неизвестная версия BIFF"));
    biff8_ = version == 0x0600;

    struct SheetInfo {
      quint32 offset;
      QString name;
    };
    std::vector<SheetInfo> sheets;
    int selected = 0;
    while (rs.next(&r) && r.type != 0x000A) {
      switch (r.type) {
        case 0x002F: damaged(QStringLiteral("книга защищена паролем"));
        case 0x0042:
          if (r.size >= 2) codepage_ = u16(r.data);
          break;
        case 0x0022:
          if (r.size >= 2) date1904_ = u16(r.data) == 1;
          break;
        case 0x003D:
          if (r.size >= 12) selected = u16(r.data + 10);
          break;
        case 0x0085: {
          if (r.size < 8) damaged(QStringLiteral("неверная запись листа"));
          Cursor c(r);
          c.skip(6);
          int len = 0;
          QString name;
          c.byte(&len);
          if (!text(c, len, &name)) damaged(QStringLiteral("неверная запись листа"));
          sheets.push_back({u32(r.data), name});
          break;
        }
        case 0x041E: readFormat(r); break;
        case 0x00E0:
          if (r.size >= 4) xfFormats_.push_back(u16(r.data + 2));
          break;
        case 0x00FC: readStrings(Cursor(r, rs)); break;
        default: break;
      }
    }

    // A sheet's records end where the next sheet's begin: each part of the stream is read once.
    std::set<qsizetype> starts{s_.size()};
    for (const SheetInfo& info : sheets) {
      if (info.offset >= quint64(s_.size())) damaged(QStringLiteral("нет начала листа \"%1\"").arg(info.name));
      if (!starts.insert(info.offset).second) damaged(QStringLiteral("два листа в одном месте потока"));
    }
    qint64 cells = 0;
    for (const SheetInfo& info : sheets) {
      auto sheet = std::make_unique<XlsSheet>();
      sheet->name_ = info.name;
      sheet->bookCells = &cells;
      readSheet(info.offset, *starts.upper_bound(info.offset), sheet.get());
      book->sheets_.push_back(std::move(sheet));
    }
    if (book->sheets_.empty()) damaged(QStringLiteral("в книге нет листов"));
    if (selected >= 0 && selected < book->sheetCount()) book->active_ = selected;
  }

 private:
  // A string of len characters: in BIFF8 a flags byte and characters of 8 or 16 bits, before it
  // bytes in the book's code page.
  bool text(Cursor& c, int len, QString* out) const {
    if (biff8_) return c.unicode(len, out);
    QByteArray bytes;
    for (int i = 0, b = 0; i < len; ++i) {
      if (!c.byte(&b)) return false;
      bytes += char(b);
    }
    *out = codepage_ == 866                     ? codepage::fromCp866(bytes)
           : codepage_ == 1251 || codepage_ == 0 ? codepage::fromCp1251(bytes)
                                                 : QString::fromLatin1(bytes);
    return true;
  }

  void readFormat(const Record& r) {
    Cursor c(r);
    int id = 0, len = 0;
    QString code;
    if (!c.u16(&id)) return;
    if (biff8_ ? !c.u16(&len) : !c.byte(&len)) return;
    if (!text(c, len, &code)) return;
    const Shown shown = shownByCode(code);
    if (shown != Shown::Number) formats_.insert(id, shown);
  }

  void readStrings(Cursor c) {
    quint32 total = 0, unique = 0;
    if (!c.u32(&total) || !c.u32(&unique)) damaged(QStringLiteral("повреждена таблица строк"));
    for (quint32 i = 0; i < unique; ++i) {
      int len = 0;
      QString s;
      if (!c.u16(&len)) break;  // fewer strings than counted: a cell naming a missing one is refused
      if (!c.unicode(len, &s)) damaged(QStringLiteral("повреждена таблица строк"));
      strings_.push_back(std::move(s));
    }
  }

  Shown shownBy(int xf) const {
    if (xf < 0 || size_t(xf) >= xfFormats_.size()) return Shown::Number;
    const int id = xfFormats_[size_t(xf)];
    switch (id) {
      case 14: case 15: case 16: case 17: return Shown::Date;
      case 18: case 19: case 20: case 21: case 45: case 46: case 47: return Shown::Time;
      case 22: return Shown::DateTime;
      default: return formats_.value(id, Shown::Number);
    }
  }

  // A number that is no number (a NaN or an infinity, which no spreadsheet program stores) leaves
  // the cell empty, as in an xlsx file.
  XCell number(double v, int xf) const { return std::isfinite(v) ? shownCell(v, shownBy(xf), date1904_) : XCell(); }

  static XCell textCell(const QString& s) {
    XCell c;
    if (!s.isEmpty()) c.value.kind = CellKind::Text, c.value.text = s;
    return c;
  }

  void readSheet(qsizetype offset, qsizetype end, XlsSheet* sheet) {
    Records rs(s_, offset, end);
    Record r;
    if (!rs.next(&r) || r.type != 0x0809)
      damaged(QStringLiteral("нет начала листа \"%1\"").arg(sheet->name_));
    int depth = 1;  // substreams (embedded charts) nest inside a sheet
    int pendingRow = -1, pendingCol = -1;  // a formula whose text result follows in a STRING record
    while (depth > 0 && rs.next(&r)) {
      if (r.type == 0x0809) ++depth;
      if (r.type == 0x000A) --depth;
      if (depth != 1) continue;
      const uchar* d = r.data;
      const int row = r.size >= 4 ? u16(d) : 0, col = r.size >= 4 ? u16(d + 2) : 0;
      const int xf = r.size >= 6 ? u16(d + 4) : 0;
      switch (r.type) {
        case 0x0203:  // NUMBER
          if (r.size >= 14) {
            double v;
            std::memcpy(&v, d + 6, 8);
            sheet->put(row, col, number(v, xf));
          }
          break;
        case 0x027E:  // RK
          if (r.size >= 10) sheet->put(row, col, number(rkValue(u32(d + 6)), xf));
          break;
        case 0x00BD:  // MULRK
          for (int at = 4, c = col; at + 6 <= r.size - 2; at += 6, ++c)
            sheet->put(row, c, number(rkValue(u32(d + at + 2)), u16(d + at)));
          break;
        case 0x0204:  // LABEL
        case 0x00D6: {  // RSTRING
          Cursor c(r);
          int len = 0;
          QString s;
          if (!c.skip(6) || !c.u16(&len) || !text(c, len, &s)) damaged(QStringLiteral("неверная запись текста ячейки"));
          sheet->put(row, col, textCell(s));
          break;
        }
        case 0x00FD:  // LABELSST
          if (r.size >= 10) {
            const quint32 k = u32(d + 6);
            if (k >= strings_.size()) damaged(QStringLiteral("ссылка на отсутствующую строку таблицы строк"));
            sheet->put(row, col, textCell(strings_[k]));
          }
          break;
        case 0x0205:  // BOOLERR
          if (r.size >= 8) {
            XCell c;
            if (d[7]) c.value.kind = CellKind::Error, c.value.text = errorText(d[6]);
            else c.value.kind = CellKind::Boolean, c.value.number = d[6] ? 1 : 0;
            sheet->put(row, col, c);
          }
          break;
        case 0x0006:  // FORMULA: what it showed when saved
          pendingRow = -1;
          if (r.size >= 14) {
            XCell c;
            const uchar* res = d + 6;
            if (res[6] == 0xFF && res[7] == 0xFF) {
              switch (res[0]) {
                case 0: pendingRow = row, pendingCol = col; break;  // the text follows
                case 1: c.value.kind = CellKind::Boolean, c.value.number = res[2] ? 1 : 0; break;
                case 2: c.value.kind = CellKind::Error, c.value.text = errorText(res[2]); break;
                default: break;  // an empty result
              }
            } else {
              double v;
              std::memcpy(&v, res, 8);
              c = number(v, -1);
            }
            sheet->put(row, col, c);
          }
          break;
        case 0x0207: {  // STRING: the text result of the formula before it
          Cursor c(r, rs);
          int len = 0;
          QString s;
          if (pendingRow >= 0 && c.u16(&len) && text(c, len, &s)) sheet->put(pendingRow, pendingCol, textCell(s));
          pendingRow = -1;
          break;
        }
        default: break;
      }
    }
  }

  const QByteArray& s_;
  bool biff8_ = true;
  bool date1904_ = false;
  int codepage_ = 1251;
  std::vector<int> xfFormats_;      // number format of each XF record, in file order
  QHash<int, Shown> formats_;       // formats of the book that show dates or times
  std::vector<QString> strings_;    // the shared string table
};

}  // namespace

std::unique_ptr<BookReader> openXls(const QString& path) {
  auto fail = [&](const QString& why) -> Error {
    return Error(QStringLiteral("Книга %1 повреждена или не является книгой xls: %2").arg(path, why));
  };
  const QFileInfo fi(path);
  if (!fi.isFile()) throw Error(QStringLiteral("Не найден файл книги %1").arg(path));
  if (fi.size() > kMaxXlsFile) throw fail(QStringLiteral("файл слишком велик"));

  QFile f(path);
  errno = 0;
  if (!f.open(QIODevice::ReadOnly)) throw fail(fs::readErrorText(errno, f.errorString()));
  const QByteArray bytes = f.readAll();
  f.close();

  auto book = std::make_unique<XlsBook>();
  book->path_ = path;
  try {
    CompoundFile cf(bytes);
    QByteArray stream = cf.stream(QStringLiteral("Workbook"));
    if (stream.isEmpty()) stream = cf.stream(QStringLiteral("Book"));
    if (stream.isEmpty()) throw Error(QStringLiteral("нет потока книги"));
    BiffReader(stream).read(book.get());
  } catch (const Error& e) {
    throw fail(e.text());
  }
  return book;
}

}  // namespace workbook
