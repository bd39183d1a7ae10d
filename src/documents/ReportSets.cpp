/*
 * Builds the report numbers a statement reads, expands its ":repns" mark into numbered parameters
 * and binds them in the same order. It also counts and ranks the slots of a run's report lists.
 */
#include "documents/ReportSets.h"

#include "run/RunState.h"


namespace documents {

int SlotCount(const RunState& st, int list) {
  // The stored count is clamped to the list's size, so the slot loops never index past the list.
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
  // Example: reports {5, 9} turn "in (:repns)" into "in (:repn1, :repn2)", which bind sets to 5
  // and 9.
  return r.replace(QStringLiteral(":repns"), params.join(QStringLiteral(", ")));
}

Statement& ReportSet::bind(Statement& q) const {
  for (size_t i = 0; i < repns_.size(); ++i) q.bind(param(i), repns_[i]);
  return q;
}

int SlotTypeOrdinal(const RunState& st, int list, int i) {
  const auto& slots = st.ReportLists[size_t(list)];
  int ordinal = 1;
  // Slot types A, B, A give slot 2 the ordinal 2.
  for (int j = 0; j < i; ++j)
    if (slots[size_t(j)].Tip == slots[size_t(i)].Tip) ++ordinal;
  return ordinal;
}

}  // namespace documents
