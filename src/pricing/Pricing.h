#pragma once

#include "pricing/CallWrites.h"
#include "pricing/PricingTypes.h"
#include "data/StatementCache.h"
#include "run/RunTransaction.h"

#include <QSqlDatabase>
#include <QString>
#include <memory>
#include <vector>

class Operator;
class HolidayCalendar;
struct RunInputs;
struct RunState;
struct KsgPassData;

// Pricing.cpp: the context of a run's pricing: payment kind, institution, year and month controls,
// report month and route flags.
PricingContext PricingContextFor(const RunInputs& in, const RunState& st);

// PriceWrites.cpp: the price writer's statement, the long form or the short form of the year 2014.
QString UpMtlSql(bool longForm);
// PriceWrites.cpp: the stay totals' statement.
QString UpStacSql();
// PriceWrites.cpp: the write of an operation's tariff (OPERAT.COST).
const PricingWrite& OperatCostWrite();

// Reasons of records priced 0 (ZeroPriceRows).
namespace zero_reason {
inline const QString kNoLicence = QStringLiteral("Не найдена лицензия");
inline const QString kNoVmpMethod = QStringLiteral("Код ВМП, либо метод ВМП не найден в справочнике");
inline const QString kVmpDiagnosis = QStringLiteral("МКБ по осн.заболеванию не подходит для данного вида ВМП");
inline const QString kVmpService = QStringLiteral("Услуга не подходит для данного вида ВМП");
inline const QString kVmpAnaesthesia = QStringLiteral("Значение анест.не соотв.требованию данного метода ВМП");
}  // namespace zero_reason

// Prices the treatment records of a run, one cursor row at a time, and writes the prices into
// MTL and the stay totals into STACION. Statements are prepared once per pass and bound per row.
// Database errors raise RunError; nothing is caught here.
// The methods are grouped below by the file that defines them.
class Pricing {
 public:
  // Outside a run (tests): its statements prepared anew each pass, its messages shown at once.
  Pricing(const QSqlDatabase& db, Operator& op, const HolidayCalendar& calendar);
  // In a run's transaction: its statements made from it, its messages shown when the run holds no row.
  Pricing(RunTransaction& tx, Operator& op, const HolidayCalendar& calendar);
  virtual ~Pricing() = default;
  Pricing(const Pricing&) = delete;
  Pricing& operator=(const Pricing&) = delete;

  PricingState st;
  // Records priced 0 for want of a licence or a ВМП condition, over the whole run.
  std::vector<rNull> ZeroPriceRows;
  // What the group rules (KsgPricing.cpp) read once per pass; dropped at the start of a pass.
  std::shared_ptr<KsgPassData> KsgData;
  // The writes of a call run together at its end (CallWrites). Only within a transaction of
  // the connection: a block run outside one would be committed only later.
  bool BatchWrites = false;
  // With BatchWrites, a call that fails leaves nothing written (the pass's guarded mode);
  // without it the writes before the failing one stay.
  bool UndoFailedCall = false;
  // With BatchWrites, the writes of closed calls are kept back and run many calls together
  // (CallWrites); FlushCalls() runs them. A call that fails after it was closed is named by
  // FailedCall(), and the zero-priced rows of the calls after it are dropped.
  bool KeepCallsBack = false;
  // With BatchWrites, the transaction's handle (RunTransaction::handle()) through which the blocks
  // of writes go straight to the client library (CallWrites::setTransaction); null: through QtSql.
  firebird::ApiHandle* WriteTransaction = nullptr;

  // --- Pricing.cpp: the pass and the row dispatch.

  // Start of a run: the zero-priced list is emptied.
  void StartRun();
  // Start of a pricing pass: no stay open, no stay id, no classes. One object serves both
  // passes of a run.
  void BeginPass();
  // What the pass does before each call: RowBedDays of the row and the values that no rule
  // sets put to 0.
  void PrepareRow(const PricingCursorRow& row);
  // Prices the current row of the cursor. With row.AtEnd set and a stay open, only closes that
  // stay (the end-of-data call).
  void PriceCase(const PricingContext& ctx, const PricingCursorRow& row);
  // Runs the writes of the calls kept back; raises as the failing call would have.
  void FlushCalls();
  // The call, counted from the start of the pass, whose kept-back writes failed; its label is
  // the surname it priced.
  const std::optional<CallWrites::FailedCall>& FailedCall() const { return writes_.failedCall(); }
  // A message to the operator (after the writes kept back).
  void message(const QString& text);

  // --- PriceWrites.cpp: the writes of prices and stay totals, the closing of a stay.

  // Writes the priced values of one record through the price writer (used by the closing of a
  // stay and by the group rules).
  void WriteMtlPrice(const PricingContext& ctx, int mtlId, int prOms, int ur, const QString& kfItems);
  // Close the open stay under the 2017 or 2016 rules: every record of it is written, the stay's
  // bed-days go into STACION, and the stay is no longer open.
  void CloseStay2017(const PricingContext& ctx);
  void CloseStay2016(const PricingContext& ctx);

  // --- CareLevel.cpp: the reference look-ups.

  // The diagnosis code used to look up tariffs.
  QString NormalizeMkb(const PricingContext& ctx, const QString& code);
  // Level of care of the row (1, 3, 4, 5; 0 when none); also stored in UR_COST.
  int GetCareLevel(const PricingContext& ctx, const PricingCursorRow& row);

  // --- VmpPricing.cpp: the ВМП rules.

  // Prices the row as ВМП into the row's priced values.
  void PriceVmpCase(const PricingContext& ctx, const PricingCursorRow& row);

  // --- Defined here: what the files above share.

  const QSqlDatabase& database() const { return db_; }
  // The pass's prepared statements, by key.
  StatementCache& statements() { return statements_; }
  // The writes of the current call.
  CallWrites& writes() { return writes_; }
  Operator& op() { return op_; }
  const HolidayCalendar& calendar() const { return calendar_; }

 protected:
  // KsgPricing.cpp: the clinical-statistical group rules of a row of payment kind 1 or 7 (2016
  // or 2017 rules): PriceKsgCase2016 or PriceKsgCase2017 (defined with them).
  virtual void PriceKsgCase(const PricingContext& ctx, const PricingCursorRow& row, int rulesYear);

 private:
  // Pricing.cpp.
  void priceCase(const PricingContext& ctx, const PricingCursorRow& row);
  void zeroBedDaysAndCosts();
  // After a kept-back call failed: what the calls after it added is dropped.
  void dropAfterFailedCall();

  // PriceWrites.cpp.
  struct UpMtlValues;
  void closeStay(const PricingContext& ctx, int rulesYear);
  void writeOwnPrice(const PricingContext& ctx, const PricingCursorRow& row);
  void writeStayTotals(const PricingContext& ctx, const PricingCursorRow& row);
  void writeMekBedDays(const PricingCursorRow& row);
  void execUpStac(const PricingContext& ctx, int idIll);
  void execUpMtl(const PricingContext& ctx, const UpMtlValues& v);

  QSqlDatabase db_;
  RunTransaction* tx_ = nullptr;  // the run's, when made from it
  Operator& op_;
  const HolidayCalendar& calendar_;
  StatementCache statements_;
  CallWrites writes_{statements_};
};
