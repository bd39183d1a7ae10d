#include "reception/LoadDbfRead.h"

#include "common/Text.h"
#include "platform/dbf/LocalSql.h"
#include "run/ReportSql.h"
#include "run/RunContext.h"

#include <cmath>
#include <system_error>

namespace reception::dbfload {

qint64 Reader::integer(const char* field) {
  const QVariant v = raw(field);
  qint64 out = 0;
  if (!toInteger(v, &out)) fail(field, dbf::toText(v), QStringLiteral("не число"));
  return out;
}

QVariant Reader::readInteger(const char* field) {
  const QVariant v = raw(field);
  if (v.isNull()) return QVariant(QMetaType::fromType<int>());
  return integer(field);
}

std::optional<qint64> Reader::guardedInteger(const char* field) const {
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
    fail(field, dbf::toText(v), QStringLiteral("не дата"));
    return dbf::zeroDate();
  }
}

QVariant Reader::dateOrNull(const char* field) {
  if (TrimSpaces(text(field)).isEmpty()) return QVariant(QMetaType::fromType<QDate>());
  return date(field);
}

bool Reader::toInteger(const QVariant& v, qint64* out) {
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
  g.rows.rows = std::move(all);
  const dbf::RowSet& rows = g.rows.rows;
  const int col = rows.requireColumn(QStringLiteral("ID"));
  for (int i = 0; i < rows.size(); ++i) {
    const QVariant id = rows.row(i).value(col);
    if (id.isNull()) continue;
    bool ok = false;
    const double key = id.toDouble(&ok);
    if (ok) g.byId[key].push_back(i);
  }
  return g;
}

}  // namespace

Grouped groupById(RunContext& ctx, const QString& table) {
  return grouped(SelectDbf(ctx, QStringLiteral("select * from ") + table));
}

std::future<Grouped> groupByIdAside(const QString& folder, const QString& table) {
  auto read = [folder, table] {
    dbf::LocalSql sql(folder);
    return grouped(sql.select(QStringLiteral("select * from ") + table));
  };
  try {
    return std::async(std::launch::async, read);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, read);  // no thread to be had: read at get()
  }
}

}  // namespace reception::dbfload
