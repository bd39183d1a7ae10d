// The rows of the group rules' statements read into service rows and candidates, each filled by
// column name.

#include "pricing/KsgInternal.h"
#include "data/Statements.h"

namespace ksg {

namespace {

// Every row of a bound statement of the cache, each filled by column name.
template <typename Row, typename Fill>
std::vector<Row> ReadRows(Statement& q, StatementCache& statements, const QString& key, Fill fill) {
  std::vector<Row> out;
  q.exec();
  const StatementRow r = statements.row(key);
  while (q.next()) fill(out.emplace_back(), r);
  q.finish();
  return out;
}

}  // namespace

// The columns of a service row that come of the record.
void FillRecord(KsgServiceRow& s, const StatementRow& r) {
  s.StanObsl = intOf(r["STAN_OBSL"]);
  s.StanLecen = intOf(r["STAN_LECEN"]);
  s.MSrok = intOf(r["M_SROK"]);
  s.MiSrok = intOf(r["MI_SROK"]);
}

// The columns of a service row that come of the operation, its group and tariff.
void FillOperation(KsgServiceRow& s, const StatementRow& r, int rulesYear) {
  s.OperId = intOf(r["ID"]);
  s.Uslug = textOf(r["USLUG"]);
  if (const QVariant v = r["USLCOST"]; !v.isNull()) s.UslCost = Money::fromDouble(v.toDouble());
  if (const QVariant v = r["DATE_OPER"]; !v.isNull()) s.DateOper = v.toDate();
  s.Grp = intOf(r["GRP"]);
  s.Sgr = intOf(r["SGR"]);
  s.Kf = doubleOf(r["KF"]);
  s.GCnt = intOf(r["G_CNT"]);
  s.IsOper = intOf(r["IS_OPER"]);
  if (rulesYear == 2017) s.TypeUslug = intOf(r["TYPE_USLUG"]);
}

void FillService(KsgServiceRow& s, const StatementRow& r, int rulesYear) {
  FillRecord(s, r);
  FillOperation(s, r, rulesYear);
}

std::vector<KsgServiceRow> ReadServices(Statement& q, StatementCache& statements, const QString& key, int rulesYear) {
  return ReadRows<KsgServiceRow>(q, statements, key,
                                 [rulesYear](KsgServiceRow& s, const StatementRow& r) { FillService(s, r, rulesYear); });
}

std::vector<KsgCandidate> ReadCandidates(Statement& q, StatementCache& statements, const QString& key) {
  return ReadRows<KsgCandidate>(q, statements, key, [](KsgCandidate& c, const StatementRow& r) {
    c.Los = intOf(r["LOS"]);
    c.KsgId = intOf(r["KSG_ID"]);
    c.Uslug = textOf(r["USLUG"]);
    if (const QVariant v = r["KOD_OBL"]; !v.isNull()) c.KodObl = v.toInt();
    c.Cost = moneyOf(r["COST"]);
    c.Stage = intOf(r["STAGE"]);
    c.StageCost = moneyOf(r["STAGE_COST"]);
    c.Kv = doubleOf(r["KV"]);
    c.Gr = intOf(r["GR"]);
    c.Sgr = intOf(r["SGR"]);
    c.Kf = doubleOf(r["KF"]);
    c.OvShort = intOf(r["OVSHORT"]);
    c.OvLong = intOf(r["OVLONG"]);
    c.RecKsg = textOf(r["REC_KSG"]);
  });
}

}  // namespace ksg
