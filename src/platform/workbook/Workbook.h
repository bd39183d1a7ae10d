#pragma once

// Workbooks: xlsx files read, filled and saved in memory; legacy .xls files read (values only).
//
// Cells are addressed by row and column from 1. A workbook is opened whole, changed in memory and
// written once by saveAs(); everything the program does not touch (other sheets, styles, column
// widths, page setup, drawings) is carried over unchanged.
//
//   auto book = workbook::Workbook::open(templatePath);      // throws workbook::Error
//   workbook::Sheet& s = book->active();
//   s.setText(16, 1, "Всего");                                // typed-text rule: see CellText.h
//   s.copyRange(workbook::Range::parse("A8:S13"), s, 14, 1);  // values, styles, merges, heights
//   s.setBorder(range, workbook::xlEdgeTop, workbook::xlContinuous);
//   book->saveAs(outPath);                                    // replaces an existing file atomically
//
// Reading a file of any kind (an institution's workbook):
//   auto any = workbook::openBook(workbook::findWorkbook(folder, "sfakt1.xls"));
//   double sum = any->active().number(17, 8, &ok);
//
// Errors (a missing or damaged file, a cell outside the sheet, a bad range address) throw
// workbook::Error, whose text names the file where there is one.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace workbook {

class Error : public std::runtime_error {
 public:
  explicit Error(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
  const QString& text() const { return text_; }

 private:
  QString text_;
};

constexpr int kMaxRows = 1048576;
constexpr int kMaxCols = 16384;

// Excel's constants for borders, line styles, weights, colours and alignment.
enum BorderIndex {
  xlDiagonalDown = 5,
  xlDiagonalUp = 6,
  xlEdgeLeft = 7,
  xlEdgeTop = 8,
  xlEdgeBottom = 9,
  xlEdgeRight = 10,
  xlInsideVertical = 11,
  xlInsideHorizontal = 12,
};
enum LineStyle { xlContinuous = 1, xlDash = -4115, xlDot = -4118, xlDouble = -4119, xlLineStyleNone = -4142 };
enum BorderWeight { xlHairline = 1, xlThin = 2, xlMedium = -4138, xlThick = 4 };
constexpr int xlAutomatic = -4105;  // colour index
enum Alignment {
  xlGeneral = 1,
  xlLeft = -4131,
  xlCenter = -4108,
  xlRight = -4152,
  xlJustify = -4130,
  xlTop = -4160,
  xlBottom = -4107,
};

// "A1" <-> (row, column).
QString columnName(int col);  // 1 -> "A", 28 -> "AB"
QString cellName(int row, int col);
// Accepts "B12" and "$B$12" in any letter case; false on anything else or out of the sheet.
bool parseCellName(const QString& name, int* row, int* col);

// A rectangle of cells, both corners included.
struct Range {
  int row1 = 0, col1 = 0, row2 = 0, col2 = 0;

  Range() = default;
  Range(int r1, int c1, int r2, int c2);  // corners in any order
  // "A8:S13", "B5" or "$A$1:$C$3"; throws Error on anything else.
  static Range parse(const QString& address);
  static Range of(const QString& first, const QString& last);  // two cell names

  bool isEmpty() const { return row1 <= 0; }
  int rows() const { return isEmpty() ? 0 : row2 - row1 + 1; }
  int cols() const { return isEmpty() ? 0 : col2 - col1 + 1; }
  bool contains(int r, int c) const { return r >= row1 && r <= row2 && c >= col1 && c <= col2; }
  bool intersects(const Range& o) const {
    return !isEmpty() && !o.isEmpty() && row1 <= o.row2 && o.row1 <= row2 && col1 <= o.col2 && o.col1 <= col2;
  }
  QString address() const;  // "A8:S13"; a single cell gives "A8"
  bool operator==(const Range& o) const = default;
};

enum class CellKind { Empty, Number, Text, Boolean, Error };

struct CellValue {
  CellKind kind = CellKind::Empty;
  double number = 0;  // Number (dates are serial numbers), Boolean (0/1)
  QString text;       // Text, Error ("#DIV/0!")
};

// How a cell looks: what the print preview and the pane draw.
enum class HAlign { General, Left, Center, Right, Justify };
enum class VAlign { Bottom, Center, Top, Justify };
enum class Line { None, Hair, Thin, Medium, Thick, Double, Dashed, Dotted };

struct CellFormat {
  QString fontName = QStringLiteral("Calibri");
  double fontSize = 11;
  bool bold = false;
  bool italic = false;
  HAlign hAlign = HAlign::General;
  VAlign vAlign = VAlign::Bottom;
  bool wrap = false;
  Line left = Line::None, right = Line::None, top = Line::None, bottom = Line::None;
  bool diagonalUp = false, diagonalDown = false;
  QString numberFormat = QStringLiteral("General");
};

// The page margins of a sheet, in inches (a spreadsheet program's defaults).
struct PageMargins {
  double left = 0.7, right = 0.7, top = 0.75, bottom = 0.75;
};

// Reading a sheet, whatever file it came from.
class SheetReader {
 public:
  virtual ~SheetReader() = default;

  virtual QString name() const = 0;
  virtual CellValue value(int row, int col) const = 0;
  // The text as the cell displays it: numbers by their number format with a point as decimal
  // separator and no digit grouping, dates as DD.MM.YYYY; a text as it stands.
  virtual QString text(int row, int col) const = 0;
  // The cell as a number: numbers and dates as stored, booleans 1/0, an empty cell 0, a text that
  // reads as a number (point or comma, blanks between digit groups) that number. *ok is false
  // (and the result 0) for other texts and errors.
  double number(int row, int col, bool* ok = nullptr) const;
  bool isEmpty(int row, int col) const { return value(row, col).kind == CellKind::Empty; }

  // The smallest rectangle holding every cell with a value or a style of its own, and the merges;
  // empty for an empty sheet.
  virtual Range usedRange() const = 0;
  // The first row from fromRow on, within the used range, whose text in column col contains
  // needle; 0 when there is none.
  int findInColumn(int col, const QString& needle, int fromRow = 1,
                   Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
  // Each row from first to last that may hold a text in any of the columns cols, in order:
  // each(row, text), where text(col) is the text of a column there (as text() gives it). The rows
  // left out hold none in those columns.
  using RowTexts = std::function<QString(int col)>;
  virtual void eachRow(int first, int last, const std::vector<int>& cols,
                       const std::function<void(int row, const RowTexts& text)>& each) const;

  // Layout for drawing. A reader without layout (an .xls file) gives the defaults.
  virtual CellFormat format(int row, int col) const;
  virtual std::vector<Range> merges() const { return {}; }
  virtual double columnWidth(int col) const;  // in characters of the default font
  virtual double rowHeight(int row) const;    // in points
  virtual bool landscape() const { return false; }
  virtual PageMargins pageMargins() const { return {}; }
  // The rows printed at the top of every page (the print titles): first and last; {0, 0} for none.
  virtual std::pair<int, int> printTitleRows() const { return {0, 0}; }
};

class BookReader {
 public:
  virtual ~BookReader() = default;
  virtual QString path() const = 0;
  virtual int sheetCount() const = 0;
  virtual const SheetReader& sheetAt(int index) const = 0;
  virtual const SheetReader& activeSheet() const = 0;
};

class Workbook;

// A sheet of an xlsx workbook; belongs to its workbook.
class Sheet : public SheetReader {
 public:
  ~Sheet() override;
  Sheet(const Sheet&) = delete;
  Sheet& operator=(const Sheet&) = delete;

  Workbook& book() const { return *book_; }

  QString name() const override;
  CellValue value(int row, int col) const override;
  QString text(int row, int col) const override;
  void eachRow(int first, int last, const std::vector<int>& cols,
               const std::function<void(int row, const RowTexts& text)>& each) const override;
  Range usedRange() const override;
  CellFormat format(int row, int col) const override;
  std::vector<Range> merges() const override;
  double columnWidth(int col) const override;
  double rowHeight(int row) const override;
  bool landscape() const override;
  PageMargins pageMargins() const override;
  std::pair<int, int> printTitleRows() const override;

  // Writes a text the way typed text is stored (CellText.h: plain decimal numbers with a point
  // become numbers, DD.MM.YYYY dates; leading zeros and long digit strings stay text). An empty
  // text empties the cell. The cell keeps its style (a date gets a date format when it has none).
  void setText(int row, int col, const QString& text);
  // Stores the text as text, whatever it looks like.
  void setString(int row, int col, const QString& text);
  // Non-finite values throw.
  void setNumber(int row, int col, double value);
  void setDate(int row, int col, int year, int month, int day);
  // Values and formulas gone, styles stay.
  void clearContents(const Range& range);
  // Values, styles and the merges inside the range gone.
  void clear(const Range& range);

  // Formatting of every cell of the range. Styles are shared: each distinct look is stored once.
  void setBorder(const Range& range, int borderIndex, int lineStyle, int weight = xlThin,
                 int colorIndex = xlAutomatic);
  void setBold(const Range& range, bool on);
  void setItalic(const Range& range, bool on);
  void setFontSize(const Range& range, double points);
  void setWrap(const Range& range, bool on);
  void setHorizontalAlignment(const Range& range, int xlAlignment);  // xlLeft, xlCenter, ...
  void setVerticalAlignment(const Range& range, int xlAlignment);    // xlTop, xlCenter, ...
  void setNumberFormat(const Range& range, const QString& code);
  void setRowHeight(int row, double points);

  // Merging a range that overlaps merged areas takes them in; only the top-left value stays.
  void merge(const Range& range);
  void unmerge(const Range& range);  // merged areas intersecting the range

  // Inserts count empty rows before row `before`; deletes rows [first, first + count). Cells,
  // row heights, merges, formulas and row-based ranges of the sheet move with their rows.
  void insertRows(int before, int count);
  void deleteRows(int first, int count);

  // Copies a block of this sheet with its values, formulas (relative references moved), styles,
  // merges and row heights so that its top-left cell lands on (row, col) of target, which may be
  // this sheet or a sheet of another workbook. What stood in the target block is replaced.
  void copyRange(const Range& source, Sheet& target, int row, int col) const;

  // The cell selected when the file is opened.
  void select(int row, int col);

  // Rows [first, before) are final: the sheet may write them out now and free them, a batch at
  // a time. first is the same on every call; the rows above it stay to be read and copied.
  // Nothing may be written into a row written out, nor rows inserted or deleted after it.
  void releaseRows(int first, int before);
  // Tests: the rows releaseRows gathers before it writes them out (0: the usual batch; a number
  // past any sheet: none are).
  static void setReleaseBatch(int rows);

  struct Data;  // internal

 private:
  friend class Workbook;
  Sheet(Workbook* book, int index);
  void load() const;
  Data& d() const;

  Workbook* book_;
  int index_;
  mutable std::unique_ptr<Data> d_;
};

class Workbook : public BookReader {
 public:
  ~Workbook() override;
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  // Opens an xlsx (or xlsm: its macros are dropped on save) workbook. Throws Error naming the file.
  static std::unique_ptr<Workbook> open(const QString& path);
  // valuesOnly: for reading values only, as openBookValues says; such a workbook is not saved.
  static std::unique_ptr<Workbook> open(const QString& path, bool valuesOnly);
  // For reading the values of those columns only (ascending), as openBookValues says.
  static std::unique_ptr<Workbook> openValues(const QString& path, std::vector<int> columns);
  // A new workbook of one empty sheet.
  static std::unique_ptr<Workbook> create(const QString& sheetName = QStringLiteral("Лист1"));

  QString path() const override;
  int sheetCount() const override;
  const SheetReader& sheetAt(int index) const override;
  const SheetReader& activeSheet() const override;
  Sheet& sheet(int index);
  Sheet& active();
  int activeIndex() const;
  int indexOf(const QString& sheetName) const;  // -1 when none (letter case ignored)
  // Appends a sheet named name with the columns, views, page setup and print titles of sheet
  // `like`, but no cells, merges or drawings; it is not selected. Throws Error on a name in use.
  Sheet& addSheet(const QString& name, int like);

  // Writes the workbook as xlsx to path; an existing file is replaced atomically. Throws Error.
  void saveAs(const QString& path);

  struct Data;  // internal

 private:
  friend class Sheet;
  Workbook();
  static std::unique_ptr<Workbook> openWith(const QString& path, bool valuesOnly, std::vector<int> columns);
  std::unique_ptr<Data> d_;
};

// Opens an xlsx or a legacy .xls file for reading, chosen by the file's content. Throws Error.
std::unique_ptr<BookReader> openBook(const QString& path);
// The same for reading values only, in less memory for a large sheet: of an xlsx file the cells
// that carry nothing but a style are not kept (usedRange() still counts them; format() gives
// them their row's or column's look).
std::unique_ptr<BookReader> openBookValues(const QString& path);
// The same, keeping of an xlsx file the values of those columns only (numbered from 1); the
// used range still spans every cell. A legacy .xls file is read whole.
std::unique_ptr<BookReader> openBookValues(const QString& path, const std::vector<int>& columns);

// The file a workbook name stands for in a folder: for "X.xls" (or "X.xlsx") the file X.xlsx,
// else X.xls, letter case ignored; empty when neither exists.
QString findWorkbook(const QString& dir, const QString& name);
// The names findWorkbook looks for, in its order, as the operator is told them:
// "sreestr1.xlsx или sreestr1.xls".
QString workbookNamesLookedFor(const QString& name);

}  // namespace workbook
