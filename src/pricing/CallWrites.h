#pragma once

#include "pricing/StatementCache.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

// A write statement of the pricing: its text with :named parameters and, for each parameter,
// the column whose type it takes.
struct PricingWrite {
  QString Key;  // key of the statement in the cache
  QString Sql;
  struct Param {
    QString Name;    // as in the text, without the colon
    QString Column;  // TABLE.COLUMN
  };
  std::vector<Param> Params;
};

// One write of a call with its values: one for each parameter of the statement, in its order;
// stay: the ID_ILL of the stay whose rows it writes.
struct PendingWrite {
  const PricingWrite* statement;
  std::vector<QVariant> values;
  int stay;
};

// Where the calls' writes go instead of the call's connection (CallWrites::runAside).
class CallWritesAside {
 public:
  virtual ~CallWritesAside() = default;
  // The writes of a closed call, in order.
  virtual void take(std::vector<PendingWrite> writes) = 0;
};

// The writes of one pricing call (the pricing of one cursor row). While a call is open they are
// kept in order and run at its end as one EXECUTE BLOCK of them all (a few for a long stay), each
// parameter typed as its statement would type it: a call costs one statement instead of one per
// write, and the writes of a call are applied whole or not at all. Nothing the pricing reads
// during a call depends on what the call writes.
//
// When the call fails (a write fails, or the call raises before its end), the writes are run one
// by one, so that the error raised is the one the first failing write raises, and nothing of
// the call stays written when undoFailed is set; without it the writes before the failing one
// stay, as when each was run at once. Outside a call every write runs at once.
class CallWrites {
 public:
  explicit CallWrites(StatementCache& statements) : statements_(statements) {}

  // values: one for each parameter of the statement, in its order.
  void write(const PricingWrite& statement, std::vector<QVariant> values);

  void open();
  // Runs the call's writes; raises RunError as described above.
  void close(bool undoFailed);
  // After the call raised: runs the writes one by one (see above). Raises the error of a write
  // that fails; returns when none does.
  void abandon(bool undoFailed);
  bool isOpen() const { return open_; }

  // The stay whose rows the next writes write.
  void setStay(int stay) { stay_ = stay; }
  int stay() const { return stay_; }

  // While set, a closed call's writes are handed to aside and not run; a call abandoned drops
  // them (the caller starts over in turn).
  void runAside(CallWritesAside* aside) { aside_ = aside; }

 private:
  using Pending = PendingWrite;
  void runOne(const Pending& w);
  void runBlock(size_t from, size_t to);
  void runOneByOne(bool undoFailed, bool undoAlways);
  void savepoint(const QString& sql);

  StatementCache& statements_;
  std::vector<Pending> pending_;
  bool open_ = false;
  int stay_ = 0;
  CallWritesAside* aside_ = nullptr;
};

// The writes of calls run on connections of their own while the pricing goes on: each stay's
// writes on one connection, in the calls' order, so that a stay's totals see its records. Every
// connection is in a transaction of its own: finish() commits them all or none.
class CallWritesWriters : public CallWritesAside {
 public:
  // ok() false when the connections or threads cannot be had.
  CallWritesWriters(const QSqlDatabase& db, size_t count);
  ~CallWritesWriters() override;
  bool ok() const;
  void take(std::vector<PendingWrite> writes) override;
  // Whether a write failed already.
  bool failed() const;
  // Writes what is left and commits: false when a write or a commit failed (all is rolled back
  // then, but for the connections committed before a failed commit).
  bool finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The EXECUTE BLOCK that runs the statements in order, parameter i of statement k as the block's
// input W<k>_<name>; exposed for the tests.
QString CallWritesBlockSql(const std::vector<const PricingWrite*>& statements);
