#pragma once

#include "data/Statements.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

struct CheckRow;
struct MekState;
struct RunContext;

// One row of the patient-identification register (PACIENT) as the identification reads it.
// Null texts are empty, a null ANSWER is 0, null dates are invalid.
struct IdentRow {
  QString TERR_OMS;  // territory of insurance
  QString SPOLIS, NPOLIS;
  QString DOCSER, DOCNUM;
  int ANSWER = 0;
  QDate DATE_1, DATE_2;  // the period in which the answer holds
  QDate DATE_EDIT;
};

// The МЭК code given to a record that fails the identification.
constexpr quint16 kIdentificationMekCode = 57;

// Identifies an out-of-region patient's record against the register rows found for the person
// (ordered by DATE_EDIT, oldest first): the rows are examined from the newest. Returns the
// message of the МЭК error, or nothing when the record is identified.
std::optional<QString> IdentificationError(const CheckRow& row, const std::vector<IdentRow>& rows);

// The query qCheckIdent over the identification database, prepared once. Failures raise
// RunError.
class CheckIdentQuery {
 public:
  explicit CheckIdentQuery(const QSqlDatabase& csBase);
  // The register rows of the record's patient (novor "0") or of its representative, oldest
  // edit first.
  std::vector<IdentRow> Find(const CheckRow& row);

 private:
  Statement qCheckIdent_;
  std::vector<int> columns_;  // record indexes, looked up at the first execution
};

// The identification hook of the error checks: looks the record up and adds МЭК 57 when it is
// not identified. Empty when the report did not come as registry packages or the
// identification database is not connected. The query is prepared here, once per pass.
std::function<void(const CheckRow&, MekState&)> MakeIdentification(RunContext& ctx);
