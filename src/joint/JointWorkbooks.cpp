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
#include <vector>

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
  int sheetsOfRun() const { return int(documents::SheetsOfRun(*book_).size()); }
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

// The footer amounts of a register, by meaning: 0-4 the bed days, 5 the main treatment, 6 and 7
// its parts within and beyond the standard, 8 the federal part, 9 the reserve share; then what
// only the registers of this program's forming run carry: 10 the total, 11 the modernisation,
// 12 the accompanying diagnoses, 13-17 the children's bed days, 18-23 the children's amounts of
// columns 14 to 19.
constexpr size_t kFooterAmounts = 24;
struct Footer {
  std::array<Money, kFooterAmounts> amount{};
  std::array<bool, kFooterAmounts> filled{};
};
struct FooterCell {
  size_t amount;
  int row, col;  // row from the version row
};
constexpr int kFirstStayRow = 8;  // of a register's continuation sheet
constexpr int kRegisterColumns = 19, kHeadingRows = 6;

// Rows of the second register pasted together, on one sheet: a stay's rows, from a row with its
// case history in column 2 up to the next stay's; the rows above the first stay go with it, the
// rows below the last one (its footer) with that one.
struct PastedBlock {
  size_t sheet;
  int from, to;
  int rows() const { return to - from + 1; }
};

// The blocks of rows [from, to] of a sheet of the second register.
void splitIntoBlocks(const SheetReader& s, size_t sheet, int from, int to, std::vector<PastedBlock>& blocks) {
  PastedBlock block{sheet, from, to};
  bool stay = false;
  QString key;
  for (int r = from; r <= to; ++r) {
    const QString caseHistory = trimmedText(s, r, 2);
    if (r < kFirstStayRow || caseHistory.isEmpty() || caseHistory.toUpper().startsWith(QStringLiteral("ИТОГО")))
      continue;
    // The next records of a stay repeat its case history and name.
    const QString rowKey = caseHistory + QLatin1Char('\n') + trimmedText(s, r, 3);
    if (stay && rowKey != key) {
      block.to = r - 1;
      blocks.push_back(block);
      block = {sheet, r, to};
    }
    stay = true;
    key = rowKey;
  }
  block.to = to;
  blocks.push_back(block);
}

// The layout of the merge as specified: amounts 1-5 in row v-4, 6-10 in row v-3.
const std::vector<FooterCell> kPartFooter = {{0, -4, 7},  {1, -4, 8},  {2, -4, 9},  {3, -4, 10}, {4, -4, 11},
                                             {5, -3, 14}, {6, -3, 15}, {7, -3, 16}, {8, -3, 18}, {9, -3, 19}};

// The register of the forming run: "Итого:" five rows above the version row with the bed days
// and the total, the main-treatment line, the accompanying line and the children's line.
std::vector<FooterCell> ownFooter() {
  std::vector<FooterCell> cells;
  for (int c = 0; c < 5; ++c) cells.push_back({size_t(c), -5, 7 + c});
  cells.push_back({10, -5, 14});
  for (const auto& [amount, col] : {std::pair<size_t, int>{5, 14}, {6, 15}, {7, 16}, {11, 17}, {8, 18}, {9, 19}})
    cells.push_back({amount, -4, col});
  cells.push_back({12, -3, 14});
  for (int c = 0; c < 5; ++c) cells.push_back({size_t(13 + c), -2, 7 + c});
  for (int c = 0; c < 6; ++c) cells.push_back({size_t(18 + c), -2, 14 + c});
  return cells;
}

// Whether the register has the forming run's footer: "Итого" in column 3 five rows above v.
bool ownLayout(const SheetReader& s, int v) {
  return v > 5 && trimmedText(s, v - 5, 3).toUpper().startsWith(QStringLiteral("ИТОГО"));
}

Footer readFooter(const SheetReader& s, int v, const std::vector<FooterCell>& cells) {
  Footer f;
  for (const FooterCell& cell : cells) {
    const int r = v + cell.row, c = cell.col;
    if (blankOrEmpty(s, r, c)) continue;
    const std::optional<double> d = numberOf(s, r, c);
    if (!d) notANumber(s, r, c);
    f.amount[cell.amount] = Money::fromDouble(*d);
    f.filled[cell.amount] = true;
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
  // sheets follow those of the joint one, going on in the next sheets when they do not fit.
  Sheet& j = jb.lastSheetOfRun();
  // A new sheet repeats the heading rows 1 to 6; row 7 may hold a register's first stay.
  documents::SheetRun run(jb.sheet(), kHeadingRows, kRegisterColumns);
  run.resume(j, jb.sheetsOfRun());
  const std::unique_ptr<BookReader> sb = workbook::openBook(second);
  const std::vector<const SheetReader*> sheets = documents::SheetsOfRun(*sb);
  const SheetReader& s = *sheets.back();
  const QString version = QStringLiteral("ВЕРСИЯ");
  static const std::vector<FooterCell> kOwnFooter = ownFooter();

  // Each register's footer is read by its own layout: the forming run's footer starts a row
  // higher and carries the children's line.
  const int vj = findRow(j, 2, 8, version, true, fileName(joint));
  const bool jointOwn = ownLayout(j, vj);
  const Footer jf = readFooter(j, vj, jointOwn ? kOwnFooter : kPartFooter);
  const QString versionLine = j.text(vj, 2);
  int t = vj - (jointOwn ? 5 : 4);
  j.clear(Range(t, 1, vj, 19));

  const int vs = findRow(s, 2, 8, version, true, fileName(second));
  const bool secondOwn = ownLayout(s, vs);
  const Footer sf = readFooter(s, vs, secondOwn ? kOwnFooter : kPartFooter);
  std::vector<PastedBlock> blocks;
  // lastFrom: the last sheet's first pasted row, lastRows: its rows pasted.
  int lastFrom = firstRow, lastRows = 0;
  for (size_t k = 0; k < sheets.size(); ++k) {
    const bool last = k + 1 == sheets.size();
    const int from = k == 0 ? firstRow : kFirstStayRow, to = last ? vs - 2 : sheets[k]->usedRange().row2;
    if (last) lastFrom = from, lastRows = std::max(0, to - from + 1);
    if (to >= from) splitIntoBlocks(*sheets[k], k, from, to, blocks);
  }
  // The rows from the row after the last pasted one to the version row.
  const int tail = secondOwn ? vs - lastFrom - lastRows + 1 : firstRow - versionShift + 1;
  auto rowsOf = [&](size_t b) { return blocks[b].rows() + (b + 1 == blocks.size() ? tail : 0); };

  // A new sheet names the second part in its heading row 4 and has the second's heading rows
  // above its first row pasted.
  Sheet* to = &j;
  auto nextSheet = [&] {
    to = &run.next();
    paste(*sheets.front(), Range(4, 1, 4, kRegisterColumns), *to, 4, 1);
    if (firstRow > kHeadingRows + 1)
      paste(*sheets.front(), Range(kHeadingRows + 1, 1, firstRow - 1, kRegisterColumns), *to, kHeadingRows + 1, 1);
  };
  // The second part's heading goes with its first block.
  if (t > kFirstStayRow && !run.fits(t, 1 + (blocks.empty() ? tail : rowsOf(0)))) {
    nextSheet();
    t = kFirstStayRow;
  }
  to->setText(t, 2, sheets.front()->text(4, 2));
  to->setBold(Range(t, 2, t, 2), true);
  int at = t + 1, sheetFrom = at;  // sheetFrom: the first row the merge writes on this sheet
  for (size_t b = 0; b < blocks.size(); ++b) {
    if (at > sheetFrom && !run.fits(at, rowsOf(b))) {
      nextSheet();
      at = sheetFrom = kFirstStayRow;
    }
    const PastedBlock& block = blocks[b];
    paste(*sheets[block.sheet], Range(block.from, 1, block.to, kRegisterColumns), *to, at, 1);
    at += block.rows();
  }
  Sheet& out = *to;
  auto sum = [&](size_t i) { return jf.amount[i] + sf.amount[i]; };

  if (secondOwn) {
    // The second register's own footer rows were pasted with its rows: its version row lands at
    // v, and every footer cell either register fills becomes the sum of both.
    const int v = at - lastRows + vs - lastFrom;
    out.setText(v, 2, versionLine);
    for (const FooterCell& cell : kOwnFooter)
      if (jf.filled[cell.amount] || sf.filled[cell.amount])
        out.setNumber(v + cell.row, cell.col, sum(cell.amount).toDouble());
    return jb.save();
  }

  out.setText(at + firstRow - versionShift, 2, versionLine);
  const int v = findRow(out, 2, sheetFrom, version, true, fileName(joint));
  for (int i = 0; i < 5; ++i) out.setNumber(v - 4, 7 + i, sum(size_t(i)).toDouble());
  out.setNumber(v - 4, 14, sum(5).toDouble());
  out.setNumber(v - 3, 14, sum(5).toDouble());
  out.setNumber(v - 3, 15, sum(6).toDouble());
  out.setNumber(v - 3, 16, sum(7).toDouble());
  out.setNumber(v - 3, 17, (sum(8) + sum(9)).toDouble());
  out.setNumber(v - 3, 18, sum(8).toDouble());
  out.setNumber(v - 3, 19, sum(9).toDouble());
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
