/*
 * Lays a list over several sheets of one workbook and finds those sheets again when reading.
 * SheetRun adds numbered copies of the first sheet. StaySheets moves to a new sheet before a stay
 * or tail would pass SheetRowLimit.
 */
#include "documents/SheetRuns.h"

namespace documents {

namespace {

int sheetRowLimit = 0;

// "<name> (k)", the name shortened so that the whole stays within a sheet name's 31 characters.
QString continuationName(const QString& name, int k) {
  // " (2)" takes 4 characters, so the name keeps 27; from " (10)" on it keeps 26.
  const QString tail = QStringLiteral(" (%1)").arg(k);
  return name.left(31 - tail.size()) + tail;
}

}  // namespace

int SheetRowLimit() { return sheetRowLimit > 0 ? sheetRowLimit : workbook::kMaxRows; }
void SetSheetRowLimit(int rows) { sheetRowLimit = rows; }

SheetRun::SheetRun(workbook::Sheet& first, int copiedRows, int copiedCols)
    : first_(first), current_(&first), copied_(1, 1, copiedRows, copiedCols) {}

workbook::Sheet& SheetRun::next() {
  workbook::Workbook& book = first_.book();
  const int like = book.indexOf(first_.name());
  workbook::Sheet& s = book.addSheet(continuationName(first_.name(), ++count_), like);
  first_.copyRange(copied_, s, 1, 1);
  current_ = &s;
  return s;
}

bool StaySheets::startSheet(std::optional<int> rows) {
  // There is no move when P is still at row 8, so a stay too long for an empty sheet stays there.
  // With limit 100, 6 rows from P 95 fit and 7 do not.
  if (!rows || run_.fits(P, *rows) || P == kFirstRow) return false;
  nextSheet();
  return true;
}

void StaySheets::reserveTail() {
  if (run_.fits(P, tail)) return;
  nextSheet();
  // Only the tail goes on this sheet, so the copied record block is cleared.
  sheet().clearContents(workbook::Range(kFirstRow, 1, kBlockEnd, 19));
}

void StaySheets::nextSheet() {
  run_.next();
  P = kFirstRow;
  if (onNewSheet) onNewSheet(sheet());
}

void SheetRun::resume(workbook::Sheet& last, int sheets) {
  current_ = &last;
  count_ = sheets;
}

std::vector<const workbook::SheetReader*> SheetsOfRun(const workbook::BookReader& book) {
  std::vector<const workbook::SheetReader*> run{&book.activeSheet()};
  const QString name = run.front()->name();
  // Numbering starts at 2, as SheetRun's does. Names compare case-insensitively, and the search
  // stops at the first missing number.
  for (int k = 2;; ++k) {
    const QString want = continuationName(name, k);
    const workbook::SheetReader* found = nullptr;
    for (int i = 0; i < book.sheetCount() && !found; ++i)
      if (book.sheetAt(i).name().compare(want, Qt::CaseInsensitive) == 0) found = &book.sheetAt(i);
    if (!found) return run;
    run.push_back(found);
  }
}

const workbook::SheetReader& LastSheetOfRun(const workbook::BookReader& book) { return *SheetsOfRun(book).back(); }

}  // namespace documents
