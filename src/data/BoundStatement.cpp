/*
 * Prepares an input-only statement through the client library in a QtSql connection's transaction.
 * It lays out the statement's inputs in one message buffer and binds the descriptors to it once.
 * exec then encodes each row into that buffer and executes with those same descriptors.
 */
#include "data/BoundStatement.h"

#include "common/RunError.h"
#include "data/InputMessage.h"

namespace firebird {

BoundStatement::BoundStatement(const QSqlDatabase& db, ApiHandle* transaction, const QString& sql)
    : transaction_(transaction), statement_(std::make_unique<PreparedInput>()) {
  const auto fail = [](const QString& why) { throw RunError(why); };
  if (!transaction_ || !*transaction_) fail(QStringLiteral("Транзакция не открыта"));
  QString error;
  if (!Prepare(attachmentOf(db), transaction_, sql.toUtf8(), *statement_, &error)) fail(error);
  ISC_STATUS_ARRAY status{};
  Sqlda described = newSqlda(1);
  // The first describe has room for one variable. When the statement has more inputs (sqld above
  // sqln), it is described again into a descriptor of sqld variables; for example, 5 inputs get a
  // second call with room for 5.
  if (isc_dsql_describe_bind(status, &statement_->handle, SQLDA_VERSION1, described.get()))
    fail(failureText(status, "Could not describe input statement"));
  if (described->sqld > described->sqln) {
    described = newSqlda(described->sqld);
    if (isc_dsql_describe_bind(status, &statement_->handle, SQLDA_VERSION1, described.get()))
      fail(failureText(status, "Could not describe input statement"));
  }
  int unwritten = -1;
  format_ = std::make_unique<InputFormat>(DescribedInput(*described, &unwritten));
  // DescribedInput leaves unwritten at -1 when every input's type can be laid out, and otherwise
  // sets it to the index of one that cannot.
  if (unwritten >= 0)
    fail(QStringLiteral("тип входного значения %1 (%2) не поддерживается")
             .arg(unwritten)
             .arg(described->sqlvar[unwritten].sqltype & ~1));
  // The buffer is zero-filled at the layout's row size before binding, so the descriptors point
  // into storage that stays put for every exec.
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
  // Any encoding result other than Done returns false with *error left cleared and nothing
  // executed.
  if (encode(*format_, values, statement_->buffer.data(), &column) != Encoded::Done) return false;
  ISC_STATUS_ARRAY status{};
  if (isc_dsql_execute(status, reinterpret_cast<isc_tr_handle*>(transaction_), &statement_->handle, SQLDA_VERSION1,
                       statement_->da.get()) == 0)
    return true;
  *error = failureText(status, "Unable to execute query");
  return false;
}

}  // namespace firebird
