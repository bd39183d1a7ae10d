// The services of a record as the group rules read them: by the statement of the one record,
// or from those of every record of its report read at once for a discharge month; with the
// comorbidity coefficients its accompanying diagnoses give.

#include "pricing/KsgPricing.h"
#include "data/Statements.h"

#include "pricing/KsgInternal.h"
#include "pricing/PricingHelpers.h"
#include "common/Dates.h"

#include <optional>

namespace ksg {

namespace {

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

// One row of the report's records: its stay and number, its id and the record's columns.
struct ReportRecordRow {
  qint64 Key = 0;
  int MtlId = 0;
  KsgServiceRow Service;  // the record's columns only
};

std::vector<ReportRecordRow> ReadReportRecords(StatementCache& statements, const PricingState& st, int repn) {
  std::vector<ReportRecordRow> records;
  const QString key = QStringLiteral("reportRecords");
  Statement& q = statements.get(key, KsgReportRecordsSql);
  q.bind(QStringLiteral(":repn"), repn);
  BindValidity(q, st);
  q.exec();
  const StatementRow r = statements.row(key);
  while (q.next()) {
    const QVariant nomMtl = r["NOM_MTL"];
    if (nomMtl.isNull()) continue;
    ReportRecordRow& rec = records.emplace_back();
    rec.Key = ReportServices::keyOf(r["ID_ILL"].toInt(), nomMtl.toInt());
    rec.MtlId = r["MID"].toInt();
    FillRecord(rec.Service, r);
  }
  q.finish();
  return records;
}

}  // namespace

// The services of a record with their tariffs, groups and coefficients, by the statement of
// one record.
std::vector<KsgServiceRow> RecordServices(StatementCache& statements, KsgPassData& data, const PricingState& st,
                                          const PricingCursorRow& row, int rulesYear, int ts) {
  const QString key = QStringLiteral("services%1").arg(rulesYear);
  Statement& q = statements.get(key, [rulesYear] { return KsgServicesSql(rulesYear); });
  q.bind(QStringLiteral(":id_ill"), row.ID_ILL);
  q.bind(QStringLiteral(":nom_mtl"), row.NOM_MTL);
  BindValidity(q, st);
  q.bind(QStringLiteral(":mes"), row.KOD_MES);
  q.bind(QStringLiteral(":ts"), ts);
  const std::vector<KsgServiceRow> read = ReadServices(q, statements, key, rulesYear);
  const std::vector<KsgPassData::Comorbidity>& list = ComorbidityList(statements, data, st);
  if (list.empty()) return read;
  const std::vector<double> kfs = ComorbidityKfs(list, RecordAccompanying(statements, row.ID));
  std::vector<KsgServiceRow> out;
  for (const KsgServiceRow& svc : read) WithComorbidity(svc, kfs, [&](KsgServiceRow r) { out.push_back(std::move(r)); });
  return out;
}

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
    Statement& q = statements.get(key, [rulesYear] { return KsgReportOperationsSql(rulesYear); });
    q.bind(QStringLiteral(":repn"), repn);
    BindValidity(q, st);
    q.bind(QStringLiteral(":ts"), ts);
    q.exec();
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

  std::vector<ReportRecordRow> records = ReadReportRecords(statements, st, repn);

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
    auto add = [&](const ReportRecordRow& rec, const ReportOperation* o) {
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

}  // namespace ksg

std::vector<KsgServiceRow> KsgServicesOf(Pricing& pricing, const PricingCursorRow& row, int rulesYear, int ts) {
  return ksg::ServicesOf(pricing.statements(), ksg::PassData(pricing), pricing.st, row, rulesYear, ts);
}

std::vector<KsgServiceRow> KsgRecordServices(Pricing& pricing, const PricingCursorRow& row, int rulesYear, int ts) {
  return ksg::RecordServices(pricing.statements(), ksg::PassData(pricing), pricing.st, row, rulesYear, ts);
}
