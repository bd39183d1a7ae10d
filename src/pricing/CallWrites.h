#pragma once

#include "data/BoundStatement.h"
#include "data/StatementCache.h"

#include <QString>
#include <QVariant>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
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
//
// Kept back (keepBack): closed calls wait, up to a group, and their writes run together, blocks
// spanning calls (through a server, one round trip for many calls), when the group is full, at
// flush(), ahead of each statement of the reads' cache and of a call's failure. A group that fails
// is undone and its calls run again one at a time as above; the first failing call raises, the
// calls after it leave nothing written, and failedCall() names it.
class CallWrites {
 public:
  // reads: the cache the pricing reads through; the writes have a cache of their own, made as it was.
  explicit CallWrites(StatementCache& reads);

  // What the caller needs to know of a call that fails after it was closed.
  struct Call {
    QString label;
    std::size_t mark = 0;
  };
  struct FailedCall {
    std::size_t number;  // calls counted from reset(), from 0
    Call call;
  };

  // values: one for each parameter of the statement, in its order.
  void write(const PricingWrite& statement, std::vector<QVariant> values);

  void open();
  // Runs the call's writes, or keeps them back; raises RunError as described above.
  void close(bool undoFailed, Call call);
  void close(bool undoFailed) { close(undoFailed, Call()); }
  // After the call raised: runs the calls kept back, then the call's writes one by one (see
  // above). Raises the error of a write that fails; returns when none does.
  void abandon(bool undoFailed);
  bool isOpen() const { return open_; }

  void keepBack(bool on) { keepBack_ = on; }
  // Runs the calls kept back.
  void flush();
  const std::optional<FailedCall>& failedCall() const { return failed_; }
  // Start of a pass: nothing kept back, calls counted from 0, the write statements dropped.
  void reset();
  // The blocks of writes go through the client library in that transaction (RunTransaction::handle()),
  // their values bound straight into their messages; without one (null), through QtSql.
  void setTransaction(firebird::ApiHandle* transaction);
  // Blocks run through the client library since setTransaction().
  std::size_t boundBlocks() const { return boundBlocks_; }

 private:
  using Pending = PendingWrite;
  struct Closed {
    std::size_t end;  // past its last write in group_
    std::size_t number;
    bool undoFailed;
    Call call;
  };
  void runOne(const Pending& w);
  void runBlock(const std::vector<Pending>& writes, size_t from, size_t to);
  void runBlocks(const std::vector<Pending>& writes, size_t from, size_t to, size_t perBlock);
  // Runs one call's writes as close() does.
  void runCall(std::vector<Pending> writes, bool undoFailed);
  void runOneByOne(std::vector<Pending> writes, bool undoFailed, bool undoAlways);

  StatementCache writes_;
  firebird::ApiHandle* transaction_ = nullptr;
  std::map<QString, std::unique_ptr<firebird::BoundStatement>> bound_;  // by the block's key
  std::size_t boundBlocks_ = 0;
  std::vector<Pending> pending_;
  bool open_ = false;
  bool keepBack_ = false;
  std::vector<Pending> group_;
  std::vector<Closed> closed_;
  std::size_t calls_ = 0;  // calls opened since reset()
  std::optional<FailedCall> failed_;
};

// The EXECUTE BLOCK that runs the statements in order, parameter i of statement k as the block's
// input W<k>_<name>; exposed for the tests.
QString CallWritesBlockSql(const std::vector<const PricingWrite*>& statements);
