#pragma once

struct RunContext;

// Patients of the received stacion.dbf with more than one stay of the same admission and
// discharge dates.
void ReportDuplicateStays(RunContext& ctx);
// Patients whose neighbouring stays (by admission) overlap in time.
void ReportOverlappingStays(RunContext& ctx);
