#include "pricing/Pricing.h"

#include "common/Operator.h"
#include "pricing/PricingHelpers.h"
#include "pricing/StayClose.h"

#include <QVariant>
#include <unordered_map>

namespace {

QVariant moneyParam(Money m) { return QVariant(m.toDouble()); }

}  // namespace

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
  int KD = 0;
  double OCNCOST = 0, DOPCOST = 0, COP1COST = 0, COP2COST = 0, COP3COST = 0;
  int OMS = 0;
  int KDOMS = 0, KDMES = 0, KDSvMES = 0, KDNOT = 0;
  double OCNCOSTPOMES = 0, OCNCOSTSVMES = 0, COSTINTENSIV = 0;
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
  r.CALC_COMMENT.clear();
}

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
  v.OCNCOSTPOMES = r.OCNCOST;
  v.KSG_ID = r.KSG_ID;
  v.KF = QVariant(QMetaType::fromType<double>());
  v.UR = ur;
  v.comment = r.CALC_COMMENT;
  v.KF_COM = kfItems;
  r.CALC_COMMENT.clear();
  execUpMtl(ctx, v);
}

void Pricing::execUpMtl(const PricingContext& ctx, const UpMtlValues& v) {
  QSqlQuery& q = statements_.get(ctx.UpMtlLongForm ? QStringLiteral("upMtl") : QStringLiteral("upMtlShort"),
                                 [&ctx] { return UpMtlSql(ctx.UpMtlLongForm); });
  q.bindValue(QStringLiteral(":p_KD"), v.KD);
  q.bindValue(QStringLiteral(":p_KDFMTL"), v.KD);
  q.bindValue(QStringLiteral(":p_Ocncost"), v.OCNCOST);
  q.bindValue(QStringLiteral(":p_dopcost"), v.DOPCOST);
  q.bindValue(QStringLiteral(":p_cop1cost"), v.COP1COST);
  q.bindValue(QStringLiteral(":p_cop2cost"), v.COP2COST);
  q.bindValue(QStringLiteral(":p_cop3cost"), v.COP3COST);
  q.bindValue(QStringLiteral(":p_OMS"), v.OMS);
  q.bindValue(QStringLiteral(":p_KDOMS"), v.KDOMS);
  q.bindValue(QStringLiteral(":p_KDMES"), v.KDMES);
  q.bindValue(QStringLiteral(":p_KDSvMES"), v.KDSvMES);
  q.bindValue(QStringLiteral(":p_KDNOT"), v.KDNOT);
  q.bindValue(QStringLiteral(":p_OCNCOSTPOMES"), v.OCNCOSTPOMES);
  q.bindValue(QStringLiteral(":p_OCNCOSTSVMES"), v.OCNCOSTSVMES);
  q.bindValue(QStringLiteral(":p_COSTINTENSIV"), v.COSTINTENSIV);
  q.bindValue(QStringLiteral(":p_APP_COST"), moneyParam(v.APP_COST));
  q.bindValue(QStringLiteral(":p_FFOMS_COST"), moneyParam(v.FFOMS_COST));
  q.bindValue(QStringLiteral(":p_TFOMS_COST"), moneyParam(v.TFOMS_COST));
  q.bindValue(QStringLiteral(":p_MOD_KD"), v.MOD_KD);
  q.bindValue(QStringLiteral(":p_MOD_TRAIN_COST"), moneyParam(v.MOD_TRAIN_COST));
  q.bindValue(QStringLiteral(":p_ksg_id"), v.KSG_ID);
  q.bindValue(QStringLiteral(":p_onech_cost"), moneyParam(v.ONECH_COST));
  q.bindValue(QStringLiteral(":p_id"), v.ID);
  if (ctx.UpMtlLongForm) {
    q.bindValue(QStringLiteral(":UR"), v.UR);
    q.bindValue(QStringLiteral(":KF"), v.KF);
    // Empty texts are written as empty texts, not nulls.
    q.bindValue(QStringLiteral(":comment"), v.comment.isNull() ? QStringLiteral("") : v.comment);
    q.bindValue(QStringLiteral(":KF_COM"), v.KF_COM.isNull() ? QStringLiteral("") : v.KF_COM);
  }
  ExecOrThrow(q);
}

void Pricing::execUpStac(const PricingContext& ctx, int idIll) {
  QSqlQuery& q = statements_.get(QStringLiteral("upStac"), UpStacSql);
  q.bindValue(QStringLiteral(":p_KDMTL"), st.Totals.KDMTL);
  q.bindValue(QStringLiteral(":p_CopAllCostMTL"), st.Totals.COPALLCOSTMTL);
  q.bindValue(QStringLiteral(":p_id_ill"), idIll);
  q.bindValue(QStringLiteral(":oplat"), ctx.CurOplat);
  ExecOrThrow(q);
}

void Pricing::writeStayTotals(const PricingContext& ctx, const PricingCursorRow& row) {
  if (row.ID_ILL != st.PrevRowCaseId) st.Totals = StayTotals{};
  st.Totals.KDMTL += st.RowBedDays;
  st.Totals.COPALLCOSTMTL += st.Row.COP1COST + st.Row.COP2COST + st.Row.COP3COST;
  execUpStac(ctx, row.ID_ILL);
}

void Pricing::writeMekBedDays(const PricingCursorRow& row) {
  if (row.ID_ILL != st.PrevRowCaseId) st.Totals.KDMTL = 0;
  st.Totals.KDMTL += st.RowBedDays;
  QSqlQuery& m = statements_.get(
      QStringLiteral("mekMtl"),
      QStringLiteral("update MTL m set m.kdoms=:KD, m.kd=:KD, m.KDFMTL=:KD, m.KDMES=:KD where m.id=:id"));
  m.bindValue(QStringLiteral(":KD"), st.RowBedDays);
  m.bindValue(QStringLiteral(":id"), row.ID);
  ExecOrThrow(m);
  QSqlQuery& s = statements_.get(QStringLiteral("mekStac"),
                                 QStringLiteral("update STACION s set s.KDMTL=:KDMTL where s.id_ill=:id_ill"));
  s.bindValue(QStringLiteral(":KDMTL"), st.Totals.KDMTL);
  s.bindValue(QStringLiteral(":id_ill"), row.ID_ILL);
  ExecOrThrow(s);
}

void Pricing::CloseStay2017(const PricingContext& ctx) { closeStay(ctx, 2017); }
void Pricing::CloseStay2016(const PricingContext& ctx) { closeStay(ctx, 2016); }

void Pricing::closeStay(const PricingContext& ctx, int rulesYear) {
  st.Totals = StayTotals{};
  RowPrice& r = st.Row;
  // Bed-days of each written record, counted once however often it is written.
  std::unordered_map<int, int> bedDays;
  for (const StayCloseWrite& w : PlanStayClose(st.StayClassList, rulesYear)) {
    const rGRP& s = st.StayClassList[size_t(w.ClassIndex)].Segments[size_t(w.SegmentIndex)];
    QString comment = w.Comment;
    if (comment.size() > kMaxCalcComment) {
      comment.truncate(kMaxCalcComment);
      if (w.ReportLongComment) op_.message(QStringLiteral("Слишком длинный комментарий:\n") + comment);
    }
    st.RowBedDays = s.Kd;
    r.KDOMS = s.Kd;
    r.KSG_ID = s.Ksg;
    r.OCNCOST = w.Amount.toDouble();
    r.CALC_COMMENT = comment;
    WriteMtlPrice(ctx, s.MtlId, s.PrOms, s.Level, s.CalcKf);
    bedDays[s.MtlId] = s.Kd;
    st.Totals.COPALLCOSTMTL += r.COP1COST + r.COP2COST + r.COP3COST;
  }
  for (const auto& [id, kd] : bedDays) st.Totals.KDMTL += kd;
  execUpStac(ctx, st.CurrentCaseId);
  st.StayOpen = false;
  st.StayRuleYear = 0;
}
