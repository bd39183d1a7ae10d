#pragma once

// The institution's workbooks of a forming run, one function per document. Each returns false
// when the run must end there (its message has been shown); WriteInstitutionDocuments
// (InstitutionDocuments.h) calls them in the order of the document sets.

#include "documents/DocumentCommon.h"

#include <QByteArray>

#include <array>
#include <memory>

struct RunContext;

namespace documents {

// What the local register is made of in the database, as its writing took it in: a digest of its
// stays, their records and the children's line, and the number of stays.
struct LocalRegisterData {
  QByteArray digest;
  int stays = 0;
};

// Bed days and amount of one reserve pass of the local invoice, and of both passes.
struct LocalInvoicePassSums {
  int kd = 0;
  Money sum;
};
using LocalInvoiceSums = std::array<LocalInvoicePassSums, 2>;

// The requisites every document of a set reads, loaded once per set.
struct DocRun {
  explicit DocRun(RunContext& c);

  RunContext& ctx;
  Institution lpu;
  FundRequisites fund;
  QString head;        // signature name of the head (GL_VR)
  QString accountant;  // signature name of the chief accountant (GL_BX)

  int hospitalType() const;
  QString N() const;     // hospital type as a digit
  QString kind() const;  // RegistryKindName
};

// One-channel invoices of the local and the out-of-region population (first set, or the
// second time after the out-of-region documents).
bool WriteOneChannelInvoices(DocRun& d, bool secondTime);

// Local invoice in its two reserve passes; in the first set followed by its additional-tariff
// invoices.
bool WriteLocalInvoice(DocRun& d, bool secondSet);
bool WriteAdditionalTariffInvoices(DocRun& d, bool outOfRegion);

// Out-of-region invoices, one per out-of-region report slot, each with its additional-tariff
// invoices.
bool WriteOutOfRegionInvoices(DocRun& d);

// Bed-profile register of a population (0 local, 1 out-of-region) in its two reserve passes.
// The first set rounds the total to kopecks before deciding to save.
bool WriteProfileRegister(DocRun& d, int population, bool firstSet);

// Register of treated patients: one workbook of the local population, or one per
// out-of-region report slot (their paths go to ExtraZipFiles).
bool WriteTreatedRegister(DocRun& d, int population);

}  // namespace documents
