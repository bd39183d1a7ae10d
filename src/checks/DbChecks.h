#pragma once

#include "data/StatementCache.h"

#include <QDate>
#include <QString>
#include <array>
#include <unordered_set>
#include <vector>

struct RunContext;
struct MekState;

// Checks of a treatment record against the stays already in the fund's database. Slot 0 is
// the local pass, 1 the out-of-region pass; the report numbers are the first ReportCounts[slot]
// entries of ReportLists[slot]. Statements are prepared once per list length, made from the run's
// transaction. Database errors raise RunError.
class DbChecks {
 public:
  explicit DbChecks(RunContext& ctx);
  ~DbChecks();

  // Other stays of the person whose dates overlap [inStac, outStac] (touching stays do not),
  // in the slot's reports and not МЭК-sanctioned: one text per treatment record of such a stay
  // is appended to mek.MekErrorText, and rowErrorFlag is set when there is one.
  void FindOverlapsInDatabase(int slot, qint32 caseId, const QString& family, const QString& name,
                              const QString& father, const QDate& dr, const QDate& inStac, const QDate& outStac,
                              MekState& mek, bool& rowErrorFlag);

  // Other stays of the person with the same admission and discharge dates that are not
  // МЭК-sanctioned, in the slot's reports (МЭК 71) or in accepted reports (МЭК 70), per report;
  // a report is skipped when that stay or the checked record has a separately priced service.
  // Writes a rule of 74 "-" into the act when any report was found.
  void FindRepeatCasesInDatabase(int slot, qint32 nomMtl, qint32 caseId, const QString& family, const QString& name,
                                 const QString& father, const QDate& dr, const QDate& inStac, const QDate& outStac,
                                 MekState& mek);

  // The stays of the reports (0: none) that share their name and birth date with another stay
  // that is not МЭК-sanctioned. For a stay with a birth date outside the set the search of
  // repeats finds nothing, so that search can be left out; one statement for all the stays.
  std::unordered_set<qint32> StaysWithNamesakes(const std::array<int, 4>& repns);
  static std::unordered_set<qint32> StaysWithNamesakes(const QSqlDatabase& db, const std::array<int, 4>& repns);

  // Word of a payment kind (REPORTS.OPLAT) and of a hospital type (REPORTS.TIP_STAC); empty
  // for other values.
  static QString PaymentKindWord(int oplat);
  static QString HospitalTypeWord(int tipStac);

 private:
  std::vector<int> reportList(int slot) const;

  RunContext& ctx_;
  StatementCache statements_;  // by search and list length
};
