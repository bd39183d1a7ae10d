#include "joint/JointWorkbooks.h"

#include "common/Money.h"
#include "common/Text.h"
#include "documents/DocumentCommon.h"
#include "joint/JointStop.h"
#include "platform/workbook/Workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cmath>
#include <memory>
#include <optional>

namespace joint {

namespace {

using workbook::BookReader;
using workbook::CellKind;
using workbook::CellValue;
using workbook::Range;
using workbook::Sheet;
using workbook::SheetReader;
using workbook::Workbook;

const QString kInvoiceFormat = QStringLiteral("Неверный формат файла счет-фактуры!");
const QString kNonAttachedFormat = QStringLiteral("Неверный формат файла счет-фактуры по неприкрепленному населению!");
const QString kProfileFormat = QStringLiteral("Неверный формат файла профилей!");
const QString kErrorCaption = QStringLiteral("Ошибка");

bool isXlsxFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  return f.read(4) == QByteArray("PK\x03\x04", 4);
}

// The joint workbook opened for writing. A legacy .xls copy is taken over value by value; every
// joint workbook is saved as .xlsx.
class JointBook {
 public:
  explicit JointBook(const QString& path) : path_(path) {
    if (isXlsxFile(path)) {
      book_ = Workbook::open(path);
      return;
    }
    const std::unique_ptr<BookReader> legacy = workbook::openBook(path);
    const SheetReader& from = legacy->activeSheet();
    book_ = Workbook::create(from.name().isEmpty() ? QStringLiteral("Лист1") : from.name());
    Sheet& to = book_->active();
    const Range used = from.usedRange();
    for (int r = used.row1; !used.isEmpty() && r <= used.row2; ++r)
      for (int c = used.col1; c <= used.col2; ++c) {
        const CellValue v = from.value(r, c);
        switch (v.kind) {
          case CellKind::Number:
          case CellKind::Boolean: to.setNumber(r, c, v.number); break;
          case CellKind::Text:
          case CellKind::Error: to.setString(r, c, v.text); break;
          case CellKind::Empty: break;
        }
      }
  }

  Sheet& sheet() { return book_->active(); }
  Sheet& lastSheetOfRun() { return book_->sheet(book_->indexOf(documents::LastSheetOfRun(*book_).name())); }
  const QString& path() const { return path_; }

  // Saves in place (as .xlsx); returns the file written.
  QString save() {
    const QFileInfo fi(path_);
    QString target = path_;
    if (fi.suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) != 0)
      target = fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".xlsx"));
    book_->saveAs(target);
    if (target != path_ && !QFile::remove(path_))
      throw JointStop(QStringLiteral("Не удалось удалить файл %1 после его сохранения как %2").arg(path_, target));
    return target;
  }

 private:
  QString path_;
  std::unique_ptr<Workbook> book_;
};

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

QString trimmedText(const SheetReader& s, int r, int c) { return TrimSpaces(s.text(r, c)); }

bool filled(const SheetReader& s, int r, int c) {
  const CellValue v = s.value(r, c);
  return v.kind != CellKind::Empty && !(v.kind == CellKind::Text && v.text.isEmpty());
}

bool blankOrEmpty(const SheetReader& s, int r, int c) {
  const CellValue v = s.value(r, c);
  return v.kind == CellKind::Empty || (v.kind == CellKind::Text && TrimSpaces(v.text).isEmpty());
}

// A cell as a number: numbers as stored, a text that reads as a number with a point (blanks
// around allowed). Nothing for an empty cell or any other text.
std::optional<double> numberOf(const SheetReader& s, int r, int c) {
  const CellValue v = s.value(r, c);
  switch (v.kind) {
    case CellKind::Number:
    case CellKind::Boolean: return v.number;
    case CellKind::Text: {
      bool ok = false;
      const double d = TrimSpaces(v.text).toDouble(&ok);
      if (ok && std::isfinite(d)) return d;
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

[[noreturn]] void notANumber(const SheetReader& s, int r, int c) {
  throw JointStop(QStringLiteral("'%1' is not a valid floating point value").arg(s.text(r, c)));
}

// An empty cell counts 0; anything else must read as a number.
double numberOrZero(const SheetReader& s, int r, int c) {
  if (s.value(r, c).kind == CellKind::Empty) return 0;
  const std::optional<double> d = numberOf(s, r, c);
  if (!d) notANumber(s, r, c);
  return *d;
}

// A sum written back the way a number's general text reads (15 significant digits).
double general(double v) { return QString::number(v, 'g', 15).toDouble(); }

// The first row from `from` on, within the used range, whose trimmed column text in upper (or
// lower) case contains needle.
int findRow(const SheetReader& s, int col, int from, const QString& needle, bool upper, const QString& book) {
  const Range used = s.usedRange();
  for (int r = from; !used.isEmpty() && r <= used.row2; ++r) {
    const QString t = upper ? trimmedText(s, r, col).toUpper() : trimmedText(s, r, col).toLower();
    if (t.contains(needle)) return r;
  }
  throw JointStop(QStringLiteral("В книге %1 не найдена строка \"%2\" (столбец %3 от строки %4).")
                      .arg(book, needle, QString::number(col), QString::number(from)));
}

// Pastes a block of the second workbook at (row, col): with styles and merges from an xlsx
// sheet, values only from a legacy one.
void paste(const SheetReader& from, const Range& block, Sheet& to, int row, int col) {
  if (const auto* sheet = dynamic_cast<const Sheet*>(&from)) {
    sheet->copyRange(block, to, row, col);
    return;
  }
  to.clear(Range(row, col, row + block.rows() - 1, col + block.cols() - 1));
  for (int r = block.row1; r <= block.row2; ++r)
    for (int c = block.col1; c <= block.col2; ++c) {
      const CellValue v = from.value(r, c);
      const int tr = row + r - block.row1, tc = col + c - block.col1;
      switch (v.kind) {
        case CellKind::Number:
        case CellKind::Boolean: to.setNumber(tr, tc, v.number); break;
        case CellKind::Text:
        case CellKind::Error: to.setString(tr, tc, v.text); break;
        case CellKind::Empty: break;
      }
    }
}

// ---- register ----

using Footer = std::array<Money, 10>;
constexpr int kFirstStayRow = 8;  // of a register's continuation sheet

// Footer cells of a register whose version row is v: amounts 1-5 in row v-4, 6-10 in row v-3.
constexpr std::array<std::pair<int, int>, 10> kFooterCells = {{
    {-4, 7}, {-4, 8}, {-4, 9}, {-4, 10}, {-4, 11}, {-3, 14}, {-3, 15}, {-3, 16}, {-3, 18}, {-3, 19}}};

Footer readFooter(const SheetReader& s, int v) {
  Footer f{};
  for (size_t i = 0; i < kFooterCells.size(); ++i) {
    const int r = v + kFooterCells[i].first, c = kFooterCells[i].second;
    if (blankOrEmpty(s, r, c)) continue;
    const std::optional<double> d = numberOf(s, r, c);
    if (!d) notANumber(s, r, c);
    f[i] = Money::fromDouble(*d);
  }
  return f;
}

// ---- invoices ----

struct LayoutCells {
  int total;   // total row, 0 when none
  int amount;  // money column
};

LayoutCells cellsOf(InvoiceLayout layout) {
  switch (layout) {
    case InvoiceLayout::Main: return {17, 8};
    case InvoiceLayout::NonAttached: return {0, 8};
    case InvoiceLayout::AdditionalTariff: return {18, 9};
    case InvoiceLayout::Tr: return {17, 9};
  }
  return {17, 8};
}

bool hasTotalWord(const SheetReader& s, int row) { return trimmedText(s, row, 1).toUpper().contains(QStringLiteral("ВСЕГО")); }

// One workbook's half of the main, additional-tariff and _TR layout check.
bool totalLayoutOk(const SheetReader& s, const LayoutCells& l) {
  return hasTotalWord(s, l.total) && filled(s, 16, 3) && filled(s, 16, l.amount) && filled(s, l.total, 3) &&
         filled(s, l.total, l.amount) && filled(s, 16, 5);
}

void addInteger(Sheet& j, const SheetReader& s, int r, int c) {
  const double a = numberOrZero(j, r, c), b = numberOrZero(s, r, c);
  j.setNumber(r, c, std::nearbyint(a) + std::nearbyint(b));
}

void addNumber(Sheet& j, const SheetReader& s, int r, int c) {
  const double a = numberOrZero(j, r, c), b = numberOrZero(s, r, c);
  j.setNumber(r, c, general(a + b));
}

void addTotalLayoutSums(Sheet& j, const SheetReader& s, const LayoutCells& l) {
  addInteger(j, s, 16, 3);
  addInteger(j, s, l.total, 3);
  addNumber(j, s, 16, 5);
  addNumber(j, s, 16, l.amount);
  addNumber(j, s, l.total, l.amount);
}

}  // namespace

QString MergeRegisterBooks(const QString& joint, const QString& second, int firstRow, int versionShift) {
  JointBook jb(joint);
  // A register over several sheets has its footer on the last one; the second's stays of all its
  // sheets follow those of the joint one.
  Sheet& j = jb.lastSheetOfRun();
  const std::unique_ptr<BookReader> sb = workbook::openBook(second);
  const std::vector<const SheetReader*> sheets = documents::SheetsOfRun(*sb);
  const SheetReader& s = *sheets.back();
  const QString version = QStringLiteral("ВЕРСИЯ");

  const int vj = findRow(j, 2, 8, version, true, fileName(joint));
  const Footer jf = readFooter(j, vj);
  const QString versionLine = j.text(vj, 2);
  j.clear(Range(vj - 4, 1, vj, 19));

  const int t = vj - 4;
  j.setText(t, 2, sheets.front()->text(4, 2));
  j.setBold(Range(t, 2, t, 2), true);

  const int vs = findRow(s, 2, 8, version, true, fileName(second));
  const Footer sf = readFooter(s, vs);
  int at = t + 1;
  for (size_t k = 0; k < sheets.size(); ++k) {
    const bool last = k + 1 == sheets.size();
    const int from = k == 0 ? firstRow : kFirstStayRow, to = last ? vs - 2 : sheets[k]->usedRange().row2;
    if (to < from) continue;
    paste(*sheets[k], Range(from, 1, to, 19), j, at, 1);
    at += to - from + 1;
  }
  j.setText(at + firstRow - versionShift, 2, versionLine);

  const int v = findRow(j, 2, t + 1, version, true, fileName(joint));
  auto sum = [&](int i) { return jf[i] + sf[i]; };
  for (int i = 0; i < 5; ++i) j.setNumber(v - 4, 7 + i, sum(i).toDouble());
  j.setNumber(v - 4, 14, sum(5).toDouble());
  j.setNumber(v - 3, 14, sum(5).toDouble());
  j.setNumber(v - 3, 15, sum(6).toDouble());
  j.setNumber(v - 3, 16, sum(7).toDouble());
  j.setNumber(v - 3, 17, (sum(8) + sum(9)).toDouble());
  j.setNumber(v - 3, 18, sum(8).toDouble());
  j.setNumber(v - 3, 19, sum(9).toDouble());
  return jb.save();
}

QString MergeInvoiceBooks(InvoiceLayout layout, const QString& joint, const QString& second, bool attachedVariant) {
  JointBook jb(joint);
  Sheet& j = jb.sheet();
  const std::unique_ptr<BookReader> sb = workbook::openBook(second);
  const SheetReader& s = sb->activeSheet();
  const LayoutCells l = cellsOf(layout);

  if (layout == InvoiceLayout::NonAttached) {
    const bool ok = trimmedText(j, 16, 1).toLower().contains(QStringLiteral("медицинская помощь")) &&
                    filled(j, 16, 3) && filled(j, 16, 8) && filled(j, 16, 5) && filled(s, 16, 3) &&
                    filled(s, 16, 8) && filled(s, 16, 5);
    if (!ok) throw JointStop(kNonAttachedFormat, kErrorCaption);
    addInteger(j, s, 16, 3);
    addNumber(j, s, 16, 5);
    addNumber(j, s, 16, 8);
    // The rows between the data row and the signature go, so that the signature row is row 18.
    const int r = findRow(j, 1, 17, QStringLiteral("руководитель"), false, fileName(joint));
    if (r - 2 >= 17) j.deleteRows(17, r - 18);
    return jb.save();
  }

  const bool ok = layout == InvoiceLayout::Main && attachedVariant ? filled(j, 16, 3) && filled(s, 16, 3)
                                                                   : totalLayoutOk(j, l) && totalLayoutOk(s, l);
  if (!ok) throw JointStop(kInvoiceFormat, kErrorCaption);
  addTotalLayoutSums(j, s, l);
  return jb.save();
}

QString MergeOneChannelInvoice(const QString& joint, const QString& second, bool attachedVariant) {
  if (second.isEmpty()) return joint;
  JointBook jb(joint);
  Sheet& j = jb.sheet();
  const std::unique_ptr<BookReader> sb = workbook::openBook(second);
  const SheetReader& s = sb->activeSheet();
  auto cellsOk = [](const SheetReader& b) {
    return filled(b, 16, 3) && filled(b, 16, 8) && filled(b, 17, 3) && filled(b, 17, 8) && filled(b, 16, 5);
  };
  const bool ok = attachedVariant ? filled(j, 16, 3) && filled(s, 16, 3)
                                  : cellsOk(j) && hasTotalWord(j, 17) && hasTotalWord(s, 17) && cellsOk(s);
  if (!ok) throw JointStop(kInvoiceFormat, kErrorCaption);
  addTotalLayoutSums(j, s, cellsOf(InvoiceLayout::Main));
  return jb.save();
}

QString MergeProfileBooks(const QString& joint, const QString& second, bool ownMessage) {
  JointBook jb(joint);
  Sheet& j = jb.sheet();
  const std::unique_ptr<BookReader> sb = workbook::openBook(second);
  const SheetReader& s = sb->activeSheet();
  const Range used = j.usedRange();
  const int last = used.isEmpty() ? 0 : used.row2;
  for (int c = 2; c <= 8; ++c) {
    for (int r = 7;; ++r) {
      if (r > last)
        throw JointStop(QStringLiteral("В книге %1 не найдена строка \"ИТОГО\".").arg(fileName(joint)));
      const std::optional<double> a = numberOf(j, r, c);
      const std::optional<double> b = a ? numberOf(s, r, c) : std::nullopt;
      if (!a || !b) {
        if (ownMessage) throw JointStop(kProfileFormat, kErrorCaption);
        if (!a) notANumber(j, r, c);
        notANumber(s, r, c);
      }
      j.setNumber(r, c, general(*a + *b));
      if (trimmedText(j, r, 1).toUpper().contains(QStringLiteral("ИТОГО"))) break;
    }
  }
  return jb.save();
}

}  // namespace joint
