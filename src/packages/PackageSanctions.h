#pragma once

#include "common/Money.h"
#include "packages/PackageLoaderXml.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

class ActsDatabase;
class Operator;

namespace dbf {
class LocalSql;
}

namespace packages {

// One sanction of a received case (a SANK element of the stay card).
struct PackageSanction {
  int SCode = 0;
  Money SSum;
  int STip = 0;
  qint16 SOsn = 0;
  QString SCom;
  qint16 SIst = 0;
};

// The sanctions a stay card carries, as far as they are read.
struct CaseSanctionData {
  std::optional<Money> SankIt;         // SANK_IT when the element is there
  std::vector<PackageSanction> Sanks;  // the SANK elements in order (read only when they go somewhere)
};

// Where the sanctions of a load go: the run's report mode and work mode, the acts database and
// the sibling program's data folder, the report month and the parties of the package.
struct SanctionSettings {
  bool Accepting = true;
  int WhoDetail = 1;
  bool ActsDbEnabled = false;
  QString KelmarBasePath;
  QDate ReportMonthLastDay;
  int SenderNumber = 0;     // the sending institution's mcod
  int RecipientKind = 0;    // 3 the fund's desk for other territories
  int InsurerIndex = 0;     // 1 or 2 for the insurers

  // Accepting in work mode 1 or 2: the stay takes SANK_IT.
  bool takesSanctions() const { return Accepting && (WhoDetail == 1 || WhoDetail == 2); }
  // The sibling hospital-data program's tables are written (work mode 1 with its folder set).
  bool writesSibling() const { return takesSanctions() && WhoDetail == 1 && !KelmarBasePath.isEmpty(); }
  // The SANK elements are read and posted.
  bool readsSanks() const { return takesSanctions() && (ActsDbEnabled || writesSibling()); }
  // The recipient number of the acts database: 45 for the fund's desk, else 45000 + insurer.
  int SmoNumber() const { return RecipientKind == 3 ? 45 : 45000 + InsurerIndex; }
};

// The stay's sanction columns.
struct SanctionColumns {
  QVariant SumMek;      // SANK_IT as money, or null
  QVariant SumMee;      // always null
  QVariant SumEkmp;     // always null
  QVariant Expert;      // "4" once a sanction was taken, else null
  QVariant MtlCostMtl;  // SUM_MEK (0 when null) once a sanction was taken, else null
  bool Taken = false;   // at least one SANK was read
};
SanctionColumns SanctionColumnsFor(const SanctionSettings& s, const CaseSanctionData& data);

// Reads a stay card's sanctions as far as the settings use them: SANK_IT when the stay takes
// sanctions, the SANK elements when they are posted. A SANK_IT or S_SUM that is not an amount with
// a point (or a missing S_SUM) raises ConversionError.
CaseSanctionData ReadCaseSanctions(const SanctionSettings& s, const XmlNode& stayCard);

// Posting of the sanctions of the loaded cases: to the acts database, and into the sibling
// hospital-data program's stacion.dbf and sank.dbf in its data folder. Every value is bound.
class PackageSanctions {
 public:
  // acts may be null when the acts database is not in use.
  PackageSanctions(SanctionSettings settings, ActsDatabase* acts);
  ~PackageSanctions();

  const SanctionSettings& settings() const { return s_; }
  // The recipient whose package is being loaded.
  void SetRecipient(int kind, int insurerIndex) {
    s_.RecipientKind = kind;
    s_.InsurerIndex = insurerIndex;
  }

  // Posts one case's sanctions: clears the case's re-upload mark in the sibling program's
  // stacion.dbf, then for every sanction calls sp_set_sank and writes a row of sank.dbf (the
  // case's earlier rows of the month removed before the first). A failing call, update or
  // removal raises RunError with its text and posts nothing further; a refused sank.dbf row is
  // skipped and the note naming it returned, one per refused row, for the load's errors.
  QStringList Post(const CaseSanctionData& data, int idIll, int idCase, int uslOk, int repn);

 private:
  dbf::LocalSql& sibling();

  SanctionSettings s_;
  ActsDatabase* acts_;
  std::unique_ptr<dbf::LocalSql> sibling_;
};

}  // namespace packages
