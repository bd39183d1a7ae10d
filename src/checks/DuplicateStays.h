#pragma once

#include "platform/dbf/RowSet.h"

struct RunContext;

// Patients of the received stacion.dbf with more than one stay of the same admission and
// discharge dates.
void ReportDuplicateStays(RunContext& ctx);
// Patients whose neighbouring stays (by admission) overlap in time.
void ReportOverlappingStays(RunContext& ctx);

// The same in two steps: the stays read (nothing written), then the act's lines from them.
dbf::RowSet SelectDuplicateStays(RunContext& ctx);
void ReportDuplicateStays(RunContext& ctx, const dbf::RowSet& rows);
dbf::RowSet SelectOverlappingStays(RunContext& ctx);
void ReportOverlappingStays(RunContext& ctx, const dbf::RowSet& rows);
