#pragma once

// The outgoing registry pair of one payer: personal data (PERS_LIST) and cases (ZL_LIST) of the
// run's reports, saved, zipped with the directory files and documents, and the reports marked
// as uploaded.

#include "packages/PayerCondition.h"

#include <QString>
#include <QStringList>


struct RunContext;

namespace packages {

// mode 0: the insurer of the condition (its recipient S45001 or S45002), documentFiles the
// payer's documents to zip; mode 1: the out-of-region patients (recipient T45), zipped with
// ExtraZipFiles. Writes nothing when the recipient or the rows are missing. Returns false when
// a message ended it before saving.
bool WriteRegistryPair(RunContext& ctx, const PayerCondition& condition, int mode, const QStringList& documentFiles);

}  // namespace packages
