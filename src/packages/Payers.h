#pragma once

// The payers of the payer documents: the insurers' codes, short names and TFOMS rows.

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

}  // namespace packages
