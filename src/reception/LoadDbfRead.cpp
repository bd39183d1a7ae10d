/*
 * Reads the fields of one row of a received dBase table with the load's conversions, groups a
 * table's rows by their numeric ID, and names the tables the load reads whole. Every Reader read
 * goes through raw(), which raises dbf::Error for a missing field. A value that does not convert
 * calls fail(), which keeps only the first finding, and the read then returns the blank value.
 * Grouping reads the table through the run's SQL, or straight from its file with a fall back to
 * SQL.
 */
#include "reception/LoadDbfRead.h"

#include "common/Text.h"
#include "platform/dbf/LocalSql.h"
#include "platform/dbf/TableFile.h"
#include "run/ReportSql.h"
#include "run/RunContext.h"

#include <cmath>

namespace reception::dbfload {

// A failed conversion records the finding and returns 0, the blank value of "as integer".
qint64 Reader::integer(const char* field) {
  const QVariant v = raw(field);
  qint64 out = 0;
  if (!toInteger(v, &out)) fail(field, dbf::toText(v), QStringLiteral("не число"));
  return out;
}

QVariant Reader::readInteger(const char* field) {
  const QVariant v = raw(field);
  // A null value gives a typed null int variant, so integer() is reached only for non-null values.
  if (v.isNull()) return QVariant(QMetaType::fromType<int>());
  return integer(field);
}

std::optional<qint64> Reader::guardedInteger(const char* field) const {
  // Never records a finding, and a missing field gives nothing instead of the error that raw()
  // would raise.
  if (!has(field)) return std::nullopt;
  qint64 out = 0;
  if (!toInteger(raw(field), &out)) return std::nullopt;
  return out;
}

QDate Reader::date(const char* field) {
  const QVariant v = raw(field);
  try {
    return dbf::toDate(v);
  } catch (const dbf::Error&) {
    // The conversion error is caught, and the blank date is returned after the finding.
    fail(field, dbf::toText(v), QStringLiteral("не дата"));
    return dbf::zeroDate();
  }
}

QVariant Reader::dateOrNull(const char* field) {
  // text() calls raw(), so a missing field still raises; only a value that is blank after trimming
  // gives the null date.
  if (TrimSpaces(text(field)).isEmpty()) return QVariant(QMetaType::fromType<QDate>());
  return date(field);
}

bool Reader::toInteger(const QVariant& v, qint64* out) {
  // A double that is not finite or exceeds 9e15 in magnitude is refused before dbf::toInt is
  // tried.
  if (v.typeId() == QMetaType::Double && (!std::isfinite(v.toDouble()) || std::abs(v.toDouble()) > 9e15))
    return false;
  try {
    *out = dbf::toInt(v);
    return true;
  } catch (const dbf::Error&) {
    return false;
  }
}

namespace {

Grouped grouped(dbf::RowSet all) {
  Grouped g;
  // The rows are moved into the result before indexing, so the indices in byId refer to the stored
  // rows.
  g.rows.rows = std::move(all);
  const dbf::RowSet& rows = g.rows.rows;
  const int col = rows.requireColumn(QStringLiteral("ID"));
  for (int i = 0; i < rows.size(); ++i) {
    const QVariant id = rows.row(i).value(col);
    // Rows whose ID is null or does not convert to a number are left out of every group, and each
    // group keeps the rows in table order.
    if (id.isNull()) continue;
    bool ok = false;
    const double key = id.toDouble(&ok);
    // The key is the double of the ID, the same conversion Grouped::of uses for its lookup.
    if (ok) g.byId[key].push_back(i);
  }
  return g;
}

// A table read straight from its file and grouped; nothing when it is not read that way. Raises
// dbf::Error.
std::optional<Grouped> groupedFromFile(const QString& folder, const QString& table) {
  // Nothing here means the table is not read this way, and groupByIdFromFile then falls back to
  // SQL.
  std::optional<dbf::RowSet> rows = dbf::ReadWholeTable(folder, table);
  if (!rows) return std::nullopt;
  return grouped(std::move(*rows));
}

}  // namespace

Grouped groupById(RunContext& ctx, const QString& table) {
  return grouped(SelectDbf(ctx, QStringLiteral("select * from ") + table));
}

Grouped groupByIdFromFile(RunContext& ctx, const QString& table) {
  // Straight from the file; a failure is met again through the run's local SQL, worded as the
  // run's statements word it.
  try {
    // A dbf::Error from the file read is swallowed, so both a failure and nothing fall through to
    // groupById.
    if (std::optional<Grouped> g = groupedFromFile(ctx.in.ReportFolder, table)) return std::move(*g);
  } catch (const dbf::Error&) {
  }
  return groupById(ctx, table);
}

QString RecordsTable() { return QStringLiteral("mtl.dbf"); }
QString OperationsTable() { return QStringLiteral("Operat.dbf"); }
QString ParentsTable() { return QStringLiteral("parents.dbf"); }
QString ServicesTable() { return QStringLiteral("mtlusl.dbf"); }

WholeTables WholeTablesOf(RunContext& ctx) {
  const QDate beg = ctx.st.PeriodBeg;
  // Each of the two tables is read only when it exists and the period begins no earlier than its
  // cutoff.
  return {ctx.reportSql().hasTable(ParentsTable()) && beg >= QDate(2009, 4, 1),
          ctx.reportSql().hasTable(ServicesTable()) && beg >= QDate(2011, 1, 1)};
}

}  // namespace reception::dbfload
