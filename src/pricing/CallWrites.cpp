#include "pricing/CallWrites.h"

#include "common/RunError.h"
#include "data/Statements.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace {

// Writes in one block at most: the block's parameters stay well within the engine's message.
constexpr size_t kBlockWrites = 8;

QString blockName(size_t statement, const QString& name) {
  return QStringLiteral("W%1_").arg(statement) + name.toUpper();
}

}  // namespace

QString CallWritesBlockSql(const std::vector<const PricingWrite*>& statements) {
  // The statements refer to the block's inputs as :"NAME": quoted, the query layer does not
  // take them for placeholders of its own.
  static const QRegularExpression placeholder(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
  QStringList inputs, body;
  for (size_t k = 0; k < statements.size(); ++k) {
    for (const PricingWrite::Param& p : statements[k]->Params)
      inputs << blockName(k, p.Name) + QStringLiteral(" type of column ") + p.Column + QStringLiteral(" = ?");
    QString sql = statements[k]->Sql;
    QString out;
    qsizetype at = 0;
    for (auto it = placeholder.globalMatch(sql); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      out += QStringView(sql).mid(at, m.capturedStart() - at);
      out += QStringLiteral(":\"") + blockName(k, m.captured(1)) + QLatin1Char('"');
      at = m.capturedEnd();
    }
    out += QStringView(sql).mid(at);
    body << out + QLatin1Char(';');
  }
  return QStringLiteral("execute block (") + inputs.join(QStringLiteral(",\n")) + QStringLiteral(")\nas begin\n") +
         body.join(QLatin1Char('\n')) + QStringLiteral("\nend");
}

void CallWrites::write(const PricingWrite& statement, std::vector<QVariant> values) {
  Pending w{&statement, std::move(values)};
  if (open_) pending_.push_back(std::move(w));
  else runOne(w);
}

void CallWrites::open() {
  pending_.clear();
  open_ = true;
}

void CallWrites::runOne(const Pending& w) {
  Statement& q = statements_.get(w.statement->Key, w.statement->Sql);
  for (size_t i = 0; i < w.statement->Params.size(); ++i)
    q.bind(QLatin1Char(':') + w.statement->Params[i].Name, w.values[i]);
  q.exec();
}

void CallWrites::runBlock(size_t from, size_t to) {
  if (to - from == 1) return runOne(pending_[from]);
  QString key = QStringLiteral("block");
  std::vector<const PricingWrite*> statements;
  for (size_t i = from; i < to; ++i) {
    key += QLatin1Char(':') + pending_[i].statement->Key;
    statements.push_back(pending_[i].statement);
  }
  Statement& q = statements_.get(key, [&statements] { return CallWritesBlockSql(statements); });
  int position = 0;
  for (size_t i = from; i < to; ++i)
    for (const QVariant& v : pending_[i].values) q.bind(position++, v);
  q.exec();
}

void CallWrites::savepoint(const QString& sql) { statements_.get(sql, sql).exec(); }

void CallWrites::close(bool undoFailed) {
  open_ = false;
  const size_t n = pending_.size();
  if (n == 0) return;
  const bool several = n > kBlockWrites;
  try {
    if (several) savepoint(QStringLiteral("SAVEPOINT PRICE_CALL"));
    for (size_t b = 0; b < n; b += kBlockWrites) runBlock(b, std::min(n, b + kBlockWrites));
    if (several) savepoint(QStringLiteral("RELEASE SAVEPOINT PRICE_CALL"));
  } catch (...) {
    // A failed block wrote nothing; the blocks before it are undone.
    if (several) {
      savepoint(QStringLiteral("ROLLBACK TO SAVEPOINT PRICE_CALL"));
      savepoint(QStringLiteral("RELEASE SAVEPOINT PRICE_CALL"));
    }
    runOneByOne(undoFailed, false);
  }
  pending_.clear();
}

void CallWrites::abandon(bool undoFailed) {
  open_ = false;
  runOneByOne(undoFailed, undoFailed);
}

void CallWrites::runOneByOne(bool undoFailed, bool undoAlways) {
  const std::vector<Pending> writes = std::move(pending_);
  pending_.clear();
  if (writes.empty()) return;
  if (undoFailed) savepoint(QStringLiteral("SAVEPOINT PRICE_CALL"));
  try {
    for (const Pending& w : writes) runOne(w);
  } catch (...) {
    if (undoFailed) {
      savepoint(QStringLiteral("ROLLBACK TO SAVEPOINT PRICE_CALL"));
      savepoint(QStringLiteral("RELEASE SAVEPOINT PRICE_CALL"));
    }
    throw;
  }
  if (undoFailed)
    savepoint(undoAlways ? QStringLiteral("ROLLBACK TO SAVEPOINT PRICE_CALL") : QStringLiteral("RELEASE SAVEPOINT PRICE_CALL"));
  if (undoAlways) savepoint(QStringLiteral("RELEASE SAVEPOINT PRICE_CALL"));
}
