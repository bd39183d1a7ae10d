#pragma once

#include "run/ActWriter.h"
#include "run/RunState.h"
#include "run/RunTransaction.h"

#include <QSqlDatabase>
#include <memory>
#include <vector>

namespace dbf {
class LocalSql;
}

struct AppState;
class TDM;
class Operator;
class ScratchLock;
struct RunContext;

// The run's calls into the registry-package and payer-document services.
class PackageServices {
 public:
  virtual ~PackageServices() = default;
  // Looks for registry packages (or, forming in work mode 2 and above, formable reports).
  virtual void PrepareXmlPackages(RunContext& ctx, int mode, bool& found, bool& confirmed) = 0;
  // Loads the package of a population (0 local, 1 out-of-region); returns its report number.
  virtual int LoadXmlRegistry(RunContext& ctx, const QString& fileName, int kind) = 0;
  // Gives a report loaded from dBase tables (kind 0 local, 1 out-of-region) its report slot,
  // recipients and package names, and converts it for the registries.
  virtual void PrepareDbfReportForXml(RunContext& ctx, int repn, int kind) = 0;
  // Forming: the working dBase copy of one insurer cut down to its stays (without packages),
  // then that insurer's payer documents.
  virtual void SplitReportForInsurer(RunContext& ctx, const QString& folderWord, int insurerCode) = 0;
  // Forming: the payer documents (mode 0 an insurer's) and the registry pair of the out-of-region
  // patients.
  virtual void WriteOutOfRegionPayerDocuments(RunContext& ctx, int repn, int third, int mode) = 0;
};

// The run's call into the budget-care intake.
class BudgetService {
 public:
  virtual ~BudgetService() = default;
  virtual void ReceiveBudgetReport(RunContext& ctx) = 0;
};

// Everything one run works with.
struct RunContext {
  RunContext(AppState& a, TDM& d, Operator& o, QSqlDatabase fund);
  ~RunContext();
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  // Local SQL over the report folder (opened on first use).
  dbf::LocalSql& reportSql();

  AppState& app;
  TDM& dm;
  Operator& op;
  QSqlDatabase db;  // the fund's database
  RunTransaction tx;  // the run's transaction on db
  RunInputs in;
  RunState st;
  ActWriter act;
  PackageServices* packages = nullptr;
  BudgetService* budget = nullptr;
  std::unique_ptr<ScratchLock> scratchLock;  // the run's hold on its report folder's scratch folder

 private:
  std::unique_ptr<dbf::LocalSql> reportSql_;
};
