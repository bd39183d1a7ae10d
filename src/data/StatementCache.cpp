#include "data/StatementCache.h"

#include "common/RunError.h"

#include <QSqlRecord>

QVariant StatementRow::operator[](const char* name) const {
  // The text at a known address is compared all the same: a buffer reused for another name is
  // not taken for the column it named before.
  for (const StatementColumns::Literal& l : at_.byLiteral)
    if (l.address == name && qstricmp(l.name.constData(), name) == 0) return q_.value(l.column);
  const QByteArray upper = QByteArray(name).toUpper();
  const auto it = at_.byName.constFind(upper);
  if (it == at_.byName.constEnd())
    throw RunError(QStringLiteral("В результате запроса нет поля %1").arg(QLatin1String(name)));
  at_.byLiteral.push_back({name, *it, upper});
  return q_.value(*it);
}

Statement& StatementCache::get(const QString& key, const std::function<QString()>& sql) {
  if (beforeUse_) beforeUse_();
  if (tx_ && prepared_ != tx_->generation()) {
    entries_.clear();
    prepared_ = tx_->generation();
  }
  auto it = entries_.find(key);
  if (it == entries_.end())
    it = entries_.emplace(key, Entry{std::make_unique<Statement>(db_, sql(), refusal_), {}}).first;
  return *it->second.statement;
}

StatementRow StatementCache::row(const QString& key) {
  Entry& e = entries_.at(key);
  if (e.columns.byName.isEmpty()) {
    const QSqlRecord record = e.statement->query().record();
    for (int i = 0; i < record.count(); ++i) {
      const QByteArray name = record.fieldName(i).toUpper().toLatin1();
      if (!e.columns.byName.contains(name)) e.columns.byName.insert(name, i);  // of doubled names the first
    }
  }
  return StatementRow(*e.statement, e.columns);
}
