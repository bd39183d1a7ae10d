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
class Statement;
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
void BindReportNumbers(Statement& query, const QString& name, const std::vector<int>& repns, bool repeatLast,
                       int first = 1);
// Binds :repn1 .. :repn4 to the four slot reports.
void BindSlotReports(Statement& query, const std::array<int, 4>& repns);

// The check procedure's rows of the slot reports, read whole; room is made for expectedRows first.
// With cursorRows, also the pricing cursor's row of each check row as the procedure gives it.
std::vector<CheckRow> ReadCheckRows(RunContext& ctx, const std::array<int, 4>& repns, size_t expectedRows = 0,
                                    std::vector<CursorRow>* cursorRows = nullptr);
// The patient's age in months (STACION.VOZRASTM) of a stay by its id; 0 for an unknown stay.
std::function<int(int idIll)> StayAgeMonthsLookup(const QSqlDatabase& db);

}  // namespace reception
