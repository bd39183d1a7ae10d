#include "documents/ReportSets.h"

#include "common/RunError.h"
#include "run/RunState.h"

#include <QSqlError>

namespace documents {

int SlotCount(const RunState& st, int list) {
  return std::clamp(st.ReportCounts[list], 0, int(st.ReportLists[list].size()));
}

ReportSet ReportSet::Slots(const RunState& st, int list) {
  std::vector<int> repns;
  const int n = SlotCount(st, list);
  for (int i = 0; i < n; ++i) repns.push_back(st.ReportLists[size_t(list)][size_t(i)].Repn);
  if (repns.empty()) repns.push_back(0);
  return ReportSet(std::move(repns));
}

ReportSet ReportSet::Single(int repn) { return ReportSet({repn}); }

ReportSet ReportSet::with(const ReportSet& other) const {
  std::vector<int> repns = repns_;
  repns.insert(repns.end(), other.repns_.begin(), other.repns_.end());
  return ReportSet(std::move(repns));
}

QString ReportSet::sql(const QString& text) const {
  QStringList params;
  for (size_t i = 0; i < repns_.size(); ++i) params << param(i);
  QString r = text;
  return r.replace(QStringLiteral(":repns"), params.join(QStringLiteral(", ")));
}

void ReportSet::bind(QSqlQuery& q) const {
  for (size_t i = 0; i < repns_.size(); ++i) q.bindValue(param(i), repns_[i]);
}

int SlotTypeOrdinal(const RunState& st, int list, int i) {
  const auto& slots = st.ReportLists[size_t(list)];
  int ordinal = 1;
  for (int j = 0; j < i; ++j)
    if (slots[size_t(j)].Tip == slots[size_t(i)].Tip) ++ordinal;
  return ordinal;
}

Query::Query(const QSqlDatabase& db, const QString& sql) : q_(db) {
  q_.setForwardOnly(true);
  if (!q_.prepare(sql)) throw RunError(q_.lastError().text() + QStringLiteral("\n") + sql);
}

Query& Query::bind(const QString& name, const QVariant& value) {
  q_.bindValue(name, value);
  return *this;
}

Query& Query::bindReports(const ReportSet& reports) {
  reports.bind(q_);
  return *this;
}

void Query::exec() {
  if (!q_.exec()) throw RunError(q_.lastError().text() + QStringLiteral("\n") + q_.lastQuery());
}

bool Query::first() {
  exec();
  return q_.next();
}

}  // namespace documents
