#include "reception/LoadDbfCases.h"

#include "common/Calendar.h"
#include "common/Dates.h"
#include "common/Operator.h"
#include "common/Text.h"
#include "data/BoundInsert.h"
#include "data/SchemaUpgrade.h"
#include "packages/DbfForXml.h"
#include "platform/dbf/RowSet.h"
#include "reception/CaseValues.h"
#include "reception/PreTests.h"
#include "run/Gauge.h"
#include "run/ReportSql.h"
#include "run/RunSteps.h"
#include "reception/StaySelection.h"
#include "run/RunContext.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace reception {

QString NotLoadedLine(const QString& nomib, const QString& shortName, const QString& file, const QString& field,
                      const QString& value, const QString& reason) {
  return QStringLiteral("Случай не загружен: ист.бол. %1, %2: %3, поле %4 = \"%5\" - %6.")
      .arg(nomib, shortName, file, field, value, reason);
}

}  // namespace reception

namespace {

using namespace reception;

using firebird::HasKeyRanges;
using firebird::Keys;
using firebird::TableInsert;

// The first value of a stay that cannot be loaded.
struct Finding {
  QString file, field, value, reason;
};

// A received table's rows with the positions of the fields the load asks for (-1: missing),
// looked up once per field name.
struct SourceRows {
  dbf::RowSet rows;
  mutable std::unordered_map<const char*, int> fields;
  int field(const char* name) const {
    const auto it = fields.find(name);
    if (it != fields.end()) return it->second;
    const int c = rows.column(QLatin1String(name));
    fields.emplace(name, c);
    return c;
  }
};

// Reads of one row of a received table with the load's conversions. A value that does not
// convert records a finding for the stay and reads as the blank value.
class Reader {
 public:
  Reader(const SourceRows& rows, int row, const QString& file, std::optional<Finding>& finding)
      : rows_(rows), row_(rows.rows.row(row)), file_(file), finding_(finding) {}

  bool has(const char* field) const { return rows_.field(field) >= 0; }
  // The value; a missing field raises dbf::Error (the run ends).
  QVariant raw(const char* field) const {
    const int c = rows_.field(field);
    if (c < 0) throw dbf::Error(QStringLiteral("%1: поле %2 не найдено.").arg(file_, QLatin1String(field)));
    return row_.value(c);
  }

  void fail(const char* field, const QString& value, const QString& reason) {
    if (!finding_) finding_ = Finding{file_, QLatin1String(field), value, reason};
  }

  // "as integer": blank 0.
  qint64 integer(const char* field) {
    const QVariant v = raw(field);
    qint64 out = 0;
    if (!toInteger(v, &out)) fail(field, dbf::toText(v), QStringLiteral("не число"));
    return out;
  }
  // "as read" into an integer column: blank null.
  QVariant readInteger(const char* field) {
    const QVariant v = raw(field);
    if (v.isNull()) return QVariant(QMetaType::fromType<int>());
    return integer(field);
  }
  // An integer read under a guard: nothing when the field is missing or does not convert.
  std::optional<qint64> guardedInteger(const char* field) const {
    if (!has(field)) return std::nullopt;
    qint64 out = 0;
    if (!toInteger(raw(field), &out)) return std::nullopt;
    return out;
  }
  // "as text": blank "".
  QString text(const char* field) const { return dbf::toText(raw(field)); }
  // "as date": blank 30.12.1899.
  QDate date(const char* field) {
    const QVariant v = raw(field);
    try {
      return dbf::toDate(v);
    } catch (const dbf::Error&) {
      fail(field, dbf::toText(v), QStringLiteral("не дата"));
      return dbf::zeroDate();
    }
  }
  // A date, null when blank after trimming.
  QVariant dateOrNull(const char* field) {
    if (TrimSpaces(text(field)).isEmpty()) return QVariant(QMetaType::fromType<QDate>());
    return date(field);
  }

  static bool toInteger(const QVariant& v, qint64* out) {
    if (v.typeId() == QMetaType::Double && (!std::isfinite(v.toDouble()) || std::abs(v.toDouble()) > 9e15))
      return false;
    try {
      *out = dbf::toInt(v);
      return true;
    } catch (const dbf::Error&) {
      return false;
    }
  }

 private:
  const SourceRows& rows_;
  dbf::RowSet::Row row_;
  QString file_;
  std::optional<Finding>& finding_;
};

QVariant nullInt() { return QVariant(QMetaType::fromType<int>()); }
QVariant nullText() { return QVariant(QMetaType::fromType<QString>()); }

// Values of one insert, set by column name and checked against the column.
class Values {
 public:
  Values(const TableInsert& t, Reader& r) : t_(t), r_(r), v_(t.size()) {}
  // field names the received field in a finding; null: the column's own name.
  void set(const char* column, QVariant value, const char* field = nullptr) {
    const int i = t_.at(column);
    const QString why = t_.check(i, value);
    if (!why.isEmpty()) r_.fail(field ? field : column, value.toString(), why);
    v_[i] = value;
  }
  void setNull(const char* column) { v_[t_.at(column)] = QVariant(); }
  QVariantList& list() { return v_; }

 private:
  const TableInsert& t_;
  Reader& r_;
  QVariantList v_;
};

// Received rows of a table grouped by their stay ID, in the table's stored order.
struct Grouped {
  SourceRows rows;
  std::unordered_map<double, std::vector<int>> byId;
  const std::vector<int>& of(const QVariant& id) const {
    static const std::vector<int> none;
    if (id.isNull()) return none;
    const auto it = byId.find(id.toDouble());
    return it == byId.end() ? none : it->second;
  }
};

Grouped groupById(RunContext& ctx, const QString& table) {
  Grouped g;
  g.rows.rows = SelectDbf(ctx, QStringLiteral("select * from ") + table);
  const dbf::RowSet& rows = g.rows.rows;
  const int col = rows.requireColumn(QStringLiteral("ID"));
  for (int i = 0; i < rows.size(); ++i) {
    const QVariant id = rows.row(i).value(col);
    if (id.isNull()) continue;
    bool ok = false;
    const double key = id.toDouble(&ok);
    if (ok) g.byId[key].push_back(i);
  }
  return g;
}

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

const std::vector<LoadedTable>& LoadedTables() {
  static const std::vector<LoadedTable> tables = {
      {QStringLiteral("STACION"), kStacionColumns}, {QStringLiteral("MTL"), kMtlColumns},
      {QStringLiteral("DIAGS"), kDiagsColumns},     {QStringLiteral("OPERAT"), kOperatColumns},
      {QStringLiteral("PARENTS"), kParentsColumns}, {QStringLiteral("MTLUSL"), kMtluslColumns}};
  return tables;
}

}  // namespace reception

namespace {

// The federal codes of the database conversion (SP_CONV_DBFTOXML), read once per load, so that
// the rows are written with them. Null where the conversion finds none, and where its choice is
// not certain (a blank code in FED_TO_TFOMS): the conversion fills what is left blank.
class FederalCodes {
 public:
  explicit FederalCodes(const QSqlDatabase& db) {
    readDated(db, QStringLiteral("select old_result, idrmp, datebeg, dateend from result_fed"), results_);
    readDated(db, QStringLiteral("select old_id, idiz, datebeg, dateend from ishod_fed"), outcomes_);
    QSqlQuery q = select(db, QStringLiteral("select kod_old, kod_new from fed_to_tfoms where kod_old is not null"));
    while (q.next()) {
      Profile& p = profiles_[q.value(0).toLongLong()];
      if (q.value(1).isNull()) p.blank = true;
      else if (!p.lowest || q.value(1).toLongLong() < *p.lowest) p.lowest = q.value(1).toLongLong();
    }
  }

  // RESULT_FED.IDRMP of an old outcome code on a date.
  QVariant result(const QVariant& old, const QDate& on) const { return dated(results_, old, on); }
  // ISHOD_FED.IDIZ of an old result code on a date.
  QVariant outcome(const QVariant& old, const QDate& on) const { return dated(outcomes_, old, on); }
  // FED_TO_TFOMS.KOD_NEW of an ОМС profile.
  QVariant profile(const QVariant& oms) const {
    if (oms.isNull()) return nullInt();
    const auto it = profiles_.find(oms.toLongLong());
    if (it == profiles_.end() || it->second.blank || !it->second.lowest) return nullInt();
    return *it->second.lowest;
  }

 private:
  struct Dated {
    qint64 code;
    QDate beg, end;  // invalid: open
  };
  struct Profile {
    std::optional<qint64> lowest;
    bool blank = false;
  };
  using DatedCodes = std::unordered_map<qint64, std::vector<Dated>>;

  static QSqlQuery select(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql)) throw RunError(QStringLiteral("Ошибка чтения справочника: ") + q.lastError().text());
    return q;
  }
  static void readDated(const QSqlDatabase& db, const QString& sql, DatedCodes& codes) {
    QSqlQuery q = select(db, sql);
    while (q.next())
      if (!q.value(0).isNull() && !q.value(1).isNull())
        codes[q.value(0).toLongLong()].push_back({q.value(1).toLongLong(), q.value(2).toDate(), q.value(3).toDate()});
  }
  // The lowest code valid on the date; a blank date meets only codes open at both ends.
  static QVariant dated(const DatedCodes& codes, const QVariant& old, const QDate& on) {
    if (old.isNull()) return nullInt();
    const auto it = codes.find(old.toLongLong());
    if (it == codes.end()) return nullInt();
    std::optional<qint64> lowest;
    for (const Dated& d : it->second) {
      const bool fromOk = !d.beg.isValid() || (on.isValid() && d.beg <= on);
      const bool toOk = !d.end.isValid() || (on.isValid() && d.end >= on);
      if (fromOk && toOk && (!lowest || d.code < *lowest)) lowest = d.code;
    }
    return lowest ? QVariant(*lowest) : nullInt();
  }

  DatedCodes results_, outcomes_;
  std::unordered_map<qint64, Profile> profiles_;
};

struct RecordPlan {
  QVariantList mtl;
  std::vector<QVariantList> diags;
};

// Everything one stay writes, with the keys still to be given.
struct StayPlan {
  QVariantList stacion;
  std::vector<RecordPlan> records;
  std::vector<QVariantList> operations, parents, services;
  bool documentFails = false;
  std::optional<Finding> finding;
};

class CaseLoader {
 public:
  CaseLoader(RunContext& ctx, int pass)
      : ctx_(ctx),
        local_(pass == 0),
        stacion_(ctx.db, QStringLiteral("STACION"), kStacionColumns),
        mtl_(ctx.db, QStringLiteral("MTL"), kMtlColumns),
        diags_(ctx.db, QStringLiteral("DIAGS"), kDiagsColumns),
        operat_(ctx.db, QStringLiteral("OPERAT"), kOperatColumns),
        parents_(ctx.db, QStringLiteral("PARENTS"), kParentsColumns),
        mtlusl_(ctx.db, QStringLiteral("MTLUSL"), kMtluslColumns),
        getIdIll_(ctx.db, QStringLiteral("GETID_ILL"), HasKeyRanges(ctx.db)),
        getMtlId_(ctx.db, QStringLiteral("GETMTL_ID"), HasKeyRanges(ctx.db)),
        codes_(ctx.db) {
    QString error;
    if (!calendar_.load(ctx.db, &error)) throw RunError(error);
    QSqlQuery q(ctx.db);
    if (!q.exec(QStringLiteral("select tip, oms, new_bed from lst_koiki")))
      throw RunError(QStringLiteral("Ошибка чтения LST_KOIKI: ") + q.lastError().text());
    while (q.next())
      if (!prOms_.contains(q.value(0).toInt())) {
        prOms_.insert(q.value(0).toInt(), q.value(1));
        bedProfiles_.insert(q.value(0).toInt(), q.value(2));
      }
  }

  void run(const SourceRows& stays) {
    RunState& st = ctx_.st;
    const QDate beg = st.PeriodBeg;
    records_ = groupById(ctx_, QStringLiteral("mtl.dbf"));
    operations_ = groupById(ctx_, QStringLiteral("Operat.dbf"));
    withParents_ = ctx_.reportSql().hasTable(QStringLiteral("parents.dbf")) && beg >= QDate(2009, 4, 1);
    withServices_ = ctx_.reportSql().hasTable(QStringLiteral("mtlusl.dbf")) && beg >= QDate(2011, 1, 1);
    if (withParents_) parentRows_ = groupById(ctx_, QStringLiteral("parents.dbf"));
    if (withServices_) serviceRows_ = groupById(ctx_, QStringLiteral("mtlusl.dbf"));

    const QString progressText =
        local_ ? QStringLiteral("Загрузка данных (мест.)...") : QStringLiteral("Загрузка данных (иног.)...");
    const int n = stays.rows.size();
    Gauge gauge(ctx_.op, kWindowEveryStep);
    gauge.start(progressText, n);
    for (int i = 0; i < n; ++i) {
      loadStay(stays, i);
      gauge.step();
    }
    flush();
  }

 private:
  void loadStay(const SourceRows& stays, int row) {
    StayPlan plan;
    Reader s(stays, row, QStringLiteral("stacion.dbf"), plan.finding);
    planStay(s, plan);
    const QVariant stayId = s.raw("ID");
    for (int r : records_.of(stayId)) {
      Reader m(records_.rows, r, QStringLiteral("mtl.dbf"), plan.finding);
      plan.records.push_back(planRecord(m));
    }
    for (int r : operations_.of(stayId)) {
      Reader o(operations_.rows, r, QStringLiteral("operat.dbf"), plan.finding);
      plan.operations.push_back(planOperation(o));
    }
    if (withParents_)
      for (int r : parentRows_.of(stayId)) {
        Reader p(parentRows_.rows, r, QStringLiteral("parents.dbf"), plan.finding);
        plan.parents.push_back(planParent(p));
      }
    if (withServices_)
      for (int r : serviceRows_.of(stayId)) {
        Reader u(serviceRows_.rows, r, QStringLiteral("mtlusl.dbf"), plan.finding);
        plan.services.push_back(planService(u));
      }
    planFromRecords(plan);

    if (plan.finding) {
      // The stays before it are written first, as the act's lines follow the writing.
      flush();
      const Finding& f = *plan.finding;
      ctx_.act.line(NotLoadedLine(s.text("NOMIB"), ShortFullName(s.text("FAMILY"), s.text("NAME"), s.text("FATHER")),
                                  f.file, f.field, f.value, f.reason));
      return;
    }
    pending_.push_back(std::move(plan));
    if (pending_.size() == 256) flush();
  }

  // Writes the planned stays with keys reserved for them at once.
  void flush() {
    if (pending_.empty()) return;
    size_t records = 0;
    for (const StayPlan& p : pending_) records += p.records.size();
    getIdIll_.reserve(int(pending_.size()));
    getMtlId_.reserve(int(records));
    for (StayPlan& p : pending_) write(p);
    pending_.clear();
  }

  void write(StayPlan& plan) {
    const int idIll = getIdIll_.next();
    plan.stacion[stacion_.at("ID_ILL")] = idIll;
    stacion_.exec(plan.stacion);
    if (plan.documentFails) ctx_.st.DocumentErrorCases << QString::number(idIll);
    const int mtlIdAt = mtl_.at("ID"), mtlIllAt = mtl_.at("ID_ILL"), diagMtlAt = diags_.at("MTL_ID");
    for (RecordPlan& r : plan.records) {
      const int id = getMtlId_.next();
      r.mtl[mtlIdAt] = id;
      r.mtl[mtlIllAt] = idIll;
      for (QVariantList& d : r.diags) {
        d[diagMtlAt] = id;
        diags_.exec(d);
      }
      mtl_.exec(r.mtl);
    }
    const auto putAll = [&](TableInsert& t, std::vector<QVariantList>& rows) {
      const int at = t.at("ID_ILL");
      for (QVariantList& v : rows) {
        v[at] = idIll;
        t.exec(v);
      }
    };
    putAll(operat_, plan.operations);
    putAll(parents_, plan.parents);
    putAll(mtlusl_, plan.services);
  }

  // What follows from the stay's rows as a whole: the count of records (their highest number),
  // the stay's federal profile (of its last main record) and the record of every operation.
  void planFromRecords(StayPlan& plan) const {
    const int nomAt = mtl_.at("NOM_MTL"), vidAt = mtl_.at("VIDMTL"), fedAt = mtl_.at("PR_FED");
    QVariant highest = nullInt();
    for (const RecordPlan& r : plan.records) {
      const QVariant& nom = r.mtl[nomAt];
      if (!nom.isNull() && (highest.isNull() || nom.toLongLong() > highest.toLongLong())) highest = nom;
    }
    plan.stacion[stacion_.at("MTLCNT")] = highest;

    // The main record with the highest number; a blank number or a tie of different profiles is
    // left to the conversion, as the order it takes them in is the database's.
    QVariant fed = nullInt();
    bool certain = true, found = false;
    std::optional<qint64> top;
    for (const RecordPlan& r : plan.records) {
      if (r.mtl[vidAt].toLongLong() != 0) continue;
      const QVariant& nom = r.mtl[nomAt];
      if (nom.isNull()) {
        certain = false;
        continue;
      }
      const QVariant& value = r.mtl[fedAt];
      if (!top || nom.toLongLong() > *top) {
        top = nom.toLongLong();
        fed = value;
        found = true;
      } else if (nom.toLongLong() == *top && (value.isNull() != fed.isNull() || value.toLongLong() != fed.toLongLong())) {
        fed = nullInt();
      }
    }
    plan.stacion[stacion_.at("PR_FED")] = certain && found ? fed : nullInt();

    if (plan.operations.empty()) return;
    std::vector<packages::RecordPeriod> records;
    const int startAt = mtl_.at("STARTD"), finishAt = mtl_.at("FINISH"), oplatAt = mtl_.at("OPLAT");
    for (const RecordPlan& r : plan.records) {
      packages::RecordPeriod p;
      p.nom = r.mtl[nomAt];
      p.start = r.mtl[startAt].toDate();
      p.finish = r.mtl[finishAt].toDate();
      p.oplat = r.mtl[oplatAt].toInt();
      p.maxNom = highest;
      records.push_back(std::move(p));
    }
    // In the order of their numbers, blank ones first; equal numbers in the order they are written.
    std::stable_sort(records.begin(), records.end(), [](const packages::RecordPeriod& a, const packages::RecordPeriod& b) {
      if (a.nom.isNull() || b.nom.isNull()) return a.nom.isNull() && !b.nom.isNull();
      return a.nom.toLongLong() < b.nom.toLongLong();
    });
    const int dateAt = operat_.at("DATE_OPER"), operNomAt = operat_.at("NOM_MTL");
    std::vector<packages::StayOperation> ops;
    for (size_t i = 0; i < plan.operations.size(); ++i) ops.push_back({int(i), plan.operations[i][dateAt].toDate()});
    std::map<int, int> assigned;
    packages::AssignStayOperations(records, 0, records.size(), ops, assigned);
    for (const auto& [i, nom] : assigned) plan.operations[size_t(i)][operNomAt] = nom;
  }

  void planStay(Reader& s, StayPlan& plan) {
    const RunState& st = ctx_.st;
    Values v(stacion_, s);
    const auto upper = [&](const char* f) { return s.text(f).toUpper(); };
    v.setNull("ID_ILL");
    v.set("REPN", st.CurRepn);
    for (const char* f : {"FAMILY", "NAME", "FATHER", "RAION", "PUNCT", "STRIT", "COURP", "D_SERIA", "FIO"})
      v.set(f, upper(f));
    for (const char* f : {"POL", "OBL", "G_S", "DOKUMENT", "KATEGOR", "OTDELENIE", "FIRST", "RW_RESULT", "TRAVMA",
                          "BL1_FIRST", "BL1_POVOD", "BL1_POL", "BL1_VOZR", "NAPRAVLEN", "DISE_TIME", "SOOTVTSTV",
                          "NUM_KARTA", "ACCOMP_L1", "ACCOMP_L2", "ACCOMP_L3", "VPOLIS"})
      v.set(f, s.integer(f));
    v.set("AIDS_RESULT", s.integer("AIDS_RESUL"), "AIDS_RESUL");
    for (const char* f : {"DR", "IN_STAC", "OUT_STAC", "DZ", "BL1_START", "BL1_END", "DATA_ZAPOL"}) v.set(f, s.date(f));
    for (const char* f : {"RESP", "HOUSE", "FLAT", "POL_OBL", "SOCIUM", "D_NOMBER", "IN_STAC_T", "OUT_STAC_T",
                          "KOD_LPU", "MCOD", "HASH"})
      v.set(f, s.text(f));

    if (ctx_.in.Year() == 2014) {
      const QVariant raw = s.raw("NOMIB");
      double number = 0;
      bool ok = true;
      try {
        number = dbf::toDouble(raw);
      } catch (const dbf::Error&) {
        ok = false;
      }
      if (ok && std::isfinite(number)) v.set("NOMIB", QString::number(number, 'g', 15));
      else s.fail("NOMIB", dbf::toText(raw), QStringLiteral("не число"));
    } else {
      v.set("NOMIB", s.text("NOMIB"));
    }
    v.set("SERIA", RightAligned(TrimSpaces(s.text("SERIA")).toUpper(), 9));
    v.set("NUMBER", RightAligned(s.text("NUMBER"), 16));
    v.set("POLIS", PolisValue(s.text("POLIS"), local_));
    for (const char* f : {"NAPR_DIAG", "PROF_DIAG", "COMP1", "COMP2", "COMP3", "ACCOMP1", "ACCOMP2", "ACCOMP3"})
      v.set(f, DiagnosisCode(s.text(f)));
    v.set("STAC_DIAGS", DiagnosisCode(s.text("STAC_DIAG")), "STAC_DIAG");
    const QString kodMes = s.text("KOD_MES");
    v.set("KOD_MESS", TrimSpaces(kodMes).isEmpty() ? QString() : kodMes, "KOD_MES");
    v.set("SRES_LECHEN", s.integer("RES_LECEN"), "RES_LECEN");
    v.set("SISHOD_LECE", s.integer("ISHOD_LECE"), "ISHOD_LECE");
    const QDate dr = s.date("DR"), inStac = s.date("IN_STAC");
    v.set("VOZRAST", AgeInYears(dr, inStac));
    v.set("VOZRASTM", AgeInMonths(dr, inStac));

    // Optional columns.
    v.set("DATE_CONS", s.has("DATE_CONS") ? QVariant(s.date("DATE_CONS")) : QVariant(QMetaType::fromType<QDate>()));
    for (const char* f : {"CONSENT", "F_PLACEW", "F_OKSM"}) v.set(f, s.has(f) ? QVariant(s.text(f)) : nullText());
    for (const char* f : {"F_STREET", "F_NPUNKT", "F_DELEGAT", "F_STATUS", "F_DOCS"})
      v.set(f, s.has(f) ? QVariant(s.integer(f)) : nullInt());
    if (!s.has("VOV")) v.set("VOV", nullInt());
    else if (st.PeriodBeg <= QDate(2010, 5, 1)) v.set("VOV", s.integer("VOV"));
    else v.set("VOV", 0);
    v.set("DATE_N", s.dateOrNull("DATE_N"));
    v.set("DATE_E", s.dateOrNull("DATE_E"));
    v.set("DOPFOND", s.guardedInteger("DOPFOND").value_or(0));
    v.set("IDCASE", s.integer("ID"), "ID");
    v.set("PR_NOV", s.has("REPEAT_UPL") && s.integer("REPEAT_UPL") == 1 ? 1 : 0, "REPEAT_UPL");
    for (const char* f : {"EMERGENCY", "INTOXICAT", "PENSION", "KDMTL", "OCNCOSTMTL", "COPALLCOSTMTL", "MTLCOSTMTL"})
      v.setNull(f);
    // Newborns are numbered after the load; every other stay has 0.
    v.set("NOVOR", 0);
    const QDate outStac = s.date("OUT_STAC");
    v.set("RSLT", codes_.result(s.integer("ISHOD_LECE"), outStac), "ISHOD_LECE");
    v.set("ISHOD", codes_.outcome(s.integer("RES_LECEN"), outStac), "RES_LECEN");
    v.setNull("MTLCNT");
    v.setNull("PR_FED");

    const QVariant fDocs = s.has("F_DOCS") && !s.raw("F_DOCS").isNull() ? QVariant(s.integer("F_DOCS")) : QVariant();
    plan.documentFails = DocumentFails(int(s.integer("DOKUMENT")), s.text("DOKUMENT"), fDocs, s.text("D_SERIA"),
                                       s.text("D_NOMBER"), int(s.integer("OBL")), local_);
    plan.stacion = std::move(v.list());
  }

  RecordPlan planRecord(Reader& m) {
    RecordPlan plan;
    Values v(mtl_, m);
    const RunState& st = ctx_.st;
    v.setNull("ID");
    v.setNull("ID_ILL");
    v.set("REPN", st.CurRepn);
    for (const char* f : {"NOM_MTL", "OTDELENIE", "PROFILE", "STAN_OBSL", "STAN_LECEN", "RES_LECHEN", "ISHOD_LECE",
                          "KURACIA", "EXTREN", "INTENSIV", "INTERRUPT"})
      v.set(f, m.readInteger(f));
    const QVariant profile = m.readInteger("PROFILE");
    v.set("PR_OMS", profile.isNull() ? QVariant(0) : prOms_.value(profile.toInt(), QVariant(0)));
    v.set("STAC_DIAG", DiagnosisCode(m.text("STAC_DIAG")));
    v.set("DREANIM", DiagnosisCode(m.text("DREANIM")));
    const QString kodMes = m.text("KOD_MES");
    v.set("KOD_MES", TrimSpaces(kodMes).isEmpty() ? QString() : kodMes);

    static const char* const accomp[] = {"ACCOMP1", "ACCOMP2", "ACCOMP3"};
    static const char* const mesAcc[] = {"MES_ACC1", "MES_ACC2", "MES_ACC3"};
    static const char* const accompL[] = {"ACCOMP_L1", "ACCOMP_L2", "ACCOMP_L3"};
    static const char* const comp[] = {"COMP1", "COMP2", "COMP3"};
    for (int i = 0; i < 3; ++i) {
      const QString a = TrimSpaces(m.text(accomp[i]));
      if (a.isEmpty()) {
        v.set(accomp[i], nullText());
        v.set(mesAcc[i], nullText());
        v.set(accompL[i], nullInt());
      } else {
        const QString mes = TrimSpaces(m.text(mesAcc[i]));
        const QVariant level = m.readInteger(accompL[i]);
        v.set(accomp[i], a.toUpper());
        v.set(mesAcc[i], mes.toUpper());
        v.set(accompL[i], level);
        plan.diags.push_back(
            diagRow(m, a.toUpper(), mes.isEmpty() ? nullText() : QVariant(mes), level, 23, i + 1, accomp[i]));
      }
      const QString c = TrimSpaces(m.text(comp[i]));
      v.set(comp[i], c.isEmpty() ? nullText() : QVariant(c.toUpper()));
      if (!c.isEmpty()) plan.diags.push_back(diagRow(m, c.toUpper(), nullText(), nullInt(), 22, i + 1, comp[i]));
    }

    v.set("KASH_MES", m.integer("KACH_MES"), "KACH_MES");
    const qint64 reanim = m.integer("REANIM");
    v.set("KOD_MES_IT", reanim == 0 ? QString() : QString::number(reanim), "REANIM");
    v.set("REANIM", reanim);
    const QDate start = m.date("START"), end = m.date("END");
    v.set("STARTD", start, "START");
    v.set("FINISH", end, "END");
    for (const char* f : {"DETECT", "VR_SPEC", "VR_FIO"}) v.set(f, m.text(f));
    v.set("VIDMTL", m.has("VIDMTL") ? m.integer("VIDMTL") : 0);
    v.set("KDGUZO", CountStayDays(calendar_, ctx_.in.LpuId, ctx_.in.HospitalType, start, end));
    bool ok = true;
    const int urmes = MesLevelOfCode(kodMes, &ok);
    if (!ok) m.fail("KOD_MES", kodMes, QStringLiteral("не число"));
    v.set("URMES", urmes);
    v.set("APPEND", m.integer("APPEND"));
    v.set("APP_KD", m.integer("APP_KD"));

    const QVariant oplat = m.readInteger("OPLAT");
    const qint64 oplatValue = oplat.isNull() ? 0 : oplat.toLongLong();
    qint64 vidPom = m.guardedInteger("VID_POM").value_or(0);
    if (vidPom == 0 || vidPom == 1) vidPom = DefaultVidPom(ctx_.in.HospitalType, int(oplatValue));
    // Rehabilitation (kind of care 5) is written with payment kind 7; the ВМП method follows the
    // payment kind as written.
    const QVariant writtenOplat = vidPom == 5 && (oplat.isNull() || oplatValue != 7) ? QVariant(7) : oplat;
    const QVariant noVmp = local_ ? QVariant(0) : nullInt();
    const std::optional<qint64> vmpMet = m.guardedInteger("VMP_MET");
    v.set("VMP_MET", !writtenOplat.isNull() && writtenOplat.toLongLong() == 6 && vmpMet ? QVariant(*vmpMet) : noVmp);
    v.set("VID_POM", vidPom);
    v.set("OPLAT", writtenOplat);
    for (const char* f : {"KD", "KDOMS", "KDMES", "KDSVMES", "KDNOT", "OCNCOST", "DOPCOST", "COP1COST", "COP2COST",
                          "COP3COST"})
      v.setNull(f);
    v.set("PROFIL_BED", profile.isNull() ? nullInt() : bedProfiles_.value(profile.toInt(), nullInt()), "PROFILE");
    v.set("RSLT", codes_.result(m.readInteger("ISHOD_LECE"), end), "ISHOD_LECE");
    v.set("ISHOD", codes_.outcome(m.readInteger("RES_LECHEN"), end), "RES_LECHEN");
    v.set("PR_FED", codes_.profile(v.list()[mtl_.at("PR_OMS")]), "PROFILE");
    plan.mtl = std::move(v.list());
    return plan;
  }

  // num: the diagnosis's place (1-3), the order in which the registries list it.
  QVariantList diagRow(Reader& m, const QString& diag, const QVariant& mes, const QVariant& vrAction, int status,
                       int num, const char* field) {
    Values d(diags_, m);
    d.setNull("MTL_ID");
    d.set("DIAG", diag, field);
    d.set("MES", mes, field);
    d.set("VR_ACTION", vrAction, field);
    d.set("STATUS", status);
    d.set("NUM", num);
    return d.list();
  }

  QVariantList planOperation(Reader& o) {
    Values v(operat_, o);
    v.setNull("ID_ILL");
    v.set("REPN", ctx_.st.CurRepn);
    const QVariant oper = o.raw("OPERATION");
    v.set("OPER", oper.isNull() ? nullText() : QVariant(dbf::toText(oper)), "OPERATION");
    for (const char* f : {"COMPLIC", "TIME_OPER", "FIO"}) v.set(f, o.text(f));
    v.set("USLUG", local_ ? o.text("USLUG") : LatinLookAlikes(o.text("USLUG")));
    for (const char* f : {"ANAESTHES", "APP_ENDOK", "APP_LASER", "APP_KRIOG"}) v.set(f, o.integer(f));
    const QVariant date = o.raw("DATA_OPER");
    v.set("DATE_OPER", date.isNull() ? QVariant(QMetaType::fromType<QDate>()) : QVariant(o.date("DATA_OPER")),
          "DATA_OPER");
    v.setNull("NOM_MTL");
    return v.list();
  }

  QVariantList planParent(Reader& p) {
    Values v(parents_, p);
    v.setNull("ID_ILL");
    v.set("REPN", ctx_.st.CurRepn);
    for (const char* f : {"FAMILY", "NAME", "FATHER", "SERIA"}) v.set(f, TrimSpaces(p.text(f)).toUpper());
    v.set("DR", p.date("DR"));
    for (const char* f : {"NUMBER", "DOC_S", "DOC_N", "ADR", "OBL"}) v.set(f, p.text(f));
    v.set("POLIS", nullText());
    return v.list();
  }

  QVariantList planService(Reader& u) {
    Values v(mtlusl_, u);
    v.setNull("ID_ILL");
    v.set("REPN", ctx_.st.CurRepn);
    v.set("NOM_MTL", u.integer("NOM_MTL"));
    v.set("KOLVO", u.integer("KOLVO"));
    v.set("DOKAZ", u.date("DOKAZ"));
    v.set("USLUG", u.text("USLUG"));
    const std::optional<qint64> stage = u.guardedInteger("STAGE");
    v.set("STAGE", stage ? QVariant(*stage) : nullInt());
    return v.list();
  }

  RunContext& ctx_;
  bool local_;
  TableInsert stacion_, mtl_, diags_, operat_, parents_, mtlusl_;
  Keys getIdIll_, getMtlId_;
  std::vector<StayPlan> pending_;  // planned stays not written yet
  FederalCodes codes_;
  HolidayCalendar calendar_;
  QHash<int, QVariant> prOms_, bedProfiles_;
  Grouped records_, operations_, parentRows_, serviceRows_;
  bool withParents_ = false, withServices_ = false;
};

void execOrFail(QSqlQuery& q, const QString& what) {
  if (!q.exec()) throw RunError(what + QStringLiteral(": ") + q.lastError().text());
}

}  // namespace

void LoadDbfCases(RunContext& ctx, int pass) {
  RunState& st = ctx.st;
  if (pass != 0) st.DocumentErrorCases.clear();
  SourceRows stays;
  stays.rows = SelectDbf(ctx, StaySelectionSql(st.RepeatUplCondition, pass == 0), SelectionParams(ctx));
  CaseLoader loader(ctx, pass);
  loader.run(stays);
  NumberNewborns(ctx, pass);
}

void NumberNewborns(RunContext& ctx, int pass) {
  QSqlQuery q(ctx.db);
  q.setForwardOnly(true);
  const QString columns = pass == 0
                              ? QStringLiteral("p.id_ill, s.id_ill sid, s.family, r.lpu, s.polis, s.pol, s.idcase, "
                                               "r.tip_stac, s.dr, s.in_stac, s.vozrastm")
                              : QStringLiteral("p.id_ill, s.id_ill sid, r.lpu, s.polis, s.pol, s.idcase, r.tip_stac, "
                                               "s.dr, s.in_stac, s.vozrastm");
  q.prepare(QStringLiteral("select ") + columns +
            QStringLiteral(
                " from parents p\n"
                "join reports r on r.repn=p.repn\n"
                "join parents p1 on p1.repn in (select r1.repn from reports r1 where r1.date_beg=r.date_beg and "
                "r1.lpu=r.lpu and (r1.repn=r.repn or (r1.see1=1 and r1.see2=1))) and\n"
                " p1.family=p.family and p1.name=p.name and p1.father=p.father and p1.dr=p.dr\n"
                "join stacion s on s.id_ill=p1.id_ill\n"
                "where r.repn=:repn\n"
                "order by p.id_ill, s.id_ill"));
  q.bindValue(QStringLiteral(":repn"), ctx.st.CurRepn);
  execOrFail(q, QStringLiteral("Ошибка выбора новорожденных"));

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
    if (!dr.isValid() || !inStac.isValid() || NewbornLimit(dr) <= inStac) continue;
    if (pid != group) {
      group = pid;
      running = 0;
      if (list.contains(pid)) running = -1;
      else list << sid;
    }
    if (running >= 0) {
      ++running;
      numbered.push_back({sid, NewbornNumber(q.value(QStringLiteral("pol")).toInt(), dr, running)});
    }
  }
  if (numbered.empty()) return;
  QSqlQuery up(ctx.db);
  up.prepare(QStringLiteral("update stacion s set s.novor=:novor where s.id_ill=:id_ill"));
  for (const Newborn& n : numbered) {
    up.bindValue(QStringLiteral(":novor"), n.novor);
    up.bindValue(QStringLiteral(":id_ill"), n.sid);
    execOrFail(up, QStringLiteral("Ошибка записи NOVOR"));
  }
}

void RefreshCaseStatistics(RunContext& ctx) {
  static const QStringList tables = {QStringLiteral("STACION"), QStringLiteral("MTL"),    QStringLiteral("DIAGS"),
                                     QStringLiteral("LEKAR"),   QStringLiteral("OPERAT"), QStringLiteral("PARENTS"),
                                     QStringLiteral("MTLUSL")};
  // Statistics only guide the engine's plans: an index that another desk's run is refreshing at
  // the same moment keeps its figures, and the run goes on.
  scripts::refreshIndexStatistics(ctx.db, tables, nullptr);
}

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
