/*
 * Inserts rows into a Firebird database through the client library, putting many rows into each
 * EXECUTE BLOCK so that one execution carries a whole batch. ColumnTypes reads each column's
 * declared SQL type from the system tables. insertTable uses those type texts both for the block's
 * parameter declarations and to estimate how many rows fit the input and statement limits. A Block
 * holds one prepared statement, its XSQLDA and one value buffer; a table's full-size block is
 * prepared once and executed per batch, and smaller blocks take the remainder, all in the one
 * transaction that insert opens and commits.
 */
#include "BatchedInsert.h"

#include <QDate>
#include <QRegularExpression>
#include <QDateTime>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace bench {
namespace {

// The client's statement text is at most 64 KB. The input of one execution is kept to some
// kilobytes: the engine takes a larger one's memory from the system and gives it back at every
// execution, which costs more than the round trips a larger block saves (measured through the
// server: 8 to 16 KB best, 32 KB and more slower than 4 KB).
constexpr int kMostStatementBytes = 64000;
constexpr int kMostInputBytes = 12000;
// This is a row cap that applies regardless of the byte budgets; insertTable takes the smallest of
// this cap, the table's row count and the two byte-derived counts.
constexpr int kMostRowsPerStatement = 256;

// The bytes a value of the type takes in the input: text in UTF-8 (the connection's character
// set, four bytes a character at most) after its length, anything else eight at most.
int inputBytes(const QString& type) {
  // Only char(n) and varchar(n) texts match, and the pattern is anchored only at the start, so a
  // trailing character set clause still matches. For varchar(40) the result is 4 * 40 + 2 = 162
  // bytes; numeric(18,4) or date gets 8.
  static const QRegularExpression text(QStringLiteral("^(?:var)?char\\((\\d+)\\)"));
  const QRegularExpressionMatch m = text.match(type);
  return m.hasMatch() ? 4 * m.captured(1).toInt() + 2 : 8;
}

QString statusText(const ISC_STATUS* status) {
  QString out;
  char buf[512];
  const ISC_STATUS* p = status;
  // fb_interpret moves p through the status vector one message per call until it returns 0, and
  // the messages are joined with semicolons.
  while (fb_interpret(buf, sizeof buf, &p)) {
    if (!out.isEmpty()) out += QStringLiteral("; ");
    out += QString::fromLocal8Bit(buf);
  }
  return out;
}

struct SqldaFree {
  void operator()(XSQLDA* da) const { std::free(da); }
};

// One prepared EXECUTE BLOCK of `rows` rows, its parameters laid out in one buffer.
struct Block {
  // The Block owns this handle and drops it in its destructor; copying is deleted so that two
  // Blocks cannot drop the same handle.
  isc_stmt_handle statement = 0;
  std::unique_ptr<XSQLDA, SqldaFree> da;
  // The XSQLVARs point into data and nulls, so neither vector may be resized after prepare has set
  // those pointers.
  std::vector<char> data;
  std::vector<short> nulls;
  int rows = 0;

  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() {
    if (statement) {
      ISC_STATUS_ARRAY status{};
      isc_dsql_free_statement(status, &statement, DSQL_drop);
    }
  }
};

// Builds the block text with one parameter per value, named in base 36 across all rows. For
// columns A, B of table T and two rows the result is: execute block (p0 <A's type>=?,p1 <B's
// type>=?,p2 <A's type>=?,p3 <B's type>=?) as begin insert into T (A, B) values (:p0,:p1);insert
// into T (A, B) values (:p2,:p3); end
QByteArray blockText(const TableRows& t, int rows) {

  const QByteArray insert =
      "insert into " + t.table.toUtf8() + " (" + t.columns.join(QStringLiteral(", ")).toUtf8() + ") values (";
  QByteArray declarations, body;
  int k = 0;
  for (int r = 0; r < rows; ++r) {
    body += insert;
    for (int c = 0; c < t.columns.size(); ++c) {
      const QByteArray name = 'p' + QByteArray::number(k++, 36);
      declarations += name + ' ' + t.types[c].toUtf8() + "=?,";
      body += ':' + name + (c + 1 < t.columns.size() ? ',' : ')');
    }
    body += ';';
  }
  declarations.chop(1);
  return "execute block (" + declarations + ") as begin " + body + " end";
}

double power10(int n) { return std::pow(10.0, n); }

}  // namespace

// The type texts come back in the order of columns, so they line up with TableRows::columns. A
// failed query, an unknown field type or a missing column stops the process through qFatal.
QStringList ColumnTypes(const QSqlDatabase& db, const QString& table, const QStringList& columns) {
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.exec(QStringLiteral("select trim(rdb$character_set_name) from rdb$database")) || !q.next())
    qFatal("column types: %s", qPrintable(q.lastError().text()));
  // This is the database's default character set; a text column's set is written out only when it
  // differs from this one.
  const QString defaultSet = q.value(0).toString();
  q.finish();
  if (!q.prepare(QStringLiteral(
          "select trim(rf.rdb$field_name), f.rdb$field_type, coalesce(f.rdb$field_sub_type, 0), "
          "coalesce(f.rdb$field_scale, 0), coalesce(f.rdb$field_precision, 0), coalesce(f.rdb$character_length, 0), "
          "trim(cs.rdb$character_set_name) "
          "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
          "left join rdb$character_sets cs on cs.rdb$character_set_id = f.rdb$character_set_id "
          "where rf.rdb$relation_name = ?")))
    qFatal("column types: %s", qPrintable(q.lastError().text()));
  q.addBindValue(table.toUpper());
  if (!q.exec()) qFatal("column types: %s", qPrintable(q.lastError().text()));
  QHash<QString, QString> types;
  while (q.next()) {
    const int type = q.value(1).toInt(), sub = q.value(2).toInt(), scale = q.value(3).toInt(),
              precision = q.value(4).toInt(), length = q.value(5).toInt();
    const QString set = q.value(6).toString();
    // Integer storage with no scale and no subtype keeps its plain name. Otherwise the type
    // becomes numeric, or decimal for subtype 2, with the stored precision, or the type's largest
    // digit count when none is stored. For example, an integer field with scale -2 and precision 0
    // gives numeric(9,2).
    auto exact = [&](const char* plain, int most) {
      if (scale == 0 && sub == 0) return QString::fromLatin1(plain);
      return QStringLiteral("%1(%2,%3)")
          .arg(sub == 2 ? QStringLiteral("decimal") : QStringLiteral("numeric"))
          .arg(precision > 0 ? precision : most)
          .arg(-scale);
    };
    QString text;
    switch (type) {
      case 7: text = exact("smallint", 4); break;
      case 8: text = exact("integer", 9); break;
      case 16: text = exact("bigint", 18); break;
      case 10: text = QStringLiteral("float"); break;
      case 27: text = QStringLiteral("double precision"); break;
      case 12: text = QStringLiteral("date"); break;
      case 13: text = QStringLiteral("time"); break;
      case 35: text = QStringLiteral("timestamp"); break;
      case 23: text = QStringLiteral("boolean"); break;
      case 14:
      case 37:
        text = QStringLiteral("%1(%2)").arg(type == 14 ? QStringLiteral("char") : QStringLiteral("varchar")).arg(length);
        if (!set.isEmpty() && set != defaultSet) text += QStringLiteral(" character set ") + set;
        break;
      default: qFatal("column types: %s.%s of type %d", qPrintable(table), qPrintable(q.value(0).toString()), type);
    }
    types.insert(q.value(0).toString().toUpper(), text);
  }
  QStringList out;
  for (const QString& c : columns) {
    const QString t = types.value(c.toUpper());
    if (t.isEmpty()) qFatal("column types: no column %s.%s", qPrintable(table), qPrintable(c));
    out << t;
  }
  return out;
}

BatchedInsert::BatchedInsert(const QString& database, const QString& user, const QString& password) {
  const QByteArray name = database.toUtf8(), u = user.toUtf8(), p = password.toUtf8();
  QByteArray dpb;
  dpb.append(char(isc_dpb_version1));
  dpb.append(char(isc_dpb_user_name)).append(char(u.size())).append(u);
  if (!p.isEmpty()) dpb.append(char(isc_dpb_password)).append(char(p.size())).append(p);
  // The connection's character set is UTF8, which is why put sends text as UTF-8 and inputBytes
  // budgets four bytes per character.
  dpb.append(char(isc_dpb_lc_ctype)).append(char(4)).append("UTF8");
  ISC_STATUS_ARRAY status{};
  // When the attach fails, db_ is reset to 0, so insert returns false at once and error() keeps
  // the attach message.
  if (isc_attach_database(status, 0, name.constData(), &db_, short(dpb.size()), dpb.constData())) {
    error_ = statusText(status);
    db_ = 0;
  }
}

BatchedInsert::~BatchedInsert() {
  if (db_) {
    ISC_STATUS_ARRAY status{};
    isc_detach_database(status, &db_);
  }
}

bool BatchedInsert::insert(const std::vector<TableRows>& tables, qint64* count) {
  *count = 0;
  most_ = fewest_ = 0;
  executions_ = 0;
  if (!db_) return false;
  ISC_STATUS_ARRAY status{};
  isc_tr_handle transaction = 0;
  // The client's default transaction, as QtSql starts it: concurrency, read-write, wait.
  if (isc_start_transaction(status, &transaction, 1, &db_, 0, nullptr)) {
    error_ = statusText(status);
    return false;
  }
  for (const TableRows& t : tables) {
    if (!insertTable(t, &transaction, count)) {
      // A failure in any table rolls back the whole transaction, earlier tables included, while
      // count still holds the rows executed before the failure.
      isc_rollback_transaction(status, &transaction);
      return false;
    }
  }
  if (isc_commit_transaction(status, &transaction)) {
    error_ = statusText(status);
    isc_rollback_transaction(status, &transaction);
    return false;
  }
  return true;
}

bool BatchedInsert::insertTable(const TableRows& t, isc_tr_handle* transaction, qint64* count) {
  if (t.rows.empty()) return true;
  const int columns = int(t.columns.size());
  ISC_STATUS_ARRAY status{};

  // Prepares a block of `rows` rows; a block the engine refuses as too large is halved.
  auto prepare = [&](int rows, Block& b) -> bool {
    for (;;) {
      const QByteArray text = blockText(t, rows);
      if (isc_dsql_allocate_statement(status, &db_, &b.statement)) {
        error_ = statusText(status);
        return false;
      }
      if (isc_dsql_prepare(status, transaction, &b.statement, static_cast<unsigned short>(text.size()),
                           text.constData(), 3, nullptr) == 0)
        break;
      const QString refused = statusText(status);
      isc_dsql_free_statement(status, &b.statement, DSQL_drop);
      b.statement = 0;
      // If the engine still refuses a single row, that is a real error; it is reported with the
      // message captured before the free overwrote status.
      if (rows == 1) {
        error_ = t.table + QStringLiteral(": ") + refused;
        return false;
      }
      rows /= 2;
    }
    b.rows = rows;
    const int n = rows * columns;
    b.da.reset(static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n))));
    b.da->version = SQLDA_VERSION1;
    b.da->sqln = short(n);
    // The engine must describe exactly rows * columns parameters, or the buffer layout built below
    // would not match the values that run fills in.
    if (isc_dsql_describe_bind(status, &b.statement, SQLDA_VERSION1, b.da.get()) || b.da->sqld != n) {
      error_ = t.table + QStringLiteral(": ") + statusText(status);
      return false;
    }
    // Every parameter nullable, text sent as varying; one buffer, each value 8-aligned.
    size_t size = 0;
    std::vector<size_t> offsets(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      XSQLVAR& v = b.da->sqlvar[i];
      if ((v.sqltype & ~1) == SQL_TEXT) v.sqltype = SQL_VARYING;
      v.sqltype |= 1;
      offsets[size_t(i)] = size;
      // A varchar with sqllen 162 takes 2 + 162 = 164 bytes, rounded up to 168. Each offset is
      // taken before adding, so slot i starts where slot i - 1 ended.
      size += ((v.sqltype & ~1) == SQL_VARYING ? 2 : 0) + size_t(v.sqllen);
      size = (size + 7) & ~size_t(7);
    }
    b.data.assign(size, 0);
    b.nulls.assign(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
      b.da->sqlvar[i].sqldata = b.data.data() + offsets[size_t(i)];
      b.da->sqlvar[i].sqlind = &b.nulls[size_t(i)];
    }
    return true;
  };

  auto put = [&](XSQLVAR& v, const QVariant& value, const QString& column) -> bool {
    if (value.isNull()) {
      *v.sqlind = -1;
      return true;
    }
    *v.sqlind = 0;
    // Scaled types carry the integer value * 10^-scale, rounded to the nearest; for example, 12.34
    // at scale -2 is sent as 1234.
    auto scaled = [&]() -> qint64 {
      return v.sqlscale == 0 ? value.toLongLong() : qRound64(value.toDouble() * power10(-v.sqlscale));
    };
    char* d = v.sqldata;
    switch (v.sqltype & ~1) {
      case SQL_VARYING: {
        const QByteArray bytes = value.typeId() == QMetaType::QByteArray ? value.toByteArray() : value.toString().toUtf8();
        // Text longer than the declared byte length fails the whole insert rather than being
        // truncated.
        if (bytes.size() > v.sqllen) {
          error_ = QStringLiteral("%1.%2: %3 bytes, at most %4").arg(t.table, column).arg(bytes.size()).arg(v.sqllen);
          return false;
        }
        const short length = short(bytes.size());
        std::memcpy(d, &length, 2);
        std::memcpy(d + 2, bytes.constData(), size_t(bytes.size()));
        return true;
      }
      case SQL_SHORT: {
        const short x = short(scaled());
        std::memcpy(d, &x, sizeof x);
        return true;
      }
      case SQL_LONG: {
        const ISC_LONG x = ISC_LONG(scaled());
        std::memcpy(d, &x, sizeof x);
        return true;
      }
      case SQL_INT64: {
        const ISC_INT64 x = scaled();
        std::memcpy(d, &x, sizeof x);
        return true;
      }
      case SQL_FLOAT: {
        const float x = value.toFloat();
        std::memcpy(d, &x, sizeof x);
        return true;
      }
      case SQL_DOUBLE: {
        const double x = value.toDouble();
        std::memcpy(d, &x, sizeof x);
        return true;
      }
      case SQL_TYPE_DATE: {
        const ISC_DATE x = ISC_DATE(value.toDate().toJulianDay() - 2400001);
        std::memcpy(d, &x, sizeof x);
        return true;
      }
      case SQL_TYPE_TIME: {
        const ISC_TIME x = ISC_TIME(value.toTime().msecsSinceStartOfDay()) * 10;
        std::memcpy(d, &x, sizeof x);
        return true;
      }
      case SQL_TIMESTAMP: {
        const QDateTime dt = value.toDateTime();
        const ISC_TIMESTAMP x{ISC_DATE(dt.date().toJulianDay() - 2400001),
                              ISC_TIME(dt.time().msecsSinceStartOfDay()) * 10};
        std::memcpy(d, &x, sizeof x);
        return true;
      }
      case SQL_BOOLEAN: *d = value.toBool() ? 1 : 0; return true;
      default:
        error_ = QStringLiteral("%1.%2: parameter type %3").arg(t.table, column).arg(v.sqltype);
        return false;
    }
  };

  auto run = [&](Block& b, size_t from) -> bool {
    for (int r = 0; r < b.rows; ++r) {
      // Values are filled row by row at index r * columns + c. If a row is shorter than the column
      // list, the missing values go as NULL, because QList::value returns a null QVariant past the
      // end.
      const QVariantList& row = t.rows[from + size_t(r)];
      for (int c = 0; c < columns; ++c)
        if (!put(b.da->sqlvar[r * columns + c], row.value(c), t.columns[c])) return false;
    }
    if (isc_dsql_execute(status, transaction, &b.statement, SQLDA_VERSION1, b.da.get())) {
      error_ = t.table + QStringLiteral(": ") + statusText(status);
      return false;
    }
    ++executions_;
    *count += b.rows;
    return true;
  };

  // The text added per row is measured as the growth from one row to two: the insert clause plus
  // one row's declarations. Parameter names get longer as the base-36 counter grows, so later rows
  // cost slightly more than this estimate; prepare halves the block if the engine refuses it.
  const int textPerRow = int(blockText(t, 2).size() - blockText(t, 1).size());
  int inputPerRow = 0;
  for (const QString& type : t.types) inputPerRow += inputBytes(type);
  // wanted is the smallest of 256, the row count, the rows whose input fits in 12,000 bytes and
  // the rows whose text fits in 64,000 bytes, and never less than 1. For example, 1000 rows of 500
  // input bytes each give 12000 / 500 = 24.
  const int wanted = std::max(1, std::min({kMostRowsPerStatement, int(t.rows.size()), kMostInputBytes / inputPerRow,
                                           (kMostStatementBytes - int(blockText(t, 1).size())) / textPerRow + 1}));
  Block full;
  if (!prepare(wanted, full)) return false;
  // These figures follow only the full block, not the shorter blocks at the end; fewest_ equal to
  // 0 means no table has been measured yet.
  most_ = std::max(most_, full.rows);
  fewest_ = fewest_ == 0 ? full.rows : std::min(fewest_, full.rows);
  size_t at = 0;
  for (; at + size_t(full.rows) <= t.rows.size(); at += size_t(full.rows))
    if (!run(full, at)) return false;
  // The last, shorter batch.
  while (at < t.rows.size()) {
    Block rest;
    // prepare may halve the remainder again, so the loop repeats until every row is sent. For
    // example, with 1000 rows and a 256-row block, three executions cover 768 rows and one block
    // of 232 takes the rest.
    if (!prepare(int(t.rows.size() - at), rest) || !run(rest, at)) return false;
    at += size_t(rest.rows);
  }
  return true;
}

}  // namespace bench
