#include "pricing/Pricing.h"

#include "common/Calendar.h"
#include "common/Dates.h"
#include "common/Operator.h"
#include "common/ReportPeriod.h"
#include "common/Text.h"
#include "pricing/KsgPricing.h"
#include "pricing/PricingHelpers.h"
#include "pricing/StayClose.h"
#include "run/ActWriter.h"
#include "run/RunState.h"

#include <QSqlError>
#include <QVariant>
#include <unordered_map>

namespace {

const QString kStentService = QStringLiteral("A16.12.004.009");

// Coronary stenting tariffs from August 2017 on by the number of stents (1, 2, 3 or more).
constexpr qint64 kStentCostGrp27[3] = {155748'88, 214154'71, 272560'54};
constexpr qint64 kStentCostGrp28[3] = {138869'51, 190945'58, 243021'65};

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

void execOrThrow(QSqlQuery& q) {
  if (!q.exec()) throw RunError(q.lastError().text() + QStringLiteral("\n") + q.lastQuery());
}

QVariant moneyParam(Money m) { return QVariant(m.toDouble()); }

// The date whose month prices a stay: the date of death of a dBase report's stay that ended in
// death, else the discharge.
QDate dischargeDate(const PricingContext& ctx, const PricingCursorRow& row) {
  const bool died = row.SRES_LECHEN == 6 || row.SISHOD_LECE == 9;
  return ctx.RegistrySource != 2 && died ? row.DZ : row.OUT_STAC;
}

}  // namespace

PricingContext PricingContextFor(const RunInputs& in, const RunState& st) {
  PricingContext c;
  c.CurOplat = st.CurOplat;
  c.LpuId = st.CurLpuId;
  c.YearText = in.YearText;
  c.MonthIndex = in.MonthIndex;
  c.ReportMonthFirstDay = ReportMonthFirstDay(ReportPeriod{st.PeriodBeg, st.PeriodEnd});
  c.XmlPackagesFound = st.XmlPackagesFound;
  c.RegistrySource = st.RegistrySource;
  c.UpMtlLongForm = st.UpMtlLongForm;
  return c;
}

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
  return QStringLiteral(
      "update stacion s\n"
      "set \n"
      " s.KDMTL = :p_KDMTL,\n"
      " s.OCNCOSTMTL = (select sum(m.ocncost) from mtl m where m.id_ill=:p_id_ill and m.oplat=:oplat),\n"
      " s.COPALLCOSTMTL = :p_CopAllCostMTL,\n"
      " s.MTLCOSTMTL = (select sum(m.ocncost) from mtl m where m.id_ill=:p_id_ill and m.oplat=:oplat)\n"
      "where\n"
      "s.id_ill = :p_id_ill");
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

Pricing::Pricing(const QSqlDatabase& db, Operator& op, const HolidayCalendar& calendar)
    : db_(db), op_(op), calendar_(calendar), upMtl_(db), upStac_(db), mekMtl_(db), mekStac_(db), plan_(db),
      fedLpu_(db), operat_(db), vmp_(db), mkbMap_(db) {}

QSqlQuery& Pricing::prepared(QSqlQuery& q, bool& ready, const QString& sql) {
  if (!ready) {
    if (!q.prepare(sql)) throw RunError(q.lastError().text() + QStringLiteral("\n") + sql);
    ready = true;
  }
  return q;
}

void Pricing::StartRun() { ZeroPriceRows.clear(); }

void Pricing::BeginPass() {
  // Statements are prepared anew in every pass: the run may have committed in between.
  upMtlReady_ = upStacReady_ = mekMtlReady_ = mekStacReady_ = planReady_ = fedLpuReady_ = operatReady_ = vmpReady_ =
      mkbMapReady_ = false;
  KsgQueries.reset();
  st.CurrentCaseId = 0;
  st.StayClassList.clear();
  st.StayOpen = false;
  st.StayRuleYear = 0;
}

void Pricing::PrepareRow(const PricingCursorRow& row) {
  st.RowBedDays = CountStayDays(calendar_, row.LPU, row.tip_stac, row.STARTD, row.FINISH);
  RowPrice& r = st.Row;
  r.mod_tfoms_cost = r.mod_ffoms_cost = r.MOD_TRAIN_COST = r.ONECH_COST = Money();
  r.mod_kd = 0;
  r.COP1COST = r.COP2COST = r.COP3COST = r.DOPCOST = 0;
  r.KDSvMES = 0;
  r.OCNCOSTPOMES = r.OCNCOSTSVMES = r.COSTINTENSIV = 0;
}

void Pricing::zeroBedDaysAndCosts() {
  RowPrice& r = st.Row;
  st.RowBedDays = 0;
  r.KDOMS = r.KDMES = r.KDSvMES = r.KDNOT = 0;
  r.OCNCOST = r.COP1COST = r.COP2COST = r.COP3COST = r.DOPCOST = 0;
}

void Pricing::PriceCase(const PricingContext& ctx, const PricingCursorRow& row) {
  if (row.AtEnd) {
    // The end-of-data call only closes the open stay.
    if (st.StayOpen) {
      if (st.StayRuleYear == 2016) CloseStay2016(ctx);
      else if (st.StayRuleYear == 2017) CloseStay2017(ctx);
      else st.StayOpen = false;
    }
    return;
  }

  RowPrice& r = st.Row;
  // Bed-days of the row as the pass counted them: a sanctioned row keeps them even when the
  // pricing part ran for it (to close the stay before it) and zeroed the priced values.
  const int rowBedDays = st.RowBedDays;
  // A row that is not priced decides its own writes by its own discharge month, never by the
  // month of the row before it.
  bool unpriced = false;
  if (row.is_mek == 0 || st.StayOpen) {
    if (TrimSpaces(row.KOD_MES).isEmpty() || (row.PROFILE == 0 && !ctx.XmlPackagesFound)) {
      zeroBedDaysAndCosts();
      unpriced = true;
    } else {
      st.CurrentSurname = TrimSpaces(row.FAMILY.toUpper());
      r.KSG_ID = 0;
      r.UR_COST = 0;
      r.OCNCOST = 0;
      r.CALC_COMMENT.clear();
      r.KF_COST = 1.0;
      st.VmpCost = Money();
      if (row.ID_ILL != st.CurrentCaseId) {
        const QDate date = dischargeDate(ctx, row);
        st.DischargeMonthStart = MonthStart(date);
        st.DischargeMonthEnd = LastDayOfMonth(date);
      }
      switch (ctx.CurOplat) {
        case 1:
        case 7:
          PriceKsgCase(ctx, row, st.DischargeMonthEnd < QDate(2017, 1, 1) ? 2016 : 2017);
          break;
        case 6:
          PriceVmpCase(ctx, row);
          break;
        default:
          break;
      }
      r.COSTINTENSIV = 0;
    }
    if (r.OCNCOST == 0 && r.KSG_ID == 0) zeroBedDaysAndCosts();
    if (ctx.CurOplat == 6) r.ONECH_COST = Money();
  }

  const bool ownRules = ctx.CurOplat == 6;
  const QDate monthEnd = unpriced ? LastDayOfMonth(dischargeDate(ctx, row)) : st.DischargeMonthEnd;
  if (row.is_mek == 0 && (monthEnd < QDate(2016, 1, 1) || ownRules) && !st.StayOpen) writeOwnPrice(ctx, row);
  if (row.is_mek == 0 && (monthEnd <= QDate(2015, 12, 31) || ownRules) && !st.StayOpen) writeStayTotals(ctx, row);
  if (row.is_mek == 1 && !st.StayOpen) {
    st.RowBedDays = rowBedDays;
    writeMekBedDays(row);
  }
  st.PrevRowCaseId = row.ID_ILL;
}

void Pricing::PriceKsgCase(const PricingContext& ctx, const PricingCursorRow& row, int rulesYear) {
  if (rulesYear == 2016) PriceKsgCase2016(*this, ctx, row);
  else PriceKsgCase2017(*this, ctx, row);
}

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
  if (upMtlReady_ && upMtlLongForm_ != ctx.UpMtlLongForm) upMtlReady_ = false;
  upMtlLongForm_ = ctx.UpMtlLongForm;
  QSqlQuery& q = prepared(upMtl_, upMtlReady_, UpMtlSql(ctx.UpMtlLongForm));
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
  execOrThrow(q);
}

void Pricing::execUpStac(const PricingContext& ctx, int idIll) {
  QSqlQuery& q = prepared(upStac_, upStacReady_, UpStacSql());
  q.bindValue(QStringLiteral(":p_KDMTL"), st.Totals.KDMTL);
  q.bindValue(QStringLiteral(":p_CopAllCostMTL"), st.Totals.COPALLCOSTMTL);
  q.bindValue(QStringLiteral(":p_id_ill"), idIll);
  q.bindValue(QStringLiteral(":oplat"), ctx.CurOplat);
  execOrThrow(q);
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
  QSqlQuery& m = prepared(mekMtl_, mekMtlReady_,
                          QStringLiteral("update MTL m set m.kdoms=:KD, m.kd=:KD, m.KDFMTL=:KD, m.KDMES=:KD where m.id=:id"));
  m.bindValue(QStringLiteral(":KD"), st.RowBedDays);
  m.bindValue(QStringLiteral(":id"), row.ID);
  execOrThrow(m);
  QSqlQuery& s =
      prepared(mekStac_, mekStacReady_, QStringLiteral("update STACION s set s.KDMTL=:KDMTL where s.id_ill=:id_ill"));
  s.bindValue(QStringLiteral(":KDMTL"), st.Totals.KDMTL);
  s.bindValue(QStringLiteral(":id_ill"), row.ID_ILL);
  execOrThrow(s);
}

QString Pricing::NormalizeMkb(const PricingContext& ctx, const QString& code) {
  const QString trimmed = TrimSpaces(code);
  if (trimmed.isEmpty()) return code;
  if (ctx.Year() < 2016 && ctx.MonthIndex < 3) {
    QSqlQuery& q = prepared(mkbMap_, mkbMapReady_,
                            QStringLiteral("select mk.mkb_old, mk.mkb_new from mkb_to_mkb14 mk\n"
                                           "where mk.mkb_old=:mkb"));
    q.bindValue(QStringLiteral(":mkb"), code);
    execOrThrow(q);
    const bool found = q.next();
    const QString mapped = found ? q.value(1).toString() : trimmed;
    q.finish();
    return mapped;
  }
  QString t = trimmed;
  if (!isAsciiDigit(t.back())) t.chop(1);
  return t;
}

int Pricing::GetCareLevel(const PricingContext& ctx, const PricingCursorRow& row) {
  int level = 0;
  if (row.tip_stac != 1 || ctx.CurOplat == 6) {
    // Level from the institution's plan for the profile and the discharge month. Of doubled
    // plan rows the one of the lowest id decides; of doubled month rows, the greatest volumes.
    QSqlQuery& q = prepared(
        plan_, planReady_,
        QStringLiteral("select first 1 iif(coalesce(p2.pgk_m,0)>0, iif(coalesce(l.fed_lpu,0)=1,5,4), "
                       "iif(coalesce(p2.pgg_m,0)>0,3,1)) urov from planindex p\n"
                       "join lpu l on l.id=p.lpu\n"
                       "join plan2month p2 on p2.plan_idx=p.id\n"
                       "where p.lpu=:lpu and p.oplat=:oplat and p.ts=:ts and p.profile=:prof and p2.n_month=:M\n"
                       "order by p.id, coalesce(p2.pgk_m,0) desc, coalesce(p2.pgg_m,0) desc"));
    q.bindValue(QStringLiteral(":lpu"), ctx.LpuId);
    q.bindValue(QStringLiteral(":ts"), row.tip_stac);
    q.bindValue(QStringLiteral(":oplat"), ctx.CurOplat);
    q.bindValue(QStringLiteral(":prof"), row.PR_OMS);
    q.bindValue(QStringLiteral(":M"), row.OUT_STAC.month());
    execOrThrow(q);
    if (q.next()) {
      level = q.value(0).toInt();
    } else {
      ZeroPriceRows.push_back({row.ID, zero_reason::kNoLicence});
    }
    q.finish();
  } else {
    // Level from the standard's code: the first character less one for a short code, the 12th
    // plus one for a long one.
    const QString& code = row.KOD_MES;
    const bool shortCode = TrimSpaces(code).size() < 12;
    const qsizetype pos = shortCode ? 0 : 11;
    if (pos < code.size() && isAsciiDigit(code[pos])) {
      const int digit = code[pos].unicode() - u'0';
      level = shortCode ? digit - 1 : digit + 1;
      if (level == 2) level = 1;
      if (level == 4) {
        QSqlQuery& q = prepared(fedLpu_, fedLpuReady_, QStringLiteral("select l.fed_lpu from lpu l where l.id=:lpu"));
        q.bindValue(QStringLiteral(":lpu"), ctx.LpuId);
        execOrThrow(q);
        if (q.next() && q.value(0).toInt() == 1) level = 5;
        q.finish();
      }
    } else {
      op_.message(QStringLiteral("Не указан код МЭС ") + row.FAMILY + u' ' + row.NAME + u' ' + row.FATHER + u'\n' +
                  row.KOD_MES);
      level = 0;
    }
  }
  st.Row.UR_COST = level;
  return level;
}

void Pricing::PriceVmpCase(const PricingContext& ctx, const PricingCursorRow& row) {
  RowPrice& r = st.Row;
  st.RowBedDays = CountStayDays(calendar_, row.LPU, row.tip_stac, row.STARTD, row.FINISH);
  r.UR_COST = GetCareLevel(ctx, row);

  // The record's operations: the last service, the stents, any anaesthesia.
  QString lastService;
  int stents = 0;
  bool anaesthesia = false;
  {
    QSqlQuery& q = prepared(operat_, operatReady_,
                            QStringLiteral("select o.uslug, o.anaesthes from operat o\n"
                                           "where o.id_ill=:id_ill and o.nom_mtl=:nom_mtl order by o.id"));
    q.bindValue(QStringLiteral(":id_ill"), row.ID_ILL);
    q.bindValue(QStringLiteral(":nom_mtl"), row.NOM_MTL);
    execOrThrow(q);
    while (q.next()) {
      lastService = TrimSpaces(q.value(0).toString());
      if (lastService == kStentService) ++stents;
      const QVariant a = q.value(1);
      if (!a.isNull() && a.toInt() != 0) anaesthesia = true;
    }
    q.finish();
  }

  // The method, valid at the end of the discharge month.
  bool found = false;
  int methodId = 0, grp = 0;
  Money cost;
  QString diags, services;
  QVariant anaestes;
  {
    QSqlQuery& q = prepared(vmp_, vmpReady_,
                            QStringLiteral("select v.id, v.vmp_mes, v.vmp_kod, v.diags, v.uslug, v.cost, v.anaestes, "
                                           "v.grp from vmp v\n"
                                           "where v.vmp_mes=:v_mes and v.datefrom<=:dbeg and ((v.dateto>=:dbeg) or "
                                           "(v.dateto is null)) and v.met_kod=:v_met order by v.id"));
    q.bindValue(QStringLiteral(":v_mes"), row.KOD_MES);
    q.bindValue(QStringLiteral(":dbeg"), st.DischargeMonthEnd);
    q.bindValue(QStringLiteral(":v_met"), row.VMP_MET);
    execOrThrow(q);
    if (q.next()) {
      found = true;
      methodId = q.value(0).toInt();
      diags = q.value(3).toString();
      services = q.value(4).toString();
      cost = q.value(5).isNull() ? Money() : Money::fromDouble(q.value(5).toDouble());
      anaestes = q.value(6);
      grp = q.value(7).toInt();
    }
    q.finish();
  }

  const QString d = NormalizeMkb(ctx, row.STAC_DIAG);
  const QString d3 = d.left(3), d5 = d.left(5);
  const auto listed = [](const QString& list, const QString& code) {
    return list.contains(u',' + code + u',');
  };

  QString verdict;
  if (!found) {
    verdict = zero_reason::kNoVmpMethod;
  } else {
    st.VmpCost = cost;
    r.KSG_ID = methodId;
    if (!TrimSpaces(diags).isEmpty() && !listed(diags, d3) && !listed(diags, d5) && !listed(diags, d))
      verdict = zero_reason::kVmpDiagnosis;
    if (!TrimSpaces(services).isEmpty() && !listed(services, lastService)) verdict = zero_reason::kVmpService;
    const QString a = TrimSpaces(anaestes.toString());
    if (!anaestes.isNull() && !a.isEmpty() && a != QStringLiteral("0") && anaestes.toInt() != (anaesthesia ? 1 : 0))
      verdict = zero_reason::kVmpAnaesthesia;
  }
  if (!verdict.isEmpty()) {
    st.VmpCost = Money();
    r.KSG_ID = 0;
    ZeroPriceRows.push_back({row.ID, verdict});
  }

  if (st.VmpCost > Money()) {
    if (FromMonthOf2017(ctx.Year(), ctx.MonthIndex + 1, 8) && stents > 0 && (grp == 27 || grp == 28)) {
      const qint64* table = grp == 27 ? kStentCostGrp27 : kStentCostGrp28;
      st.VmpCost = Money::fromKopecks(table[std::min(stents, 3) - 1]);
    }
    r.KDOMS = r.KDMES = st.RowBedDays;
    r.OCNCOST = st.VmpCost.toDouble();
    r.OCNCOSTPOMES = r.OCNCOST;
  } else {
    r.KDOMS = r.KDMES = 0;
    r.OCNCOST = r.OCNCOSTPOMES = 0;
  }
  st.CurrentCaseId = row.ID_ILL;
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
