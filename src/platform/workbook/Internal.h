#pragma once

// Internal: what a Workbook and its Sheets hold in memory.

#include "platform/workbook/Package.h"
#include "platform/workbook/Styles.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/XmlUtil.h"

#include <QHash>

#include <map>
#include <memory>
#include <vector>

namespace workbook {

struct Formula {
  QString text;
  QByteArray attrs;  // stored attributes other than shared-formula ones (t="array" ref=...)
};

struct Cell {
  enum Type : quint8 { Empty, Number, Shared, Str, Bool, Err };
  int col : 24 = 0;  // up to kMaxCols
  Type type : 8 = Empty;
  int xf = 0;
  double num = 0;  // Number, Bool; the item of a Shared cell (sst())

  // The shared-strings item of a Shared cell.
  int sst() const { return int(num); }
  void setShared(int item) {
    type = Shared;
    num = item;
  }

  Cell() = default;
  Cell(const Cell& o) : col(o.col), type(o.type), xf(o.xf), num(o.num), extra_(copyOf(o.extra_)) {}
  Cell& operator=(const Cell& o) {
    if (this != &o) *this = Cell(o);
    return *this;
  }
  Cell(Cell&&) noexcept = default;
  Cell& operator=(Cell&&) noexcept = default;

  // The cell's formula; null when it has none.
  const std::shared_ptr<const Formula>& formula() const {
    static const std::shared_ptr<const Formula> none;
    return extra_ ? extra_->formula : none;
  }
  void setFormula(std::shared_ptr<const Formula> f) {
    if (!f && !extra_) return;
    extra().formula = std::move(f);
    trim();
  }
  // The text of a Str or Err cell.
  QString str() const { return extra_ ? extra_->str : QString(); }
  void setStr(const QString& s) {
    if (s.isEmpty() && !extra_) return;
    extra().str = s;
    trim();
  }
  // Neither formula nor text.
  void clearExtra() { extra_.reset(); }

 private:
  // What few cells have, out of line: a sheet of millions of styled cells stays small.
  struct Extra {
    std::shared_ptr<const Formula> formula;
    QString str;
  };
  static std::unique_ptr<Extra> copyOf(const std::unique_ptr<Extra>& e) {
    return e ? std::make_unique<Extra>(*e) : nullptr;
  }
  Extra& extra() {
    if (!extra_) extra_ = std::make_unique<Extra>();
    return *extra_;
  }
  void trim() {
    if (extra_ && !extra_->formula && extra_->str.isEmpty()) extra_.reset();
  }
  std::unique_ptr<Extra> extra_;
};
static_assert(sizeof(Cell) <= 24, "a cell stays small");

struct Row {
  std::vector<Cell> cells;  // by column
  double ht = 0;
  bool customHeight = false;
  int style = 0;
  bool customFormat = false;
  bool hidden = false;
  QByteArray extra;  // other stored attributes, written as they were

  bool plain() const { return !customHeight && !customFormat && !hidden && extra.isEmpty() && ht == 0; }
};

struct ColInfo {
  int min = 0, max = 0;
  double width = 0;
  int style = 0;
  bool hidden = false;
};

// The rows a sheet wrote out early (Sheet::releaseRows); defined with the sheet's writing.
struct RowStream;

struct Sheet::Data {
  xml::Doc doc;          // the sheet without its cells: sheetData is a placeholder
  QByteArray prefix;     // element prefix ("x:" or "")
  QByteArray sheetDataTag;
  std::map<int, Row> rows;
  std::vector<Range> merges;
  std::vector<ColInfo> cols;
  double defaultRowHeight = 15;
  double defaultColWidth = 8.43;
  bool landscape = false;
  bool dirty = false;
  bool hasFormulas = false;
  // Read for values only: the bounds of the cells left out (those that carry nothing but a style,
  // and the values of the columns not asked for).
  Range leftOut;
  // The row a cell was last written in (cells are mostly written row by row); valid while
  // lastRows is this sheet's own map.
  const std::map<int, Row>* lastRows = nullptr;
  int lastRowNo = 0;
  Row* lastRow = nullptr;
  // Rows [streamFirst, streamEnd) written out early (Sheet::releaseRows), gone from rows: their
  // bounds as the sheet's dimension takes them (rows with cells, from the first cell to the
  // last) and as usedRange does (written cells), and their deflated cell data.
  int streamFirst = 0, streamEnd = 0;
  Range streamedHead, streamedUsed;
  std::shared_ptr<RowStream> stream;
};

struct SstItem {
  QString text;
  QByteArray xml;  // new items only: the stored <si>...</si>
};

struct Workbook::Data {
  QString path;
  std::vector<PackageEntry> entries;
  QString workbookPart;  // "xl/workbook.xml"
  xml::Doc workbookDoc;
  bool workbookDirty = false;
  xml::Doc relsDoc;  // the workbook's relationships
  QString relsPart;
  bool relsDirty = false;
  xml::Doc typesDoc;  // [Content_Types].xml
  bool typesDirty = false;

  struct SheetInfo {
    QString name;
    QString part;
    std::unique_ptr<Sheet> sheet;
  };
  std::vector<SheetInfo> sheets;
  int activeTab = 0;
  bool date1904 = false;
  bool macros = false;
  bool valuesOnly = false;  // opened for reading values (openBookValues)
  std::vector<int> valueColumns;  // of those, the only columns kept, ascending; empty: all

  Styles styles;
  QString stylesPart;

  QString sstPart;
  QByteArray sstPrefix;
  std::vector<SstItem> sst;
  int sstOriginal = 0;  // items stored in the part when opened
  QHash<QString, int> sstIndex;  // plain items by text
  bool sstDirty = false;

  PackageEntry* entry(const QString& name);
  // The entry unpacked (a sheet may pass the part bound); null when there is none. Throws Error.
  PackageEntry* part(const QString& name, bool sheet = false);
  int intern(const QString& text);
};

}  // namespace workbook
