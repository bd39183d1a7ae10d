/*
 * Loads the stays of one pass (0 local, 1 out-of-region) from the report's dBase tables into the
 * fund's database. CaseLoader reads the records, operations, parents and services once, grouped by
 * the source stay ID. StayPlanner turns each stay into insert rows or a finding. Planned stays are
 * held in pending_ and written in blocks, with keys reserved from the GETID_ILL and GETMTL_ID
 * generators. A stay with a finding is dropped and told in the act. NumberNewborns then numbers
 * newborns' stays, and HandOverPass ends the pass with fresh statistics and a commit.
 */
#include "reception/LoadDbfCases.h"

#include "common/Operator.h"
#include "common/RunError.h"
#include "data/Firebird.h"
#include "common/Text.h"
#include "data/BoundInsert.h"
#include "data/SchemaUpgrade.h"
#include "data/Statements.h"
#include "packages/DbfForXml.h"
#include "platform/dbf/RowSet.h"
#include "reception/CaseValues.h"
#include "reception/LoadDbfConvert.h"
#include "reception/PreTests.h"
#include "run/Gauge.h"
#include "run/ReportSql.h"
#include "run/RunSteps.h"
#include "reception/StaySelection.h"
#include "run/RunContext.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdint>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace reception {

// One act line for a stay that is not loaded. Example: "Случай не загружен: ист.бол. 12, Иванов
// И.И.: mtl.dbf, поле KD = "x" - <reason>."
QString NotLoadedLine(const QString& nomib, const QString& shortName, const QString& file, const QString& field,
                      const QString& value, const QString& reason) {
  return QStringLiteral("Случай не загружен: ист.бол. %1, %2: %3, поле %4 = \"%5\" - %6.")
      .arg(nomib, shortName, file, field, value, reason);
}

}  // namespace reception

namespace {

using namespace reception;
using namespace reception::dbfload;

using firebird::HasKeyRanges;
using firebird::Keys;

// The stays planned before they are written, their keys reserved at once. Desks loading at once
// through one server then take their keys in blocks far apart: with blocks of 256 stays the
// server spent more CPU on four desks' loads at once than with blocks of 2048.
constexpr size_t kStaysPerWrite = 2048;

// Each list names, in order, the columns its table's insert writes. A plan fills the value at the
// position that at() returns for a column name.
const QStringList kStacionColumns = {
    "ID_ILL", "REPN", "FAMILY", "NAME", "FATHER", "POL", "OBL", "G_S", "DOKUMENT", "KATEGOR", "OTDELENIE", "FIRST",
    "RW_RESULT", "TRAVMA", "BL1_FIRST", "BL1_POVOD", "BL1_POL", "BL1_VOZR", "NAPRAVLEN", "DISE_TIME", "SOOTVTSTV",
    "NUM_KARTA", "AIDS_RESULT", "DR", "IN_STAC", "OUT_STAC", "DZ", "BL1_START", "BL1_END", "DATA_ZAPOL", "RESP",
    "HOUSE", "FLAT", "POL_OBL", "SOCIUM", "D_NOMBER", "IN_STAC_T", "OUT_STAC_T", "KOD_LPU", "MCOD", "HASH", "RAION",
    "PUNCT", "STRIT", "COURP", "D_SERIA", "FIO", "NOMIB", "SERIA", "NUMBER", "POLIS", "NAPR_DIAG", "PROF_DIAG",
    "COMP1", "COMP2", "COMP3", "ACCOMP1", "ACCOMP2", "ACCOMP3", "STAC_DIAGS", "KOD_MESS", "SRES_LECHEN",
    "SISHOD_LECE", "ACCOMP_L1", "ACCOMP_L2", "ACCOMP_L3", "VOZRAST", "VOZRASTM", "DATE_CONS", "CONSENT",
    "F_PLACEW", "F_OKSM", "F_STREET", "F_NPUNKT", "F_DELEGAT", "F_STATUS", "F_DOCS", "VOV", "DATE_N", "DATE_E",
    "VPOLIS", "DOPFOND", "IDCASE", "PR_NOV", "EMERGENCY", "INTOXICAT", "PENSION", "KDMTL", "OCNCOSTMTL",
    "COPALLCOSTMTL", "MTLCOSTMTL", "NOVOR", "MTLCNT", "RSLT", "ISHOD", "PR_FED"};

const QStringList kMtlColumns = {
    "ID", "ID_ILL", "REPN", "NOM_MTL", "OPLAT", "OTDELENIE", "PROFILE", "STAN_OBSL", "STAN_LECEN", "RES_LECHEN",
    "ISHOD_LECE", "KURACIA", "EXTREN", "INTENSIV", "INTERRUPT", "PR_OMS", "STAC_DIAG", "DREANIM", "KOD_MES",
    "ACCOMP1", "ACCOMP2", "ACCOMP3", "MES_ACC1", "MES_ACC2", "MES_ACC3", "ACCOMP_L1", "ACCOMP_L2", "ACCOMP_L3",
    "COMP1", "COMP2", "COMP3", "KASH_MES", "KOD_MES_IT", "REANIM", "STARTD", "FINISH", "DETECT", "VR_SPEC", "VR_FIO",
    "VIDMTL", "KDGUZO", "URMES", "APPEND", "APP_KD", "VMP_MET", "VID_POM", "KD", "KDOMS", "KDMES", "KDSVMES",
    "KDNOT", "OCNCOST", "DOPCOST", "COP1COST", "COP2COST", "COP3COST", "PROFIL_BED", "RSLT", "ISHOD", "PR_FED"};

const QStringList kDiagsColumns = {"MTL_ID", "DIAG", "MES", "VR_ACTION", "STATUS", "NUM"};
const QStringList kOperatColumns = {"ID_ILL",    "REPN",      "OPER",      "COMPLIC",   "TIME_OPER", "FIO",
                                    "USLUG",     "ANAESTHES", "APP_ENDOK", "APP_LASER", "APP_KRIOG", "DATE_OPER",
                                    "NOM_MTL"};
const QStringList kParentsColumns = {"ID_ILL", "REPN",  "FAMILY", "NAME", "FATHER", "SERIA", "DR",
                                     "NUMBER", "DOC_S", "DOC_N",  "ADR",  "OBL",    "POLIS"};
const QStringList kMtluslColumns = {"ID_ILL", "REPN", "NOM_MTL", "DOKAZ", "USLUG", "KOLVO", "STAGE"};

}  // namespace

namespace reception {

// Each table pairs with the same column list its insert uses, built once on first call.
const std::vector<LoadedTable>& LoadedTables() {
  static const std::vector<LoadedTable> tables = {
      {QStringLiteral("STACION"), kStacionColumns}, {QStringLiteral("MTL"), kMtlColumns},
      {QStringLiteral("DIAGS"), kDiagsColumns},     {QStringLiteral("OPERAT"), kOperatColumns},
      {QStringLiteral("PARENTS"), kParentsColumns}, {QStringLiteral("MTLUSL"), kMtluslColumns}};
  return tables;
}

}  // namespace reception

namespace reception::dbfload {

// Each add registers one table's batched insert under the run's transaction handle, and all
// flushes them together.
CaseInserts::CaseInserts(const QSqlDatabase& db, firebird::ApiHandle* transaction)
    : all(db, transaction),
      stacion(all.add(QStringLiteral("STACION"), kStacionColumns)),
      mtl(all.add(QStringLiteral("MTL"), kMtlColumns)),
      diags(all.add(QStringLiteral("DIAGS"), kDiagsColumns)),
      operat(all.add(QStringLiteral("OPERAT"), kOperatColumns)),
      parents(all.add(QStringLiteral("PARENTS"), kParentsColumns)),
      mtlusl(all.add(QStringLiteral("MTLUSL"), kMtluslColumns)) {}

}  // namespace reception::dbfload

namespace {

// The rows of one stay whose keys are given.
void insertStay(CaseInserts& inserts, StayPlan& plan) {
  // Keys are already set by giveKeys, so this order does not depend on any value the database
  // returns: the stay row, then each record's diagnoses and record row, then operations, parents
  // and services.
  inserts.stacion.exec(plan.stacion);
  for (RecordPlan& r : plan.records) {
    for (QVariantList& d : r.diags) inserts.diags.exec(d);
    inserts.mtl.exec(r.mtl);
  }
  for (QVariantList& v : plan.operations) inserts.operat.exec(v);
  for (QVariantList& v : plan.parents) inserts.parents.exec(v);
  for (QVariantList& v : plan.services) inserts.mtlusl.exec(v);
}

class CaseLoader {
 public:
  CaseLoader(RunContext& ctx, int pass)
      : ctx_(ctx),
        local_(pass == 0),
        inserts_(ctx.db, ctx.tx.handle()),
        getIdIll_(ctx.db, QStringLiteral("GETID_ILL"), HasKeyRanges(ctx.db)),
        getMtlId_(ctx.db, QStringLiteral("GETMTL_ID"), HasKeyRanges(ctx.db)),
        planner_(ctx, local_, inserts_) {}

  // Every related table is read once and grouped before the loop, so each stay finds its rows by
  // ID without a query per stay.
  void run(const SourceRows& stays) {
    const WholeTables whole = WholeTablesOf(ctx_);
    withParents_ = whole.parents;
    withServices_ = whole.services;
    // The records' table may have been written by the run (its registration): read through the
    // run's own local SQL.
    records_ = groupById(ctx_, RecordsTable());
    operations_ = groupByIdFromFile(ctx_, OperationsTable());
    if (withParents_) parentRows_ = groupByIdFromFile(ctx_, ParentsTable());
    if (withServices_) serviceRows_ = groupByIdFromFile(ctx_, ServicesTable());

    const QString progressText =
        local_ ? QStringLiteral("Загрузка данных (мест.)...") : QStringLiteral("Загрузка данных (иног.)...");
    // The gauge moves one step per selected stay, loaded or not.
    const int n = stays.rows.size();
    Gauge gauge(ctx_.op, kWindowEveryStep);
    gauge.start(progressText, n);
    for (int i = 0; i < n; ++i) {
      loadStay(stays, i);
      gauge.step();
    }
    // flush() moves the stays still pending into the insert batches, and all.flush() then sends
    // what is left in them.
    flush();
    inserts_.all.flush();
  }

 private:
  void loadStay(const SourceRows& stays, int row) {
    StayPlan plan;
    Reader s(stays, row, QStringLiteral("stacion.dbf"), plan.finding);
    planner_.planStay(s, plan);
    // Related rows are joined through the source "ID" of stacion.dbf, not through the ID_ILL given
    // later.
    const QVariant stayId = s.raw("ID");
    for (int r : records_.of(stayId)) {
      Reader m(records_.rows, r, QStringLiteral("mtl.dbf"), plan.finding);
      plan.records.push_back(planner_.planRecord(m));
    }
    for (int r : operations_.of(stayId)) {
      Reader o(operations_.rows, r, QStringLiteral("operat.dbf"), plan.finding);
      plan.operations.push_back(planner_.planOperation(o));
    }
    if (withParents_)
      for (int r : parentRows_.of(stayId)) {
        Reader p(parentRows_.rows, r, QStringLiteral("parents.dbf"), plan.finding);
        plan.parents.push_back(planner_.planParent(p));
      }
    if (withServices_)
      for (int r : serviceRows_.of(stayId)) {
        Reader u(serviceRows_.rows, r, QStringLiteral("mtlusl.dbf"), plan.finding);
        plan.services.push_back(planner_.planService(u));
      }
    // planFromRecords runs after all the related rows are planned. Like every Reader, it may set
    // the finding.
    planner_.planFromRecords(plan);

    // One finding drops the whole stay, its records and related rows included. The stay takes no
    // keys and is not counted in DocumentErrorCases.
    if (plan.finding) {
      const Finding& f = *plan.finding;
      QString line = NotLoadedLine(s.text("NOMIB"), ShortFullName(s.text("FAMILY"), s.text("NAME"), s.text("FATHER")),
                                   f.file, f.field, f.value, f.reason);
      // The stays before it are written first, as the act's lines follow the writing.
      flush();
      inserts_.all.flush();
      ctx_.act.line(line);
      return;
    }
    pending_.push_back(std::move(plan));
    // A full block of kStaysPerWrite stays is written before the next stay is planned.
    if (pending_.size() == kStaysPerWrite) flush();
  }

  // Writes the planned stays with keys reserved for them at once.
  void flush() {
    // Example: pending stays with 2, 0 and 5 records reserve 3 stay keys and 7 record keys in two
    // requests.
    if (pending_.empty()) return;
    size_t records = 0;
    for (const StayPlan& p : pending_) records += p.records.size();
    getIdIll_.reserve(int(pending_.size()));
    getMtlId_.reserve(int(records));
    // All keys are given before any insert, so each block's keys come from its own reservation.
    for (StayPlan& p : pending_) giveKeys(p);
    for (StayPlan& p : pending_) insertStay(inserts_, p);
    pending_.clear();
  }

  // The stay's key and its records' keys, in the order of the stays.
  void giveKeys(StayPlan& plan) {
    const int idIll = getIdIll_.next();
    plan.stacion[inserts_.stacion.at("ID_ILL")] = idIll;
    // A stay whose document check failed is listed under its new ID_ILL.
    if (plan.documentFails) ctx_.st.DocumentErrorCases << QString::number(idIll);
    const int mtlIdAt = inserts_.mtl.at("ID"), mtlIllAt = inserts_.mtl.at("ID_ILL");
    const int diagMtlAt = inserts_.diags.at("MTL_ID");
    for (RecordPlan& r : plan.records) {
      const int id = getMtlId_.next();
      r.mtl[mtlIdAt] = id;
      r.mtl[mtlIllAt] = idIll;
      // Diagnoses point to their record through the record's new ID in MTL_ID.
      for (QVariantList& d : r.diags) d[diagMtlAt] = id;
    }
    // Operations, parents and services belong to the stay only, and they get its ID_ILL.
    const auto stayOf = [&](const firebird::InsertColumns& t, std::vector<QVariantList>& rows) {
      const int at = t.at("ID_ILL");
      for (QVariantList& v : rows) v[at] = idIll;
    };
    stayOf(inserts_.operat, plan.operations);
    stayOf(inserts_.parents, plan.parents);
    stayOf(inserts_.mtlusl, plan.services);
  }

  RunContext& ctx_;
  bool local_;
  CaseInserts inserts_;
  Keys getIdIll_, getMtlId_;
  StayPlanner planner_;
  std::vector<StayPlan> pending_;  // planned stays not written yet
  Grouped records_, operations_, parentRows_, serviceRows_;
  bool withParents_ = false, withServices_ = false;
};

}  // namespace

void LoadDbfCases(RunContext& ctx, int pass) {
  RunState& st = ctx.st;
  // The list is cleared only for pass 1, so the documents found failing on pass 0 are kept while
  // pass 0 adds to them.
  if (pass != 0) st.DocumentErrorCases.clear();
  SourceRows stays;
  stays.rows = SelectDbf(ctx, StaySelectionSql(st.RepeatUplCondition, pass == 0), SelectionParams(ctx));
  CaseLoader loader(ctx, pass);
  loader.run(stays);
  // Newborns are numbered after the load, over what is now in the database for CurRepn.
  NumberNewborns(ctx, pass);
}

// For each parents row of the current report, the query finds the stays of the same person (same
// family, name, patronymic with null and empty treated alike, and birth date) in the reports of
// the same month and institution. These are the current report, or those with see1 and see2 both
// 1, in stacion id order.
void NumberNewborns(RunContext& ctx, int pass) {
  const QString columns = pass == 0
                              ? QStringLiteral("p.id_ill, s.id_ill sid, s.family, r.lpu, s.polis, s.pol, s.idcase, "
                                               "r.tip_stac, s.dr, s.in_stac, s.vozrastm")
                              : QStringLiteral("p.id_ill, s.id_ill sid, r.lpu, s.polis, s.pol, s.idcase, r.tip_stac, "
                                               "s.dr, s.in_stac, s.vozrastm");
  const QString sql =
      QStringLiteral("select ") + columns +
      QStringLiteral(" from parents p\n"
                     "join reports r on r.repn=p.repn\n"
                     "join parents p1 on p1.repn in (select r1.repn from reports r1 where r1.date_beg=r.date_beg and "
                     "r1.lpu=r.lpu and (r1.repn=r.repn or (r1.see1=1 and r1.see2=1))) and\n"
                     " p1.family=p.family and p1.name=p.name and\n"
                     " (p1.father=coalesce(p.father, '') or (p1.father is null and coalesce(p.father, '')='')) and\n"
                     " p1.dr=p.dr\n"
                     "join stacion s on s.id_ill=p1.id_ill\n"
                     "where r.repn=:repn\n"
                     "order by p.id_ill, s.id_ill");
  Statement q(ctx.db, sql, Refusal::Captioned(QStringLiteral("Ошибка выбора новорожденных")));
  q.bind(QStringLiteral(":repn"), ctx.st.CurRepn);
  q.exec();

  struct Newborn {
    int sid;
    qint64 novor;
  };
  std::vector<Newborn> numbered;
  QList<int> list{0};
  int running = 0;
  int group = 0;
  while (q.next()) {
    const int pid = q.value(QStringLiteral("id_ill")).toInt();
    const int sid = q.value(QStringLiteral("sid")).toInt();
    const QDate dr = q.value(QStringLiteral("dr")).toDate();
    const QDate inStac = q.value(QStringLiteral("in_stac")).toDate();
    // A row is skipped when either date is missing or when the child was no longer a newborn at
    // admission (NewbornLimit(dr) <= in_stac).
    if (!dr.isValid() || !inStac.isValid() || NewbornLimit(dr) <= inStac) continue;
    // A new parents row whose own stay ID already came up as the first numbered stay of an earlier
    // group is skipped (running -1). Otherwise the first stay of its group is remembered.
    if (pid != group) {
      group = pid;
      running = 0;
      if (list.contains(pid)) running = -1;
      else list << sid;
    }
    // Stays are numbered 1, 2, 3… within the group in stay ID order. Example: three stays give
    // NewbornNumber(pol, dr, 1), then 2, then 3.
    if (running >= 0) {
      ++running;
      numbered.push_back({sid, NewbornNumber(q.value(QStringLiteral("pol")).toInt(), dr, running)});
    }
  }
  // When no stay qualifies, the update statement is never prepared.
  if (numbered.empty()) return;
  Statement up(ctx.db, QStringLiteral("update stacion s set s.novor=:novor where s.id_ill=:id_ill"),
               Refusal::Captioned(QStringLiteral("Ошибка записи NOVOR")));
  for (const Newborn& n : numbered) {
    up.bind(QStringLiteral(":novor"), n.novor);
    up.bind(QStringLiteral(":id_ill"), n.sid);
    up.exec();
  }
}

// LEKAR is refreshed along with the tables this load writes.
void RefreshCaseStatistics(RunContext& ctx) {
  static const QStringList tables = {QStringLiteral("STACION"), QStringLiteral("MTL"),    QStringLiteral("DIAGS"),
                                     QStringLiteral("LEKAR"),   QStringLiteral("OPERAT"), QStringLiteral("PARENTS"),
                                     QStringLiteral("MTLUSL")};
  // Statistics only guide the engine's plans: an index that another desk's run is refreshing at
  // the same moment keeps its figures, and the run goes on.
  scripts::refreshIndexStatistics(ctx.db, tables, nullptr);
}

// Pass 0 or 1 ends here. In forming with WhoDetail 2 or more, DataPresent follows the pass's
// count; otherwise it keeps its value. Without data the pass is neither committed nor prepared for
// XML. Outside RegistrySource 2, XmlPackagesFound is cleared after the pass, so a later pass
// prepares its DBF report for XML.
void HandOverPass(RunContext& ctx, int pass) {
  RunState& st = ctx.st;
  // 9.
  if (!ctx.in.Accepting() && ctx.in.WhoDetail >= 2) st.DataPresent = st.ReportCounts[size_t(pass)] > 0;
  // 10.
  if (!st.DataPresent) return;
  // The statements that follow, in this run and the next, plan by the tables' present size.
  RefreshCaseStatistics(ctx);
  // 11.
  reception::CommitRun(ctx);
  // 12. The load wrote the bed profiles, the record counts and the operations' records.
  if (!st.XmlPackagesFound) packages::PrepareDbfReportForXml(ctx, st.CurRepn, pass, true);
  // 13.
  if (st.RegistrySource != 2) st.XmlPackagesFound = false;
}
