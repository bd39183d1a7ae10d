#pragma once

// Internal to the parts of the group rules (KsgStatements, KsgDiagnoses, KsgRows, KsgServices,
// KsgPricing): what they read once per pass and the look-ups and readers they share.

#include "pricing/KsgRules.h"
#include "pricing/Pricing.h"
#include "data/StatementCache.h"

#include <QDate>
#include <QHash>
#include <QStringList>
#include <QVariant>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

// What the group rules read once per pass. Their statements are kept in the pricing's cache by
// a short key (the statement's name with its rule year and tariff column).
// The services of a report's records for one discharge month, hospital type and rule set.
struct ReportServices {
  struct Record {
    int MtlId = 0;
    bool Exact = true;
    std::vector<KsgServiceRow> Rows;
  };
  static qint64 keyOf(int idIll, int nomMtl) { return (qint64(idIll) << 32) | quint32(nomMtl); }
  std::unordered_map<qint64, Record> records;  // by stay and record number
};

struct KsgPassData {
  // The reports whose diagnoses of status 22 and 23 are read: per report at its first record that
  // needs them, into furtherDiags and accompanying.
  std::set<int> diagReports;
  // The candidate statement depends on the record only through its further diagnoses (DIAGS of
  // status 23): records that share them and every other value share the answer, read once per
  // pass.
  std::unordered_map<int, QStringList> furtherDiags;  // by MTL.ID, sorted
  QHash<QString, std::vector<KsgCandidate>> candidates;
  // By report, discharge month (first and last day), hospital type and rule set.
  std::map<std::tuple<int, QDate, QDate, int, int>, ReportServices> reportServices;
  // The comorbidity rows valid in a discharge month, in the list's own order.
  struct Comorbidity {
    QString Mkb;  // trailing blanks cut
    bool Rubric = false;
    double Kf = 0;
  };
  std::map<std::pair<QDate, QDate>, std::vector<Comorbidity>> comorbidity;
  // The accompanying diagnoses (DIAGS of status 22 and 23) of a report's records, by MTL.ID,
  // trailing blanks cut.
  std::unordered_map<int, QStringList> accompanying;
};

namespace ksg {

// A column's value, or zero (empty) when it is null.
inline int intOf(const QVariant& v) { return v.isNull() ? 0 : v.toInt(); }
inline double doubleOf(const QVariant& v) { return v.isNull() ? 0.0 : v.toDouble(); }
inline Money moneyOf(const QVariant& v) { return v.isNull() ? Money() : Money::fromDouble(v.toDouble()); }
inline QString textOf(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

inline KsgPassData& PassData(Pricing& p) {
  if (!p.KsgData) p.KsgData = std::make_shared<KsgPassData>();
  return *p.KsgData;
}

inline void BindValidity(Statement& q, const PricingState& st) {
  q.bind(QStringLiteral(":dbeg"), st.DischargeMonthStart);
  q.bind(QStringLiteral(":dend"), st.DischargeMonthEnd);
}

// KsgDiagnoses: the comorbidity list of a discharge month and its coefficients, the accompanying
// and further diagnoses of a record.
const std::vector<KsgPassData::Comorbidity>& ComorbidityList(StatementCache& statements, KsgPassData& data,
                                                              const PricingState& st);
std::vector<double> ComorbidityKfs(const std::vector<KsgPassData::Comorbidity>& list, const QStringList& diags);
const QStringList& ReportAccompanying(StatementCache& statements, KsgPassData& data, int repn, int mtlId);
// The accompanying diagnoses of one record, trailing blanks cut.
QStringList RecordAccompanying(StatementCache& statements, int mtlId);
const QStringList& FurtherDiags(StatementCache& statements, KsgPassData& s, const PricingCursorRow& row);

// KsgRows: the service and candidate rows as the statements give them.
void FillRecord(KsgServiceRow& s, const StatementRow& r);
void FillOperation(KsgServiceRow& s, const StatementRow& r, int rulesYear);
std::vector<KsgServiceRow> ReadServices(Statement& q, StatementCache& statements, const QString& key, int rulesYear);
std::vector<KsgCandidate> ReadCandidates(Statement& q, StatementCache& statements, const QString& key);

// KsgServices: the services of a record, by its own statement or of its report's.
std::vector<KsgServiceRow> RecordServices(StatementCache& statements, KsgPassData& data, const PricingState& st,
                                          const PricingCursorRow& row, int rulesYear, int ts);
std::vector<KsgServiceRow> ServicesOf(StatementCache& statements, KsgPassData& data, const PricingState& st,
                                      const PricingCursorRow& row, int rulesYear, int ts);

}  // namespace ksg
