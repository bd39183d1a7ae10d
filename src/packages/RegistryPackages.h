#pragma once

#include "reception/RunContext.h"

// Registry packages of a report folder. Until packages are read, a folder never holds any.
class RegistryPackages : public PackageServices {
 public:
  // Sets OutputBaseDir, empties (or creates) its "temp" folder, empties the lists; found and
  // confirmed are false.
  void PrepareXmlPackages(RunContext& ctx, int mode, bool& found, bool& confirmed) override;
  int LoadXmlRegistry(RunContext& ctx, const QString& fileName, int kind) override;
  void PrepareDbfReportForXml(RunContext& ctx, int repn, int kind) override;
  void SplitReportForInsurer(RunContext& ctx, const QString& folderWord, int insurerCode) override;
  // repn and third are not used: the documents take their reports from the slot lists.
  void WritePayerDocuments(RunContext& ctx, const PayerCondition& condition, int repn, int third, int mode) override;
};

// Deletes everything below the folder, which stays; false (with *error) when something remained.
bool ClearFolder(const QString& folder, QString* error = nullptr);
