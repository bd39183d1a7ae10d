#pragma once

// Internal: what a Workbook and its Sheets hold in memory.

#include "platform/workbook/Package.h"
#include "platform/workbook/Styles.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/XmlUtil.h"

#include <QHash>

#include <bit>
#include <cstdint>
#include <iterator>
#include <map>
#include <new>
#include <type_traits>
#include <utility>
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

// Text kept out of line, where few have any: empty costs a pointer.
class RareText {
 public:
  RareText() = default;
  RareText(const RareText& o) : p_(o.p_ ? std::make_unique<QByteArray>(*o.p_) : nullptr) {}
  RareText& operator=(const RareText& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<QByteArray>(*o.p_) : nullptr;
    return *this;
  }
  RareText(RareText&&) noexcept = default;
  RareText& operator=(RareText&&) noexcept = default;
  RareText& operator=(const QByteArray& text) {
    p_ = text.isEmpty() ? nullptr : std::make_unique<QByteArray>(text);
    return *this;
  }

  bool isEmpty() const { return !p_; }
  QByteArray text() const { return p_ ? *p_ : QByteArray(); }

 private:
  std::unique_ptr<QByteArray> p_;
};

struct Row {
  std::vector<Cell> cells;  // by column
  double ht = 0;
  RareText extra;  // other stored attributes, written as they were
  int style = 0;
  bool customHeight = false;
  bool customFormat = false;
  bool hidden = false;

  bool plain() const { return !customHeight && !customFormat && !hidden && extra.isEmpty() && ht == 0; }
};

static_assert(sizeof(Row) <= 48, "a row stays small");

// The rows of a sheet by number, in order, as a map of them would hold them (a row stays where it
// is until erased), kept in pages of consecutive numbers: a sheet of many rows makes no
// allocation per row.
class RowMap {
 public:
  using value_type = std::pair<const int, Row>;

  RowMap() = default;
  RowMap(RowMap&& o) noexcept : pages_(std::move(o.pages_)), count_(std::exchange(o.count_, 0)) { o.pages_.clear(); }
  RowMap& operator=(RowMap&& o) noexcept {
    if (this != &o) {
      pages_ = std::move(o.pages_);
      o.pages_.clear();
      count_ = std::exchange(o.count_, 0);
    }
    return *this;
  }
  RowMap(const RowMap&) = delete;
  RowMap& operator=(const RowMap&) = delete;

  template <bool Const>
  class Iter {
   public:
    using Map = std::conditional_t<Const, const RowMap, RowMap>;
    using value_type = RowMap::value_type;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;

    Iter() = default;
    Iter(Map* map, size_t page, int slot) : map_(map), page_(page), slot_(slot) {}
    operator Iter<true>() const requires(!Const) { return {map_, page_, slot_}; }

    reference operator*() const { return *map_->pages_[page_]->at(slot_); }
    pointer operator->() const { return map_->pages_[page_]->at(slot_); }
    Iter& operator++() {
      map_->next(page_, slot_ + 1, &page_, &slot_);
      return *this;
    }
    Iter operator++(int) {
      Iter was = *this;
      ++*this;
      return was;
    }
    bool operator==(const Iter& o) const { return page_ == o.page_ && slot_ == o.slot_; }

   private:
    friend class RowMap;
    Map* map_ = nullptr;
    size_t page_ = 0;
    int slot_ = 0;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  iterator begin() { return first<iterator>(this, 0, 0); }
  iterator end() { return {this, pages_.size(), 0}; }
  const_iterator begin() const { return first<const_iterator>(this, 0, 0); }
  const_iterator end() const { return {this, pages_.size(), 0}; }

  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }

  iterator find(int r) { return has(r) ? iterator(this, pageOf(r), slotOf(r)) : end(); }
  const_iterator find(int r) const { return has(r) ? const_iterator(this, pageOf(r), slotOf(r)) : end(); }
  // The first row numbered r or more.
  iterator lower_bound(int r) { return r < 1 ? begin() : first<iterator>(this, pageOf(r), slotOf(r)); }
  const_iterator lower_bound(int r) const { return r < 1 ? begin() : first<const_iterator>(this, pageOf(r), slotOf(r)); }

  // The row numbered r (1 to kMaxRows), made empty when there is none.
  Row& operator[](int r) {
    const size_t p = pageOf(r);
    if (p >= pages_.size()) pages_.resize(p + 1);
    if (!pages_[p]) pages_[p] = std::make_unique<Page>();
    Page& page = *pages_[p];
    const int s = slotOf(r);
    if (!(page.used >> s & 1)) {
      new (page.slots + s * sizeof(value_type)) value_type(r, Row());
      page.used |= Mask(1) << s;
      ++count_;
    }
    return page.at(s)->second;
  }

  // Erases the rows [from, to).
  void erase(const_iterator from, const_iterator to) {
    for (size_t p = from.page_; p < pages_.size() && p <= to.page_; ++p) {
      if (!pages_[p]) continue;
      Page& page = *pages_[p];
      Mask m = page.used;
      if (p == from.page_) m &= ~Mask(0) << from.slot_;
      if (p == to.page_) m &= to.slot_ == 0 ? 0 : ~Mask(0) >> (kPage - to.slot_);
      for (Mask left = m; left; left &= left - 1) page.at(std::countr_zero(left))->~value_type();
      page.used &= ~m;
      count_ -= size_t(std::popcount(m));
      if (!page.used) pages_[p].reset();
    }
  }

 private:
  using Mask = std::uint32_t;
  static constexpr int kPage = 32;
  struct Page {
    Page() {}  // the slots stay unset until used
    ~Page() {
      for (Mask left = used; left; left &= left - 1) at(std::countr_zero(left))->~value_type();
    }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    value_type* at(int s) { return std::launder(reinterpret_cast<value_type*>(slots) + s); }
    const value_type* at(int s) const { return std::launder(reinterpret_cast<const value_type*>(slots) + s); }
    Mask used = 0;
    alignas(value_type) unsigned char slots[kPage * sizeof(value_type)];
  };

  static size_t pageOf(int r) { return size_t(r) / kPage; }
  static int slotOf(int r) { return r % kPage; }
  bool has(int r) const {
    const size_t p = pageOf(r);
    return r >= 0 && p < pages_.size() && pages_[p] && (pages_[p]->used >> slotOf(r) & 1);
  }
  // The first row at page p, slot s or after it: *page and *slot, or the end.
  void next(size_t p, int s, size_t* page, int* slot) const {
    for (; p < pages_.size(); ++p, s = 0) {
      if (s >= kPage || !pages_[p]) continue;
      const Mask m = pages_[p]->used & (~Mask(0) << s);
      if (m) {
        *page = p;
        *slot = std::countr_zero(m);
        return;
      }
    }
    *page = pages_.size();
    *slot = 0;
  }
  template <class It, class Map>
  static It first(Map* map, size_t p, int s) {
    size_t page;
    int slot;
    map->next(p, s, &page, &slot);
    return It(map, page, slot);
  }

  std::vector<std::unique_ptr<Page>> pages_;
  size_t count_ = 0;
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
  RowMap rows;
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
  const RowMap* lastRows = nullptr;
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
