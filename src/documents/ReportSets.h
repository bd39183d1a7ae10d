#pragma once

// The reports a document reads (the slots of a list or one report) and the statement that reads
// them.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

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
  void bind(QSqlQuery& q) const;

 private:
  explicit ReportSet(std::vector<int> repns) : repns_(std::move(repns)) {}
  QString param(size_t i) const { return QStringLiteral(":repn") + QString::number(i + 1); }
  std::vector<int> repns_;
};

// The ordinal of slot i of a list among the slots of its hospital type: 1 for the first report
// of a type, 2 for the next ...
int SlotTypeOrdinal(const RunState& st, int list, int i);

// A prepared statement of the fund's database; failures end the run with the driver's text.
class Query {
 public:
  Query(const QSqlDatabase& db, const QString& sql);
  Query& bind(const QString& name, const QVariant& value);
  // Binds the reports of a statement prepared from reports.sql(...).
  Query& bindReports(const ReportSet& reports);
  void exec();
  bool next() { return q_.next(); }
  QVariant value(const QString& field) const { return q_.value(field); }
  QVariant value(int index) const { return q_.value(index); }
  // Executes, moves to the single row of an aggregate and returns true when there is one.
  bool first();
  // The statement itself: a loop over many rows finds its columns once (value by name looks
  // them up on every call).
  const QSqlQuery& statement() const { return q_; }

 private:
  QSqlQuery q_;
};

}  // namespace documents
