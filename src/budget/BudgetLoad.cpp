/*
 * Registers the report in the database, then loads the period's stays from the report folder with
 * their treatment records, leaves, services and operations. RegisterReport takes a report number
 * from GETREPN, makes it the run's current report and inserts the REPORTS row. LoadStays then
 * builds one StayLoader, which reads the folder's other dBase tables once and indexes them by stay
 * ID. For each stay the loader takes a new id from GETID_ILL and inserts the stay and its child
 * rows under that id, through statements prepared once. The load ends by refreshing the case
 * statistics and committing the run's transaction.
 */
#include "budget/BudgetLoad.h"

#include "common/Dates.h"
#include "common/RunError.h"
#include "common/ReportPeriod.h"
#include "common/Text.h"
#include "platform/fs/Fs.h"
#include "reception/LoadDbfCases.h"
#include "run/RunMark.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QSysInfo>
#include <functional>
#include <vector>

using namespace budget;
using Row = dbf::RowSet::Row;

namespace {

// The registration of the report and the load of its stays.
class LoadSteps : BudgetPhase {
 public:
  using BudgetPhase::BudgetPhase;
  void RegisterReport();
  void LoadStays();
};

// Values of a source row by the load's conversions; a missing column raises dbf::Error.
QVariant Int(const Row& r, const char* col) { return QVariant(qlonglong(r.toInt(col))); }
QVariant Date(const Row& r, const char* col) { return QVariant(r.toDate(col)); }
QVariant Upper(const Row& r, const char* col) { return QVariant(r.toText(col).toUpper()); }
// As is: null stays null; otherwise the value in the target column's kind.
QVariant TextAsIs(const Row& r, const char* col) {
  return r.isNull(col) ? QVariant(QMetaType(QMetaType::QString)) : QVariant(r.toText(col));
}
QVariant IntAsIs(const Row& r, const char* col) {
  return r.isNull(col) ? QVariant(QMetaType(QMetaType::Int)) : QVariant(qlonglong(r.toInt(col)));
}
QVariant Diag(const Row& r, const char* col) { return QVariant(DiagnosisCode(r.toText(col))); }

QVariant NullInt() { return QVariant(QMetaType(QMetaType::Int)); }
QVariant NullText() { return QVariant(QMetaType(QMetaType::QString)); }
QVariant NullDate() { return QVariant(QMetaType(QMetaType::QDate)); }

// Optional columns of stacion.dbf: null when the table has no such column.
QVariant OptDate(const dbf::RowSet& set, const Row& r, const char* col) {
  // The column test is made on the stays row set, so a stacion.dbf without the column binds null
  // for every stay.
  return set.hasColumn(QString::fromLatin1(col)) ? Date(r, col) : NullDate();
}
QVariant OptText(const dbf::RowSet& set, const Row& r, const char* col) {
  return set.hasColumn(QString::fromLatin1(col)) ? QVariant(r.toText(col)) : NullText();
}
QVariant OptInt(const dbf::RowSet& set, const Row& r, const char* col) {
  return set.hasColumn(QString::fromLatin1(col)) ? Int(r, col) : NullInt();
}

QString PolicyCode(const Row& r) {
  // An empty field or one of the four listed codes becomes "0"; any other value goes in untrimmed,
  // as read.
  const QString trimmed = TrimSpaces(r.toText("POLIS"));
  if (trimmed.isEmpty() || trimmed == QLatin1String("14") || trimmed == QLatin1String("1775") ||
      trimmed == QLatin1String("2566") || trimmed == QLatin1String("2216"))
    return QStringLiteral("0");
  return r.toText("POLIS");
}

// Series: trimmed, upper-cased, at most 16 characters, padded on the left to 9; a longer
// series keeps its first 9 characters (the width of STACION.SERIA's policy field).
QString PolicySeries(const QString& text) {
  QString s = TrimSpaces(text).toUpper().left(16);
  if (s.size() > 9) s = s.left(9);
  // Example: " ab 123456789 " becomes "AB 123456789" and then "AB 123456"; "x1" becomes seven
  // blanks followed by "X1".
  return Pad(s, 9);
}

// Trimmed and cut to 16 characters, then right-aligned in 16, so the result is always 16
// characters long.
QString PolicyNumber(const QString& text) { return Pad(TrimSpaces(text).left(16), 16); }

// The rows of a dBase table of the report grouped by stay ID, in file order.
struct ByStay {
  dbf::RowSet rows;
  // Row positions per ID, in file order; build must run after rows is filled, and only once, since
  // it appends.
  QHash<qint64, std::vector<int>> index;
  void build() {
    for (int i = 0; i < rows.size(); ++i) index[rows[i].toInt("ID")].push_back(i);
  }
  const std::vector<int>* of(qint64 id) const {
    const auto it = index.constFind(id);
    // nullptr when the table has no row for the stay.
    return it == index.constEnd() ? nullptr : &*it;
  }
};

// Parameter names mostly follow the columns, but STAC_DIAGS takes :p_Stac_diagS and KOD_MESS takes
// :p_Kod_MESS; InsertStay binds these exact names.
const char* const kInsertStacion =
    "insert into STACION (ID_ILL, REPN, FAMILY, NAME, FATHER, POL, OBL, G_S, DOKUMENT, KATEGOR, OTDELENIE, DR, "
    "IN_STAC, OUT_STAC, BL1_START, BL1_END, DZ, RESP, HOUSE, FLAT, NOMIB, D_NOMBER, POL_OBL, SOCIUM, IN_STAC_T, "
    "OUT_STAC_T, RAION, PUNCT, STRIT, COURP, D_SERIA, FIO, SERIA, NUMBER, POLIS, NAPR_DIAG, PROF_DIAG, COMP1, COMP2, "
    "COMP3, ACCOMP1, ACCOMP2, ACCOMP3, STAC_DIAGS, FIRST, RW_RESULT, TRAVMA, BL1_FIRST, BL1_POVOD, BL1_POL, BL1_VOZR, "
    "NAPRAVLEN, ACCOMP_L1, ACCOMP_L2, ACCOMP_L3, DISE_TIME, SOOTVTSTV, OPLAT, AIDS_RESULT, VOZRAST, KOD_MESS, "
    "SRES_LECHEN, SISHOD_LECE, DATA_ZAPOL, NUM_KARTA, KDF, DATE_CONS, DATE_N, DATE_E, CONSENT, F_PLACEW, F_OKSM, "
    "F_STREET, F_NPUNKT, F_DELEGAT, F_STATUS, F_DOCS, VOV) values (:p_ID_ILL, :p_REPN, :p_FAMILY, :p_NAME, :p_FATHER, "
    ":p_POL, :p_OBL, :p_G_S, :p_DOKUMENT, :p_KATEGOR, :p_OTDELENIE, :p_DR, :p_IN_STAC, :p_OUT_STAC, :p_BL1_START, "
    ":p_BL1_END, :p_DZ, :p_RESP, :p_HOUSE, :p_FLAT, :p_NOMIB, :p_D_NOMBER, :p_POL_OBL, :p_SOCIUM, :p_IN_STAC_T, "
    ":p_OUT_STAC_T, :p_RAION, :p_PUNCT, :p_STRIT, :p_COURP, :p_D_SERIA, :p_FIO, :p_SERIA, :p_NUMBER, :p_POLIS, "
    ":p_NAPR_DIAG, :p_PROF_DIAG, :p_COMP1, :p_COMP2, :p_COMP3, :p_ACCOMP1, :p_ACCOMP2, :p_ACCOMP3, :p_Stac_diagS, "
    ":p_FIRST, :p_RW_RESULT, :p_TRAVMA, :p_BL1_FIRST, :p_BL1_POVOD, :p_BL1_POL, :p_BL1_VOZR, :p_NAPRAVLEN, "
    ":p_ACCOMP_L1, :p_ACCOMP_L2, :p_ACCOMP_L3, :p_DISE_TIME, :p_SOOTVTSTV, :p_OPLAT, :p_AIDS_RESULT, :p_VOZRAST, "
    ":p_Kod_MESS, :p_SRES_LECHEN, :p_SISHOD_LECE, :p_DATA_ZAPOL, :p_NUM_KARTA, :p_KDF, :p_DATE_CONS, :p_DATE_N, "
    ":p_DATE_E, :p_CONSENT, :p_F_PLACEW, :p_F_OKSM, :p_F_STREET, :p_F_NPUNKT, :p_F_DELEGAT, :p_F_STATUS, :p_F_DOCS, "
    ":p_VOV)";

// STARTD takes :p_START and PR_OMS takes :p_Pr_OMS; both the placeholder path and the record path
// bind each of the 43 parameters by these names.
const char* const kInsertMtl =
    "insert into MTL (ID_ILL, REPN, NOM_MTL, OPLAT, OTDELENIE, PROFILE, KOD_MES, MES_ACC1, MES_ACC2, MES_ACC3, APPEND, "
    "APP_KD, PR_OMS, STAC_DIAG, ACCOMP1, ACCOMP2, ACCOMP3, DREANIM, ACCOMP_L1, ACCOMP_L2, ACCOMP_L3, STAN_OBSL, "
    "STAN_LECEN, RES_LECHEN, ISHOD_LECE, KURACIA, EXTREN, INTENSIV, INTERRUPT, KASH_MES, KOD_MES_IT, REANIM, STARTD, "
    "FINISH, COMP1, COMP2, COMP3, DETECT, VR_SPEC, VR_FIO, VIDMTL, KDGUZO, URMES) values (:p_ID_ILL, :p_REPN, "
    ":p_NOM_MTL, :p_OPLAT, :p_OTDELENIE, :p_PROFILE, :p_KOD_MES, :p_MES_ACC1, :p_MES_ACC2, :p_MES_ACC3, :p_APPEND, "
    ":p_APP_KD, :p_Pr_OMS, :p_STAC_DIAG, :p_ACCOMP1, :p_ACCOMP2, :p_ACCOMP3, :p_DREANIM, :p_ACCOMP_L1, :p_ACCOMP_L2, "
    ":p_ACCOMP_L3, :p_STAN_OBSL, :p_STAN_LECEN, :p_RES_LECHEN, :p_ISHOD_LECE, :p_KURACIA, :p_EXTREN, :p_INTENSIV, "
    ":p_INTERRUPT, :p_KASH_MES, :p_KOD_MES_IT, :p_REANIM, :p_START, :p_FINISH, :p_COMP1, :p_COMP2, :p_COMP3, "
    ":p_DETECT, :p_VR_SPEC, :p_VR_FIO, :p_VIDMTL, :p_KDGUZO, :p_URMES)";

void Bind(Statement& q, const char* name, const QVariant& v) { q.bind(QString::fromLatin1(name), v); }

}  // namespace

void LoadSteps::RegisterReport() {
  RunState& st = ctx.st;
  // GETREPN hands out the report number; when it returns no value, the run stops with RunError
  // before anything is inserted.
  Statement getRepn(ctx.db, QStringLiteral("select RREPN from GETREPN"));
  const QVariant repn = getRepn.scalar();
  if (!repn.isValid()) throw RunError(QStringLiteral("Процедура GETREPN не вернула номер отчета."));
  st.CurRepn = repn.toInt();
  // The new number becomes both the current and the local report, and the institution becomes the
  // run's current one, whose CurLpuId the load's day counts read.
  reception::NoteRunReport(ctx, st.CurRepn);
  st.LocalRepn = st.CurRepn;
  st.CurLpuId = ctx.in.LpuId;

  const ReportPeriod period{st.PeriodBeg, st.PeriodEnd};
  Statement q(ctx.db, QStringLiteral(
      "insert into REPORTS (REPN, LPU, OPLAT, TIP_STAC, INOGOR, DATE_BEG, DATE_END, DATE_PR, SUM_SF, SEE1, SEE2, SEE3, "
      "FILE_OSH, WHO_PRIN) values (:repn, :lpu, 2, :tip, '0', :dbeg, :dend, :dpr, :sumsf, 0, 0, 0, :file, :who)"));
  q.bind(QStringLiteral(":repn"), st.CurRepn);
  q.bind(QStringLiteral(":lpu"), ctx.in.LpuId);
  q.bind(QStringLiteral(":tip"), N);
  // The report period is stored as the first and last day that ReportMonthFirstDay and
  // ReportMonthLastDay give, at midnight.
  q.bind(QStringLiteral(":dbeg"), QDateTime(ReportMonthFirstDay(period), QTime(0, 0)));
  q.bind(QStringLiteral(":dend"), QDateTime(ReportMonthLastDay(period), QTime(0, 0)));
  q.bind(QStringLiteral(":dpr"), QDateTime::currentDateTime());
  // The invoice sum is stored only when accepting; otherwise a Double-typed null is bound.
  q.bind(QStringLiteral(":sumsf"), ctx.in.Accepting() ? QVariant(b.InvoiceSum.toDouble())
                                                           : QVariant(QMetaType(QMetaType::Double)));
  q.bind(QStringLiteral(":file"), QDir::toNativeSeparators(st.ActFilePath));
  // Example: host "ward7.lan" is stored as "WARD7"; at most 15 characters are kept.
  q.bind(QStringLiteral(":who"), QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0).left(15).toUpper());
  q.exec();
  // Set only after the insert succeeds, so a failed insert leaves the flag false.
  b.ReportRegistered = true;
}

namespace {

// The load of the stays of the period with their records, leaves, services and operations.
class StayLoader {
 public:
  StayLoader(BudgetContext& run, const dbf::RowSet& stays);
  void Load(const Row& s);

 private:
  void InsertStay(const Row& s);
  void InsertRecords(qint64 id);
  void InsertPlaceholderRecord();
  void InsertRecord(const Row& r);
  // Inserts the rows of a child table of the stay through q: the stay's new id and the report
  // bound, the rest by bindRow.
  void InsertChildren(const ByStay& table, qint64 id, Statement& q, const std::function<void(const Row&)>& bindRow);
  void InsertLeaves(qint64 id);
  void InsertServices(qint64 id);
  void InsertOperations(qint64 id);

  BudgetContext& run_;
  RunState& st_;
  const dbf::RowSet& stays_;
  const int lpu_;
  ByStay mtl_, leaves_, services_, operations_;
  // Leaves and services are loaded only when their dBase file is in the folder; VIDMTL is taken
  // from mtl.dbf only when that table has the column.
  bool hasLeaves_ = false, hasServices_ = false, mtlHasVidmtl_ = false;
  QHash<qint64, int> bedProfileCode_;  // bed profile -> its ОМС code
  // Prepared once in the constructor and executed for every stay and every child row.
  Statement getId_, insStac_, insMtl_, insLeave_, insService_, insOper_;
};

StayLoader::StayLoader(BudgetContext& run, const dbf::RowSet& stays)
    : run_(run), st_(run.ctx.st), stays_(stays), lpu_(run.ctx.st.CurLpuId) {
  // The report's other tables, read once and grouped by stay.
  const QString folder = run.ctx.in.ReportFolder;
  dbf::LocalSql& sql = run.ctx.reportSql();
  // mtl.dbf and Operat.dbf are always read; otpusk.dbf and mtlusl.dbf are read only when found.
  mtl_.rows = sql.select(QStringLiteral("select * from mtl.dbf"));
  mtl_.build();
  hasLeaves_ = !fs::findInFolder(folder, QStringLiteral("otpusk.dbf")).isEmpty();
  hasServices_ = !fs::findInFolder(folder, QStringLiteral("mtlusl.dbf")).isEmpty();
  if (hasLeaves_) {
    leaves_.rows = sql.select(QStringLiteral("SELECT * FROM otpusk.dbf"));
    leaves_.build();
  }
  if (hasServices_) {
    services_.rows = sql.select(QStringLiteral("SELECT * FROM mtlusl.dbf"));
    services_.build();
  }
  operations_.rows = sql.select(QStringLiteral("select * from Operat.dbf"));
  // Every column that InsertOperations reads is checked up front with requireColumn, before any
  // stay is inserted.
  for (const char* col : {"ID", "COMPLIC", "ANAESTHES", "DATA_OPER", "TIME_OPER", "FIO", "APP_ENDOK", "APP_LASER",
                          "APP_KRIOG", "OPERATION", "USLUG"})
    operations_.rows.requireColumn(QString::fromLatin1(col));
  operations_.build();
  mtlHasVidmtl_ = mtl_.rows.hasColumn(QStringLiteral("VIDMTL"));

  const QSqlDatabase& db = run.ctx.db;
  {
    Statement q(db, QStringLiteral("select tip, oms from LST_KOIKI"));
    q.exec();
    const data::Fields f(q, "LST_KOIKI");
    // When LST_KOIKI holds a bed type more than once, the first row read keeps its OMS code.
    while (q.next())
      if (!bedProfileCode_.contains(f.toLongLong("TIP"))) bedProfileCode_.insert(f.toLongLong("TIP"), f.toInt("OMS"));
  }

  getId_ = Statement(db, QStringLiteral("select RID_ILL from GETID_ILL"));
  insStac_ = Statement(db, QString::fromLatin1(kInsertStacion));
  insMtl_ = Statement(db, QString::fromLatin1(kInsertMtl));
  insLeave_ = Statement(db, QStringLiteral(
      "insert into OTPUSK (ID_ILL, REPN, NOM_MTL, NACH, KON) "
      "values (:p_ID_ILL, :p_REPN, :p_NOM_MTL, :p_NACH, :p_KON)"));
  insService_ = Statement(db, QStringLiteral(
      "insert into MTLUSL (ID_ILL, REPN, NOM_MTL, DOKAZ, USLUG, KOLVO) values (:p_ID_ILL, :p_REPN, :p_NOM_MTL, "
      ":p_DOKAZ, :p_USLUG, :p_KOLVO)"));
  insOper_ = Statement(db, QStringLiteral(
      "insert into OPERAT (ID_ILL, REPN, OPER, COMPLIC, ANAESTHES, DATE_OPER, TIME_OPER, APP_ENDOK, APP_LASER, "
      "APP_KRIOG, FIO) values (:p_ID_ILL, :p_REPN, :p_OPER, :p_COMPLIC, :p_ANAESTHES, :p_DATE_OPER, :p_TIME_OPER, "
      ":p_APP_ENDOK, :p_APP_LASER, :p_APP_KRIOG, :p_FIO)"));
}

void StayLoader::Load(const Row& s) {
  const qint64 id = s.toInt("ID");
  // Each stay gets a fresh id from GETID_ILL. It lands in b.NewStayId, which every insert of this
  // stay reads, so it has to be set before InsertStay.
  const QVariant newId = getId_.scalar();
  if (!newId.isValid()) throw RunError(QStringLiteral("Процедура GETID_ILL не вернула номер случая."));
  run_.b.NewStayId = newId.toInt();
  InsertStay(s);
  // Child rows are found by the source stay ID, not by the new id.
  InsertRecords(id);
  if (hasLeaves_) InsertLeaves(id);
  if (hasServices_) InsertServices(id);
  InsertOperations(id);
}

void StayLoader::InsertStay(const Row& s) {
  const QDate inStac = s.toDate("IN_STAC"), outStac = s.toDate("OUT_STAC");
  const qint64 ishod = s.toInt("ISHOD_LECE");
  BudgetState& b = run_.b;
  // Example: a stay counted at 9 days, with ISHOD_LECE 8 and discharge after admission, gets 10; a
  // same-day stay with outcome 8 stays at its count.
  b.BudgetStayDays =
      CountStayDays(run_.Calendar(), lpu_, run_.N, inStac, outStac) + (ishod == 8 && inStac < outStac ? 1 : 0);
  Statement& q = insStac_;
  Bind(q, ":p_ID_ILL", b.NewStayId);
  Bind(q, ":p_REPN", st_.CurRepn);
  Bind(q, ":p_FAMILY", Upper(s, "FAMILY"));
  Bind(q, ":p_NAME", Upper(s, "NAME"));
  Bind(q, ":p_FATHER", Upper(s, "FATHER"));
  Bind(q, ":p_POL", Int(s, "POL"));
  Bind(q, ":p_OBL", Int(s, "OBL"));
  Bind(q, ":p_G_S", Int(s, "G_S"));
  Bind(q, ":p_DOKUMENT", Int(s, "DOKUMENT"));
  Bind(q, ":p_KATEGOR", Int(s, "KATEGOR"));
  Bind(q, ":p_OTDELENIE", Int(s, "OTDELENIE"));
  Bind(q, ":p_DR", Date(s, "DR"));
  Bind(q, ":p_IN_STAC", QVariant(inStac));
  Bind(q, ":p_OUT_STAC", QVariant(outStac));
  Bind(q, ":p_BL1_START", Date(s, "BL1_START"));
  Bind(q, ":p_BL1_END", Date(s, "BL1_END"));
  Bind(q, ":p_DZ", Date(s, "DZ"));
  // These text columns keep nulls as nulls; the address columns below are upper-cased instead.
  for (const char* col : {"RESP", "HOUSE", "FLAT", "NOMIB", "D_NOMBER", "POL_OBL", "SOCIUM", "IN_STAC_T", "OUT_STAC_T"})
    q.bind(QStringLiteral(":p_") + QString::fromLatin1(col), TextAsIs(s, col));
  for (const char* col : {"RAION", "PUNCT", "STRIT", "COURP", "D_SERIA", "FIO"})
    q.bind(QStringLiteral(":p_") + QString::fromLatin1(col), Upper(s, col));
  Bind(q, ":p_SERIA", PolicySeries(s.toText("SERIA")));
  Bind(q, ":p_NUMBER", PolicyNumber(s.toText("NUMBER")));
  Bind(q, ":p_POLIS", PolicyCode(s));
  for (const char* col : {"NAPR_DIAG", "PROF_DIAG", "COMP1", "COMP2", "COMP3", "ACCOMP1", "ACCOMP2", "ACCOMP3"})
    q.bind(QStringLiteral(":p_") + QString::fromLatin1(col), Diag(s, col));
  Bind(q, ":p_Stac_diagS", Diag(s, "STAC_DIAG"));
  for (const char* col : {"FIRST", "RW_RESULT", "TRAVMA", "BL1_FIRST", "BL1_POVOD", "BL1_POL", "BL1_VOZR", "NAPRAVLEN",
                          "ACCOMP_L1", "ACCOMP_L2", "ACCOMP_L3", "DISE_TIME", "SOOTVTSTV", "OPLAT"})
    q.bind(QStringLiteral(":p_") + QString::fromLatin1(col), Int(s, col));
  // The source column is AIDS_RESUL; the target is AIDS_RESULT.
  Bind(q, ":p_AIDS_RESULT", Int(s, "AIDS_RESUL"));
  // Age from the birth date to admission, as AgeInYears computes it.
  Bind(q, ":p_VOZRAST", AgeInYears(s.toDate("DR"), inStac));
  // A null KOD_MES becomes "0"; otherwise its number is stored as text.
  Bind(q, ":p_Kod_MESS", QString::number(s.isNull("KOD_MES") ? 0 : s.toInt("KOD_MES")));
  Bind(q, ":p_SRES_LECHEN", Int(s, "RES_LECEN"));
  Bind(q, ":p_SISHOD_LECE", QVariant(qlonglong(ishod)));
  Bind(q, ":p_DATA_ZAPOL", Date(s, "DATA_ZAPOL"));
  Bind(q, ":p_NUM_KARTA", Int(s, "NUM_KARTA"));
  // KDF takes the count made above, which also stays in b.BudgetStayDays.
  Bind(q, ":p_KDF", b.BudgetStayDays);
  Bind(q, ":p_DATE_CONS", OptDate(stays_, s, "DATE_CONS"));
  Bind(q, ":p_DATE_N", OptDate(stays_, s, "DATE_N"));
  Bind(q, ":p_DATE_E", OptDate(stays_, s, "DATE_E"));
  Bind(q, ":p_CONSENT", OptText(stays_, s, "CONSENT"));
  Bind(q, ":p_F_PLACEW", OptText(stays_, s, "F_PLACEW"));
  Bind(q, ":p_F_OKSM", OptText(stays_, s, "F_OKSM"));
  for (const char* col : {"F_STREET", "F_NPUNKT", "F_DELEGAT", "F_STATUS", "F_DOCS", "VOV"})
    q.bind(QStringLiteral(":p_") + QString::fromLatin1(col), OptInt(stays_, s, col));
  q.exec();
}

// The stay's treatment records, or one placeholder record.
void StayLoader::InsertRecords(qint64 id) {
  // The stay id and report number are bound once for all of the stay's records; the per-record
  // binds below leave them untouched.
  Bind(insMtl_, ":p_ID_ILL", run_.b.NewStayId);
  Bind(insMtl_, ":p_REPN", st_.CurRepn);
  const std::vector<int>* recs = mtl_.of(id);
  if (!recs) {
    // A stay without rows in mtl.dbf still gets one record, filled with zeros, empty texts and
    // zero dates.
    InsertPlaceholderRecord();
    return;
  }
  for (const int i : *recs) InsertRecord(mtl_.rows[i]);
}

void StayLoader::InsertPlaceholderRecord() {
  Statement& m = insMtl_;
  for (const char* col : {":p_NOM_MTL", ":p_OPLAT", ":p_OTDELENIE", ":p_PROFILE", ":p_APPEND", ":p_APP_KD",
                          ":p_ACCOMP_L1", ":p_ACCOMP_L2", ":p_ACCOMP_L3", ":p_STAN_OBSL", ":p_STAN_LECEN",
                          ":p_KASH_MES", ":p_RES_LECHEN", ":p_ISHOD_LECE", ":p_KURACIA", ":p_EXTREN", ":p_INTENSIV",
                          ":p_INTERRUPT", ":p_REANIM", ":p_KDGUZO", ":p_URMES"})
    Bind(m, col, 0);
  for (const char* col : {":p_KOD_MES", ":p_MES_ACC1", ":p_MES_ACC2", ":p_MES_ACC3", ":p_KOD_MES_IT"})
    Bind(m, col, QStringLiteral("0"));
  for (const char* col : {":p_STAC_DIAG", ":p_ACCOMP1", ":p_ACCOMP2", ":p_ACCOMP3", ":p_COMP1", ":p_COMP2",
                          ":p_COMP3", ":p_DREANIM", ":p_DETECT", ":p_VR_SPEC", ":p_VR_FIO"})
    Bind(m, col, QString(QLatin1String("")));
  Bind(m, ":p_START", QVariant(dbf::zeroDate()));
  Bind(m, ":p_FINISH", QVariant(dbf::zeroDate()));
  // In the placeholder, VIDMTL is -1 when mtl.dbf has the column and 0 when it does not.
  Bind(m, ":p_VIDMTL", mtlHasVidmtl_ ? -1 : 0);
  Bind(m, ":p_Pr_OMS", NullInt());
  m.exec();
}

void StayLoader::InsertRecord(const Row& r) {
  Statement& m = insMtl_;
  const qint64 kodMes = r.toInt("KOD_MES");
  const qint64 profile = r.toInt("PROFILE");
  for (const char* col : {"NOM_MTL", "OPLAT", "OTDELENIE", "PROFILE", "APPEND", "APP_KD"})
    m.bind(QStringLiteral(":p_") + QString::fromLatin1(col), Int(r, col));
  Bind(m, ":p_KOD_MES", QString::number(kodMes));
  for (const char* col : {"MES_ACC1", "MES_ACC2", "MES_ACC3"})
    m.bind(QStringLiteral(":p_") + QString::fromLatin1(col), QString::number(r.toInt(col)));
  // A profile missing from LST_KOIKI gets 0.
  Bind(m, ":p_Pr_OMS", bedProfileCode_.value(profile, 0));
  for (const char* col : {"STAC_DIAG", "ACCOMP1", "ACCOMP2", "ACCOMP3", "DREANIM"})
    m.bind(QStringLiteral(":p_") + QString::fromLatin1(col), Diag(r, col));
  for (const char* col : {"ACCOMP_L1", "ACCOMP_L2", "ACCOMP_L3", "STAN_OBSL", "STAN_LECEN", "RES_LECHEN",
                          "ISHOD_LECE", "KURACIA", "EXTREN", "INTENSIV", "INTERRUPT"})
    m.bind(QStringLiteral(":p_") + QString::fromLatin1(col), IntAsIs(r, col));
  Bind(m, ":p_KASH_MES", Int(r, "KACH_MES"));
  // KOD_MES_IT takes the REANIM value as text, and KASH_MES comes from the source column KACH_MES.
  Bind(m, ":p_KOD_MES_IT", QString::number(r.toInt("REANIM")));
  Bind(m, ":p_REANIM", Int(r, "REANIM"));
  const QDate start = r.toDate("START"), end = r.toDate("END");
  Bind(m, ":p_START", QVariant(start));
  Bind(m, ":p_FINISH", QVariant(end));
  for (const char* col : {"COMP1", "COMP2", "COMP3", "DETECT", "VR_SPEC", "VR_FIO"})
    m.bind(QStringLiteral(":p_") + QString::fromLatin1(col), TextAsIs(r, col));
  Bind(m, ":p_VIDMTL", mtlHasVidmtl_ ? Int(r, "VIDMTL") : QVariant(0));
  // Bed-days of the record, counted from its own START and END.
  Bind(m, ":p_KDGUZO", CountStayDays(run_.Calendar(), lpu_, run_.N, start, end));
  // Integer division: KOD_MES 12345678 gives 12.
  Bind(m, ":p_URMES", QVariant(qlonglong(kodMes / 1000000)));
  m.exec();
}

void StayLoader::InsertChildren(const ByStay& table, qint64 id, Statement& q,
                                const std::function<void(const Row&)>& bindRow) {
  const std::vector<int>* rows = table.of(id);
  if (!rows) return;
  for (const int i : *rows) {
    // The stay id and report are rebound before each row, then bindRow sets the table's own
    // columns.
    Bind(q, ":p_ID_ILL", run_.b.NewStayId);
    Bind(q, ":p_REPN", st_.CurRepn);
    bindRow(table.rows[i]);
    q.exec();
  }
}

void StayLoader::InsertLeaves(qint64 id) {
  InsertChildren(leaves_, id, insLeave_, [this](const Row& r) {
    Bind(insLeave_, ":p_NOM_MTL", Int(r, "NOM_MTL"));
    Bind(insLeave_, ":p_NACH", Date(r, "NACH"));
    Bind(insLeave_, ":p_KON", Date(r, "KON"));
  });
}

void StayLoader::InsertServices(qint64 id) {
  InsertChildren(services_, id, insService_, [this](const Row& r) {
    Bind(insService_, ":p_NOM_MTL", Int(r, "NOM_MTL"));
    // DOKAZ goes in as a date-time at midnight.
    Bind(insService_, ":p_DOKAZ", QVariant(QDateTime(r.toDate("DOKAZ"), QTime(0, 0))));
    Bind(insService_, ":p_USLUG", QVariant(r.toText("USLUG")));
    Bind(insService_, ":p_KOLVO", Int(r, "KOLVO"));
  });
}

void StayLoader::InsertOperations(qint64 id) {
  InsertChildren(operations_, id, insOper_, [this](const Row& r) {
    Statement& q = insOper_;
    Bind(q, ":p_OPER", TextAsIs(r, "OPERATION"));
    Bind(q, ":p_COMPLIC", TextAsIs(r, "COMPLIC"));
    Bind(q, ":p_ANAESTHES", IntAsIs(r, "ANAESTHES"));
    // A null operation date binds a Date-typed null; other dates go through Date.
    Bind(q, ":p_DATE_OPER", r.isNull("DATA_OPER") ? NullDate() : Date(r, "DATA_OPER"));
    Bind(q, ":p_TIME_OPER", TextAsIs(r, "TIME_OPER"));
    Bind(q, ":p_APP_ENDOK", IntAsIs(r, "APP_ENDOK"));
    Bind(q, ":p_APP_LASER", IntAsIs(r, "APP_LASER"));
    Bind(q, ":p_APP_KRIOG", IntAsIs(r, "APP_KRIOG"));
    Bind(q, ":p_FIO", TextAsIs(r, "FIO"));
  });
}

}  // namespace

void LoadSteps::LoadStays() {
  // Only stays that meet kPeriodCondition for type N are loaded, in the order the select returns
  // them.
  const dbf::RowSet stays = bc.StaysOfThePeriod();
  // One loader serves the whole load, so the folder's other tables are read and indexed only once.
  StayLoader loader(bc, stays);
  Gauge gauge(ctx.op, kWindowEveryStep);
  gauge.start(QStringLiteral("Загрузка данных..."), stays.size());
  // A throw from any stay's inserts leaves the loop, so the commit below is not reached.
  for (const Row s : stays) {
    loader.Load(s);
    gauge.step();
  }
  // The case statistics are refreshed before the commit that ends the load.
  RefreshCaseStatistics(ctx);
  bc.ctx.tx.commit(QString());
}

// Each call builds a LoadSteps over the context; RegisterReport sets the CurRepn and CurLpuId that
// the load binds and reads.
void budget::RegisterReport(BudgetContext& c) { LoadSteps(c).RegisterReport(); }
void budget::LoadStays(BudgetContext& c) { LoadSteps(c).LoadStays(); }
