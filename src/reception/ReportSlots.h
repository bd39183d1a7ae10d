#pragma once

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "run/CheckRow.h"
#include "run/PackageRecords.h"

struct CursorRow;

class QSqlDatabase;
class QSqlQuery;
struct RunContext;
struct RunState;

namespace reception {

// A population's slots in use: the first ReportCounts of its ReportLists.
std::span<const rRepn> UsedSlots(const RunState& st, int population);
// Report numbers of a population's slots in use.
std::vector<int> ReportNumbers(const RunState& st, int population);
// The same as the check procedure takes them: the first four, 0 for unused slots.
std::array<int, 4> SlotReports(const RunState& st, int population);

// Binds name<first> .. name<first + 3> (":repn1" .. ":repn4" for name ":repn"): parameter i takes
// the i-th report number; beyond the list the last number (repeatLast) or 0; an empty list gives
// 0 everywhere.
void BindReportNumbers(QSqlQuery& query, const QString& name, const std::vector<int>& repns, bool repeatLast,
                       int first = 1);
// Binds :repn1 .. :repn4 to the four slot reports.
void BindSlotReports(QSqlQuery& query, const std::array<int, 4>& repns);

// Stays with ids from `from` up to, not including, `to`; an unset end is open.
struct StayIdRange {
  std::optional<int> from, to;
};
// The stays of the reports split by id into parts of about equal size, in order, for `readers`
// readers (at most eight, two parts a reader); one part, and one reader, when the reports are small
// or the process has one processor.
std::vector<StayIdRange> SplitStaysById(const QSqlDatabase& db, const std::vector<int>& repns, size_t& readers);

// The check procedure's rows of the slot reports, read whole; room is made for expectedRows first.
// With cursorRows, also the pricing cursor's row of each check row as the procedure gives it.
// inParts: the stays are split by id into parts read at once by up to eight readers, the run's
// connection and others each on a thread and a connection of its own, and the rows are put in the
// order one reading gives. The other connections see what is committed: the run must have committed
// everything the procedure reads. A part whose reader's connection or thread cannot be had, or whose
// reading failed there, is read on the run's connection afterwards.
std::vector<CheckRow> ReadCheckRows(RunContext& ctx, const std::array<int, 4>& repns, size_t expectedRows = 0,
                                    std::vector<CursorRow>* cursorRows = nullptr, bool inParts = false);
// Stays a part holds at least when the check rows are read in parts (tests set fewer; 0 restores).
void SetCheckRowPartStays(int stays);
// The patient's age in months (STACION.VOZRASTM) of a stay by its id; 0 for an unknown stay.
std::function<int(int idIll)> StayAgeMonthsLookup(const QSqlDatabase& db);

}  // namespace reception
