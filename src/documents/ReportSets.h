#pragma once

// The reports a document reads (the slots of a list or one report) and the statement that reads
// them.

#include "data/Statements.h"

#include <QString>

#include <vector>

struct RunState;

namespace documents {

int SlotCount(const RunState& st, int list);

// The reports a statement reads: every slot of a list, however many, or one report. A statement
// names them with the mark ":repns" ("m.repn in (:repns)"), which becomes one parameter per
// report, ":repn1, :repn2, ...".
class ReportSet {
 public:
  // Every slot of a list; report 0 (none) when the list is empty.
  static ReportSet Slots(const RunState& st, int list);
  static ReportSet Single(int repn);
  // The reports of this set and of another.
  ReportSet with(const ReportSet& other) const;

  const std::vector<int>& repns() const { return repns_; }
  // The statement with its marks replaced by the parameters.
  QString sql(const QString& text) const;
  // Binds the reports of a statement prepared from sql(...).
  Statement& bind(Statement& q) const;

 private:
  explicit ReportSet(std::vector<int> repns) : repns_(std::move(repns)) {}
  QString param(size_t i) const { return QStringLiteral(":repn") + QString::number(i + 1); }
  std::vector<int> repns_;
};

// The ordinal of slot i of a list among the slots of its hospital type: 1 for the first report
// of a type, 2 for the next ...
int SlotTypeOrdinal(const RunState& st, int list, int i);

}  // namespace documents
