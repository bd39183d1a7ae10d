#pragma once

#include "common/Money.h"
#include "data/Statements.h"
#include "run/RunRecords.h"

#include <QDate>
#include <QString>
#include <memory>
#include <vector>

struct RunContext;

// outText := prefix + text; the entry (caseId, code, text) is appended to the list.
void AddMekError(MekState& mek, const QString& prefix, const QString& text, quint16 code, qint32 caseId,
                 QString& outText);
// The usual call: the text is appended to the record's error text.
inline void AddMekError(MekState& mek, const QString& text, quint16 code, qint32 caseId) {
  AddMekError(mek, mek.MekErrorText, text, code, caseId, mek.MekErrorText);
}

// Sanctions are posted when accepting in a work mode other than 1, or forming in work mode 1.
bool MekPostingAdmitted(int whoDetail, int reportMode);
// The care-condition code: hospital type 1 -> 10, 2 -> 22, 3 -> 23, 4 -> 24, else 0; 10 is refined
// by the position of the payment kind in its list: 0 (ОМС) -> 1, 5 (ВМП) -> 11, 6 (Реабилитация) -> 12.
int UslOkFor(int tipStac, int paymentKindPosition);
// The insurer number of a stay's insurer code: blank gives 0; a text that is not a whole number
// raises ConversionError.
int SmoNumber(const QString& smoCode);

// Posts the МЭК list of a treatment record: one sp_set_sank call per entry (accepting, work mode
// other than 1, acts database enabled) and the stay's SUM_MEK and EXPERT (both admitted
// combinations). The stay update is prepared once per object, made from the run's transaction.
// Failures propagate (RunError, ConversionError for an insurer code that is not a number);
// sanctions already stored stay stored.
class MekPosting {
 public:
  explicit MekPosting(RunContext& ctx);
  ~MekPosting();

  void PostMekSanctions(const MekState& mek, const QString& smoCode, int repn, int mcod, const QDate& reportDate,
                        int tipStac, Money sumMek);

 private:
  RunContext& ctx_;
  std::unique_ptr<Statement> ibqSank_;
};
