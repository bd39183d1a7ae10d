#pragma once

struct RunContext;

// Prepares a report loaded from dBase tables for the registries (part 0 local residents, 1
// out-of-region patients): the part's report slot, NOVOR 0 where the load left it empty, the
// database conversion SP_CONV_DBFTOXML and the treatment record (OPERAT.NOM_MTL) of every
// operation of the report. Runs in the run's transaction; a failure raises RunError.
void PrepareDbfReportForXml(RunContext& ctx, int repn, int part);

// Gives every operation of the report's stays the number of the treatment record during which it
// took place: strictly inside the record's period; on its first day unless the previous record
// of the stay took an operation on its own last day; on its last day only for the stay's last
// record or a record of payment kind 6.
void AssignOperationsToRecords(RunContext& ctx, int repn);
