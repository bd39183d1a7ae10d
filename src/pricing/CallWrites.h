#pragma once

#include "data/StatementCache.h"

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

// One write of a call with its values: one for each parameter of the statement, in its order.
struct PendingWrite {
  const PricingWrite* statement;
  std::vector<QVariant> values;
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

 private:
  using Pending = PendingWrite;
  void runOne(const Pending& w);
  void runBlock(size_t from, size_t to);
  void runOneByOne(bool undoFailed, bool undoAlways);
  void savepoint(const QString& sql);

  StatementCache& statements_;
  std::vector<Pending> pending_;
  bool open_ = false;
};

// The EXECUTE BLOCK that runs the statements in order, parameter i of statement k as the block's
// input W<k>_<name>; exposed for the tests.
QString CallWritesBlockSql(const std::vector<const PricingWrite*>& statements);
