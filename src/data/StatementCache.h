#pragma once

#include "data/Statements.h"
#include "data/Transaction.h"

#include <QByteArray>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// Where the columns of a statement's result are, by name. A name passed at the same address
// again is found there, without hashing the text.
struct StatementColumns {
  struct Literal {
    const char* address;
    int column;
    QByteArray name;  // upper case
  };
  QHash<QByteArray, int> byName;  // upper-case names
  std::vector<Literal> byLiteral;
};

// The current row of a cached statement read by column name; the names of its result are
// looked up once per prepared statement.
class StatementRow {
 public:
  StatementRow(const Statement& statement, StatementColumns& columns) : q_(statement), at_(columns) {}
  // Raises RunError for a column the result does not have.
  QVariant operator[](const char* name) const;

 private:
  const Statement& q_;
  StatementColumns& at_;
};

// Prepared statements kept by a short key (the statement's name with what its text depends
// on), each prepared forward-only on first use. Made from a transaction, the cache drops its
// statements when another transaction has begun since they were prepared. Database errors raise
// RunError.
class StatementCache {
 public:
  explicit StatementCache(const QSqlDatabase& db, Refusal refusal = {}) : db_(db), refusal_(std::move(refusal)) {}
  explicit StatementCache(const Transaction& tx, Refusal refusal = {})
      : db_(tx.database()), refusal_(std::move(refusal)), tx_(&tx), prepared_(tx.generation()) {}
  const QSqlDatabase& database() const { return db_; }
  // A cache of its own made as this one was (from its transaction, or its connection).
  StatementCache sibling(Refusal refusal = {}) const {
    return tx_ ? StatementCache(*tx_, std::move(refusal)) : StatementCache(db_, std::move(refusal));
  }

  Statement& get(const QString& key, const std::function<QString()>& sql);
  Statement& get(const QString& key, const QString& sql) {
    return get(key, [&sql] { return sql; });
  }
  // The current row of the statement prepared under key.
  StatementRow row(const QString& key);
  // Drops every statement (they are prepared again on next use).
  void clear() { entries_.clear(); }
  // Called at the start of every get(): work kept back that a statement may depend on.
  void beforeEachUse(std::function<void()> f) { beforeUse_ = std::move(f); }

 private:
  struct Entry {
    std::unique_ptr<Statement> statement;
    StatementColumns columns;  // filled on the first row read by name
  };
  QSqlDatabase db_;
  Refusal refusal_;
  std::map<QString, Entry> entries_;
  std::function<void()> beforeUse_;
  const Transaction* tx_ = nullptr;
  unsigned prepared_ = 0;  // the generation of tx_ its statements were prepared in
};
