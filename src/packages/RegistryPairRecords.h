#pragma once

// The element records of the outgoing registry pair, one builder per element group, each made
// from the current row of the pair's source statement (a stay joined with one of its treatment
// records, operations and services) and the look-ups they need.

#include "common/Money.h"
#include "packages/XmlPackage.h"
#include "documents/DocumentCommon.h"

#include <QHash>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

struct RunContext;

namespace packages {

// A name part as the registries write it: trimmed, each piece cut at a blank or a hyphen with
// its first letter upper-case and the rest lower-case; a text holding "_" stays as it is.
QString CapitalizeName(const QString& text);

}  // namespace packages

namespace packages::pair {

// The current row of a statement, or the current rows of several statements read as one row,
// its columns found by name once, after their execution (letter case ignored; a name the
// statements share is the first one's). The rows may also be given by a reader of the statements'
// rows: value of statement (in the order given) and column.
class SourceRow {
 public:
  explicit SourceRow(const QSqlQuery& q) : SourceRow(std::vector<const QSqlQuery*>{&q}) {}
  explicit SourceRow(const std::vector<const QSqlQuery*>& parts);
  using Reader = std::function<QVariant(int part, int column)>;
  SourceRow(const std::vector<const QSqlQuery*>& parts, Reader reader);
  // RunError naming the field when the statement has no such column.
  QVariant value(const char* field) const;
  QString text(const char* field) const { return documents::FieldText(value(field)); }
  QString trimmed(const char* field) const;
  int number(const char* field) const { return documents::IntOf(value(field)); }
  Money money(const char* field) const { return documents::MoneyOf(value(field)); }
  QString date(const char* field) const;      // YYYY-MM-DD; empty for a null
  QString dateTime(const char* field) const;  // YYYY-MM-DD hh:mm:ss; a date at midnight; empty for a null

 private:
  struct Column {
    int part;
    int index;
  };
  Column column(const QString& field) const;

  std::vector<const QSqlQuery*> parts_;
  Reader reader_;
  QHash<QString, Column> columns_;
  // The builders name their fields by literals: each is looked up once, then by its address.
  mutable std::unordered_map<const char*, Column> byLiteral_;
};

// The insurer of a patient's territory of insurance.
struct Insurer {
  QString okato, smo, ogrn;
};

// The statements and caches the builders look things up in.
class Lookups {
 public:
  explicit Lookups(const QSqlDatabase& db);
  ~Lookups();
  // Takes the further diagnoses of the reports at once from a statement whose rows give MTL_ID,
  // STATUS, MES and DIAG in each stay's or record's order, and whether any of their treatment
  // records carries medicines; without it each is asked for by itself.
  void preload(Statement& diagnoses, bool anyMedicines);
  // The record's federal profile, or else the first federal code of its ОМС profile.
  QString profile(const QVariant& fedProfile, const QVariant& omsProfile);
  // Codes of the diagnoses of a stay or record with that status, in their order; mes, when
  // given, receives their standard codes.
  QStringList diagnoses(const QVariant& id, int status, QStringList* mes = nullptr);
  std::vector<LekarRecord> medicines(const QVariant& recordId);
  // The code of the ВМП method valid at the discharge date (VMP_MET, OUT_STAC); empty when none.
  QString highTechKind(const QVariant& method, const QVariant& discharge);
  // The insurer of a territory (POL_OBL); nothing when it is not in the list.
  const Insurer* territoryInsurer(const QString& territory);

 private:
  struct Diagnosis {
    QString mes, diag;
  };
  std::unique_ptr<Statement> diags_, lekar_, territory_, profile_, highTech_;
  std::map<std::pair<qint64, qint64>, QString> highTechKinds_;  // (method, discharge day) -> code
  std::optional<std::map<std::pair<qint64, int>, std::vector<Diagnosis>>> reportDiags_;  // (MTL_ID, STATUS)
  bool anyMedicines_ = true;
  std::optional<SourceRow> diagsRow_, lekarRow_;  // their rows, once they have run
  QHash<QString, QString> profiles_;                   // ОМС profile -> federal profile
  QHash<QString, std::optional<Insurer>> territories_;  // POL_OBL -> its insurer
};

// Where the rows came from: 1 a package made from dBase tables, 2 a package received as XML.
enum class Source { Dbf = 1, Xml = 2 };

// PERS: the patient, the representative, the document and, when asked, the address code.
PersRecord PersOf(const SourceRow& r, const QString& idPac, bool withAddressCode);
// PACIENT: the policy, the insurer and the newborn's mark.
PacientRecord PacientOf(const SourceRow& r, const QString& idPac, const Insurer& insurer, int reportMonth);
// The stay SLUCH without its payment block.
StaySluchRecord StayOf(const SourceRow& r, Lookups& l, Source source);
// The stay's payment block at a forming desk: OPLATA, and SANK_IT with its SANK rows from the
// acts database (the stay's sanctions when that database is not connected).
void AddStayPayment(StaySluchRecord& s, RunContext& ctx, const SourceRow& r, Money sanctions);
// A treatment SLUCH of a main treatment record.
TreatmentSluchRecord TreatmentOf(const SourceRow& r, Lookups& l, Source source, bool paymentBlock);
// USL of an operation and of a service, numbered idServ.
UslRecord OperationOf(const SourceRow& r, int idServ);
UslRecord ServiceOf(const SourceRow& r, int idServ);

}  // namespace packages::pair
