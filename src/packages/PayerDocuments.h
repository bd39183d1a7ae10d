#pragma once

// The payer documents of a forming run: the Excel invoices, bills and registers of one insurer,
// then the outgoing registry pair of that insurer or of the out-of-region patients.

#include "packages/PayerCondition.h"

#include <QString>

struct RunContext;

namespace packages {

// A payer of the documents: its row of TFOMS and the short name in file names.
struct Payer {
  int code = 0;      // 2778, 2779, 2989
  int tfomsId = 0;   // TFOMS.ID; 0 when the code is none of them
  QString shortName; // "Велнор", "КРВ" or empty
};
Payer PayerFor(int insurerCode);

// Requisites of a TFOMS row.
struct PayerRequisites {
  QString Fname, Indx, Address, Phone, Inn, Kpp, Bank, PC, BikBank;
};
// The row of that ID; id 0 gives the table's first row. Empty texts when there is none.
PayerRequisites LoadPayerRequisites(const RunContext& ctx, int id);

// Forming only. Mode 0: the Excel documents of the insurer of the condition, then its registry
// pair; mode 1: the registry pair of the out-of-region patients. workFolder is where the
// documents of the folder route and the additional-tariff documents go (the run's current
// folder). Ends early, without the registry pair, when a template that must exist is missing
// or cannot be opened (the message has been shown).
void WritePayerDocuments(RunContext& ctx, const PayerCondition& condition, int mode, const QString& workFolder);

}  // namespace packages
