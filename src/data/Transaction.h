#pragma once

#include <QSqlDatabase>
#include <utility>

// A transaction on a connection that statements are made from. The driver runs a prepared statement
// in the transaction it first ran in: one made from a Transaction is made again, by itself, in each
// transaction begun after the one it was prepared in (generation() counts them).
class Transaction {
 public:
  explicit Transaction(QSqlDatabase db) : db_(std::move(db)) {}
  const QSqlDatabase& database() const { return db_; }
  unsigned generation() const { return generation_; }

 protected:
  ~Transaction() = default;
  QSqlDatabase db_;
  unsigned generation_ = 0;
};

// A statement outside any run's transaction on purpose: the driver gives it a transaction of its own,
// which ends with the statement (its scope), before the next statement of the kind takes another.
struct OutsideTransaction {
  QSqlDatabase db;
};
