#pragma once

#include <QDate>
#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <utility>

class QSqlDatabase;
class Transaction;
struct OutsideTransaction;

// How a refusal of the driver reads in the RunError a statement raises.
class Refusal {
 public:
  // The driver's text and the statement: "<text>\n<statement>".
  Refusal() = default;
  // The driver's text alone.
  static Refusal DriverText() { return Refusal(Form::DriverText, {}); }
  // The driver's text after a caption: "<caption>: <text>".
  static Refusal Captioned(const QString& caption) { return Refusal(Form::Captioned, caption); }

  QString text(const QString& driverText, const QString& statement) const;

 private:
  enum class Form { WithStatement, DriverText, Captioned };
  Refusal(Form form, QString caption) : form_(form), caption_(std::move(caption)) {}
  Form form_ = Form::WithStatement;
  QString caption_;
};

// A statement of a database prepared to be read forwards only. Every refusal of the driver
// raises RunError in the statement's refusal form.
class Statement {
 public:
  // Empty, to be assigned a statement.
  Statement() = default;
  // Not prepared yet.
  explicit Statement(const QSqlDatabase& db, Refusal refusal = {});
  Statement(const QSqlDatabase& db, const QString& sql, Refusal refusal = {});
  // Made from a transaction: prepared again, before it is bound or run, in each transaction begun
  // after the one it was prepared in.
  explicit Statement(const Transaction& tx, Refusal refusal = {});
  Statement(const Transaction& tx, const QString& sql, Refusal refusal = {});
  // Outside every run's transaction, in one of its own (see OutsideTransaction).
  explicit Statement(const OutsideTransaction& outside, Refusal refusal = {});
  Statement(Statement&&) = default;
  Statement& operator=(Statement&&) = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void prepare(const QString& sql);
  Statement& bind(const QString& name, const QVariant& value) {
    renew();
    q_.bindValue(name, value);
    return *this;
  }
  Statement& bind(int position, const QVariant& value) {
    renew();
    q_.bindValue(position, value);
    return *this;
  }
  void exec();
  // For a refusal the caller reports itself: false with the driver's text in *error.
  bool tryPrepare(const QString& sql, QString* error);
  bool tryExec(QString* error);
  bool next() { return q_.next(); }
  QVariant value(int index) const { return q_.value(index); }
  QVariant value(const QString& field) const { return q_.value(field); }
  // Executes and moves to the first row (an aggregate's one); false when there is none.
  bool first();
  // Executes and returns the first column of the first row, or an invalid value when there is
  // no row; the result is closed.
  QVariant scalar();
  void finish() { q_.finish(); }
  // Rows changed by the last execution; -1 when the driver cannot tell.
  int rowsAffected() const { return q_.numRowsAffected(); }
  // The columns of the result.
  QSqlRecord record() const { return q_.record(); }

  // Raises RunError with the driver's last error in the refusal form.
  [[noreturn]] void fail() const { fail(refusal_); }
  [[noreturn]] void fail(const Refusal& refusal) const;
  // After the rows are read: raises when they ended on an error of the driver, in the
  // statement's refusal form or in the one given.
  void checkRead() const { checkRead(refusal_); }
  void checkRead(const Refusal& refusal) const;

  // The statement itself, for what this interface does not cover (a record's column names).
  QSqlQuery& query() { return q_; }
  const QSqlQuery& query() const { return q_; }

 private:
  // Made again when its transaction has been followed by another since it was prepared.
  void renew() {
    if (tx_ && prepared_ != txGeneration()) remake();
  }
  unsigned txGeneration() const;
  void remake();

  QSqlQuery q_;
  Refusal refusal_;
  const Transaction* tx_ = nullptr;
  unsigned prepared_ = 0;  // the generation of tx_ it was prepared in
  QString sql_;
};

namespace data {

// The current row of a statement read by column name. A name the result does not have raises
// RunError ("<source>: нет поля <name>"), so that a changed statement cannot shift a value.
class Fields {
 public:
  Fields(const Statement& q, const char* source) : q_(q.query()), rec_(q.record()), source_(source) {}

  QVariant value(const char* name) const;
  QString text(const char* name) const { return value(name).toString(); }
  int toInt(const char* name) const { return value(name).toInt(); }
  qint64 toLongLong(const char* name) const { return value(name).toLongLong(); }
  double toDouble(const char* name) const { return value(name).toDouble(); }
  // Invalid for null.
  QDate toDate(const char* name) const;

 private:
  const QSqlQuery& q_;
  QSqlRecord rec_;
  const char* source_;
  mutable QHash<const char*, int> index_;
};

}  // namespace data
