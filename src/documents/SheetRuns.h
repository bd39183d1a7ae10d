#pragma once

// Lists that run over several sheets of one workbook.

#include "platform/workbook/Workbook.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace documents {

// The last row a document's list may take on a sheet: the sheet's own last row unless a test sets
// a smaller one (0 restores it).
int SheetRowLimit();
void SetSheetRowLimit(int rows);

// A list that goes on over the sheets of one workbook: when its next rows do not fit the sheet, a
// sheet named after the first with " (2)", " (3)" ... follows, with the first sheet's rows from 1
// to copiedRows and columns from 1 to copiedCols (headings and the list's first block) copied to it.
class SheetRun {
 public:
  SheetRun(workbook::Sheet& first, int copiedRows, int copiedCols);
  workbook::Sheet& first() const { return first_; }
  workbook::Sheet& sheet() const { return *current_; }
  // Whether rows [row, row + count) fit the current sheet.
  bool fits(int row, int count) const { return row + count - 1 <= SheetRowLimit(); }
  // Opens the next sheet and makes it the current one.
  workbook::Sheet& next();
  // Goes on after the list's sheets written before: `last`, the last of them, is the current
  // sheet, and the next one is numbered sheets + 1.
  void resume(workbook::Sheet& last, int sheets);

 private:
  workbook::Sheet& first_;
  workbook::Sheet* current_;
  workbook::Range copied_;
  int count_ = 1;
};

// The stays of a register of treated patients over the sheets of a SheetRun, from row 8 on: a
// block of six rows per treatment record and three total lines for a stay of several, every stay
// whole on one sheet, and the rows that follow the stays (the tail) on the sheet of the last one.
// A new sheet has the first sheet's headings and record block (rows 1 to 13).
class StaySheets {
 public:
  static constexpr int kFirstRow = 8, kBlockEnd = 13;
  StaySheets(SheetRun& run, int tailRows) : tail(tailRows), run_(run) {}

  // The row of the next stay.
  int P = kFirstRow;
  // The rows from the row after the last stay of the list to the register's last row.
  int tail;
  // Called on every new sheet, before its first stay.
  std::function<void(workbook::Sheet&)> onNewSheet;

  workbook::Sheet& sheet() const { return run_.sheet(); }
  // The rows a stay of that many records takes; the last stay of the list takes the tail too.
  int stayRows(int records, bool last) const { return 6 * records + (records > 1 ? 3 : 0) + (last ? tail : 0); }
  // Starts the next sheet when that many rows (none: nothing to place) do not fit below P on a
  // sheet that has stays. True when it did; its record block stands at row 8.
  bool startSheet(std::optional<int> rows);
  // The tail: on the next sheet, its record block cleared, when it does not fit below P.
  void reserveTail();

 private:
  void nextSheet();
  SheetRun& run_;
};

// The sheets of a list written by SheetRun, in order: the active sheet and its " (2)", " (3)" ...
// sheets as far as they follow without a gap.
std::vector<const workbook::SheetReader*> SheetsOfRun(const workbook::BookReader& book);
// The last of them; the active sheet when it has none.
const workbook::SheetReader& LastSheetOfRun(const workbook::BookReader& book);

}  // namespace documents
