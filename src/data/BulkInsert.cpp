#include "data/BulkInsert.h"

#include <ibase.h>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTime>
#include <QUuid>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "common/RunError.h"
#include "data/Savepoint.h"
#include "platform/codepage/Codepage.h"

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

struct SqldaFree {
  void operator()(XSQLDA* da) const { std::free(da); }
};
using Sqlda = std::unique_ptr<XSQLDA, SqldaFree>;

Sqlda newSqlda(int n) {
  Sqlda da(static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(std::max(n, 1)))));
  if (!da) throw std::bad_alloc();
  da->version = SQLDA_VERSION1;
  da->sqln = short(n);
  return da;
}

// The client library's messages of a failure, as QtSql's driver words them: the engine's lines
// joined by " - ", then what the driver was doing.
QString failureText(const ISC_STATUS* status, const char* doing) {
  QString out;
  char buf[512];
  const ISC_STATUS* p = status;
  while (fb_interpret(buf, sizeof buf, &p)) {
    if (!out.isEmpty()) out += QLatin1String(" - ");
    out += QString::fromUtf8(buf);
  }
  const QString driver = QCoreApplication::translate("QIBaseResult", doing);
  if (!out.isEmpty() && !driver.isEmpty() && !out.endsWith(u'\n')) out += u' ';
  return out + driver;
}

// The Windows-1251 code of every character the page has (0 for none but U+0000).
const std::array<unsigned char, 0x10000>& win1251Codes() {
  static const std::array<unsigned char, 0x10000> codes = [] {
    std::array<unsigned char, 0x10000> c{};
    for (int b = 1; b < 0x100; ++b) {
      const char byte = char(b);
      const char16_t u = codepage::decode(&byte, 1, codepage::Page::Cp1251).at(0).unicode();
      if (u != 0xFFFD) c[u] = static_cast<unsigned char>(b);
    }
    return c;
  }();
  return codes;
}

// Whether QtSql's driver writes the value as a null: a null variant, or a null text, byte array,
// date or identifier, an invalid time or date and time.
bool writtenAsNull(const QVariant& v) {
  if (v.isNull()) return true;
  switch (v.typeId()) {
    case QMetaType::QString: return static_cast<const QString*>(v.constData())->isNull();
    case QMetaType::QByteArray: return static_cast<const QByteArray*>(v.constData())->isNull();
    case QMetaType::QDate: return static_cast<const QDate*>(v.constData())->isNull();
    case QMetaType::QTime: return !static_cast<const QTime*>(v.constData())->isValid();
    case QMetaType::QDateTime: return !static_cast<const QDateTime*>(v.constData())->isValid();
    case QMetaType::QUuid: return static_cast<const QUuid*>(v.constData())->isNull();
    default: return false;
  }
}

// The integer of a value for a column of type T, as QtSql's driver converts it; nothing when it
// does not fit (where the driver would write another number).
template <typename T>
std::optional<T> integer(const QVariant& v, short scale) {
  if (scale < 0) {
    const double d = std::floor(0.5 + v.toDouble() * std::pow(10.0, scale * -1));
    if (!(d >= double(std::numeric_limits<T>::min()) && d < -double(std::numeric_limits<T>::min()))) return {};
    return T(d);
  }
  if constexpr (sizeof(T) == 8) {
    return v.toLongLong();
  } else {
    const qint64 wide = v.toLongLong();
    if (wide < std::numeric_limits<T>::min() || wide > std::numeric_limits<T>::max()) return {};
    return T(v.toInt());
  }
}

template <typename T>
void put(char* d, T value) {
  std::memcpy(d, &value, sizeof value);
}

const QDate& baseDate() {
  static const QDate base(1858, 11, 17);
  return base;
}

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

// How a row's values lie in its image and reach the engine: per column its type, length, scale,
// character set, whether it takes a null, and where its value and null indicator are.
struct InputFormat {
  struct Var {
    short type = 0;  // without the null bit
    bool nullable = false;
    bool win1251 = false;  // text given in Windows-1251
    short length = 0;
    short scale = 0;
    short subtype = 0;
    int offset = 0;
    int indicator = 0;
  };
  std::vector<Var> vars;
  int rowBytes = 0;    // of a row's image
  int inputBytes = 0;  // of a row in the engine's input message, about

  // Places the values and indicators one after another, each at its alignment.
  void layOut() {
    int at = 0;
    inputBytes = 0;
    for (Var& v : vars) {
      int size = v.length, align = 1;
      switch (v.type) {
        case SQL_VARYING: size = v.length + 2; align = 2; break;
        case SQL_TEXT: break;
        default: align = std::min(8, int(v.length)); break;
      }
      at = (at + align - 1) / align * align;
      v.offset = at;
      at += size;
      inputBytes += size + 2;
    }
    at = (at + 1) / 2 * 2;
    for (Var& v : vars) {
      v.indicator = at;
      at += 2;
    }
    rowBytes = (at + 7) / 8 * 8;
  }

  // Points the variables of the descriptor (rows of this format, one after another) into the buffer.
  void bind(XSQLDA* da, int rows, char* buffer) const {
    const int n = int(vars.size());
    da->sqld = short(rows * n);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < n; ++c) {
        const Var& v = vars[size_t(c)];
        XSQLVAR& x = da->sqlvar[r * n + c];
        x.sqltype = short(v.type | (v.nullable ? 1 : 0));
        x.sqllen = v.length;
        x.sqlscale = v.scale;
        x.sqlsubtype = v.subtype;
        x.sqldata = buffer + r * rowBytes + v.offset;
        x.sqlind = reinterpret_cast<short*>(buffer + r * rowBytes + v.indicator);
      }
  }
};

// A prepared statement with its input descriptor (and, for the single row, a second one of the
// fast format).
struct PreparedInput {
  isc_stmt_handle handle = 0;
  Sqlda da, fastDa;
  std::vector<char> buffer;
  int rows = 1;

  PreparedInput() = default;
  PreparedInput(const PreparedInput&) = delete;
  PreparedInput& operator=(const PreparedInput&) = delete;
  ~PreparedInput() {
    if (handle) {
      ISC_STATUS_ARRAY status{};
      isc_dsql_free_statement(status, &handle, DSQL_drop);
    }
  }
};

namespace {

enum class Encoded { Done, OtherFormat, OutOfRange };

// Allocates and prepares the statement in the transaction; false with *error (the client's text,
// as QtSql's driver words it) when it cannot.
bool Prepare(ApiHandle attachment, ApiHandle* transaction, const QByteArray& text, PreparedInput& s, QString* error) {
  ISC_STATUS_ARRAY status{};
  isc_db_handle a = attachment;
  if (isc_dsql_allocate_statement(status, &a, &s.handle)) {
    *error = failureText(status, "Could not allocate statement");
    return false;
  }
  if (isc_dsql_prepare(status, reinterpret_cast<isc_tr_handle*>(transaction), &s.handle,
                       static_cast<unsigned short>(text.size()), text.constData(), SQL_DIALECT_V6, nullptr)) {
    *error = failureText(status, "Could not prepare statement");
    return false;
  }
  return true;
}

// The format of the inputs a statement's descriptor describes, each as it is; *unwritten the first
// input of a type not written (-1: none).
InputFormat DescribedInput(const XSQLDA& described, int* unwritten) {
  InputFormat format;
  *unwritten = -1;
  for (int i = 0; i < described.sqld; ++i) {
    const XSQLVAR& x = described.sqlvar[i];
    InputFormat::Var v;
    v.type = short(x.sqltype & ~1);
    v.nullable = (x.sqltype & 1) != 0;
    v.length = x.sqllen;
    v.scale = x.sqlscale;
    v.subtype = x.sqlsubtype;
    switch (v.type) {
      case SQL_VARYING: case SQL_TEXT: case SQL_SHORT: case SQL_LONG: case SQL_INT64: case SQL_FLOAT:
      case SQL_DOUBLE: case SQL_TIMESTAMP: case SQL_TYPE_TIME: case SQL_TYPE_DATE:
        break;
      default:
        if (*unwritten < 0) *unwritten = i;
    }
    format.vars.push_back(v);
  }
  format.layOut();
  return format;
}

// Encodes the row into its image in the format: OtherFormat when a text cannot go in it,
// OutOfRange (*column) when a number does not fit its column.
Encoded encode(const InputFormat& format, const QVariantList& values, char* row, int* column) {
  const auto& codes = win1251Codes();
  for (size_t i = 0; i < format.vars.size(); ++i) {
    const InputFormat::Var& v = format.vars[i];
    const QVariant& x = values[qsizetype(i)];
    char* d = row + v.offset;
    // A column that takes no null gets what the value converts to, as QtSql writes it.
    if (v.nullable && writtenAsNull(x)) {
      put<short>(row + v.indicator, -1);
      continue;
    }
    put<short>(row + v.indicator, 0);
    const auto fits = [&](const auto& value) {
      if (value) put(d, *value);
      else *column = int(i);
      return bool(value);
    };
    switch (v.type) {
      case SQL_VARYING: {
        if (v.win1251) {
          const QString s = x.toString();
          if (s.size() > v.length) return Encoded::OtherFormat;
          char* out = d + 2;
          for (const QChar c : s) {
            const unsigned char b = codes[c.unicode()];
            if (b == 0 && c.unicode() != 0) return Encoded::OtherFormat;
            *out++ = char(b);
          }
          put<short>(d, short(s.size()));
          break;
        }
        const QByteArray b = x.toString().toUtf8();
        const short n = short(std::min<qsizetype>(b.size(), v.length));
        put<short>(d, n);
        std::memcpy(d + 2, b.constData(), size_t(n));
        break;
      }
      case SQL_TEXT: {
        const QByteArray b = x.toString().toUtf8().leftJustified(v.length, ' ', true);
        std::memcpy(d, b.constData(), size_t(v.length));
        break;
      }
      case SQL_SHORT:
        if (!fits(integer<short>(x, v.scale))) return Encoded::OutOfRange;
        break;
      case SQL_LONG:
        if (!fits(integer<qint32>(x, v.scale))) return Encoded::OutOfRange;
        break;
      case SQL_INT64:
        if (!fits(integer<qint64>(x, v.scale))) return Encoded::OutOfRange;
        break;
      case SQL_FLOAT: put<float>(d, float(x.toDouble())); break;
      case SQL_DOUBLE: put<double>(d, x.toDouble()); break;
      case SQL_TYPE_DATE: put<ISC_DATE>(d, ISC_DATE(baseDate().daysTo(x.toDate()))); break;
      case SQL_TYPE_TIME: put<ISC_TIME>(d, ISC_TIME(QTime(0, 0).msecsTo(x.toTime()) * 10)); break;
      case SQL_TIMESTAMP: {
        const QDateTime t = x.toDateTime();
        put<ISC_TIMESTAMP>(d, ISC_TIMESTAMP{ISC_DATE(baseDate().daysTo(t.date())),
                                            ISC_TIME(QTime(0, 0).msecsTo(t.time()) * 10)});
        break;
      }
      default: break;
    }
  }
  return Encoded::Done;
}

}  // namespace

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

BoundStatement::BoundStatement(const QSqlDatabase& db, ApiHandle* transaction, const QString& sql)
    : transaction_(transaction), statement_(std::make_unique<PreparedInput>()) {
  const auto fail = [](const QString& why) { throw RunError(why); };
  if (!transaction_ || !*transaction_) fail(QStringLiteral("Транзакция не открыта"));
  QString error;
  if (!Prepare(attachmentOf(db), transaction_, sql.toUtf8(), *statement_, &error)) fail(error);
  ISC_STATUS_ARRAY status{};
  Sqlda described = newSqlda(1);
  if (isc_dsql_describe_bind(status, &statement_->handle, SQLDA_VERSION1, described.get()))
    fail(failureText(status, "Could not describe input statement"));
  if (described->sqld > described->sqln) {
    described = newSqlda(described->sqld);
    if (isc_dsql_describe_bind(status, &statement_->handle, SQLDA_VERSION1, described.get()))
      fail(failureText(status, "Could not describe input statement"));
  }
  int unwritten = -1;
  format_ = std::make_unique<InputFormat>(DescribedInput(*described, &unwritten));
  if (unwritten >= 0)
    fail(QStringLiteral("тип входного значения %1 (%2) не поддерживается")
             .arg(unwritten)
             .arg(described->sqlvar[unwritten].sqltype & ~1));
  statement_->buffer.assign(size_t(format_->rowBytes), 0);
  statement_->da = newSqlda(size());
  format_->bind(statement_->da.get(), 1, statement_->buffer.data());
}

BoundStatement::~BoundStatement() = default;

int BoundStatement::size() const { return int(format_->vars.size()); }

bool BoundStatement::exec(const QVariantList& values, QString* error) {
  error->clear();
  if (values.size() != size()) {
    *error = QStringLiteral("%1 значений для %2 входных").arg(values.size()).arg(size());
    return false;
  }
  int column = -1;
  if (encode(*format_, values, statement_->buffer.data(), &column) != Encoded::Done) return false;
  ISC_STATUS_ARRAY status{};
  if (isc_dsql_execute(status, reinterpret_cast<isc_tr_handle*>(transaction_), &statement_->handle, SQLDA_VERSION1,
                       statement_->da.get()) == 0)
    return true;
  *error = failureText(status, "Unable to execute query");
  return false;
}

}  // namespace firebird
