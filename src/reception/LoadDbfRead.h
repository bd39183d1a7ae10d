#pragma once

#include "platform/dbf/TableFile.h"
#include "platform/dbf/RowSet.h"

#include <QDate>
#include <QString>
#include <QVariant>

#include <optional>
#include <unordered_map>
#include <vector>

struct RunContext;

// The reading of the received dBase tables for the load of a pass (LoadDbfCases): their rows
// with the fields looked up once, grouped by stay, and read with the load's conversions.
namespace reception::dbfload {

// The first value of a stay that cannot be loaded.
struct Finding {
  QString file, field, value, reason;
};

// A received table's rows with the positions of the fields the load asks for (-1: missing),
// looked up once per field name.
struct SourceRows {
  dbf::RowSet rows;
  mutable std::unordered_map<const char*, int> fields;
  int field(const char* name) const {
    const auto it = fields.find(name);
    if (it != fields.end()) return it->second;
    const int c = rows.column(QLatin1String(name));
    fields.emplace(name, c);
    return c;
  }
};

// Reads of one row of a received table with the load's conversions. A value that does not
// convert records a finding for the stay and reads as the blank value.
class Reader {
 public:
  Reader(const SourceRows& rows, int row, const QString& file, std::optional<Finding>& finding)
      : rows_(rows), row_(rows.rows.row(row)), file_(file), finding_(finding) {}

  bool has(const char* field) const { return rows_.field(field) >= 0; }
  // The value; a missing field raises dbf::Error (the run ends).
  QVariant raw(const char* field) const {
    const int c = rows_.field(field);
    if (c < 0) throw dbf::Error(QStringLiteral("%1: поле %2 не найдено.").arg(file_, QLatin1String(field)));
    return row_.value(c);
  }

  void fail(const char* field, const QString& value, const QString& reason) {
    if (!finding_) finding_ = Finding{file_, QLatin1String(field), value, reason};
  }

  // "as integer": blank 0.
  qint64 integer(const char* field);
  // "as read" into an integer column: blank null.
  QVariant readInteger(const char* field);
  // An integer read under a guard: nothing when the field is missing or does not convert.
  std::optional<qint64> guardedInteger(const char* field) const;
  // "as text": blank "".
  QString text(const char* field) const { return dbf::toText(raw(field)); }
  // "as date": blank 30.12.1899.
  QDate date(const char* field);
  // A date, null when blank after trimming.
  QVariant dateOrNull(const char* field);

  static bool toInteger(const QVariant& v, qint64* out);

 private:
  const SourceRows& rows_;
  dbf::RowSet::Row row_;
  QString file_;
  std::optional<Finding>& finding_;
};

// Received rows of a table grouped by their stay ID, in the table's stored order.
struct Grouped {
  SourceRows rows;
  std::unordered_map<double, std::vector<int>> byId;
  const std::vector<int>& of(const QVariant& id) const {
    static const std::vector<int> none;
    if (id.isNull()) return none;
    const auto it = byId.find(id.toDouble());
    return it == byId.end() ? none : it->second;
  }
};

// The rows of a received table grouped by their ID.
Grouped groupById(RunContext& ctx, const QString& table);
// The same of a table that nothing of the run has written, read straight from its file where it
// can be; gives what groupById gives, or raises what it raises.
Grouped groupByIdFromFile(RunContext& ctx, const QString& table);

// The received tables the load reads whole: the treatment records, the operations, the
// representatives and the services.
QString RecordsTable();
QString OperationsTable();
QString ParentsTable();
QString ServicesTable();
// Whether the load reads the representatives and the services (by the report's period).
struct WholeTables {
  bool parents = false, services = false;
};
WholeTables WholeTablesOf(RunContext& ctx);

}  // namespace reception::dbfload
