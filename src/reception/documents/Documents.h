#pragma once

// The institution's workbooks of a forming run, one function per document. Each returns false
// when the run must end there (its message has been shown); WriteInstitutionDocuments
// (InstitutionDocuments.h) calls them in the order of the document sets.

#include "data/ReadAside.h"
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
  // The local register's data read ahead for the check whether the register saved before still
  // stands (ReadLocalRegisterAhead).
  std::unique_ptr<firebird::ReadAside<LocalRegisterData>> localRegisterData;
  // The local register's stays read ahead for its first writing (ReadLocalStaysAhead).
  std::unique_ptr<firebird::ReadAside<std::vector<RegisterStay>>> localStays;
  // The bed-profile registers' sums read ahead, by population (ReadProfileSumsAhead).
  std::array<std::unique_ptr<firebird::ReadAside<ProfileRecordSums>>, 2> profileSums;
  // The second set's local invoice sums read ahead (ReadLocalInvoiceAhead).
  std::unique_ptr<firebird::ReadAside<LocalInvoiceSums>> localInvoiceSums;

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
// Starts reading the second set's local invoice sums on a connection of its own, as
// ReadProfileSumsAhead does (what the run wrote is committed first; not in work mode 2 and above).
void ReadLocalInvoiceAhead(DocRun& d);
bool WriteAdditionalTariffInvoices(DocRun& d, bool outOfRegion);

// Out-of-region invoices, one per out-of-region report slot, each with its additional-tariff
// invoices.
bool WriteOutOfRegionInvoices(DocRun& d);

// Bed-profile register of a population (0 local, 1 out-of-region) in its two reserve passes.
// The first set rounds the total to kopecks before deciding to save.
bool WriteProfileRegister(DocRun& d, int population, bool firstSet);

// Starts reading the sums of a population's bed-profile register on a connection of its own, for
// when the register is written; what the run wrote is committed first. Not in work mode 2 and
// above, whose writes stay uncommitted until the run ends. Called before any statement of the
// documents is prepared; the documents write nothing the reading reads.
void ReadProfileSumsAhead(DocRun& d, int population);

// Register of treated patients: one workbook of the local population, or one per
// out-of-region report slot (their paths go to ExtraZipFiles).
bool WriteTreatedRegister(DocRun& d, int population);
// Starts reading what the local register saved before is made of, on a connection of its own,
// for when it is written again, when that file may be kept; what the run wrote is committed
// first. Called before any statement of the documents is prepared.
void ReadLocalRegisterAhead(DocRun& d);
// Starts reading the local register's stays on a connection of its own, for its first writing;
// what the run wrote is committed first. Nothing in forming in work mode 2 and above, whose
// writes are not committed before its end.
void ReadLocalStaysAhead(DocRun& d);

}  // namespace documents
