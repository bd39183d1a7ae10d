#pragma once

#include "run/RunState.h"

#include <QHash>
#include <QString>

#include <climits>
#include <memory>
#include <vector>

namespace workbook {
class SheetReader;
}
struct CheckRow;
struct RunState;

namespace reception {

// The columns of a register the run reads: the case history (and the version line below the
// stays), the patient and the amount.
inline const std::vector<int> kRegisterColumns = {2, 3, 14};

// The sheets of a register in order: a long register goes on in further sheets.
using RegisterSheets = std::vector<const workbook::SheetReader*>;

// The rows of an institution's register of treated patients that the act's tables look record
// amounts up in (from row 7 to the last used row of each of its sheets, in order), read once: a
// lookup then reads the rows of its case history or the "ИТОГО" rows, not the sheets.
class RegisterSums : public RunKept {
 public:
  explicit RegisterSums(const std::vector<const workbook::SheetReader*>& sheets);

  // As RegisterCaseSumFor (ErrorChecks.h).
  QString caseSum(const CheckRow& row) const;
  // As AcceptableRegisterSum (AcceptableErrors.h).
  QString acceptableSum(const CheckRow& row, int population) const;

 private:
  struct Line {
    qint64 row;  // over the sheets in order
    QString number;  // column 2, trimmed: the case history or "ИТОГО"
    QString name;    // column 3
    QString sum;     // column 14
  };
  const std::vector<int>& rowsOf(const QString& number) const;
  // The first line from the positions that lies above stopRow and holds the family and an amount.
  QString first(const std::vector<int>& positions, const QString& family, qint64 stopRow) const;

  std::vector<Line> lines_;  // the rows whose column 2 is filled, in order
  QHash<QString, std::vector<int>> byNumber_;  // positions in lines_ by column 2
  std::vector<int> totals_;                    // positions whose column 2 holds "ИТОГО"
  qint64 programRow_ = LLONG_MAX;  // the first row whose column 2 names the program
  qint64 totalRow_ = LLONG_MAX;    // the first row whose column 3 holds "ИТОГО"
};

// The sums of the register the run holds open (RunState::RegisterBook), read at the first call
// and kept while it holds that book: the error check and the acceptable-error check share them.
std::shared_ptr<const RegisterSums> RunRegisterSums(RunState& st);

}  // namespace reception
