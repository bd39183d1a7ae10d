/*
 * Keeps one prepared query per key and gives access to the current row's columns by name. get
 * calls the sql callback and prepares the query only on a key's first use. row needs an earlier
 * get with the same key, and builds an upper-case name map from the query's record.
 */
#include "pricing/StatementCache.h"

#include "common/RunError.h"

#include <QSqlRecord>

QVariant StatementRow::operator[](const char* name) const {
  // Looks first among the names already asked for, then in the upper-case map, and remembers a
  // hit; an unknown name throws RunError.
  for (const auto& [literal, column] : at_.byLiteral)
    if (literal == name) return q_.value(column);
  const auto it = at_.byName.constFind(QByteArray::fromRawData(name, qsizetype(qstrlen(name))));
  if (it == at_.byName.constEnd())
    throw RunError(QStringLiteral("В результате запроса нет поля %1").arg(QLatin1String(name)));
  at_.byLiteral.emplace_back(name, *it);
  return q_.value(*it);
}

QSqlQuery& StatementCache::get(const QString& key, const std::function<QString()>& sql) {
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    const QString text = sql();
    auto q = std::make_unique<QSqlQuery>(db_);
    PrepareOrThrow(*q, text);
    it = entries_.emplace(key, Entry{std::move(q), {}}).first;
  }
  return *it->second.query;
}

StatementRow StatementCache::row(const QString& key) {
  Entry& e = entries_.at(key);
  // The map is built once, and rebuilt on later calls while the record gives no fields.
  if (e.columns.byName.isEmpty()) {
    const QSqlRecord record = e.query->record();
    for (int i = 0; i < record.count(); ++i) {
      const QByteArray name = record.fieldName(i).toUpper().toLatin1();
      if (!e.columns.byName.contains(name)) e.columns.byName.insert(name, i);  // of doubled names the first
    }
  }
  return StatementRow(*e.query, e.columns);
}
