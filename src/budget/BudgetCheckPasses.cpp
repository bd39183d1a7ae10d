/*
 * Runs the checks of a loaded budget report over the rows of SP_PROVERKI_B and writes their error
 * tables into the act. RunChecks reads every row first, then CheckPasses runs three passes over
 * the same vector: Blocking, which deletes the stays of blocked records, then Listing for
 * acceptable errors, then Listing for formation errors. ApplyBudgetRules decides each row's
 * messages, and ErrorTable writes one table's title, head, rows and total. The passes share the
 * report's fields in BudgetContext (the acceptance flag, the three error sums and the stopped
 * flag), and the transaction is committed only after all three have run.
 */
#include "budget/BudgetChecks.h"
#include "budget/BudgetCheckPasses.h"

#include "common/Text.h"
#include "reception/ActTables.h"

#include <QSet>
#include <vector>

using namespace budget;

namespace {

// The three passes of the checks and their total.
class CheckSteps : BudgetPhase {
 public:
  using BudgetPhase::BudgetPhase;
  void RunChecks();
};

// Builds the columns of one standard from the given column names, trimming the texts and reading
// the code as an integer. It is called once for the main disease and once for each accompanying
// one, so the same rules can run on all four.
BudgetCheckRow::Mes MesOf(const data::Fields& f, const char* nozolog, const char* voz, const char* urG, const char* urR,
                          const char* urK, const char* code, const char* diagnosis) {
  return {TrimSpaces(f.text(nozolog)), TrimSpaces(f.text(voz)), TrimSpaces(f.text(urG)), TrimSpaces(f.text(urR)),
          TrimSpaces(f.text(urK)),     f.toInt(code),           TrimSpaces(f.text(diagnosis))};
}

// The rows of SP_PROVERKI_B, read whole before any stay is deleted.
std::vector<BudgetCheckRow> ReadCheckRows(Statement& q) {
  // The vector is later moved into CheckPasses and reused by all three passes, so later passes
  // still see rows whose stays were deleted by the blocking pass.
  std::vector<BudgetCheckRow> rows;
  const data::Fields f(q, "SP_PROVERKI_B");
  // Flags are trimmed so that the rules' exact comparison with "1" works: a stored " 1" becomes
  // "1".
  const auto flag = [&f](const char* name) { return TrimSpaces(f.text(name)); };
  while (q.next()) {
    BudgetCheckRow r;
    r.FAMILY = f.text("FAMILY");
    r.NAME = f.text("NAME");
    r.FATHER = f.text("FATHER");
    r.ID_ILL = f.toInt("ID_ILL");
// The member name is stringized, so each flag reads the column of the same name: FLAG(OSH1) reads
// column "OSH1" into r.OSH1.
#define FLAG(x) r.x = flag(#x)
    FLAG(OSH1); FLAG(OSH2); FLAG(OSH3); FLAG(OSH4); FLAG(OSH5); FLAG(OSH6); FLAG(OSH7); FLAG(OSH8); FLAG(OSH10);
    FLAG(OSH11); FLAG(OSH12); FLAG(OSH13); FLAG(OSH14); FLAG(OSH15); FLAG(OSH16); FLAG(OSH17); FLAG(OSH18);
    FLAG(OSH19); FLAG(OSH22_3); FLAG(OSH23_3); FLAG(OSH24_3); FLAG(OSH27); FLAG(OSH32); FLAG(OSH33); FLAG(OSH34);
    FLAG(OSH35); FLAG(OSH36); FLAG(OSH37); FLAG(OSH38); FLAG(OSH39); FLAG(OSH40); FLAG(RAION);
#undef FLAG
    r.KOL = f.toInt("KOL");
    r.main = MesOf(f, "NOZOLOG", "VOZ", "UR_G", "UR_R", "UR_K", "KOD_MES", "STAC_DIAG");
    // The accompanying standards use the same column names with the suffix 1 to 3, stored in
    // acc[0] to acc[2].
    r.acc[0] = MesOf(f, "NOZOLOG1", "VOZ1", "UR_G1", "UR_R1", "UR_K1", "MES_ACC1", "ACCOMP1");
    r.acc[1] = MesOf(f, "NOZOLOG2", "VOZ2", "UR_G2", "UR_R2", "UR_K2", "MES_ACC2", "ACCOMP2");
    r.acc[2] = MesOf(f, "NOZOLOG3", "VOZ3", "UR_G3", "UR_R3", "UR_K3", "MES_ACC3", "ACCOMP3");
    r.DOUT_STAC = f.toDate("DOUT_STAC");
    r.DR = f.toDate("DR");
    r.STARTD = f.toDate("STARTD");
    r.FINISH = f.toDate("FINISH");
    r.OPLAT = f.toInt("OPLAT");
    r.ERR1 = f.toInt("ERR1");
    r.ERR2 = f.toInt("ERR2");
    r.ERR3 = f.toInt("ERR3");
    r.ERR4 = f.toInt("ERR4");
    r.ERR5 = f.toInt("ERR5");
    r.ERR7 = f.toInt("ERR7");
    r.ERR8 = f.toInt("ERR8");
    r.ERR9 = f.toInt("ERR9");
    r.N_MTL = f.toInt("N_MTL");
    r.NOMIB = f.text("NOMIB");
    r.VMTL = f.toInt("VMTL");
    rows.push_back(std::move(r));
  }
  return rows;
}

// The amount of a record in the register: first-pass variant (by KOL) or the common one.
QString FindAmount(const std::vector<RegisterRow>& reg, bool firstPass, const BudgetCheckRow& row) {
  const QString family = TrimSpaces(row.FAMILY);
  for (const RegisterRow& r : reg) {
    const QString c2 = TrimSpaces(r.c2);
    if (c2.isEmpty()) continue;
    bool match = false;
    if (!firstPass || row.KOL == 1)
      match = c2 == row.NOMIB && r.c3.contains(family);
    else if (row.KOL > 1)
      match = r.c2.contains(QStringLiteral("ИТОГО")) && r.c3.contains(family);
    if (match && !r.c14.isEmpty()) return r.c14;
  }
  return {};
}

// An empty amount gives zero Money; any other text goes through RegisterAmountValue, and an
// exception raised there ends the blocking pass.
Money AmountOf(const QString& amount) {
  return amount.isEmpty() ? Money() : Money::fromDouble(RegisterAmountValue(amount));
}

// One of the three error tables of the act.
class ErrorTable {
 public:
  // Wraps the act writer. Call start once before any record or nextRecord, and close once at the
  // end to write the total.
  explicit ErrorTable(ActWriter& act) : act_(act) {}

  bool started() const { return head_; }
  // The callers add to sum themselves; close writes whatever it holds at that point.
  Money sum;

  // Writes the title line and then the table head, and marks the table as started so the caller
  // writes them only once.
  void start(const QString& title) {
    act_.line(title);
    reception::WriteErrorTableHead(act_);
    head_ = true;
  }
  void record(const QString& nomib, const QString& family, const QString& amount, const QString& text) {
    reception::WriteErrorTableRow(act_, nomib, TrimSpaces(family), TrimSpaces(amount), text);
  }
  void nextRecord(const QString& text) { reception::WriteErrorTableNextRecord(act_, text); }
  void close() { reception::WriteErrorTableTotal(act_, sum); }

 private:
  ActWriter& act_;
  bool head_ = false;
};

// The three passes of the checks over the rows of SP_PROVERKI_B: the blocking errors (their
// stays deleted), the acceptable errors and the errors of the institution's database.
class CheckPasses {
 public:
  CheckPasses(BudgetContext& run, std::vector<BudgetCheckRow> rows);

  void Blocking(Gauge& gauge);
  // An acceptable-error or formation-error table; result takes its total.
  void Listing(BudgetCheckPass kind, const QString& title, const QString& none, double& result, Gauge& gauge);
  int RowCount() const { return int(rows_.size()); }

 private:
  // Where the blocking pass stands: the last listed stay and the facts of the current stay.
  struct BlockingState {
    // The last stay put into the table, so that its further records are listed under it.
    int lastStay = 0;
    bool lastListed = false;
    // The ID_ILL whose facts are cached. Because it starts at 0, a leading row whose ID_ILL is 0
    // never reads facts and is never examined.
    int factsOf = 0;
    // Whether the cached stay has a budget record; stays without one are skipped by the blocking
    // rules.
    bool examined = false;
    BudgetRuleContext stayContext;
  };
  void BlockingRow(const BudgetCheckRow& row, BlockingState& s, ErrorTable& table);
  void DeleteStay(int idIll);

  bool ServicesKind(int idIll);
  bool HasBudgetRecord(int idIll);
  bool HasKindRecord(int idIll);
  bool LeavesOverlap(const BudgetCheckRow& row);
  BudgetRuleContext Context(const BudgetCheckRow& row);

  BudgetContext& run_;
  RunContext& ctx_;
  // Only when accepting are register amounts looked up and reg_ filled.
  const bool accepting_;
  const std::vector<BudgetCheckRow> rows_;
  // Holds every stay with some row whose VMTL is 1. It is built once from all rows, so deletions
  // during the blocking pass do not change it.
  QSet<int> staysWithServicesRecord_;
  Statement vidMtl_, budgetRecs_, kindRecs_, cross_, delStay_, delRecs_;
  std::vector<RegisterRow> reg_;
};

// The statements are prepared once here and rebound on each call.
CheckPasses::CheckPasses(BudgetContext& run, std::vector<BudgetCheckRow> rows)
    : run_(run), ctx_(run.ctx), accepting_(run.ctx.in.Accepting()), rows_(std::move(rows)) {
  for (const BudgetCheckRow& r : rows_)
    if (r.VMTL == 1) staysWithServicesRecord_.insert(r.ID_ILL);
  vidMtl_ = Statement(ctx_.db, QStringLiteral("select VIDMTL from MTL where REPN=:repn and ID_ILL=:id_ill"));
  budgetRecs_ = Statement(ctx_.db, QStringLiteral("select first 1 1 from mtl where (id_ill=:p_id_ill) and (oplat=2)"));
  kindRecs_ = Statement(ctx_.db, QStringLiteral("select first 1 1 from mtl where (id_ill=:p_id_ill) and (oplat=:oplat)"));
  cross_ = Statement(ctx_.db, QStringLiteral("select SUM(ERR) from CROSS_OTPUSK(:p_id_ill, :p_num_mtl)"));
  delStay_ = Statement(ctx_.db, QStringLiteral("delete from stacion where id_ill=:id_ill"));
  delRecs_ = Statement(ctx_.db, QStringLiteral("delete from mtl where id_ill=:id_ill"));
  // Without acceptance reg_ stays empty, and FindAmount is never called on it.
  if (accepting_) reg_ = ReadRegisterRows(run.RegisterSheet());
}

// True only when the statement returns a value and that value is 1; no row or any other value
// gives false.
bool CheckPasses::ServicesKind(int idIll) {
  vidMtl_.bind(QStringLiteral(":repn"), ctx_.st.CurRepn);
  vidMtl_.bind(QStringLiteral(":id_ill"), idIll);
  const QVariant v = vidMtl_.scalar();
  return v.isValid() && v.toInt() == 1;
}

// True when some mtl row of the stay has oplat 2; with no row the variant is invalid and the
// result is false.
bool CheckPasses::HasBudgetRecord(int idIll) {
  budgetRecs_.bind(QStringLiteral(":p_id_ill"), idIll);
  return budgetRecs_.scalar().isValid();
}

// The same test for the current payment kind. Once the blocking pass deletes a stay's mtl rows,
// this returns false for that stay.
bool CheckPasses::HasKindRecord(int idIll) {
  kindRecs_.bind(QStringLiteral(":p_id_ill"), idIll);
  kindRecs_.bind(QStringLiteral(":oplat"), ctx_.st.CurOplat);
  return kindRecs_.scalar().isValid();
}

// True when SUM(ERR) of CROSS_OTPUSK is positive; a null sum reads as 0 and gives false.
bool CheckPasses::LeavesOverlap(const BudgetCheckRow& row) {
  cross_.bind(QStringLiteral(":p_id_ill"), row.ID_ILL);
  cross_.bind(QStringLiteral(":p_num_mtl"), row.N_MTL);
  return cross_.scalar().toDouble() > 0;
}

// Issues a VIDMTL query on every call, so Listing pays one query per row in the acceptable pass.
BudgetRuleContext CheckPasses::Context(const BudgetCheckRow& row) {
  BudgetRuleContext c;
  c.hospitalType = run_.N;
  c.licenceDuplicatesFound = ctx_.st.LicenceDuplicatesFound;
  c.servicesKindStay = ServicesKind(row.ID_ILL);
  c.stayHasServicesRecord = staysWithServicesRecord_.contains(row.ID_ILL);
  return c;
}

// Deletes the stacion row first and then all mtl rows of the stay; an exception from exec ends the
// blocking pass.
void CheckPasses::DeleteStay(int idIll) {
  for (Statement* q : {&delStay_, &delRecs_}) {
    q->bind(QStringLiteral(":id_ill"), idIll);
    q->exec();
  }
}

// A stay's facts are read at its first record, before a blocked record deletes it: the further
// records of a deleted stay are still examined. A later record of a listed stay is blocked and
// listed under it without an amount.
void CheckPasses::BlockingRow(const BudgetCheckRow& row, BlockingState& s, ErrorTable& table) {
  // Facts are cached per run of rows with the same ID_ILL; if a stay's rows are not adjacent, its
  // facts are read again when it reappears.
  if (row.ID_ILL != s.factsOf) {
    s.factsOf = row.ID_ILL;
    s.examined = HasBudgetRecord(row.ID_ILL);
    s.stayContext = Context(row);
  }
  if (!s.examined) return;
  BudgetRuleContext c = s.stayContext;
  // The closure captures this row by reference and is called only inside ApplyBudgetRules, so
  // CROSS_OTPUSK runs only when the blocking rules reach it.
  c.leavesOverlap = [&]() { return LeavesOverlap(row); };
  BudgetRuleResult res = ApplyBudgetRules(row, BudgetCheckPass::Blocking, c);
  // Forcing blocking means every later record of a listed stay is deleted again. Example: stay 7
  // is listed at its first record; its second record with empty text is deleted but not listed.
  const bool sameStay = s.lastListed && row.ID_ILL == s.lastStay;
  if (sameStay) res.blocking = true;
  const bool listed = res.blocking && !res.text.isEmpty();
  // The amount is looked up only for the first listed record of a stay, using the first-pass
  // variant.
  const QString amount = listed && accepting_ && !sameStay ? FindAmount(reg_, true, row) : QString();
  const Money value = AmountOf(amount);
  // Deletion comes before the table is written, so a blocked record with no text is still deleted.
  if (res.blocking) DeleteStay(row.ID_ILL);
  if (!listed) return;
  // The first listed record makes the report unacceptable and opens the table.
  if (!table.started()) {
    run_.b.BudgetReportAcceptable = false;
    table.start(QStringLiteral("Обнаружены ошибки, по которым прием реестра пролеченных больных не возможен:"));
  }
  if (sameStay) {
    table.nextRecord(res.text);
  } else {
    table.record(row.NOMIB, row.FAMILY, amount, res.text);
    // Only the first record of a stay adds to the sum; its later records appear as next-record
    // lines without an amount.
    table.sum += value;
    s.lastStay = row.ID_ILL;
    s.lastListed = true;
  }
}

// The pass stops at the first error (a register amount that is not a number, a failing
// statement): the record it stopped at and the ones after it are neither listed nor deleted,
// and the act says so. A listed stay is always a deleted one.
void CheckPasses::Blocking(Gauge& gauge) {
  ActWriter& act = run_.act;
  ErrorTable table(act);
  BlockingState state;
  const BudgetCheckRow* stoppedAt = nullptr;
  QString stopReason;
  for (const BudgetCheckRow& row : rows_) {
    try {
      BlockingRow(row, state, table);
    } catch (const std::exception& e) {
      stoppedAt = &row;
      stopReason = QString::fromUtf8(e.what());
      break;
    }
    gauge.step();
  }
  // A started table is closed and its sum stored even when the pass stopped. The "none found" line
  // is written only when the pass ran to its end.
  if (table.started()) {
    table.close();
    run_.b.BudgetBlockingErrorSum = table.sum.toDouble();
  } else if (!stoppedAt) {
    act.line(QStringLiteral("Ошибки, по которым прием реестра пролеченных больных не возможен не обнаружены."));
  }
  if (!stoppedAt) return;
  // the report was not checked to its end: it cannot be accepted as it stands
  run_.b.BudgetReportAcceptable = false;
  run_.b.BudgetBlockingStopped = true;
  // Only the first line of the exception text goes into the act.
  act.line(QStringLiteral("Проверка ошибок прервана ошибкой на ист.бол. ") + TrimSpaces(stoppedAt->NOMIB) +
           QStringLiteral(" (") + TrimSpaces(stoppedAt->FAMILY) + QStringLiteral("): ") +
           TrimSpaces(stopReason.section(QLatin1Char('\n'), 0, 0)));
  act.line(QStringLiteral("Эта и следующие записи не проверены на ошибки, по которым прием не возможен, "
                          "и не удалены из базы."));
}

// Stays deleted by the blocking pass no longer have mtl rows, so HasKindRecord skips their rows
// here.
void CheckPasses::Listing(BudgetCheckPass kind, const QString& title, const QString& none, double& result,
                          Gauge& gauge) {
  ErrorTable table(run_.act);
  for (const BudgetCheckRow& row : rows_) {
    if (HasKindRecord(row.ID_ILL)) {
      // The formation rules use no context, so the database queries of Context run only in the
      // acceptable pass.
      const BudgetRuleContext c = kind == BudgetCheckPass::Acceptable ? Context(row) : BudgetRuleContext{};
      const BudgetRuleResult res = ApplyBudgetRules(row, kind, c);
      // The acceptable table lists only rows with acceptable errors and no blocking ones; the
      // formation table lists the formation flag.
      const bool listed = kind == BudgetCheckPass::Acceptable ? !res.blocking && res.acceptable : res.formation;
      if (listed) {
        if (!table.started()) table.start(title);
        const QString amount = accepting_ ? FindAmount(reg_, false, row) : QString();
        // The common register variant is used here, and every listed row with an amount adds to
        // the sum, unlike the blocking pass.
        if (!amount.isEmpty()) table.sum += Money::fromDouble(RegisterAmountOf(amount, row.NOMIB, row.FAMILY));
        table.record(row.NOMIB, row.FAMILY, amount, res.text);
      }
    }
    gauge.step();
  }
  if (table.started()) {
    table.close();
    // result is written only when the table started; otherwise the referenced field keeps its
    // earlier value.
    result = table.sum.toDouble();
  } else {
    run_.act.line(none);
  }
}

}  // namespace

void CheckSteps::RunChecks() {
  const int repn = ctx.st.CurRepn;
  // The procedure is given the report number, the hospital type N and the institution id.
  Statement proc(ctx.db, QStringLiteral("select * from SP_PROVERKI_B (:repn, :tip_stac, :lpu)"));
  proc.bind(QStringLiteral(":repn"), repn);
  proc.bind(QStringLiteral(":tip_stac"), N);
  proc.bind(QStringLiteral(":lpu"), ctx.st.CurLpuId);
  proc.exec();
  std::vector<BudgetCheckRow> rows = ReadCheckRows(proc);
  // The procedure's statement is finished before the count and the passes use the same connection.
  proc.finish();
  // The blocking gauge is sized by this count of the report's mtl rows; the later gauges are sized
  // by the row count.
  Statement count(ctx.db, QStringLiteral("SELECT COUNT(*) as CNT FROM mtl WHERE repn in (:repn)"));
  count.bind(QStringLiteral(":repn"), repn);
  const int total = count.scalar().toInt();
  CheckPasses passes(bc, std::move(rows));

  Gauge gauge(ctx.op, kWindowEveryStep);
  gauge.start(QStringLiteral("Проверка ошибок..."), total);
  passes.Blocking(gauge);
  gauge.start(QStringLiteral("Проверка допустимых ошибок..."), passes.RowCount());
  passes.Listing(BudgetCheckPass::Acceptable,
                 QStringLiteral("Обнаружены ошибки, которые не повлияют на прием реестра пролеченных больных:"),
                 QStringLiteral("Ошибки, которые не влияют на прием реестра пролеченных больных не обнаружены."),
                 b.BudgetAcceptableErrorSum, gauge);
  gauge.start(QStringLiteral("Проверка допустимых ошибок..."), passes.RowCount());
  passes.Listing(BudgetCheckPass::Formation,
                 QStringLiteral("Обнаружены ошибки, допущенные при формировании базы пролеченных больных по "
                                "программе \"Кельмар\":"),
                 QStringLiteral("Ошибки, допущенные при формировании базы пролеченных больных по программе "
                                "\"Кельмар\" не обнаружены."),
                 b.BudgetFormationErrorSum, gauge);

  // The blocking pass's sum stops with the pass: the total of a stopped pass is not told.
  if (ctx.in.Accepting())
    act.line(QStringLiteral("Всего по некорректным данным : ") +
             (b.BudgetBlockingStopped
                  ? kNotCounted
                  : GeneralFloat(b.BudgetBlockingErrorSum + b.BudgetAcceptableErrorSum + b.BudgetFormationErrorSum)));
  // The commit runs after all three passes, so the listing passes see the blocking deletions
  // inside the same transaction, and the commit makes those deletions lasting.
  bc.ctx.tx.commit(QString());
}

// Each call builds a temporary CheckSteps over the context and runs it.
void budget::RunChecks(BudgetContext& c) { CheckSteps(c).RunChecks(); }
