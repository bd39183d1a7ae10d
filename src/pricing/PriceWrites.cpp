/*
 * Builds the update statements that write a record's prices into MTL and a stay's totals into
 * STACION, and binds each write's values in the order of its parameters. writeOwnPrice and
 * WriteMtlPrice copy the row's priced values from st.Row into UpMtlValues, and execUpMtl passes
 * them to writes_. writeStayTotals, writeMekBedDays and closeStay add up st.Totals for the current
 * stay and write them through execUpStac or the sanction writes. Each PricingWrite is a
 * function-local static, so it is built on its first use and shared after that. The values vector
 * in execUpMtl must stay in the same order as upMtlParams, because values are bound by position.
 */
#include "pricing/Pricing.h"

#include "common/Operator.h"
#include "pricing/PricingHelpers.h"
#include "pricing/StayClose.h"

#include <QVariant>
#include <unordered_map>

namespace {

// Money is bound as a double, since the write's values are plain QVariants.
QVariant moneyParam(Money m) { return QVariant(m.toDouble()); }

}  // namespace

// The fixed part ends with a comma after KSG_ID, so both branches continue the same set list. The
// long form also writes the level, the coefficient, the comment and the coefficient items.
QString UpMtlSql(bool longForm) {
  QString sql = QStringLiteral(
      "update mtl set KD = :p_KD, KDFMTL=:p_KDFMTL, OCNCOST = :p_Ocncost, DOPCOST = :p_dopcost,\n"
      "COP1COST= :p_cop1cost, COP2COST= :p_cop2cost, COP3COST= :p_cop3cost, PR_OMS = :p_OMS,\n"
      "KDOMS = :p_KDOMS, KDMES = :p_KDMES, KDSvMES = :p_KDSvMES, KDNOT = :p_KDNOT,\n"
      "OCNCOSTPOMES = :p_OCNCOSTPOMES, OCNCOSTSVMES = :p_OCNCOSTSVMES, COSTINTENSIV = :p_COSTINTENSIV,\n"
      "APP_COST = :p_APP_COST, mod_ffoms_cost = :p_FFOMS_COST, mod_tfoms_cost = :p_TFOMS_COST,\n"
      "mod_kd = :p_MOD_KD, MOD_TRAIN_COST = :p_MOD_TRAIN_COST, KSG_ID=:p_ksg_id,\n");
  if (longForm)
    sql += QStringLiteral(
        "ONECH_COST=:p_onech_cost, UR_COST=:UR, KF_COST=:KF,\n"
        "CALC_COMMENT=:comment, CALC_KF=:KF_COM\n");
  else
    sql += QStringLiteral("ONECH_COST=:p_onech_cost\n");
  sql += QStringLiteral("where id = :p_id");
  return sql;
}

QString UpStacSql() {
  // The records' sum is read once for both columns that take it.
  return QStringLiteral(
      "merge into stacion s\n"
      "using (select sum(m.ocncost) total from mtl m where m.id_ill=:p_id_ill and m.oplat=:oplat) t\n"
      "on s.id_ill = :p_id_ill\n"
      "when matched then update set\n"
      " s.KDMTL = :p_KDMTL,\n"
      " s.OCNCOSTMTL = t.total,\n"
      " s.COPALLCOSTMTL = :p_CopAllCostMTL,\n"
      " s.MTLCOSTMTL = t.total");
}

// The values the price writer binds.
struct Pricing::UpMtlValues {
  // Bound twice, as KD and as KDFMTL.
  int KD = 0;
  double OCNCOST = 0, DOPCOST = 0, COP1COST = 0, COP2COST = 0, COP3COST = 0;
  int OMS = 0;
  int KDOMS = 0, KDMES = 0, KDSvMES = 0, KDNOT = 0;
  double OCNCOSTPOMES = 0, OCNCOSTSVMES = 0, COSTINTENSIV = 0;
  // A member not assigned before the write keeps its default Money. APP_COST is never assigned in
  // this file.
  Money APP_COST, FFOMS_COST, TFOMS_COST, MOD_TRAIN_COST, ONECH_COST;
  int MOD_KD = 0;
  int KSG_ID = 0;
  int ID = 0;
  // Long form only.
  QVariant KF;
  int UR = 0;
  QString comment;
  QString KF_COM;
};

// The rounding applies only to report months from June 2013 on. Earlier months are written
// unrounded.
void Pricing::writeOwnPrice(const PricingContext& ctx, const PricingCursorRow& row) {
  RowPrice& r = st.Row;
  if (ctx.ReportMonthFirstDay >= QDate(2013, 6, 1)) {
    for (double* v : {&r.OCNCOST, &r.COP1COST, &r.COP2COST, &r.COP3COST, &r.OCNCOSTPOMES, &r.OCNCOSTSVMES,
                      &r.COSTINTENSIV})
      *v = RoundPrice(*v);
    for (Money* m : {&r.mod_ffoms_cost, &r.mod_tfoms_cost, &r.MOD_TRAIN_COST, &r.ONECH_COST}) *m = RoundToKopecks(*m);
  }
  UpMtlValues v;
  v.KD = st.RowBedDays;
  v.OCNCOST = r.OCNCOST;
  // DOPCOST is not taken from st.Row. It is derived here as the sum of the three component costs.
  v.DOPCOST = r.COP1COST + r.COP2COST + r.COP3COST;
  v.COP1COST = r.COP1COST;
  v.COP2COST = r.COP2COST;
  v.COP3COST = r.COP3COST;
  v.OMS = row.OMS;
  v.KDOMS = r.KDOMS;
  v.KDMES = r.KDMES;
  v.KDSvMES = r.KDSvMES;
  v.KDNOT = r.KDNOT;
  v.OCNCOSTPOMES = r.OCNCOSTPOMES;
  v.OCNCOSTSVMES = r.OCNCOSTSVMES;
  v.COSTINTENSIV = r.COSTINTENSIV;
  v.FFOMS_COST = r.mod_ffoms_cost;
  v.TFOMS_COST = r.mod_tfoms_cost;
  v.MOD_KD = r.mod_kd;
  v.MOD_TRAIN_COST = r.MOD_TRAIN_COST;
  v.KSG_ID = r.KSG_ID;
  v.ONECH_COST = r.ONECH_COST;
  v.ID = row.ID;
  v.KF = r.KF_COST;
  v.UR = r.UR_COST;
  v.comment = r.CALC_COMMENT;
  execUpMtl(ctx, v);
  // Cleared after the write, so the next row does not inherit this row's comment.
  r.CALC_COMMENT.clear();
}

// The component costs stay 0, and the three standard bed-day columns all take the row's KDOMS.
void Pricing::WriteMtlPrice(const PricingContext& ctx, int mtlId, int prOms, int ur, const QString& kfItems) {
  RowPrice& r = st.Row;
  r.OCNCOST = RoundPrice(r.OCNCOST);
  r.OCNCOSTPOMES = RoundPrice(r.OCNCOSTPOMES);
  r.ONECH_COST = RoundToKopecks(r.ONECH_COST);
  UpMtlValues v;
  v.KD = st.RowBedDays;
  v.OCNCOST = r.OCNCOST;
  v.OMS = prOms;
  v.KDOMS = v.KDMES = v.KDSvMES = r.KDOMS;
  v.ID = mtlId;
  // Bound from OCNCOST, not from r.OCNCOSTPOMES.
  v.OCNCOSTPOMES = r.OCNCOST;
  v.KSG_ID = r.KSG_ID;
  v.KF = QVariant(QMetaType::fromType<double>());
  v.UR = ur;
  v.comment = r.CALC_COMMENT;
  v.KF_COM = kfItems;
  // Clearing st.Row's comment here is safe because v already holds its own copy.
  r.CALC_COMMENT.clear();
  execUpMtl(ctx, v);
}

namespace {

// Turns Latin-1 name and column pairs into the write's parameter list, keeping their order.
std::vector<PricingWrite::Param> params(std::initializer_list<std::pair<const char*, const char*>> list) {
  std::vector<PricingWrite::Param> out;
  for (const auto& [name, column] : list) out.push_back({QString::fromLatin1(name), QString::fromLatin1(column)});
  return out;
}

// The price writer's parameters; the long form's four last.
const std::vector<PricingWrite::Param>& upMtlParams(bool longForm) {
  // The long list is the short list with four parameters appended. Both must follow the
  // statement's placeholders and execUpMtl's values in the same order.
  static const auto build = [](bool withLong) {
    auto p = params({{"p_KD", "MTL.KD"},
                     {"p_KDFMTL", "MTL.KDFMTL"},
                     {"p_Ocncost", "MTL.OCNCOST"},
                     {"p_dopcost", "MTL.DOPCOST"},
                     {"p_cop1cost", "MTL.COP1COST"},
                     {"p_cop2cost", "MTL.COP2COST"},
                     {"p_cop3cost", "MTL.COP3COST"},
                     {"p_OMS", "MTL.PR_OMS"},
                     {"p_KDOMS", "MTL.KDOMS"},
                     {"p_KDMES", "MTL.KDMES"},
                     {"p_KDSvMES", "MTL.KDSVMES"},
                     {"p_KDNOT", "MTL.KDNOT"},
                     {"p_OCNCOSTPOMES", "MTL.OCNCOSTPOMES"},
                     {"p_OCNCOSTSVMES", "MTL.OCNCOSTSVMES"},
                     {"p_COSTINTENSIV", "MTL.COSTINTENSIV"},
                     {"p_APP_COST", "MTL.APP_COST"},
                     {"p_FFOMS_COST", "MTL.MOD_FFOMS_COST"},
                     {"p_TFOMS_COST", "MTL.MOD_TFOMS_COST"},
                     {"p_MOD_KD", "MTL.MOD_KD"},
                     {"p_MOD_TRAIN_COST", "MTL.MOD_TRAIN_COST"},
                     {"p_ksg_id", "MTL.KSG_ID"},
                     {"p_onech_cost", "MTL.ONECH_COST"},
                     {"p_id", "MTL.ID"}});
    if (withLong) {
      const auto more = params({{"UR", "MTL.UR_COST"}, {"KF", "MTL.KF_COST"}, {"comment", "MTL.CALC_COMMENT"},
                                {"KF_COM", "MTL.CALC_KF"}});
      p.insert(p.end(), more.begin(), more.end());
    }
    return p;
  };
  // Both lists are built once, on the first call, and the reference returned stays valid for the
  // whole run.
  static const std::vector<PricingWrite::Param> longParams = build(true), shortParams = build(false);
  return longForm ? longParams : shortParams;
}

const PricingWrite& upMtlWrite(bool longForm) {
  // Each form has its own key, so both prepared statements can exist side by side.
  static const PricingWrite longWrite{QStringLiteral("upMtl"), UpMtlSql(true), upMtlParams(true)};
  static const PricingWrite shortWrite{QStringLiteral("upMtlShort"), UpMtlSql(false), upMtlParams(false)};
  return longForm ? longWrite : shortWrite;
}

const PricingWrite& upStacWrite() {
  // The order p_KDMTL, p_CopAllCostMTL, p_id_ill, oplat matches the values that execUpStac passes.
  static const PricingWrite w{QStringLiteral("upStac"), UpStacSql(),
                              params({{"p_KDMTL", "STACION.KDMTL"},
                                      {"p_CopAllCostMTL", "STACION.COPALLCOSTMTL"},
                                      {"p_id_ill", "STACION.ID_ILL"},
                                      {"oplat", "MTL.OPLAT"}})};
  return w;
}

const PricingWrite& mekMtlWrite() {
  // One KD value sets four bed-day columns of the sanctioned record.
  static const PricingWrite w{
      QStringLiteral("mekMtl"),
      QStringLiteral("update MTL m set m.kdoms=:KD, m.kd=:KD, m.KDFMTL=:KD, m.KDMES=:KD where m.id=:id"),
      params({{"KD", "MTL.KD"}, {"id", "MTL.ID"}})};
  return w;
}

const PricingWrite& mekStacWrite() {
  static const PricingWrite w{QStringLiteral("mekStac"),
                              QStringLiteral("update STACION s set s.KDMTL=:KDMTL where s.id_ill=:id_ill"),
                              params({{"KDMTL", "STACION.KDMTL"}, {"id_ill", "STACION.ID_ILL"}})};
  return w;
}

}  // namespace

const PricingWrite& OperatCostWrite() {
  static const PricingWrite w{QStringLiteral("operat"),
                              QStringLiteral("update operat o set o.cost=:cost where o.id=:id"),
                              params({{"cost", "OPERAT.COST"}, {"id", "OPERAT.ID"}})};
  return w;
}

void Pricing::execUpMtl(const PricingContext& ctx, const UpMtlValues& v) {
  // There are 23 values for the short form. The long form adds UR, KF, comment and KF_COM, giving
  // 27.
  std::vector<QVariant> values{v.KD,
                               v.KD,
                               v.OCNCOST,
                               v.DOPCOST,
                               v.COP1COST,
                               v.COP2COST,
                               v.COP3COST,
                               v.OMS,
                               v.KDOMS,
                               v.KDMES,
                               v.KDSvMES,
                               v.KDNOT,
                               v.OCNCOSTPOMES,
                               v.OCNCOSTSVMES,
                               v.COSTINTENSIV,
                               moneyParam(v.APP_COST),
                               moneyParam(v.FFOMS_COST),
                               moneyParam(v.TFOMS_COST),
                               v.MOD_KD,
                               moneyParam(v.MOD_TRAIN_COST),
                               v.KSG_ID,
                               moneyParam(v.ONECH_COST),
                               v.ID};
  if (ctx.UpMtlLongForm) {
    values.push_back(v.UR);
    values.push_back(v.KF);
    // Empty texts are written as empty texts, not nulls.
    values.push_back(v.comment.isNull() ? QStringLiteral("") : v.comment);
    values.push_back(v.KF_COM.isNull() ? QStringLiteral("") : v.KF_COM);
  }
  writes_.write(upMtlWrite(ctx.UpMtlLongForm), std::move(values));
}

void Pricing::execUpStac(const PricingContext& ctx, int idIll) {
  // OCNCOSTMTL and MTLCOSTMTL are not passed from here. The statement sums them from the records
  // already written.
  writes_.write(upStacWrite(), {st.Totals.KDMTL, st.Totals.COPALLCOSTMTL, idIll, ctx.CurOplat});
}

// The totals are running sums over the consecutive rows of one stay, and STACION is rewritten
// after each row. For example, rows with 5 and 3 bed-days write KDMTL 5, then 8. A row of a
// different stay than the previous row starts again from zero.
void Pricing::writeStayTotals(const PricingContext& ctx, const PricingCursorRow& row) {
  if (row.ID_ILL != st.PrevRowCaseId) st.Totals = StayTotals{};
  st.Totals.KDMTL += st.RowBedDays;
  st.Totals.COPALLCOSTMTL += st.Row.COP1COST + st.Row.COP2COST + st.Row.COP3COST;
  execUpStac(ctx, row.ID_ILL);
}

void Pricing::writeMekBedDays(const PricingCursorRow& row) {
  // Only the bed-days are reset here. COPALLCOSTMTL keeps whatever it held before.
  if (row.ID_ILL != st.PrevRowCaseId) st.Totals.KDMTL = 0;
  st.Totals.KDMTL += st.RowBedDays;
  writes_.write(mekMtlWrite(), {st.RowBedDays, row.ID});
  writes_.write(mekStacWrite(), {st.Totals.KDMTL, row.ID_ILL});
}

void Pricing::CloseStay2017(const PricingContext& ctx) { closeStay(ctx, 2017); }
void Pricing::CloseStay2016(const PricingContext& ctx) { closeStay(ctx, 2016); }

// The plan may write the same record several times, once for each segment chosen. Each write goes
// through WriteMtlPrice with that segment's bed-days, group, amount and comment.
void Pricing::closeStay(const PricingContext& ctx, int rulesYear) {
  st.Totals = StayTotals{};
  RowPrice& r = st.Row;
  // Bed-days of each written record, counted once however often it is written.
  std::unordered_map<int, int> bedDays;
  for (const StayCloseWrite& w : PlanStayClose(st.StayClassList, rulesYear)) {
    const rGRP& s = st.StayClassList[size_t(w.ClassIndex)].Segments[size_t(w.SegmentIndex)];
    QString comment = w.Comment;
    // An over-long comment is always cut to kMaxCalcComment. The operator is told only when the
    // plan asks for that.
    if (comment.size() > kMaxCalcComment) {
      comment.truncate(kMaxCalcComment);
      if (w.ReportLongComment) message(QStringLiteral("Слишком длинный комментарий:\n") + comment);
    }
    st.RowBedDays = s.Kd;
    r.KDOMS = s.Kd;
    r.KSG_ID = s.Ksg;
    r.OCNCOST = w.Amount.toDouble();
    r.CALC_COMMENT = comment;
    WriteMtlPrice(ctx, s.MtlId, s.PrOms, s.Level, s.CalcKf);
    // The map keeps the last Kd written for each record. For example, record 7 written with 4 and
    // then 4 adds 4 to KDMTL, not 8.
    bedDays[s.MtlId] = s.Kd;
    st.Totals.COPALLCOSTMTL += r.COP1COST + r.COP2COST + r.COP3COST;
  }
  for (const auto& [id, kd] : bedDays) st.Totals.KDMTL += kd;
  // The stay totals go to the current stay, after every record has been written.
  execUpStac(ctx, st.CurrentCaseId);
  // Once the stay is closed, the following rows of priceCase write their own prices again.
  st.StayOpen = false;
  st.StayRuleYear = 0;
}
