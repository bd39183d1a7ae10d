#include "pricing/KsgPricing.h"

#include "common/Calendar.h"
#include "common/Text.h"
#include "pricing/KsgRules.h"
#include "pricing/Pricing.h"
#include "pricing/PricingHelpers.h"

#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <map>
#include <memory>
#include <tuple>
#include <set>
#include <unordered_map>

// What the group rules read once per pass. Their statements are kept in the pricing's cache by
// a short key (the statement's name with its rule year and tariff column).
// The services of a report's records for one discharge month, hospital type and rule set.
struct ReportServices {
  struct Record {
    int MtlId = 0;
    bool Exact = true;
    std::vector<KsgServiceRow> Rows;
  };
  static qint64 keyOf(int idIll, int nomMtl) { return (qint64(idIll) << 32) | quint32(nomMtl); }
  std::unordered_map<qint64, Record> records;  // by stay and record number
};

struct KsgPassData {
  // The candidate statement depends on the record only through its further diagnoses (DIAGS of
  // status 23): records that share them and every other value share the answer, read once per
  // pass. The diagnoses are read per report at its first record.
  std::set<int> diagReports;
  std::unordered_map<int, QStringList> furtherDiags;  // by MTL.ID, sorted
  QHash<QString, std::vector<KsgCandidate>> candidates;
  // By report, discharge month (first and last day), hospital type and rule set.
  std::map<std::tuple<int, QDate, QDate, int, int>, ReportServices> reportServices;
  // The comorbidity rows valid in a discharge month, in the list's own order.
  struct Comorbidity {
    QString Mkb;  // trailing blanks cut
    bool Rubric = false;
    double Kf = 0;
  };
  std::map<std::pair<QDate, QDate>, std::vector<Comorbidity>> comorbidity;
  // The accompanying diagnoses (DIAGS of status 22 and 23) of a report's records, by MTL.ID,
  // trailing blanks cut; read per report at its first record that needs them.
  std::set<int> accompanyingReports;
  std::unordered_map<int, QStringList> accompanying;
};

namespace {

// Parameters that Firebird cannot type by themselves (inside a concatenation, a substring or
// on the left of LIKE) are cast to the diagnosis code's type.
const QString kMkb = QStringLiteral("cast(:mkb as varchar(20))");

// The operations of the records with their tariffs and candidate counts (the derived table t):
// those of one record, or of every stay of a report discharged (or dead) within the month.
QString OperationsTable(int rulesYear, bool wholeReport) {
  const QString typeInner = rulesYear == 2017 ? QStringLiteral(", uc.type_uslug") : QString();
  const QString operations =
      wholeReport ? QStringLiteral("stacion so join operat o on o.id_ill=so.id_ill") : QStringLiteral("operat o");
  const QString operationsOf =
      wholeReport ? QStringLiteral("so.repn=:repn and (so.out_stac between :dbeg and :dend or so.dz between :dbeg and :dend)")
                  : QStringLiteral("o.id_ill=:id_ill and o.nom_mtl=:nom_mtl");
  // The candidates are found by their service alone (g.ts+0): by the index of care type and
  // diagnosis the engine reads half the list for each operation.
  return QStringLiteral(
             "(select k.rec_ksg, o.id, o.id_ill, o.nom_mtl, o.uslug, o.date_oper, o.anaesthes, uc.cost%1, "
             "count(distinct g.id) g_cnt from %2\n"
             "left join ksg16_group g on g.uslug=o.uslug and g.ts+0=:ts and g.dbeg<=:dbeg and (g.dend>=:dend or g.dend "
             "is null)\n"
             "left join ksg2016 k on k.ts=g.ts and k.ksg_id=g.ksg_id and k.dbeg<=:dbeg and (k.dend>=:dend or k.dend "
             "is null)\n"
             "left join usl_cost uc on uc.uslug=o.uslug and uc.ts=:ts and uc.dbeg<=:dbeg and (uc.dend>=:dend or "
             "uc.dend is null)\n"
             "where coalesce(o.npl,0)=0 and %3\n"
             "group by k.rec_ksg, o.id, o.id_ill, o.nom_mtl, o.uslug, o.date_oper, o.anaesthes, uc.cost%1\n"
             "having (uc.cost is not null) or (count(distinct g.id)>0)) t")
      .arg(typeInner, operations, operationsOf);
}

// The service columns of an operation of t with its group and the group's coefficient.
QString ServiceColumns(int rulesYear) {
  return QStringLiteral(
             "t.id, t.uslug, t.cost USLcost,\n"
             "t.date_oper, t.anaesthes, us.grp, us.sgr, gf.kf, t.g_cnt, iif(t.uslug between 'A16.01.001' and "
             "'A16.30.056',1,0) is_oper%1")
      .arg(rulesYear == 2017 ? QStringLiteral(", t.type_uslug") : QString());
}

const QString kServiceGroups = QStringLiteral(
    "left join usl_group us on us.uslug=t.uslug and us.ts=:ts and us.dbeg<=:dbeg and (us.dend>=:dend or "
    "us.dend is null)\n"
    "left join group_kf gf on gf.grp=us.grp and gf.dbeg<=:dbeg and (gf.dend>=:dend or gf.dend is null)\n");

// The standards' terms of a record's code (%1).
QString StandardJoins(const QString& code) {
  return QStringLiteral(
             "left join mes on mes.kod=%1 and mes.datefrom<=:dbeg and (mes.dateto>=:dend or mes.dateto is null)\n"
             "left join mes_it mi on cast(mi.kod as varchar(20) character set win1251)=%1 and mi.datefrom<=:dbeg and "
             "(mi.dateto>=:dend or mi.dateto is null)\n")
      .arg(code);
}

// The services statement of one record (bound by its stay, number and standard). The operations
// are taken of the record itself inside the derived table (the join keeps only those anyway); the
// intensive-care standard by the index on its code's text. The comorbidity rows are matched
// afterwards (ComorbidityRows): joined here, the engine read the whole list for every record.
QString ServicesSql(int rulesYear) {
  return QStringLiteral(
             "select m.id mid, m.stan_obsl, m.stan_lecen, m.pr_oms, mes.srok M_srok, mi.srok MI_srok, %1 from mtl m\n"
             "left join\n%2 on t.id_ill=m.id_ill and t.nom_mtl=m.nom_mtl\n%3%4"
             "where m.id_ill=:id_ill and m.nom_mtl=:nom_mtl\n"
             "order by t.rec_ksg, t.id, us.grp, us.sgr")
      .arg(ServiceColumns(rulesYear), OperationsTable(rulesYear, false), kServiceGroups,
           StandardJoins(QStringLiteral(":mes")));
}

// The records of a report's stays discharged (or dead) within the month with their standards'
// terms, by stay and record number. s.id_ill+0: the report's stays lead (by their report), the
// records follow by their stay; the other way round the engine reads every record of the database.
QString ReportRecordsSql() {
  return QStringLiteral(
             "select m.id_ill, m.nom_mtl, m.id mid, m.stan_obsl, m.stan_lecen, mes.srok M_srok, mi.srok MI_srok\n"
             "from stacion s join mtl m on m.id_ill=s.id_ill+0\n%1"
             "where s.repn=:repn and (s.out_stac between :dbeg and :dend or s.dz between :dbeg and :dend)\n"
             "order by m.id_ill, m.nom_mtl")
      .arg(StandardJoins(QStringLiteral("m.kod_mes")));
}

// The services of the operations of the same stays, in the order the statement of one record
// gives its rows, by stay and record number first. Read apart from the records, the derived
// table is evaluated once for the report instead of once for each record.
QString ReportOperationsSql(int rulesYear) {
  return QStringLiteral(
             "select t.id_ill, t.nom_mtl, %1 from %2\n%3"
             "order by t.id_ill, t.nom_mtl, t.rec_ksg, t.id, us.grp, us.sgr")
      .arg(ServiceColumns(rulesYear), OperationsTable(rulesYear, true), kServiceGroups);
}

int intOf(const QVariant& v) { return v.isNull() ? 0 : v.toInt(); }
double doubleOf(const QVariant& v) { return v.isNull() ? 0.0 : v.toDouble(); }
Money moneyOf(const QVariant& v) { return v.isNull() ? Money() : Money::fromDouble(v.toDouble()); }
QString textOf(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

KsgPassData& PassData(Pricing& p) {
  if (!p.KsgData) p.KsgData = std::make_shared<KsgPassData>();
  return *p.KsgData;
}

void BindValidity(QSqlQuery& q, const PricingState& st) {
  q.bindValue(QStringLiteral(":dbeg"), st.DischargeMonthStart);
  q.bindValue(QStringLiteral(":dend"), st.DischargeMonthEnd);
}

// A text as the engine compares it: trailing blanks do not count.
QString CutTrailingBlanks(QString text) {
  qsizetype n = text.size();
  while (n > 0 && text.at(n - 1) == QLatin1Char(' ')) --n;
  text.truncate(n);
  return text;
}

const std::vector<KsgPassData::Comorbidity>& ComorbidityList(StatementCache& statements, KsgPassData& data,
                                                              const PricingState& st) {
  const auto key = std::make_pair(st.DischargeMonthStart, st.DischargeMonthEnd);
  auto it = data.comorbidity.find(key);
  if (it == data.comorbidity.end()) {
    QSqlQuery& q = statements.get(QStringLiteral("comorbidity"), [] {
      return QStringLiteral("select cf.mkb, cf.grp, cf.kf from cop_kf cf "
                            "where cf.dbeg<=:dbeg and (cf.dend>=:dend or cf.dend is null)");
    });
    BindValidity(q, st);
    ExecOrThrow(q);
    std::vector<KsgPassData::Comorbidity> rows;
    while (q.next())
      rows.push_back({CutTrailingBlanks(q.value(0).toString()), !q.value(1).isNull() && q.value(1).toInt() == 1,
                      q.value(2).toDouble()});
    q.finish();
    it = data.comorbidity.emplace(key, std::move(rows)).first;
  }
  return it->second;
}

// The coefficients of the comorbidity rows that one of the diagnoses names, by its code or, for
// a row of group 1, by its rubric: one per row, in the list's order.
std::vector<double> ComorbidityKfs(const std::vector<KsgPassData::Comorbidity>& list, const QStringList& diags) {
  std::vector<double> kfs;
  for (const KsgPassData::Comorbidity& c : list) {
    const bool named = std::any_of(diags.begin(), diags.end(), [&](const QString& d) {
      return d == c.Mkb || (c.Rubric && CutTrailingBlanks(d.left(3)) == c.Mkb);
    });
    if (named) kfs.push_back(c.Kf);
  }
  return kfs;
}

// The accompanying diagnoses of a record of the report's stays, read for the whole report.
const QStringList& ReportAccompanying(StatementCache& statements, KsgPassData& data, int repn, int mtlId) {
  if (data.accompanyingReports.insert(repn).second) {
    // From the report's stays to their records and diagnoses (the +0 keep that order).
    QSqlQuery& q = statements.get(QStringLiteral("accompanying"), [] {
      return QStringLiteral("select d.mtl_id, d.diag from stacion s join mtl m on m.id_ill=s.id_ill+0 "
                            "join diags d on d.mtl_id=m.id+0 where s.repn=:repn and d.status in (22,23)");
    });
    q.bindValue(QStringLiteral(":repn"), repn);
    ExecOrThrow(q);
    while (q.next())
      if (!q.value(1).isNull()) data.accompanying[q.value(0).toInt()] << CutTrailingBlanks(q.value(1).toString());
    q.finish();
  }
  static const QStringList none;
  const auto it = data.accompanying.find(mtlId);
  return it == data.accompanying.end() ? none : it->second;
}

// The accompanying diagnoses of one record.
QStringList RecordAccompanying(StatementCache& statements, int mtlId) {
  QSqlQuery& q = statements.get(QStringLiteral("recordAccompanying"), [] {
    return QStringLiteral("select d.diag from diags d where d.mtl_id=:mtl_id and d.status in (22,23)");
  });
  q.bindValue(QStringLiteral(":mtl_id"), mtlId);
  ExecOrThrow(q);
  QStringList diags;
  while (q.next())
    if (!q.value(0).isNull()) diags << CutTrailingBlanks(q.value(0).toString());
  q.finish();
  return diags;
}

// A service row once for each comorbidity row its record matches, with that row's coefficient,
// or once without one.
template <typename Add>
void WithComorbidity(KsgServiceRow svc, const std::vector<double>& kfs, Add add) {
  if (kfs.empty()) {
    add(std::move(svc));
    return;
  }
  for (double kf : kfs) {
    KsgServiceRow copy = svc;
    copy.CopKf = kf;
    add(std::move(copy));
  }
}

// The database side of a candidate's lookups; each is asked once per record.
class DbLookups final : public KsgLookups {
 public:
  DbLookups(StatementCache& q, const PricingState& st, const PricingCursorRow& row, int rulesYear,
            const QString& column, int ts)
      : q_(q), st_(st), row_(row), rulesYear_(rulesYear), column_(column), ts_(ts) {}

  std::optional<QDate> FirstIvfStageEnd() override {
    if (!ivfRead_) {
      QSqlQuery& q = q_.get(QStringLiteral("ivf"), KsgFirstIvfStageSql);
      q.bindValue(QStringLiteral(":lpu"), row_.LPU);
      q.bindValue(QStringLiteral(":dr"), row_.DR);
      q.bindValue(QStringLiteral(":nomib"), row_.NOMIB);
      q.bindValue(QStringLiteral(":out_stac"), row_.OUT_STAC);
      q.bindValue(QStringLiteral(":repn"), row_.REPN);
      q.bindValue(QStringLiteral(":start_drep"), row_.DATE_END);
      ExecOrThrow(q);
      if (q.next()) ivf_ = q.value(0).toDate();
      q.finish();
      ivfRead_ = true;
    }
    return ivf_;
  }

  std::vector<int> BodyAreas() override {
    if (!areasRead_) {
      QSqlQuery& q = q_.get(QStringLiteral("areas"), KsgBodyAreaSql);
      q.bindValue(QStringLiteral(":mkb"), TrimSpaces(row_.STAC_DIAG));
      q.bindValue(QStringLiteral(":mkb_reanim"), TrimSpaces(row_.DREANIM));
      q.bindValue(QStringLiteral(":mtl_id"), row_.ID);
      ExecOrThrow(q);
      while (q.next()) areas_.push_back(q.value(0).toInt());
      q.finish();
      areasRead_ = true;
    }
    return areas_;
  }

  Money PolytraumaCost(int) override {
    if (!costRead_) {
      QSqlQuery& q = q_.get(QStringLiteral("polytrauma%1%2").arg(rulesYear_).arg(column_),
                            [this] { return KsgPolytraumaCostSql(rulesYear_, column_); });
      q.bindValue(QStringLiteral(":ts"), ts_);
      BindValidity(q, st_);
      ExecOrThrow(q);
      if (q.next()) cost_ = moneyOf(q.value(0));
      q.finish();
      costRead_ = true;
    }
    return cost_;
  }

 private:
  StatementCache& q_;
  const PricingState& st_;
  const PricingCursorRow& row_;
  int rulesYear_;
  QString column_;
  int ts_;
  bool ivfRead_ = false, areasRead_ = false, costRead_ = false;
  std::optional<QDate> ivf_;
  std::vector<int> areas_;
  Money cost_;
};

// Every row of a bound statement of the cache, each filled by column name.
template <typename Row, typename Fill>
std::vector<Row> ReadRows(QSqlQuery& q, StatementCache& statements, const QString& key, Fill fill) {
  std::vector<Row> out;
  ExecOrThrow(q);
  const StatementRow r = statements.row(key);
  while (q.next()) fill(out.emplace_back(), r);
  q.finish();
  return out;
}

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

std::vector<KsgServiceRow> ReadServices(QSqlQuery& q, StatementCache& statements, const QString& key, int rulesYear) {
  return ReadRows<KsgServiceRow>(q, statements, key,
                                 [rulesYear](KsgServiceRow& s, const StatementRow& r) { FillService(s, r, rulesYear); });
}

std::vector<KsgCandidate> ReadCandidates(QSqlQuery& q, StatementCache& statements, const QString& key) {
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

// Values of the candidate key; a null text or date (bound as NULL) told apart from any other.
void addKey(QString& key, const QString& v) {
  key += v.isNull() ? QStringLiteral("\x01") : v;
  key += QChar(0x1f);
}
void addKey(QString& key, int v) { addKey(key, QString::number(v)); }
void addKey(QString& key, const QDate& v) { addKey(key, v.isNull() ? QString() : QString::number(v.toJulianDay())); }

const QStringList& FurtherDiags(StatementCache& statements, KsgPassData& s, const PricingCursorRow& row) {
  if (s.diagReports.insert(row.REPN).second) {
    QSqlQuery& q = statements.get(QStringLiteral("furtherDiags"), [] {
      return QStringLiteral("select d.mtl_id, d.diag from diags d join mtl m on m.id=d.mtl_id "
                            "where m.repn=:repn and d.status=23");
    });
    q.bindValue(QStringLiteral(":repn"), row.REPN);
    ExecOrThrow(q);
    while (q.next()) s.furtherDiags[q.value(0).toInt()] << (q.value(1).isNull() ? QStringLiteral("\x01") : q.value(1).toString());
    q.finish();
    for (auto& [id, diags] : s.furtherDiags) diags.sort();
  }
  static const QStringList none;
  const auto it = s.furtherDiags.find(row.ID);
  return it == s.furtherDiags.end() ? none : it->second;
}

// The services of a record with their tariffs, groups and coefficients, by the statement of
// one record.
std::vector<KsgServiceRow> RecordServices(StatementCache& statements, KsgPassData& data, const PricingState& st,
                                          const PricingCursorRow& row, int rulesYear, int ts) {
  const QString key = QStringLiteral("services%1").arg(rulesYear);
  QSqlQuery& q = statements.get(key, [rulesYear] { return ServicesSql(rulesYear); });
  q.bindValue(QStringLiteral(":id_ill"), row.ID_ILL);
  q.bindValue(QStringLiteral(":nom_mtl"), row.NOM_MTL);
  BindValidity(q, st);
  q.bindValue(QStringLiteral(":mes"), row.KOD_MES);
  q.bindValue(QStringLiteral(":ts"), ts);
  const std::vector<KsgServiceRow> read = ReadServices(q, statements, key, rulesYear);
  const std::vector<KsgPassData::Comorbidity>& list = ComorbidityList(statements, data, st);
  if (list.empty()) return read;
  const std::vector<double> kfs = ComorbidityKfs(list, RecordAccompanying(statements, row.ID));
  std::vector<KsgServiceRow> out;
  for (const KsgServiceRow& svc : read) WithComorbidity(svc, kfs, [&](KsgServiceRow r) { out.push_back(std::move(r)); });
  return out;
}

bool SameNullable(const QVariant& a, const QVariant& b) {
  return a.isNull() ? b.isNull() : !b.isNull() && a == b;
}

// One row of the report's operations: its record and the service columns.
struct ReportOperation {
  int IdIll = 0;
  int NomMtl = 0;
  QVariant Id, Grp, Sgr;
  KsgServiceRow Service;  // the operation's columns only
};

// The services of every record of a report's stays of one discharge month, read with two
// statements: the records, and the operations with their groups. Each record's rows are those
// the statement of one record gives: for each operation row in its order, one row per row of the
// record (several when its standard's terms are doubled). A record whose rows the statements
// cannot tell exactly as the record's own would (its stay and number shared by another record,
// or rows of equal order that differ) is marked and read by the statement of one record.
ReportServices ReadReportServices(StatementCache& statements, KsgPassData& data, const PricingState& st, int repn,
                                  int rulesYear, int ts) {
  const std::vector<KsgPassData::Comorbidity>& comorbidity = ComorbidityList(statements, data, st);

  // The operations by record, in the statement's order.
  std::vector<ReportOperation> operations;
  std::unordered_map<qint64, std::vector<size_t>> operationsOf;
  {
    const QString key = QStringLiteral("reportOperations%1").arg(rulesYear);
    QSqlQuery& q = statements.get(key, [rulesYear] { return ReportOperationsSql(rulesYear); });
    q.bindValue(QStringLiteral(":repn"), repn);
    BindValidity(q, st);
    q.bindValue(QStringLiteral(":ts"), ts);
    ExecOrThrow(q);
    const StatementRow r = statements.row(key);
    while (q.next()) {
      const QVariant idIll = r["ID_ILL"], nomMtl = r["NOM_MTL"];
      if (idIll.isNull() || nomMtl.isNull()) continue;  // joins no record
      ReportOperation& o = operations.emplace_back();
      o.IdIll = idIll.toInt();
      o.NomMtl = nomMtl.toInt();
      o.Id = r["ID"];
      o.Grp = r["GRP"];
      o.Sgr = r["SGR"];
      FillOperation(o.Service, r, rulesYear);
      operationsOf[ReportServices::keyOf(o.IdIll, o.NomMtl)].push_back(operations.size() - 1);
    }
    q.finish();
  }

  struct RecordRow {
    qint64 Key = 0;
    int MtlId = 0;
    KsgServiceRow Service;  // the record's columns only
  };
  std::vector<RecordRow> records;
  {
    const QString key = QStringLiteral("reportRecords");
    QSqlQuery& q = statements.get(key, ReportRecordsSql);
    q.bindValue(QStringLiteral(":repn"), repn);
    BindValidity(q, st);
    ExecOrThrow(q);
    const StatementRow r = statements.row(key);
    while (q.next()) {
      const QVariant nomMtl = r["NOM_MTL"];
      if (nomMtl.isNull()) continue;
      RecordRow& rec = records.emplace_back();
      rec.Key = ReportServices::keyOf(r["ID_ILL"].toInt(), nomMtl.toInt());
      rec.MtlId = r["MID"].toInt();
      FillRecord(rec.Service, r);
    }
    q.finish();
  }

  ReportServices out;
  const QVariant none;
  std::vector<double> kfs;
  // The records come by stay and record number: the rows of one number are adjacent.
  for (size_t b = 0; b < records.size();) {
    size_t e = b;
    while (e < records.size() && records[e].Key == records[b].Key) ++e;
    ReportServices::Record& current = out.records[records[b].Key];
    current.MtlId = records[b].MtlId;
    if (!comorbidity.empty())
      kfs = ComorbidityKfs(comorbidity, ReportAccompanying(statements, data, repn, current.MtlId));
    const QVariant *lastId = nullptr, *lastGrp = nullptr, *lastSgr = nullptr;
    auto add = [&](const RecordRow& rec, const ReportOperation* o) {
      if (rec.MtlId != current.MtlId) current.Exact = false;
      KsgServiceRow svc = o ? o->Service : KsgServiceRow{};
      svc.StanObsl = rec.Service.StanObsl;
      svc.StanLecen = rec.Service.StanLecen;
      svc.MSrok = rec.Service.MSrok;
      svc.MiSrok = rec.Service.MiSrok;
      const QVariant& id = o ? o->Id : none;
      const QVariant& grp = o ? o->Grp : none;
      const QVariant& sgr = o ? o->Sgr : none;
      WithComorbidity(std::move(svc), kfs, [&](KsgServiceRow row) {
        if (!current.Rows.empty() && lastId && SameNullable(id, *lastId) && SameNullable(grp, *lastGrp) &&
            SameNullable(sgr, *lastSgr) && !(row == current.Rows.back()))
          current.Exact = false;
        current.Rows.push_back(std::move(row));
        lastId = &id;
        lastGrp = &grp;
        lastSgr = &sgr;
      });
    };
    const auto found = operationsOf.find(records[b].Key);
    if (found == operationsOf.end()) {
      for (size_t i = b; i < e; ++i) add(records[i], nullptr);
    } else {
      for (size_t op : found->second)
        for (size_t i = b; i < e; ++i) add(records[i], &operations[op]);
    }
    b = e;
  }
  return out;
}

// The services of a record: from those of its report read at once for its discharge month,
// else by the statement of the record.
std::vector<KsgServiceRow> ServicesOf(StatementCache& statements, KsgPassData& data, const PricingState& st,
                                      const PricingCursorRow& row, int rulesYear, int ts) {
  if (st.DischargeMonthStart.isValid() && st.DischargeMonthEnd.isValid()) {
    const auto key = std::make_tuple(row.REPN, st.DischargeMonthStart, st.DischargeMonthEnd, ts, rulesYear);
    auto it = data.reportServices.find(key);
    if (it == data.reportServices.end())
      it = data.reportServices.emplace(key, ReadReportServices(statements, data, st, row.REPN, rulesYear, ts)).first;
    const auto found = it->second.records.find(ReportServices::keyOf(row.ID_ILL, row.NOM_MTL));
    if (found != it->second.records.end() && found->second.Exact && found->second.MtlId == row.ID)
      return found->second.Rows;
  }
  return RecordServices(statements, data, st, row, rulesYear, ts);
}

// The candidate groups of a record's service. The answer depends on the record only through
// the values bound and its further diagnoses: it is read once per pass for each such key.
struct CandidateSearch {
  StatementCache& statements;
  KsgPassData& data;
  const PricingState& st;
  const PricingCursorRow& row;
  int oplat, rulesYear;
  QString column;
  int vozr, los, ts;
  QString mkb;

  std::vector<KsgCandidate> of(const QString& uslug) const {
    QString key = QString::number(rulesYear) + u'|' + column + u'|';
    for (int v : {vozr, los, row.POL, oplat, ts}) addKey(key, v);
    for (const QDate& v : {st.DischargeMonthStart, st.DischargeMonthEnd}) addKey(key, v);
    addKey(key, mkb);
    addKey(key, uslug);
    key += FurtherDiags(statements, data, row).join(QChar(0x1e));
    auto cached = data.candidates.constFind(key);
    if (cached == data.candidates.constEnd()) {
      const QString statement = QStringLiteral("candidates%1%2").arg(rulesYear).arg(column);
      QSqlQuery& q = statements.get(statement, [this] { return KsgCandidateSql(rulesYear, column); });
      q.bindValue(QStringLiteral(":vozr"), vozr);
      q.bindValue(QStringLiteral(":mtl_id"), row.ID);
      q.bindValue(QStringLiteral(":los"), los);
      q.bindValue(QStringLiteral(":mkb"), mkb);
      q.bindValue(QStringLiteral(":pol"), row.POL);
      BindValidity(q, st);
      q.bindValue(QStringLiteral(":oplat"), oplat);
      q.bindValue(QStringLiteral(":ts"), ts);
      q.bindValue(QStringLiteral(":uslug"), uslug);
      cached = data.candidates.insert(key, ReadCandidates(q, statements, statement));
    }
    return *cached;
  }
};

// The dearest candidate of a record so far.
struct BestCandidate {
  KsgPriced Priced;
  int ServiceRowId = 0;
  bool HasGroups = false;
};

// After the walk: the record's segment in its class (its bed-days counted on the listed service
// dates when there are any), or, without a positive candidate, the record written at once with
// its services.
void FinishRecord(Pricing& p, const PricingContext& ctx, const PricingCursorRow& row, const KsgRules& rules,
                  const KsgRecord& rec, const BestCandidate& best, const QList<QDate>& workingDates, int classIndex) {
  PricingState& st = p.st;
  RowPrice& price = st.Row;
  rLMKB& cls = st.StayClassList[size_t(classIndex)];
  if (best.Priced.Cost > Money()) {
    if (!workingDates.isEmpty()) st.RowBedDays = CountWorkingDays(p.calendar(), row.LPU, workingDates);
    if (best.HasGroups) {
      if (st.RowServicesSum > Money() && !cls.Segments.empty()) cls.Segments.back().ServicesSum = st.RowServicesSum;
    } else {
      KsgRecord written = rec;
      written.BedDays = st.RowBedDays;
      rGRP s = KsgSegment(rules, best.Priced, written, best.ServiceRowId, classIndex);
      s.ServicesSum = st.RowServicesSum;
      cls.Segments.push_back(std::move(s));
    }
  } else {
    price.KDOMS = price.KDMES = price.KDSvMES = price.KDNOT = 0;
    price.OCNCOST = st.RowServicesSum.toDouble();
    price.COP1COST = price.COP2COST = price.COP3COST = price.DOPCOST = 0;
    price.KSG_ID = 0;
    price.CALC_COMMENT = QStringLiteral("NULL_COST");
    p.WriteMtlPrice(ctx, row.ID, row.PR_OMS, price.UR_COST, QString());
  }
}

void PriceKsgCase(Pricing& p, const PricingContext& ctx, const PricingCursorRow& row, int rulesYear) {
  PricingState& st = p.st;
  RowPrice& price = st.Row;

  const int level = p.GetCareLevel(ctx, row);
  price.UR_COST = level;
  const QString column = KsgCostColumn(level);
  st.CurrentSurname = row.FAMILY;

  // A new stay (or the end of data) closes the open one by its own rules.
  if ((row.ID_ILL != st.CurrentCaseId || (st.StayOpen && row.AtEnd)) && st.CurrentCaseId > 0) {
    if (st.StayRuleYear == 2016) p.CloseStay2016(ctx);
    else if (st.StayRuleYear == 2017) p.CloseStay2017(ctx);
  }
  if (row.AtEnd) return;

  st.RowBedDays = CountStayDays(p.calendar(), row.LPU, row.tip_stac, row.STARTD, row.FINISH);
  if (column.isEmpty() || row.is_mek == 1) return;

  st.RowServicesSum = Money();
  if (row.ID_ILL != st.CurrentCaseId) {
    st.StayClassList.clear();
    st.CurrentCaseId = row.ID_ILL;
    st.StayOpen = true;
    st.StayRuleYear = rulesYear;
  }

  const KsgRules rules{rulesYear, st.DischargeMonthEnd, ctx.Year(), ctx.MonthIndex + 1};
  const int ts = row.tip_stac == 1 ? 1 : 5;
  const int vozr = KsgAgeGroup(rulesYear, row.VOZRAST, AgeInDays(row.DR, row.STARTD));
  const int los = st.RowBedDays <= 3 ? 1 : 0;

  // The record's class: its diagnosis letter.
  const QString letter = row.STAC_DIAG.left(1);
  int classIndex = 0;
  while (classIndex < int(st.StayClassList.size()) && st.StayClassList[size_t(classIndex)].Class != letter)
    ++classIndex;
  if (classIndex == int(st.StayClassList.size())) st.StayClassList.push_back(rLMKB{letter, {}});

  StatementCache& statements = p.statements();
  const std::vector<KsgServiceRow> services = ServicesOf(statements, PassData(p), st, row, rulesYear, ts);

  KsgRecord rec;
  rec.MtlId = row.ID;
  rec.TipStac = row.tip_stac;
  rec.Ts = ts;
  rec.Lpu = row.LPU;
  rec.Rankin = row.RANKIN;
  rec.Intensiv = row.INTENSIV;
  rec.AppKd = row.APP_KD;
  rec.BedDays = st.RowBedDays;
  rec.PrOms = row.PR_OMS;
  rec.Level = level;
  rec.StacDiag = row.STAC_DIAG;
  rec.CostSf = row.COST_SF;
  rec.ServiceRows = int(services.size());

  DbLookups lookups(statements, st, row, rulesYear, column, ts);
  const CandidateSearch search{statements, PassData(p), st, row, ctx.CurOplat, rulesYear, column, vozr, los, ts,
                               p.NormalizeMkb(ctx, row.STAC_DIAG)};

  BestCandidate best;
  QString exclusion;
  QList<QDate> workingDates;
  int prevOperId = -1;
  bool firstRow = true;
  const KsgServiceRow noServices;

  // The services from the last row to the first (a record without rows is walked once).
  for (int i = std::max(int(services.size()), 1) - 1; i >= 0; --i) {
    const KsgServiceRow& svc = services.empty() ? noServices : services[size_t(i)];

    if (svc.OperId != prevOperId) {
      const Money cost = svc.UslCost.value_or(Money());
      if (rulesYear == 2017) {
        const bool listed = ts == 5 && ((svc.TypeUslug == 1 && rules.reportFrom2017Month(4)) ||
                                        (svc.TypeUslug == 2 && rules.reportFrom2017Month(8)));
        if (listed && svc.DateOper.isValid() && !workingDates.contains(svc.DateOper)) workingDates.push_back(svc.DateOper);
      }
      if (rulesYear == 2017 || cost > Money()) {
        st.RowServicesSum += RoundToKopecks(cost);
        if (svc.OperId != 0) {
          p.writes().write(OperatCostWrite(),
                           {svc.UslCost ? QVariant(svc.UslCost->toDouble()) : QVariant(QMetaType::fromType<double>()),
                            svc.OperId});
        }
      }
    }

    const bool serviceDated = !TrimSpaces(svc.Uslug).isEmpty() && svc.DateOper.isValid();
    if ((serviceDated && (svc.GCnt > 0 || firstRow)) || (!serviceDated && svc.GCnt == 0)) {
      const std::vector<KsgCandidate> candidates = search.of(TrimSpaces(svc.Uslug));

      // From the last candidate towards the first; a short-stay group ends the walk.
      for (size_t j = candidates.size(); j-- > 0;) {
        const KsgCandidate& cand = candidates[j];
        const KsgPriced priced = PriceKsgCandidate(rules, rec, svc, cand, lookups);
        if (priced.OpensIvfClass) {
          st.StayClassList.push_back(rLMKB{letter, {}});
          classIndex = int(st.StayClassList.size()) - 1;
          st.RowServicesSum = Money();
        }
        price.KF_COST = priced.App;
        if (!KsgCandidateExcluded(cand, priced.Ksg, exclusion)) {
          const bool groups = KsgHasGroups(rules, rec, svc, cand);
          if (groups) {
            AddKsgGroupSegments(rules, st.StayClassList[size_t(classIndex)],
                                KsgSegment(rules, priced, rec, svc.OperId, classIndex), rec, svc, cand);
          }
          const QString recKsg = TrimSpaces(cand.RecKsg);
          if (!recKsg.isEmpty() && recKsg != QStringLiteral("R")) exclusion += cand.RecKsg;
          if (priced.Cost > best.Priced.Cost) best = BestCandidate{priced, svc.OperId, groups};
        }
        if (cand.Los == 1) break;
      }
    }
    firstRow = false;
    prevOperId = svc.OperId;
  }

  FinishRecord(p, ctx, row, rules, rec, best, workingDates, classIndex);
}

}  // namespace

QString KsgCandidateSql(int rulesYear, const QString& column) {
  const QString ageLimit = rulesYear == 2017 ? QStringLiteral("6") : QStringLiteral("5");
  return QStringLiteral(
             "select g.los, g.ksg_id, g.mkb, g.uslug, g.dop_mkb, kp.kod_obl, kc.%1 cost, st.stage, st.cost as "
             "stage_cost, st.kv, k.gr, k.sgr, gf.kf, k.ovshort, k.ovlong, k.rec_ksg from ksg16_group g\n"
             "join ksg2016 k on k.ksg_id=g.ksg_id and k.ts=g.ts and k.dbeg<=:dbeg and (k.dend>=:dend or k.dend is "
             "null)\n"
             "left join ksg16_politravm kp on ( kp.mkb  like '%,'|| %3 ||',%') or (kp.mkb like "
             "'%,'||substring( %3 from 1 for 5)||',%')\n"
             "left join group_kf gf on gf.grp=k.gr and gf.dbeg<=:dbeg and (gf.dend>=:dend or gf.dend is null)\n"
             "left join ksg16_cost kc on kc.ksg=g.ksg_id and kc.ts=g.ts and kc.dbeg<=:dbeg and (kc.dend>=:dend or "
             "kc.dend is null)\n"
             "left join stage_ksg st on st.ksg=g.ksg_id and st.uslug=g.uslug and st.datebeg<=:dbeg and "
             "(st.dateend>=:dend or st.dateend is null)\n"
             "where (g.mkb=:mkb or ( %3 like g.mkb||'%' and char_length(g.mkb)<>3) or g.mkb is null) and "
             "(g.uslug=:uslug or g.uslug is null) and (g.los=:los or g.los is null) and\n"
             "      (g.pol=:pol or g.pol is null) and ((g.vozr>:vozr and %2<>g.vozr) or (g.vozr=:vozr) or g.vozr is "
             "null) and\n"
             "      (g.ts=:ts) and ((g.dop_mkb in (select d.diag from diags d where d.mtl_id=:mtl_id and "
             "d.status=23)) or (g.dop_mkb is null)) and (k.oplat=:oplat) and\n"
             "      g.dbeg<=:dbeg and (g.dend>=:dend or g.dend is null)\n"
             "order by g.los, k.rec_ksg, k.gr, kc.%1")
      .arg(column, ageLimit, kMkb);
}

QString KsgServicesSql(int rulesYear) { return ServicesSql(rulesYear); }

QString KsgReportRecordsSql() { return ReportRecordsSql(); }

QString KsgReportOperationsSql(int rulesYear) { return ReportOperationsSql(rulesYear); }

std::vector<KsgServiceRow> KsgServicesOf(Pricing& pricing, const PricingCursorRow& row, int rulesYear, int ts) {
  return ServicesOf(pricing.statements(), PassData(pricing), pricing.st, row, rulesYear, ts);
}

std::vector<KsgServiceRow> KsgRecordServices(Pricing& pricing, const PricingCursorRow& row, int rulesYear, int ts) {
  return RecordServices(pricing.statements(), PassData(pricing), pricing.st, row, rulesYear, ts);
}

QString KsgBodyAreaSql() {
  return QStringLiteral(
      "select distinct kp.kod_obl from ksg16_politravm kp\n"
      "left join diags d on (kp.mkb like '%,'||d.diag||',%' or kp.mkb like '%,'||substring(d.diag from 1 for "
      "5)||',%')\n"
      "and (d.status=23 or (d.status=22 and kp.kod_obl=8)) and d.mtl_id=:mtl_id\n"
      "where (kp.mkb like '%,'|| cast(:mkb as varchar(20)) ||',%') or (kp.mkb like '%,'||substring( cast(:mkb as "
      "varchar(20)) from 1 for 5)||',%') or\n"
      "((kp.mkb like '%,'|| cast(:mkb_reanim as varchar(20)) ||',%') and kp.kod_obl=8) or (d.id is not null)\n"
      "order by kp.kod_obl");
}

QString KsgPolytraumaCostSql(int rulesYear, const QString& column) {
  return QStringLiteral(
             "select kc.%1 cost from ksg16_cost kc where kc.ksg=%2 and kc.ts=:ts and kc.dbeg<=:dbeg and "
             "(kc.dend>=:dend or kc.dend is null)")
      .arg(column)
      .arg(rulesYear == 2017 ? 220 : 216);
}

QString KsgFirstIvfStageSql() {
  return QStringLiteral(
      "select first 1 coalesce(cast(R.DATE_END as DATE), date '2016-12-31') as FD from maked_eco mk left join "
      "stacion s on s.id_ill=mk.id_ill left join reports r on r.repn=s.repn where mk.lpu_id=:lpu and mk.dr=:dr and "
      "mk.nomib=:nomib and (mk.out_stac<=:out_stac) and ((((r.see1=1 and r.see2=1) or (s.repn=:repn)) and "
      "s.sum_mek is null) or (extract(year from mk.out_stac) < extract(year from cast(:start_drep as date)))) and "
      "(mk.stage=1) order by mk.out_stac desc, mk.stage desc");
}

void PriceKsgCase2017(Pricing& pricing, const PricingContext& ctx, const PricingCursorRow& row) {
  PriceKsgCase(pricing, ctx, row, 2017);
}

void PriceKsgCase2016(Pricing& pricing, const PricingContext& ctx, const PricingCursorRow& row) {
  PriceKsgCase(pricing, ctx, row, 2016);
}

void Pricing::PriceKsgCase(const PricingContext& ctx, const PricingCursorRow& row, int rulesYear) {
  if (rulesYear == 2016) PriceKsgCase2016(*this, ctx, row);
  else PriceKsgCase2017(*this, ctx, row);
}
