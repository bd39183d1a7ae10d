/*
 * Runs the pricing's writes either at once or batched into EXECUTE BLOCK statements. While a call
 * is open, write() queues into pending_. close() either runs the queued writes as blocks of at
 * most 8 under a savepoint, or, when kept back, appends them to group_ and records in closed_
 * where the call ends. flush() runs the whole group in blocks of 16 under one savepoint; if that
 * fails, it replays each call separately so that failed_ names the failing one. Any failing block
 * falls back to running writes one by one, so the error raised is the first failing write's own.
 */
#include "pricing/CallWrites.h"

#include "common/RunError.h"
#include "data/Savepoint.h"
#include "data/Statements.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace {

// Writes in one block at most: the block's parameters stay well within the engine's message.
constexpr size_t kBlockWrites = 8;
// Writes of the calls kept back before they run, and in one block of them: the block's input
// stays within the engine's message at the longest texts of the price writer.
constexpr size_t kGroupWrites = 128;
constexpr size_t kGroupBlockWrites = 16;

// Parameter "price" of statement 2 becomes W2_PRICE. The index keeps equal names of different
// statements apart. The upper case matches the name Firebird gives the unquoted input declaration,
// which the quoted references must match exactly.
QString blockName(size_t statement, const QString& name) {
  return QStringLiteral("W%1_").arg(statement) + name.toUpper();
}

}  // namespace

QString CallWritesBlockSql(const std::vector<const PricingWrite*>& statements) {
  // The statements refer to the block's inputs as :"NAME": quoted, the query layer does not
  // take them for placeholders of its own.
  static const QRegularExpression placeholder(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
  // Inputs are declared as positional ? in each statement's Params order, so values must be bound
  // in that order. The text's own placeholders may repeat or come in any order, since they are
  // replaced by name. Example: with k = 0, "update T set A = :a" becomes update T set A = :"W0_A";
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

CallWrites::CallWrites(StatementCache& reads) : writes_(reads.sibling()) {
  // Kept-back writes run before every read, so a read never overtakes writes still held back.
  reads.beforeEachUse([this] { flush(); });
}

void CallWrites::write(const PricingWrite& statement, std::vector<QVariant> values) {
  Pending w{&statement, std::move(values)};
  if (open_) return pending_.push_back(std::move(w));
  // Outside a call, the calls kept back run first so that the writes keep their order.
  flush();
  runOne(w);
}

void CallWrites::open() {
  pending_.clear();
  open_ = true;
  // The number a call gets at close() is calls_ - 1.
  ++calls_;
}

void CallWrites::setTransaction(firebird::ApiHandle* transaction) {
  transaction_ = transaction;
  // Bound statements belong to the previous transaction, so they are dropped.
  bound_.clear();
  boundBlocks_ = 0;
}

void CallWrites::reset() {
  bound_.clear();
  group_.clear();
  closed_.clear();
  pending_.clear();
  open_ = false;
  calls_ = 0;
  failed_.reset();
  writes_.clear();
}

void CallWrites::runOne(const Pending& w) {
  Statement& q = writes_.get(w.statement->Key, w.statement->Sql);
  for (size_t i = 0; i < w.statement->Params.size(); ++i)
    q.bind(QLatin1Char(':') + w.statement->Params[i].Name, w.values[i]);
  q.exec();
}

void CallWrites::runBlock(const std::vector<Pending>& writes, size_t from, size_t to) {
  // A single write runs as its own statement, not as a block.
  if (to - from == 1) return runOne(writes[from]);
  // The key lists the statements in order, so a later block of the same sequence reuses its
  // prepared statement.
  QString key = QStringLiteral("block");
  std::vector<const PricingWrite*> statements;
  for (size_t i = from; i < to; ++i) {
    key += QLatin1Char(':') + writes[i].statement->Key;
    statements.push_back(writes[i].statement);
  }
  if (transaction_) {
    std::unique_ptr<firebird::BoundStatement>& bound = bound_[key];
    if (!bound)
      bound = std::make_unique<firebird::BoundStatement>(writes_.database(), transaction_, CallWritesBlockSql(statements));
    QVariantList values;
    values.reserve(bound->size());
    for (size_t i = from; i < to; ++i)
      for (const QVariant& v : writes[i].values) values.push_back(v);
    QString error;
    if (bound->exec(values, &error)) {
      ++boundBlocks_;
      return;
    }
    if (!error.isEmpty()) throw RunError(error);
    // A number out of its column's range: QtSql's driver writes it its own way.
  }
  Statement& q = writes_.get(key, [&statements] { return CallWritesBlockSql(statements); });
  int position = 0;
  for (size_t i = from; i < to; ++i)
    for (const QVariant& v : writes[i].values) q.bind(position++, v);
  q.exec();
}

// Example: 20 writes at 8 per block run as [0,8), [8,16) and [16,20).
void CallWrites::runBlocks(const std::vector<Pending>& writes, size_t from, size_t to, size_t perBlock) {
  for (size_t b = from; b < to; b += perBlock) runBlock(writes, b, std::min(to, b + perBlock));
}

void CallWrites::close(bool undoFailed, Call call) {
  open_ = false;
  if (pending_.empty()) return;
  if (!keepBack_) {
    runCall(std::move(pending_), undoFailed);
    pending_.clear();
    return;
  }
  for (Pending& w : pending_) group_.push_back(std::move(w));
  pending_.clear();
  // end is the group's size after this call's writes; the call's number is calls_ - 1, counted at
  // open().
  closed_.push_back({group_.size(), calls_ - 1, undoFailed, std::move(call)});
  if (group_.size() >= kGroupWrites) flush();
}

void CallWrites::runCall(std::vector<Pending> writes, bool undoFailed) {
  const size_t n = writes.size();
  if (n == 0) return;
  std::optional<Savepoint> savepoint;
  try {
    // More than one block needs a savepoint to stay all-or-nothing; a single block is already
    // whole.
    if (n > kBlockWrites) savepoint.emplace(writes_, QStringLiteral("PRICE_CALL"));
    runBlocks(writes, 0, n, kBlockWrites);
    if (savepoint) savepoint->release();
  } catch (...) {
    // A failed block wrote nothing; the blocks before it are undone.
    if (savepoint) savepoint->undo();
    runOneByOne(std::move(writes), undoFailed, false);
  }
}

void CallWrites::flush() {
  if (closed_.empty()) return;
  // The members are moved out and cleared first, so they are empty even when a run below throws.
  std::vector<Pending> writes = std::move(group_);
  std::vector<Closed> calls = std::move(closed_);
  group_.clear();
  closed_.clear();
  // A single call skips the group savepoint and runs as close() would have run it.
  if (calls.size() > 1) {
    std::optional<Savepoint> savepoint;
    try {
      savepoint.emplace(writes_, QStringLiteral("PRICE_GROUP"));
      runBlocks(writes, 0, writes.size(), kGroupBlockWrites);
      savepoint->release();
      return;
    } catch (...) {
      if (savepoint) savepoint->undo();
    }
  }
  // One call, or the group failed: the calls one at a time, as each was closed.
  size_t from = 0;
  for (Closed& c : calls) {
    std::vector<Pending> own(std::make_move_iterator(writes.begin() + std::ptrdiff_t(from)),
                             std::make_move_iterator(writes.begin() + std::ptrdiff_t(c.end)));
    from = c.end;
    try {
      runCall(std::move(own), c.undoFailed);
    } catch (...) {
      // Calls after this one never run; their writes are dropped with the local vector.
      failed_ = FailedCall{c.number, std::move(c.call)};
      throw;
    }
  }
}

void CallWrites::abandon(bool undoFailed) {
  open_ = false;
  std::vector<Pending> writes = std::move(pending_);
  pending_.clear();
  // The calls before come first; when one of them fails, this call never ran.
  if (!failed_) flush();
  if (failed_) return;
  // undoAlways equals undoFailed because the call raised: with undoFailed, its writes are undone
  // even when all of them succeed.
  runOneByOne(std::move(writes), undoFailed, undoFailed);
}

void CallWrites::runOneByOne(std::vector<Pending> writes, bool undoFailed, bool undoAlways) {
  if (writes.empty()) return;
  std::optional<Savepoint> savepoint;
  if (undoFailed) savepoint.emplace(writes_, QStringLiteral("PRICE_CALL"));
  try {
    for (const Pending& w : writes) runOne(w);
  } catch (...) {
    if (savepoint) savepoint->undo();
    throw;
  }
  if (!savepoint) return;
  if (undoAlways) savepoint->undo();
  else savepoint->release();
}
