// The diagnoses the group rules read besides a record's own: the comorbidity list valid in a
// discharge month and the coefficients of its rows a record names, the accompanying diagnoses
// (of a report's records at once, or of one record) and the further diagnoses by report.

#include "pricing/KsgInternal.h"
#include "data/Statements.h"

#include <algorithm>

namespace ksg {

namespace {

// A text as the engine compares it: trailing blanks do not count.
QString CutTrailingBlanks(QString text) {
  qsizetype n = text.size();
  while (n > 0 && text.at(n - 1) == QLatin1Char(' ')) --n;
  text.truncate(n);
  return text;
}

}  // namespace

const std::vector<KsgPassData::Comorbidity>& ComorbidityList(StatementCache& statements, KsgPassData& data,
                                                              const PricingState& st) {
  const auto key = std::make_pair(st.DischargeMonthStart, st.DischargeMonthEnd);
  auto it = data.comorbidity.find(key);
  if (it == data.comorbidity.end()) {
    Statement& q = statements.get(QStringLiteral("comorbidity"), [] {
      return QStringLiteral("select cf.mkb, cf.grp, cf.kf from cop_kf cf "
                            "where cf.dbeg<=:dbeg and (cf.dend>=:dend or cf.dend is null)");
    });
    BindValidity(q, st);
    q.exec();
    std::vector<KsgPassData::Comorbidity> rows;
    while (q.next())
      rows.push_back({CutTrailingBlanks(q.value(0).toString()), !q.value(1).isNull() && q.value(1).toInt() == 1,
                      q.value(2).toDouble()});
    q.finish();
    it = data.comorbidity.emplace(key, std::move(rows)).first;
  }
  return it->second;
}

// The coefficients of the comorbidity rows that one of the diagnoses names, by its code or, for
// a row of group 1, by its rubric: one per row, in the list's order.
std::vector<double> ComorbidityKfs(const std::vector<KsgPassData::Comorbidity>& list, const QStringList& diags) {
  std::vector<double> kfs;
  for (const KsgPassData::Comorbidity& c : list) {
    const bool named = std::any_of(diags.begin(), diags.end(), [&](const QString& d) {
      return d == c.Mkb || (c.Rubric && CutTrailingBlanks(d.left(3)) == c.Mkb);
    });
    if (named) kfs.push_back(c.Kf);
  }
  return kfs;
}

namespace {

// The diagnoses of status 22 and 23 of a report's records, read once per pass at the report's first
// record that needs them: the accompanying ones (both statuses) and the further ones (status 23).
void LoadReportDiags(StatementCache& statements, KsgPassData& data, int repn) {
  if (!data.diagReports.insert(repn).second) return;
  // The report's records lead and their diagnoses follow (m.id+0): the other way round the engine
  // read every diagnosis of the database.
  Statement& q = statements.get(QStringLiteral("reportDiags"), [] {
    return QStringLiteral("select d.mtl_id, d.status, d.diag from mtl m "
                          "join diags d on d.mtl_id=m.id+0 where m.repn=:repn and d.status in (22,23)");
  });
  q.bind(QStringLiteral(":repn"), repn);
  q.exec();
  while (q.next()) {
    const int id = q.value(0).toInt();
    const QVariant diag = q.value(2);
    if (!diag.isNull()) data.accompanying[id] << CutTrailingBlanks(diag.toString());
    if (q.value(1).toInt() == 23)
      data.furtherDiags[id] << (diag.isNull() ? QStringLiteral("\x01") : diag.toString());
  }
  q.finish();
  for (auto& [id, diags] : data.furtherDiags) diags.sort();
}

}  // namespace

const QStringList& ReportAccompanying(StatementCache& statements, KsgPassData& data, int repn, int mtlId) {
  LoadReportDiags(statements, data, repn);
  static const QStringList none;
  const auto it = data.accompanying.find(mtlId);
  return it == data.accompanying.end() ? none : it->second;
}

// The accompanying diagnoses of one record.
QStringList RecordAccompanying(StatementCache& statements, int mtlId) {
  Statement& q = statements.get(QStringLiteral("recordAccompanying"), [] {
    return QStringLiteral("select d.diag from diags d where d.mtl_id=:mtl_id and d.status in (22,23)");
  });
  q.bind(QStringLiteral(":mtl_id"), mtlId);
  q.exec();
  QStringList diags;
  while (q.next())
    if (!q.value(0).isNull()) diags << CutTrailingBlanks(q.value(0).toString());
  q.finish();
  return diags;
}

const QStringList& FurtherDiags(StatementCache& statements, KsgPassData& s, const PricingCursorRow& row) {
  LoadReportDiags(statements, s, row.REPN);
  static const QStringList none;
  const auto it = s.furtherDiags.find(row.ID);
  return it == s.furtherDiags.end() ? none : it->second;
}

}  // namespace ksg
