#pragma once

// A report received as dBase tables, prepared for the registries, and the per-insurer working
// copies of a forming run.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <map>
#include <vector>

struct RunContext;

namespace packages {

// After the report's rows are in the fund's database (part 0 local residents, 1 out-of-region
// patients): the "temp" folder of the report folder; the part's slot list reset to one slot
// (repn, the chosen hospital type); the sender "M" + mcod (when there is none yet) and one
// recipient per insurer of the report's stays (S45001 for 2778, S45002 for 2779; T45 for the
// out-of-region part; stays of other local insurers get none), each with its package names, an
// account on the slot, a "temp/<folder>" folder and an XML_FILES row; CurOplat and
// RegistryKindName from the payment-kind list; NOVOR 0 where the load left it empty; the
// database conversion SP_CONV_DBFTOXML; the treatment record of every operation, unless
// operationsAssigned says the rows were written with it (the dBase load). Runs in the run's
// transaction; a failed statement raises RunError.
void PrepareDbfReportForXml(RunContext& ctx, int repn, int part, bool operationsAssigned = false);

// Gives every operation of the report's stays the number of the treatment record during which it
// took place: strictly inside the record's period; on its first day unless the previous record
// of the stay took an operation on its own last day; on its last day only for the stay's last
// record or a record of payment kind 6.
void AssignOperationsToRecords(RunContext& ctx, int repn);

// A treatment record as the assignment reads it; maxNom is the highest number of the stay's records.
struct RecordPeriod {
  QVariant nom;
  QDate start, finish;
  int oplat = 0;
  QVariant maxNom;
};

// An operation of a stay; ids follow the order in which the operations were written.
struct StayOperation {
  int id = 0;
  QDate date;
};

// The assignment for one stay: its records [first, end) in the order of their numbers (blank
// numbers first) and its operations; adds operation id -> record number to assigned.
void AssignStayOperations(const std::vector<RecordPeriod>& records, std::size_t first, std::size_t end,
                          const std::vector<StayOperation>& ops, std::map<int, int>& assigned);

// The highest account number among stored ones: texts that are not whole numbers are passed
// over; 0 when none is left.
qint64 HighestAccountNumber(const QStringList& stored);

// Forming: without registry packages, cuts the working dBase copy "Отчет по стационару/<hospital
// type folder>/<folderWord>" of the report folder down to the stays of that insurer (stays
// without an insurer go too) and packs it; then, in every case, the insurer's payer documents.
void SplitReportForInsurer(RunContext& ctx, const QString& folderWord, int insurerCode);

}  // namespace packages
