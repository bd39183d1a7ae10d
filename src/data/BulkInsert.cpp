#include "data/BulkInsert.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/RunError.h"
#include "data/InputMessage.h"
#include "data/Savepoint.h"

namespace firebird {
namespace {

// The input of one block's execution is kept to some kilobytes: the engine takes a larger one's
// memory from the system and gives it back at every execution, which costs more than the round
// trips a larger block saves (through a server 8 to 16 KB was best, 32 KB and more slower than 4 KB).
constexpr int kMostInputBytes = 12000;
constexpr int kMostBlockRows = 256;
// The client takes at most 64 KB of statement text.
constexpr int kMostStatementBytes = 65000;
// Queued rows are written once their images take this much.
constexpr size_t kFlushBytes = size_t(4) << 20;

}  // namespace

InsertColumns::InsertColumns(const QSqlDatabase& db, const QString& table, const QStringList& columns)
    : table_(table), names_(columns) {
  QHash<QString, ColumnType> types;
  QString error;
  if (!ReadColumnTypes(db, table, &types, &error)) fail(error);
  for (const QString& c : columns) {
    if (!types.contains(c)) fail(QStringLiteral("нет столбца %1").arg(c));
    keys_.push_back(c.toStdString());
    types_.push_back(types.value(c));
  }
  for (size_t i = 0; i < keys_.size(); ++i) index_.emplace(keys_[i], int(i));
}

int InsertColumns::at(const char* column) const {
  // Callers name columns by literals: the address finds a name asked for before; the name is
  // compared all the same, so a text reused at the same address is not taken for another column.
  const auto known = byAddress_.find(column);
  if (known != byAddress_.end() && keys_[size_t(known->second)] == column) return known->second;
  const auto it = index_.find(std::string_view(column));
  if (it == index_.end()) fail(QStringLiteral("нет столбца %1").arg(QLatin1String(column)));
  byAddress_.insert_or_assign(column, it->second);
  return it->second;
}

QString InsertColumns::check(int i, QVariant& value) const {
  if (value.typeId() == QMetaType::QString && !value.isNull() && value.toString().isNull())
    value = QVariant(QStringLiteral(""));
  return misfit(type(i), value);
}

void InsertColumns::fail(const QString& why) const {
  throw RunError(QStringLiteral("Ошибка записи в таблицу %1: %2").arg(table_, why));
}

BulkInsert::BulkInsert(BulkInserts& group, int index, const QSqlDatabase& db, const QString& table,
                       const QStringList& columns)
    : InsertColumns(db, table, columns), group_(group), index_(index) {
  if (!group.attachment_ || !group.transaction_ || !*group.transaction_)
    fail(QStringLiteral("транзакция не открыта"));
  QStringList marks;
  for (int i = 0; i < size(); ++i) marks << QStringLiteral("?");
  const QByteArray text = QStringLiteral("insert into %1 (%2) values (%3)")
                              .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
                              .toUtf8();
  single_ = std::make_unique<PreparedInput>();
  QString error;
  if (!Prepare(group.attachment_, group.transaction_, text, *single_, &error)) fail(error);
  ISC_STATUS_ARRAY status{};
  Sqlda described = newSqlda(size());
  if (isc_dsql_describe_bind(status, &single_->handle, SQLDA_VERSION1, described.get()) || described->sqld != size())
    fail(failureText(status, "Could not describe input statement"));

  int unwritten = -1;
  exact_ = std::make_unique<InputFormat>(DescribedInput(*described, &unwritten));
  if (unwritten >= 0)
    fail(QStringLiteral("тип столбца %1 (%2) не поддерживается")
             .arg(names()[unwritten])
             .arg(described->sqlvar[unwritten].sqltype & ~1));
  // The fast format: the text of a WIN1251 column as that character set, a byte a character.
  fast_ = std::make_unique<InputFormat>(*exact_);
  for (int i = 0; i < size(); ++i) {
    InputFormat::Var& v = fast_->vars[size_t(i)];
    const ColumnType& t = type(i);
    if ((v.type != SQL_VARYING && v.type != SQL_TEXT) || t.charset != kWin1251 || t.chars <= 0) continue;
    v.type = SQL_VARYING;
    v.win1251 = true;
    v.length = short(t.chars);
    v.subtype = kWin1251;
  }
  fast_->layOut();

  row_.assign(size_t(std::max(exact_->rowBytes, fast_->rowBytes)), 0);
  single_->da = newSqlda(size());
  exact_->bind(single_->da.get(), 1, row_.data());
  single_->fastDa = newSqlda(size());
  fast_->bind(single_->fastDa.get(), 1, row_.data());

  // Rows of a full block: within the input limit and the statement text's.
  blockRows_ = std::clamp(kMostInputBytes / std::max(1, fast_->inputBytes), 1, kMostBlockRows);
  if (blockRows_ > 1) {
    const int one = int(blockText(1).size()), perRow = int(blockText(2).size()) - one;
    blockRows_ = std::clamp(1 + (kMostStatementBytes - one) / std::max(1, perRow), 1, blockRows_);
  }
}

BulkInsert::~BulkInsert() = default;

void BulkInsert::exec(const QVariantList& values) {
  if (values.size() != size()) fail(QStringLiteral("%1 значений для %2 столбцов").arg(values.size()).arg(size()));
  int column = -1;
  if (!group_.batched_) {
    Encoded e = encode(*fast_, values, row_.data(), &column);
    const bool fast = e == Encoded::Done;
    if (e == Encoded::OtherFormat) e = encode(*exact_, values, row_.data(), &column);
    if (e == Encoded::OutOfRange) outOfRange(values, column);
    QString error;
    if (!execRow(row_.data(), fast, &error)) fail(error);
    return;
  }
  const size_t start = queued_.size();
  queued_.resize(start + size_t(fast_->rowBytes));
  Encoded e = encode(*fast_, values, queued_.data() + start, &column);
  const bool fast = e == Encoded::Done;
  if (e == Encoded::OtherFormat) {
    queued_.resize(start + size_t(exact_->rowBytes));
    e = encode(*exact_, values, queued_.data() + start, &column);
  }
  if (e == Encoded::OutOfRange) {
    queued_.resize(start);
    // The rows before it first: one of them may fail.
    group_.flush();
    outOfRange(values, column);
  }
  starts_.push_back(std::uint64_t(start) << 1 | (fast ? 0 : 1));
  group_.queued(index_, queued_.size() - start);
}

void BulkInsert::outOfRange(const QVariantList& values, int column) const {
  fail(QStringLiteral("значение %1 столбца %2 вне допустимых значений")
           .arg(values[column].toString(), names()[column]));
}

bool BulkInsert::execRow(const char* row, bool fast, QString* error) {
  if (row != row_.data()) std::memcpy(row_.data(), row, size_t(fast ? fast_->rowBytes : exact_->rowBytes));
  ISC_STATUS_ARRAY status{};
  ++group_.executions_;
  if (isc_dsql_execute(status, reinterpret_cast<isc_tr_handle*>(group_.transaction_), &single_->handle,
                       SQLDA_VERSION1, fast ? single_->fastDa.get() : single_->da.get()) == 0)
    return true;
  *error = failureText(status, "Unable to execute query");
  return false;
}

QByteArray BulkInsert::blockText(int rows) const {
  const QByteArray table = this->table().toUtf8();
  const QByteArray insert = "insert into " + table + " (" + names().join(QStringLiteral(", ")).toUtf8() + ") values (";
  QByteArray declarations, body;
  int k = 0;
  for (int r = 0; r < rows; ++r) {
    body += insert;
    for (int c = 0; c < size(); ++c) {
      const QByteArray name = 'p' + QByteArray::number(k++, 36);
      declarations += name + " type of column " + table + '.' + names()[c].toUtf8() + " = ?,";
      body += ':' + name + (c + 1 < size() ? ',' : ')');
    }
    body += ";\n";
  }
  declarations.chop(1);
  return "execute block (" + declarations + ")\nas begin\n" + body + "end";
}

PreparedInput* BulkInsert::block(int rows, QString* error) {
  std::unique_ptr<PreparedInput>& b = blocks_[rows];
  if (b) return b.get();
  auto s = std::make_unique<PreparedInput>();
  if (!Prepare(group_.attachment_, group_.transaction_, blockText(rows), *s, error)) {
    blocks_.erase(rows);
    return nullptr;
  }
  s->rows = rows;
  s->buffer.assign(size_t(rows) * size_t(fast_->rowBytes), 0);
  s->da = newSqlda(rows * size());
  fast_->bind(s->da.get(), rows, s->buffer.data());
  b = std::move(s);
  return b.get();
}

bool BulkInsert::execBlock(size_t from, int rows, QString* error) {
  if (rows == 1) return execRow(queued_.data() + (starts_[from] >> 1), true, error);
  PreparedInput* s = block(rows, error);
  if (!s) {
    if (rows != blockRows_) return false;
    // A block the engine refuses as too large: smaller ones from now on.
    blockRows_ = rows / 2;
    return execBlock(from, rows / 2, error) && execBlock(from + size_t(rows / 2), rows - rows / 2, error);
  }
  const size_t bytes = size_t(fast_->rowBytes);
  for (int r = 0; r < rows; ++r)
    std::memcpy(s->buffer.data() + size_t(r) * bytes, queued_.data() + (starts_[from + size_t(r)] >> 1), bytes);
  ISC_STATUS_ARRAY status{};
  ++group_.executions_;
  if (isc_dsql_execute(status, reinterpret_cast<isc_tr_handle*>(group_.transaction_), &s->handle, SQLDA_VERSION1,
                       s->da.get()) == 0)
    return true;
  *error = failureText(status, "Unable to execute query");
  return false;
}

bool BulkInsert::execQueued(QString* error) {
  size_t i = 0;
  while (i < starts_.size()) {
    if (starts_[i] & 1) {
      if (!execRow(queued_.data() + (starts_[i] >> 1), false, error)) return false;
      ++i;
      continue;
    }
    size_t run = 0;
    while (i + run < starts_.size() && !(starts_[i + run] & 1)) ++run;
    // Full blocks, then the rest in blocks of powers of two (a few sizes prepared for every rest).
    while (run > 0) {
      const int rows = run >= size_t(blockRows_) ? blockRows_ : int(std::bit_floor(run));
      if (!execBlock(i, rows, error)) return false;
      i += size_t(rows);
      run -= size_t(rows);
    }
  }
  return true;
}

void BulkInsert::clearQueue() {
  queued_.clear();
  starts_.clear();
  replayed_ = 0;
}

BulkInserts::BulkInserts(const QSqlDatabase& db, ApiHandle* transaction, Delivery delivery)
    : db_(db), attachment_(attachmentOf(db)), transaction_(transaction) {
  // Embedded, batches cost more CPU than single rows; through a server each execution is a round
  // trip, and batches at 20,000 stays save most of the load's wall time.
  batched_ = delivery == Delivery::Batches || (delivery == Delivery::ByEngine && throughServer(db));
}

BulkInserts::~BulkInserts() = default;

BulkInsert& BulkInserts::add(const QString& table, const QStringList& columns) {
  tables_.push_back(std::make_unique<BulkInsert>(*this, int(tables_.size()), db_, table, columns));
  return *tables_.back();
}

void BulkInserts::queued(int table, size_t bytes) {
  order_.push_back(std::uint8_t(table));
  queuedBytes_ += bytes;
  if (queuedBytes_ >= kFlushBytes) flush();
}

bool BulkInserts::execute(const QString& sql, QString* error) {
  ISC_STATUS_ARRAY status{};
  isc_db_handle attachment = attachment_;
  const QByteArray text = sql.toUtf8();
  if (isc_dsql_execute_immediate(status, &attachment, reinterpret_cast<isc_tr_handle*>(transaction_), 0, text.constData(),
                                 SQL_DIALECT_V6, nullptr) == 0)
    return true;
  *error = failureText(status, "Unable to execute query");
  return false;
}

void BulkInserts::flush() {
  if (order_.empty()) return;
  BulkInsert& first = *tables_[order_.front()];
  struct Clear {
    BulkInserts& group;
    ~Clear() {
      for (auto& t : group.tables_) t->clearQueue();
      group.order_.clear();
      group.queuedBytes_ = 0;
    }
  } clear{*this};
  QString error;
  Savepoint savepoint(
      [&](const QString& sql) {
        if (!execute(sql, &error)) first.fail(error);
      },
      QStringLiteral("BULK_INSERTS"));
  bool written = true;
  for (auto& t : tables_)
    if (!t->starts_.empty() && !t->execQueued(&error)) {
      written = false;
      break;
    }
  if (!written) {
    // The rows again one by one in the order given: the error is that of the first that fails,
    // the rows before it written.
    savepoint.rollBack();
    for (const std::uint8_t index : order_) {
      BulkInsert& t = *tables_[index];
      const std::uint64_t start = t.starts_[t.replayed_++];
      if (!t.execRow(t.queued_.data() + (start >> 1), !(start & 1), &error)) {
        const QString rowError = error;
        savepoint.tryRelease();
        t.fail(rowError);
      }
    }
  }
  savepoint.release();
}

}  // namespace firebird
