#pragma once

// The payer documents of a forming run: the Excel invoices, bills and registers of one insurer,
// then the outgoing registry pair of that insurer or of the out-of-region patients.

#include "packages/PayerCondition.h"

#include <QString>

struct RunContext;

namespace packages {

// Forming only. Mode 0: the Excel documents of the insurer of the condition, then its registry
// pair; mode 1: the registry pair of the out-of-region patients. workFolder is where the
// documents of the folder route and the additional-tariff documents go (the run's current
// folder). Ends early, without the registry pair, when a template that must exist is missing
// or cannot be opened (the message has been shown).
void WritePayerDocuments(RunContext& ctx, const PayerCondition& condition, int mode, const QString& workFolder);

}  // namespace packages
