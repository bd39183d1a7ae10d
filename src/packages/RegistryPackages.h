#pragma once

#include "common/Operator.h"
#include "run/PackageRecords.h"
#include "run/RunContext.h"

// Registry packages of a report folder: the search before a run and the loading of a package.
class RegistryPackages : public PackageServices {
 public:
  // Receiving (or forming in work mode 1): finds the zipped packages of the period in the report
  // folder, unzips them into its "temp" folder and classifies their cases. Forming in work mode 2
  // and above: lists the accepted reports that can be formed. Then (mode 0) asks the operator for
  // the payment kind and hospital types and prunes the records to that choice. found and
  // confirmed are written only where the search decides them.
  void PrepareXmlPackages(RunContext& ctx, int mode, bool& found, bool& confirmed) override;
  int LoadXmlRegistry(RunContext& ctx, const QString& fileName, int kind) override;
  void PrepareDbfReportForXml(RunContext& ctx, int repn, int kind) override;
  void SplitReportForInsurer(RunContext& ctx, const QString& folderWord, int insurerCode) override;
  // repn and third are not used: the documents take their reports from the slot lists.
  void WriteOutOfRegionPayerDocuments(RunContext& ctx, int repn, int third, int mode) override;
  // The first insurer's (2778).
};

// Deletes everything below the folder, which stays; false (with *error) when something remained.
bool ClearFolder(const QString& folder, QString* error = nullptr);

// The first sender's name and its recipients' names joined with carriage returns.
void ShowPackageParties(const std::vector<rSender>& senders, PackageChoice& choice);

// The type key of a case of an H package from its CODE_MES1: the first character of a code
// shorter than 16 characters, else the first two in upper case; "7" for the senders M450092 and
// M450100.
QString PackageCaseKey(const QString& codeMes1, const QString& senderCode);
// Hospital type (1-4) a case marks by its key and VIDPOM; 0 for none. A one-character key that
// is not a digit raises ConversionError.
int PackageCaseType(const QString& key, int vidpom);
// Checks one enabled payment kind: the current one when offered, else the first offered.
void CheckPreferredPayment(PackageChoice& choice, int curOplat);
