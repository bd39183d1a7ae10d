#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

#include "checks/MekErrors.h"

struct RunContext;
struct CheckRow;
struct StayFacts;

namespace workbook {
class SheetReader;
}

// Acceptable-error and program-error tables of a population (0 local residents, 1 out-of-region
// patients), after its error check: the check rows are walked twice more; a record whose only
// findings do not stop acceptance goes into the acceptable-error table, a record with a wrong
// numbering of its treatment sheets into the program-error table. When accepting, the total of
// incorrect data follows. The phase then closes the institution's register, switches the run to
// the registry-package route where it must (a package of dBase origin; always after the
// out-of-region pass), commits the fund transaction and goes on in a new one.
// Forming in a work mode other than 1 writes no table: only the route switch and the commit.
// The rows and their stays' facts are those the error check kept (RunState::CheckRows,
// CheckStayFacts); without them both are read again. Failures raise RunError, ConversionError or workbook::Error.
void RunAcceptableErrorChecks(RunContext& ctx, int population);

namespace reception {

// The run's values the acceptable-error checks read.
struct AcceptableEnv {
  int Population = 0;  // 0 local residents, 1 out-of-region patients
  bool Accepting = true;
  int WhoDetail = 1;
  int MonthIndex = 0;  // month chosen in the main window, 0 = January
  bool XmlPackagesFound = false;
  int RegistrySource = 0;
  bool LicenceDuplicatesFound = false;
  int CurLpuId = 0;
};

// Look-ups in the fund's database, injected so that the checks stay plain code.
struct AcceptableLookups {
  // Overlapping stays of the person: appends their texts, sets rowError when there are any.
  std::function<void(int slot, const CheckRow&, MekState&, bool& rowError)> Overlaps;
  // The stay's age in months (STACION.VOZRASTM).
  std::function<int(int idIll)> StayAgeMonths;
};

// Findings of one record for the acceptable-error table.
struct AcceptableOutcome {
  MekState mek;                 // the record's error text (no МЭК entries are made)
  bool RowErrorFlag = false;    // a finding that is not acceptable
  bool RowWarningFlag = false;  // an acceptable finding
  // The record belongs in the table: acceptable findings only.
  bool Listed() const { return RowWarningFlag && !RowErrorFlag; }
};

// The acceptable-error checks of a record in their order; hasVidMtl1: the stay has a treatment
// record of kind 1.
AcceptableOutcome AcceptableErrorRules(const CheckRow& row, bool hasVidMtl1, const AcceptableEnv& env,
                                       const AcceptableLookups& lookups);

// The numbering finding of a record ("Невозм.ном.МТЛ.", "Наруш.нумер.МТЛов."); empty for none.
QString ProgramErrorText(const CheckRow& row);

// The record's amount in the institution's register (column 14), from row 7 down; empty when
// not found. Local register: up to the row whose column 3 holds "ИТОГО", the row of the case
// history and surname. Out-of-region register: up to the row whose column 2 holds the program's
// name, the row of the case history and surname of a one-record case. Both stop at the last
// used row.
QString AcceptableRegisterSum(const workbook::SheetReader& sheet, const CheckRow& row, int population);

}  // namespace reception
