/*
 * Reads a register's sheets once into lines indexed by case history, plus the "ИТОГО" lines and
 * two stop rows, so each amount lookup scans a short list of positions instead of the sheets;
 * RunRegisterSums keeps one instance per open register book.
 */
#include "reception/RegisterSums.h"

#include "documents/DocumentCommon.h"
#include "platform/workbook/Workbook.h"
#include "run/CheckRow.h"
#include "run/RunState.h"

namespace reception {

namespace {

const QString kTotal = QStringLiteral("ИТОГО");

}  // namespace

RegisterSums::RegisterSums(const std::vector<const workbook::SheetReader*>& sheets) {
  // Rows are numbered on across sheets: with 100 used rows on the first sheet, row 8 of the second
  // becomes 108, so stop rows compare across sheets.
  qint64 base = 0;
  for (const workbook::SheetReader* sheet : sheets) {
    const int last = sheet->usedRange().row2;
    // Rows without a text in the columns of the case history and the patient hold neither a
    // case history nor "ИТОГО".
    sheet->eachRow(7, last, {2, 3}, [&](int r, const workbook::SheetReader::RowTexts& text) {
      const QString number = text(2).trimmed();
      const QString name = text(3);
      if (totalRow_ == LLONG_MAX && name.trimmed().toUpper().contains(kTotal)) totalRow_ = base + r;
      if (number.isEmpty()) return;
      if (programRow_ == LLONG_MAX && number.toUpper().contains(QLatin1String("VORNAK"))) programRow_ = base + r;
      const int at = int(lines_.size());
      lines_.push_back({base + r, number, name, text(14)});
      byNumber_[number].push_back(at);
      if (number.contains(kTotal)) totals_.push_back(at);
    });
    base += last;
  }
}

// Positions rise with the row because lines_ is filled in row order, so the first one at or past
// stopRow ends the search; a stop row left at LLONG_MAX never does.
QString RegisterSums::first(const std::vector<int>& positions, const QString& family, qint64 stopRow) const {
  for (int at : positions) {
    const Line& l = lines_[size_t(at)];
    if (l.row >= stopRow) break;
    if (l.name.contains(family) && !l.sum.isEmpty()) return l.sum;
  }
  return {};
}

const std::vector<int>& RegisterSums::rowsOf(const QString& number) const {
  static const std::vector<int> none;
  const auto it = byNumber_.constFind(number);
  return it == byNumber_.constEnd() ? none : *it;
}

// KOL 1 looks up the record's own case history, KOL above 1 the "ИТОГО" lines, and KOL 0 or below
// gets no amount.
QString RegisterSums::caseSum(const CheckRow& row) const {
  const QString family = row.FAMILY.trimmed();
  if (row.KOL == 1) return first(rowsOf(row.NOMIB.trimmed()), family, programRow_);
  if (row.KOL > 1) return first(totals_, family, programRow_);
  return {};
}

QString RegisterSums::acceptableSum(const CheckRow& row, int population) const {
  const QString family = row.FAMILY.trimmed();
  const QString nomib = row.NOMIB.trimmed();
  // Local residents stop at the first "ИТОГО" in column 3; out-of-region lookups need a single
  // record with a real case history.
  if (population == 0) return first(rowsOf(nomib), family, totalRow_);
  if (row.KOL != 1 || nomib.contains(kTotal)) return {};
  return first(rowsOf(nomib), family, programRow_);
}

std::shared_ptr<const RegisterSums> RunRegisterSums(RunState& st) {
  const std::shared_ptr<const workbook::BookReader> held = st.RegisterSumsBook.lock();
  // The sums are read again when none are kept, or when the book they came from has expired or is
  // not the one now held.
  if (!st.RegisterSums || !held || held != st.RegisterBook) {
    st.RegisterSums = std::make_shared<const RegisterSums>(documents::SheetsOfRun(*st.RegisterBook));
    st.RegisterSumsBook = st.RegisterBook;
  }
  return std::static_pointer_cast<const RegisterSums>(st.RegisterSums);
}

}  // namespace reception
