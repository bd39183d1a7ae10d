// Legacy .xls (BIFF) workbooks, read for their values.
//
// Cell values come from libfreexl. libfreexl leaves formula cells empty, so the cached results of
// formulas (what the cell showed when the file was last saved) are read from the file's FORMULA
// records by a small reader of the compound file and the BIFF stream below.

#include "platform/codepage/Codepage.h"
#include "platform/workbook/CellText.h"
#include "platform/workbook/Workbook.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTime>

#include <freexl.h>

#include <cstring>
#include <map>

namespace workbook {

namespace {

constexpr qint64 kMaxXlsFile = 256LL << 20;

quint16 u16(const QByteArray& b, qsizetype at) {
  return quint16(uchar(b[at]) | (uchar(b[at + 1]) << 8));
}
quint32 u32(const QByteArray& b, qsizetype at) {
  return quint32(uchar(b[at])) | (quint32(uchar(b[at + 1])) << 8) | (quint32(uchar(b[at + 2])) << 16) |
         (quint32(uchar(b[at + 3])) << 24);
}

// ---- compound file ----

class CompoundFile {
 public:
  explicit CompoundFile(const QByteArray& file) : f_(file) {
    if (f_.size() < 512 || f_.left(8) != QByteArray::fromHex("D0CF11E0A1B11AE1")) bad();
    shift_ = u16(f_, 0x1E);
    miniShift_ = u16(f_, 0x20);
    if ((shift_ != 9 && shift_ != 12) || miniShift_ != 6) bad();
    secSize_ = 1u << shift_;
    const quint32 numFat = u32(f_, 0x2C);
    const quint32 firstDir = u32(f_, 0x30);
    cutoff_ = u32(f_, 0x38);
    const quint32 firstMiniFat = u32(f_, 0x3C);
    quint32 difat = u32(f_, 0x44);
    const quint32 numDifat = u32(f_, 0x48);
    const quint64 maxSectors = quint64(f_.size()) / secSize_ + 1;
    if (numFat > maxSectors || numDifat > maxSectors) bad();

    std::vector<quint32> fatSectors;
    for (int i = 0; i < 109 && fatSectors.size() < numFat; ++i) fatSectors.push_back(u32(f_, 0x4C + 4 * i));
    for (quint32 k = 0; k < numDifat && fatSectors.size() < numFat; ++k) {
      const qsizetype off = sectorOffset(difat);
      const quint32 per = secSize_ / 4 - 1;
      for (quint32 i = 0; i < per && fatSectors.size() < numFat; ++i) fatSectors.push_back(u32(f_, off + 4 * i));
      difat = u32(f_, off + 4 * per);
    }
    for (quint32 s : fatSectors) {
      const qsizetype off = sectorOffset(s);
      for (quint32 i = 0; i < secSize_ / 4; ++i) fat_.push_back(u32(f_, off + 4 * i));
    }
    const QByteArray dir = chain(firstDir, fat_, false);
    for (qsizetype at = 0; at + 128 <= dir.size(); at += 128) {
      const int nameLen = u16(dir, at + 0x40);
      const int type = uchar(dir[at + 0x42]);
      if (type != 1 && type != 2 && type != 5) continue;
      QString name;
      for (int i = 0; i < std::min(nameLen, 64) - 2; i += 2) name += QChar(u16(dir, at + i));
      Entry e{name, type, u32(dir, at + 0x74), u32(dir, at + 0x78)};
      if (type == 5) root_ = e;
      entries_.push_back(e);
    }
    if (root_.type != 5) bad();
    if (firstMiniFat != 0xFFFFFFFEu && firstMiniFat != 0xFFFFFFFFu) {
      const QByteArray mf = chain(firstMiniFat, fat_, false);
      for (qsizetype i = 0; i + 4 <= mf.size(); i += 4) miniFat_.push_back(u32(mf, i));
    }
  }

  // The stream of that name (letter case ignored); empty when absent.
  QByteArray stream(const QString& name) {
    for (const Entry& e : entries_) {
      if (e.type != 2 || e.name.compare(name, Qt::CaseInsensitive) != 0) continue;
      QByteArray data;
      if (e.size < cutoff_) {
        if (miniStream_.isNull()) miniStream_ = chain(root_.start, fat_, false);
        data = miniChain(e.start);
      } else {
        data = chain(e.start, fat_, false);
      }
      if (quint64(data.size()) < e.size) bad();
      return data.left(qsizetype(e.size));
    }
    return {};
  }

 private:
  struct Entry {
    QString name;
    int type = 0;
    quint32 start = 0, size = 0;
  };

  [[noreturn]] static void bad() { throw Error(QStringLiteral("повреждён составной файл")); }

  qsizetype sectorOffset(quint32 s) const {
    const quint64 off = (quint64(s) + 1) << shift_;
    if (s >= 0xFFFFFFFAu || off + secSize_ > quint64(f_.size())) bad();
    return qsizetype(off);
  }

  QByteArray chain(quint32 start, const std::vector<quint32>& fat, bool) const {
    QByteArray out;
    quint32 s = start;
    size_t steps = 0;
    while (s != 0xFFFFFFFEu) {
      if (s >= fat.size() || ++steps > fat.size()) bad();
      out.append(f_.constData() + sectorOffset(s), secSize_);
      s = fat[s];
    }
    return out;
  }

  QByteArray miniChain(quint32 start) const {
    QByteArray out;
    quint32 s = start;
    size_t steps = 0;
    const qsizetype miniSize = qsizetype(1) << miniShift_;
    while (s != 0xFFFFFFFEu) {
      if (s >= miniFat_.size() || ++steps > miniFat_.size()) bad();
      const qsizetype off = qsizetype(s) * miniSize;
      if (off + miniSize > miniStream_.size()) bad();
      out.append(miniStream_.constData() + off, miniSize);
      s = miniFat_[s];
    }
    return out;
  }

  const QByteArray& f_;
  int shift_ = 9, miniShift_ = 6;
  quint32 secSize_ = 512, cutoff_ = 4096;
  std::vector<quint32> fat_, miniFat_;
  std::vector<Entry> entries_;
  Entry root_;
  QByteArray miniStream_;
};

// ---- BIFF: formula results and the selected sheet ----

struct FormulaResult {
  CellValue value;
};

struct BiffScan {
  QStringList sheetNames;  // in file order
  int selected = 0;
  std::vector<std::map<qint64, CellValue>> formulas;  // per sheet, key row << 16 | col (0-based)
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

QString byteString(const QByteArray& bytes, int codepage) {
  if (codepage == 1251 || codepage == 0) return codepage::fromCp1251(bytes);
  if (codepage == 866) return codepage::fromCp866(bytes);
  return QString::fromLatin1(bytes);
}

BiffScan scanBiff(const QByteArray& s) {
  BiffScan out;
  struct Rec {
    quint16 type;
    QByteArray data;
  };
  auto recordAt = [&](qsizetype& pos, Rec* r) {
    if (pos + 4 > s.size()) return false;
    r->type = u16(s, pos);
    const quint16 len = u16(s, pos + 2);
    if (pos + 4 + len > s.size()) return false;
    r->data = s.mid(pos + 4, len);
    pos += 4 + len;
    return true;
  };
  qsizetype pos = 0;
  Rec r;
  if (!recordAt(pos, &r) || (r.type & 0xFF) != 0x09 || r.data.size() < 2)
    throw Error(QStringLiteral("нет начала книги BIFF"));
  const bool biff8 = r.type == 0x0809 && u16(r.data, 0) == 0x0600;
  int codepage = 1251;
  std::vector<quint32> offsets;
  while (recordAt(pos, &r) && r.type != 0x000A) {
    if (r.type == 0x0042 && r.data.size() >= 2) codepage = u16(r.data, 0);
    if (r.type == 0x003D && r.data.size() >= 12) out.selected = u16(r.data, 10);
    if (r.type == 0x0085 && r.data.size() >= 8) {
      const quint32 off = u32(r.data, 0);
      const int kind = uchar(r.data[5]);
      const int len = uchar(r.data[6]);
      QString name;
      if (biff8) {
        const bool wide = uchar(r.data[7]) & 1;
        const QByteArray raw = r.data.mid(8, wide ? len * 2 : len);
        if (wide)
          for (qsizetype i = 0; i + 1 < raw.size(); i += 2) name += QChar(u16(raw, i));
        else
          name = QString::fromLatin1(raw);
      } else {
        name = byteString(r.data.mid(7, len), codepage);
      }
      out.sheetNames << name;
      offsets.push_back(kind == 0 ? off : 0xFFFFFFFFu);
    }
  }
  for (quint32 off : offsets) {
    std::map<qint64, CellValue> cells;
    if (off != 0xFFFFFFFFu && off < quint32(s.size())) {
      qsizetype p = off;
      Rec sr;
      qint64 pendingString = -1;
      while (recordAt(p, &sr) && sr.type != 0x000A) {
        if (sr.type == 0x0006 && sr.data.size() >= 14) {
          const qint64 key = (qint64(u16(sr.data, 0)) << 16) | u16(sr.data, 2);
          const QByteArray res = sr.data.mid(6, 8);
          CellValue v;
          pendingString = -1;
          if (uchar(res[6]) == 0xFF && uchar(res[7]) == 0xFF) {
            switch (uchar(res[0])) {
              case 0: pendingString = key; break;  // the text follows in a STRING record
              case 1: v.kind = CellKind::Boolean, v.number = uchar(res[2]) ? 1 : 0; break;
              case 2: v.kind = CellKind::Error, v.text = errorText(uchar(res[2])); break;
              default: break;  // an empty result
            }
          } else {
            double d;
            std::memcpy(&d, res.constData(), 8);
            v.kind = CellKind::Number;
            v.number = d;
          }
          cells[key] = v;
        } else if (sr.type == 0x0207 && pendingString >= 0 && sr.data.size() >= 2) {
          const int cch = u16(sr.data, 0);
          QString text;
          if (biff8) {
            QByteArray data = sr.data.mid(2);
            // Characters may continue in CONTINUE records, each starting with its own flag byte.
            qsizetype q = p;
            Rec cont;
            while (true) {
              if (data.isEmpty()) break;
              const bool wide = uchar(data[0]) & 1;
              const int need = cch - int(text.size());
              const QByteArray chars = data.mid(1, wide ? need * 2 : need);
              if (wide)
                for (qsizetype i = 0; i + 1 < chars.size(); i += 2) text += QChar(u16(chars, i));
              else
                text += QString::fromLatin1(chars);
              if (text.size() >= cch) break;
              if (!recordAt(q, &cont) || cont.type != 0x003C) break;
              data = cont.data;
              p = q;
            }
          } else {
            text = byteString(sr.data.mid(2, cch), codepage);
          }
          CellValue v;
          if (!text.isEmpty()) {
            v.kind = CellKind::Text;
            v.text = text;
          }
          cells[pendingString] = v;
          pendingString = -1;
        }
      }
    }
    out.formulas.push_back(std::move(cells));
  }
  return out;
}

// ---- sheets ----

struct XCell {
  CellValue value;
  QString display;
};

class XlsSheet : public SheetReader {
 public:
  QString name_;
  QHash<qint64, XCell> cells_;  // key (row << 16) | col, both from 1
  Range used_;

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

  void put(int row, int col, XCell c) {
    if (c.value.kind == CellKind::Empty) return;
    cells_.insert((qint64(row) << 16) | col, std::move(c));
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

XCell fromFreexl(const FreeXL_CellValue& v) {
  XCell c;
  const QString text = v.type == FREEXL_CELL_NULL || v.type == FREEXL_CELL_INT || v.type == FREEXL_CELL_DOUBLE
                           ? QString()
                           : QString::fromUtf8(v.value.text_value);
  switch (v.type) {
    case FREEXL_CELL_INT: c.value.kind = CellKind::Number, c.value.number = v.value.int_value; break;
    case FREEXL_CELL_DOUBLE: c.value.kind = CellKind::Number, c.value.number = v.value.double_value; break;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
      if (!text.isEmpty()) c.value.kind = CellKind::Text, c.value.text = text;
      break;
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME: {
      const QDate d = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
      if (!d.isValid()) {
        c.value.kind = CellKind::Text, c.value.text = text;
        break;
      }
      const QTime t = text.size() > 10 ? QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss")) : QTime(0, 0);
      c.value.kind = CellKind::Number;
      c.value.number = dateToSerial(d) + (t.isValid() ? t.msecsSinceStartOfDay() / 86400000.0 : 0);
      c.display = d.toString(QStringLiteral("dd.MM.yyyy"));
      if (v.type == FREEXL_CELL_DATETIME && t.isValid()) c.display += ' ' + t.toString(QStringLiteral("HH:mm:ss"));
      break;
    }
    case FREEXL_CELL_TIME: {
      const QTime t = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
      c.value.kind = CellKind::Number;
      c.value.number = t.isValid() ? t.msecsSinceStartOfDay() / 86400000.0 : 0;
      c.display = text;
      break;
    }
    default: break;
  }
  return c;
}

QString freexlError(int code) {
  switch (code) {
    case FREEXL_INSUFFICIENT_MEMORY: return QStringLiteral("недостаточно памяти");
    case FREEXL_UNSUPPORTED_CHARSET:
    case FREEXL_INVALID_CHARACTER: return QStringLiteral("неизвестная кодировка текста");
    case FREEXL_CRAFTED_FILE: return QStringLiteral("файл искажён");
    default: return QStringLiteral("ошибка чтения (код %1)").arg(code);
  }
}

}  // namespace

std::unique_ptr<BookReader> openXls(const QString& path) {
  auto fail = [&](const QString& why) -> Error {
    return Error(QStringLiteral("Книга %1 повреждена или не является книгой xls: %2").arg(path, why));
  };
  const QFileInfo fi(path);
  if (!fi.isFile()) throw Error(QStringLiteral("Не найден файл книги %1").arg(path));
  if (fi.size() > kMaxXlsFile) throw fail(QStringLiteral("файл слишком велик"));

  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw fail(f.errorString());
  const QByteArray bytes = f.readAll();
  f.close();

  const void* h = nullptr;
  int rc = freexl_open(QFile::encodeName(path).constData(), &h);
  if (rc != FREEXL_OK) {
    if (h) freexl_close(h);
    throw fail(freexlError(rc));
  }
  struct Closer {
    const void* h;
    ~Closer() { freexl_close(h); }
  } closer{h};

  unsigned int info = 0;
  if (freexl_get_info(h, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
    throw fail(QStringLiteral("книга защищена паролем"));

  BiffScan scan;
  try {
    CompoundFile cf(bytes);
    QByteArray stream = cf.stream(QStringLiteral("Workbook"));
    if (stream.isEmpty()) stream = cf.stream(QStringLiteral("Book"));
    if (stream.isEmpty()) throw Error(QStringLiteral("нет потока книги"));
    scan = scanBiff(stream);
  } catch (const Error& e) {
    throw fail(e.text());
  }

  auto book = std::make_unique<XlsBook>();
  book->path_ = path;
  unsigned int count = 0;
  freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count);
  for (unsigned short i = 0; i < count; ++i) {
    const char* nm = nullptr;
    if (freexl_get_worksheet_name(h, i, &nm) != FREEXL_OK) throw fail(QStringLiteral("нет листа %1").arg(i + 1));
    auto sheet = std::make_unique<XlsSheet>();
    sheet->name_ = QString::fromUtf8(nm ? nm : "");
    if ((rc = freexl_select_active_worksheet(h, i)) != FREEXL_OK) throw fail(freexlError(rc));
    unsigned int rows = 0;
    unsigned short cols = 0;
    if ((rc = freexl_worksheet_dimensions(h, &rows, &cols)) != FREEXL_OK) throw fail(freexlError(rc));
    for (unsigned int r = 0; r < rows; ++r)
      for (unsigned short c = 0; c < cols; ++c) {
        FreeXL_CellValue v;
        if ((rc = freexl_get_cell_value(h, r, c, &v)) != FREEXL_OK) throw fail(freexlError(rc));
        if (v.type != FREEXL_CELL_NULL) sheet->put(int(r) + 1, int(c) + 1, fromFreexl(v));
      }
    // Formula cells: their cached results.
    const int k = int(scan.sheetNames.indexOf(sheet->name_));
    if (k >= 0 && size_t(k) < scan.formulas.size())
      for (const auto& [key, value] : scan.formulas[size_t(k)]) {
        const int r = int(key >> 16) + 1, c = int(key & 0xFFFF) + 1;
        if (sheet->value(r, c).kind == CellKind::Empty) sheet->put(r, c, XCell{value, QString()});
      }
    book->sheets_.push_back(std::move(sheet));
  }
  if (book->sheets_.empty()) throw fail(QStringLiteral("в книге нет листов"));
  if (scan.selected >= 0 && scan.selected < scan.sheetNames.size()) {
    const QString selected = scan.sheetNames[scan.selected];
    for (size_t i = 0; i < book->sheets_.size(); ++i)
      if (book->sheets_[i]->name_ == selected) book->active_ = int(i);
  }
  return book;
}

}  // namespace workbook
