/*
 * Turns the received dBase rows of one stay into the value lists the load inserts into its case
 * tables, checking each value against its column and reporting a value that does not fit through
 * the row's Reader. FederalCodes reads RESULT_FED, ISHOD_FED and FED_TO_TFOMS once and answers
 * federal codes from memory. StayPlanner also reads the holiday calendar and LST_KOIKI when it is
 * built, then fills one row per call through the local Values helper, by column name.
 * planFromRecords has to run after a stay's records and operations are planned, because it derives
 * the stay's MTLCNT and PR_FED and each operation's NOM_MTL from them. Key columns such as ID_ILL
 * are left null.
 */
#include "reception/LoadDbfConvert.h"

#include "common/Dates.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "data/CalendarRows.h"
#include "packages/DbfForXml.h"
#include "reception/CaseValues.h"
#include "run/RunContext.h"

#include <QSqlError>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace reception::dbfload {

namespace {

// Nulls that keep an int or QString type, unlike the untyped QVariant() that setNull writes.
QVariant nullInt() { return QVariant(QMetaType::fromType<int>()); }
QVariant nullText() { return QVariant(QMetaType::fromType<QString>()); }

// Values of one insert, set by column name and checked against the column.
class Values {
 public:
  // v_ has one slot per insert column, and each slot stays an untyped null until it is set.
  Values(const InsertColumns& t, Reader& r) : t_(t), r_(r), v_(t.size()) {}
  // field names the received field in a finding; null: the column's own name.
  void set(const char* column, QVariant value, const char* field = nullptr) {
    // check returns an empty reason when the value fits column i, and otherwise the text of the
    // finding.
    const int i = t_.at(column);
    const QString why = t_.check(i, value);
    // The value is stored even when it fails. One bad value therefore does not stop the rest of
    // the row from being filled and checked.
    if (!why.isEmpty()) r_.fail(field ? field : column, value.toString(), why);
    v_[i] = value;
  }
  // Skips the check, so the caller must only use it for columns that accept null.
  void setNull(const char* column) { v_[t_.at(column)] = QVariant(); }
  QVariantList& list() { return v_; }

 private:
  const InsertColumns& t_;
  Reader& r_;
  QVariantList v_;
};

}  // namespace

// Old outcome and result codes are mapped to dated federal codes. ОМС profiles are mapped through
// FED_TO_TFOMS.
FederalCodes::FederalCodes(const QSqlDatabase& db) {
  readDated(db, QStringLiteral("select old_result, idrmp, datebeg, dateend from result_fed"), results_);
  readDated(db, QStringLiteral("select old_id, idiz, datebeg, dateend from ishod_fed"), outcomes_);
  Statement q = select(db, QStringLiteral("select kod_old, kod_new from fed_to_tfoms where kod_old is not null"));
  while (q.next()) {
    // For each old profile, the lowest new code is kept. A row with a blank new code marks the
    // profile blank, and profile() then answers null. For example, rows (5,12) and (5,9) give 9,
    // while rows (5,12) and (5,null) give null.
    Profile& p = profiles_[q.value(0).toLongLong()];
    if (q.value(1).isNull()) p.blank = true;
    else if (!p.lowest || q.value(1).toLongLong() < *p.lowest) p.lowest = q.value(1).toLongLong();
  }
}

QVariant FederalCodes::profile(const QVariant& oms) const {
  if (oms.isNull()) return nullInt();
  const auto it = profiles_.find(oms.toLongLong());
  if (it == profiles_.end() || it->second.blank || !it->second.lowest) return nullInt();
  return *it->second.lowest;
}

Statement FederalCodes::select(const QSqlDatabase& db, const QString& sql) {
  // The query runs at once. A failure is raised through the captioned refusal.
  Statement q(db, sql, Refusal::Captioned(QStringLiteral("Ошибка чтения справочника")));
  q.exec();
  return q;
}

void FederalCodes::readDated(const QSqlDatabase& db, const QString& sql, DatedCodes& codes) {
  Statement q = select(db, sql);
  // Rows with a null old or new code are dropped. A null date becomes an invalid QDate, which
  // dated() treats as an open end.
  while (q.next())
    if (!q.value(0).isNull() && !q.value(1).isNull())
      codes[q.value(0).toLongLong()].push_back({q.value(1).toLongLong(), q.value(2).toDate(), q.value(3).toDate()});
}

// Example: old code 3 maps to {10, begins B, no end} and {7, no begin, ends before B}. On a date
// after B, only 10 qualifies. With no date, neither qualifies, so the result is null.
QVariant FederalCodes::dated(const DatedCodes& codes, const QVariant& old, const QDate& on) {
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

StayPlanner::StayPlanner(RunContext& ctx, bool local, const CaseInserts& inserts)
    : ctx_(ctx),
      local_(local),
      stacion_(inserts.stacion),
      mtl_(inserts.mtl),
      diags_(inserts.diags),
      operat_(inserts.operat),
      parents_(inserts.parents),
      mtlusl_(inserts.mtlusl),
      codes_(ctx.db) {
  QString error;
  // Without the holiday calendar KDGUZO cannot be counted, so building the planner stops with a
  // RunError.
  if (!LoadHolidayCalendar(ctx.db, calendar_, &error)) throw RunError(error);
  Statement q(ctx.db, QStringLiteral("select tip, oms, new_bed from lst_koiki"),
              Refusal::Captioned(QStringLiteral("Ошибка чтения LST_KOIKI")));
  q.exec();
  // Only the first row of each TIP is kept. The query has no order, so with duplicates the row
  // kept is whichever one the database returns first.
  while (q.next())
    if (!prOms_.contains(q.value(0).toInt())) {
      prOms_.insert(q.value(0).toInt(), q.value(1));
      bedProfiles_.insert(q.value(0).toInt(), q.value(2));
    }
}

void StayPlanner::planFromRecords(StayPlan& plan) const {
  const int nomAt = mtl_.at("NOM_MTL"), vidAt = mtl_.at("VIDMTL"), fedAt = mtl_.at("PR_FED");
  // Example: record numbers 1, 3 and blank give MTLCNT 3. If every number is blank, MTLCNT is
  // null.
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
    // Only main records (VIDMTL 0) are considered. A null VIDMTL reads as 0 here.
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
  // One blank number among the main records makes PR_FED null, even when the top number is known.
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
    // Every period carries the stay's highest record number.
    p.maxNom = highest;
    records.push_back(std::move(p));
  }
  // In the order of their numbers, blank ones first; equal numbers in the order they are written.
  std::stable_sort(records.begin(), records.end(), [](const packages::RecordPeriod& a, const packages::RecordPeriod& b) {
    // A blank number sorts before any number. Two blank numbers compare equal, so they keep their
    // written order.
    if (a.nom.isNull() || b.nom.isNull()) return a.nom.isNull() && !b.nom.isNull();
    return a.nom.toLongLong() < b.nom.toLongLong();
  });
  const int dateAt = operat_.at("DATE_OPER"), operNomAt = operat_.at("NOM_MTL");
  std::vector<packages::StayOperation> ops;
  // Each operation keeps its index so the result can be mapped back. A blank date becomes an
  // invalid QDate.
  for (size_t i = 0; i < plan.operations.size(); ++i) ops.push_back({int(i), plan.operations[i][dateAt].toDate()});
  std::map<int, int> assigned;
  // assigned maps operation index to record number. An operation it leaves out keeps the null
  // NOM_MTL that planOperation wrote.
  packages::AssignStayOperations(records, 0, records.size(), ops, assigned);
  for (const auto& [i, nom] : assigned) plan.operations[size_t(i)][operNomAt] = nom;
}

void StayPlanner::planStay(Reader& s, StayPlan& plan) {
  const RunState& st = ctx_.st;
  Values v(stacion_, s);
  const auto upper = [&](const char* f) { return s.text(f).toUpper(); };
  // The stay's key is given later, when the load writes the row.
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

  // For the 2014 report, NOMIB is read as a number and written with up to 15 significant digits.
  // For example, 1234.0 becomes "1234". A value that is not a number or is infinite is a finding.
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
  // SERIA is trimmed and uppercased before being aligned to 9 characters. NUMBER is aligned to 16
  // characters untrimmed.
  v.set("SERIA", RightAligned(TrimSpaces(s.text("SERIA")).toUpper(), 9));
  v.set("NUMBER", RightAligned(s.text("NUMBER"), 16));
  v.set("POLIS", PolisValue(s.text("POLIS"), local_));
  for (const char* f : {"NAPR_DIAG", "PROF_DIAG", "COMP1", "COMP2", "COMP3", "ACCOMP1", "ACCOMP2", "ACCOMP3"})
    v.set(f, DiagnosisCode(s.text(f)));
  v.set("STAC_DIAGS", DiagnosisCode(s.text("STAC_DIAG")), "STAC_DIAG");
  const QString kodMes = s.text("KOD_MES");
  // A KOD_MES of only spaces is replaced by an empty QString(). Otherwise the received text is
  // kept untrimmed.
  v.set("KOD_MESS", TrimSpaces(kodMes).isEmpty() ? QString() : kodMes, "KOD_MES");
  v.set("SRES_LECHEN", s.integer("RES_LECEN"), "RES_LECEN");
  v.set("SISHOD_LECE", s.integer("ISHOD_LECE"), "ISHOD_LECE");
  const QDate dr = s.date("DR"), inStac = s.date("IN_STAC");
  // Both ages are taken from DR up to the admission date.
  v.set("VOZRAST", AgeInYears(dr, inStac));
  v.set("VOZRASTM", AgeInMonths(dr, inStac));

  // Optional columns.
  v.set("DATE_CONS", s.has("DATE_CONS") ? QVariant(s.date("DATE_CONS")) : QVariant(QMetaType::fromType<QDate>()));
  for (const char* f : {"CONSENT", "F_PLACEW", "F_OKSM"}) v.set(f, s.has(f) ? QVariant(s.text(f)) : nullText());
  for (const char* f : {"F_STREET", "F_NPUNKT", "F_DELEGAT", "F_STATUS", "F_DOCS"})
    v.set(f, s.has(f) ? QVariant(s.integer(f)) : nullInt());
  // VOV is null when the field is absent. It keeps the received value for periods beginning no
  // later than the date in the code, and is 0 after that.
  if (!s.has("VOV")) v.set("VOV", nullInt());
  else if (st.PeriodBeg <= QDate(2010, 5, 1)) v.set("VOV", s.integer("VOV"));
  else v.set("VOV", 0);
  v.set("DATE_N", s.dateOrNull("DATE_N"));
  v.set("DATE_E", s.dateOrNull("DATE_E"));
  v.set("DOPFOND", s.guardedInteger("DOPFOND").value_or(0));
  v.set("IDCASE", s.integer("ID"), "ID");
  // PR_NOV is 1 only when REPEAT_UPL exists and equals 1.
  v.set("PR_NOV", s.has("REPEAT_UPL") && s.integer("REPEAT_UPL") == 1 ? 1 : 0, "REPEAT_UPL");
  for (const char* f : {"EMERGENCY", "INTOXICAT", "PENSION", "KDMTL", "OCNCOSTMTL", "COPALLCOSTMTL", "MTLCOSTMTL"})
    v.setNull(f);
  // Newborns are numbered after the load; every other stay has 0.
  v.set("NOVOR", 0);
  const QDate outStac = s.date("OUT_STAC");
  // RSLT is looked up from ISHOD_LECE and ISHOD from RES_LECEN, both on the discharge date.
  v.set("RSLT", codes_.result(s.integer("ISHOD_LECE"), outStac), "ISHOD_LECE");
  v.set("ISHOD", codes_.outcome(s.integer("RES_LECEN"), outStac), "RES_LECEN");
  // Both of these are filled by planFromRecords once the records are planned.
  v.setNull("MTLCNT");
  v.setNull("PR_FED");

  // F_DOCS takes part in the document check only when the field exists and is not null.
  const QVariant fDocs = s.has("F_DOCS") && !s.raw("F_DOCS").isNull() ? QVariant(s.integer("F_DOCS")) : QVariant();
  plan.documentFails = DocumentFails(int(s.integer("DOKUMENT")), s.text("DOKUMENT"), fDocs, s.text("D_SERIA"),
                                     s.text("D_NOMBER"), int(s.integer("OBL")), local_);
  // v is not used after its list is moved out.
  plan.stacion = std::move(v.list());
}

RecordPlan StayPlanner::planRecord(Reader& m) {
  RecordPlan plan;
  Values v(mtl_, m);
  const RunState& st = ctx_.st;
  v.setNull("ID");
  v.setNull("ID_ILL");
  v.set("REPN", st.CurRepn);
  for (const char* f : {"NOM_MTL", "OTDELENIE", "PROFILE", "STAN_OBSL", "STAN_LECEN", "RES_LECHEN", "ISHOD_LECE",
                        "KURACIA", "EXTREN", "INTENSIV", "INTERRUPT"})
    v.set(f, m.readInteger(f));
  // PR_OMS is 0 when the profile is blank or is not listed in LST_KOIKI.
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
  // Each pass writes one accompanying diagnosis and one complication. Non-blank ones also become
  // DIAGS rows with status 23 and 22 respectively, in the order ACCOMP1, COMP1, ACCOMP2 and so on.
  for (int i = 0; i < 3; ++i) {
    const QString a = TrimSpaces(m.text(accomp[i]));
    if (a.isEmpty()) {
      v.set(accomp[i], nullText());
      // A blank accompanying diagnosis also blanks its MES and level, even when those were
      // received.
      v.set(mesAcc[i], nullText());
      v.set(accompL[i], nullInt());
    } else {
      const QString mes = TrimSpaces(m.text(mesAcc[i]));
      const QVariant level = m.readInteger(accompL[i]);
      v.set(accomp[i], a.toUpper());
      // The MTL column gets the trimmed MES uppercased, possibly empty. The DIAGS row gets it as
      // trimmed, or null when empty.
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
  // A REANIM of 0 leaves KOD_MES_IT empty. Otherwise the number is written as text.
  v.set("KOD_MES_IT", reanim == 0 ? QString() : QString::number(reanim), "REANIM");
  v.set("REANIM", reanim);
  const QDate start = m.date("START"), end = m.date("END");
  v.set("STARTD", start, "START");
  v.set("FINISH", end, "END");
  for (const char* f : {"DETECT", "VR_SPEC", "VR_FIO"}) v.set(f, m.text(f));
  v.set("VIDMTL", m.has("VIDMTL") ? m.integer("VIDMTL") : 0);
  // Days between START and END are counted on the holiday calendar for this LPU and hospital type.
  v.set("KDGUZO", CountStayDays(calendar_, ctx_.in.LpuId, ctx_.in.HospitalType, start, end));
  bool ok = true;
  // If the level cannot be read from KOD_MES, that is a finding, but urmes is still written.
  const int urmes = MesLevelOfCode(kodMes, &ok);
  if (!ok) m.fail("KOD_MES", kodMes, QStringLiteral("не число"));
  v.set("URMES", urmes);
  v.set("APPEND", m.integer("APPEND"));
  v.set("APP_KD", m.integer("APP_KD"));

  const QVariant oplat = m.readInteger("OPLAT");
  const qint64 oplatValue = oplat.isNull() ? 0 : oplat.toLongLong();
  qint64 vidPom = m.guardedInteger("VID_POM").value_or(0);
  // A VID_POM that is missing, 0 or 1 is replaced by the default for the hospital type and payment
  // kind, with a blank OPLAT taken as 0.
  if (vidPom == 0 || vidPom == 1) vidPom = DefaultVidPom(ctx_.in.HospitalType, int(oplatValue));
  // Rehabilitation (kind of care 5) is written with payment kind 7; the ВМП method follows the
  // payment kind as written.
  const QVariant writtenOplat = vidPom == 5 && (oplat.isNull() || oplatValue != 7) ? QVariant(7) : oplat;
  const QVariant noVmp = local_ ? QVariant(0) : nullInt();
  const std::optional<qint64> vmpMet = m.guardedInteger("VMP_MET");
  // VMP_MET keeps its value only for OPLAT 6 when it reads as a number. Otherwise it is 0 for
  // local residents and null for others.
  v.set("VMP_MET", !writtenOplat.isNull() && writtenOplat.toLongLong() == 6 && vmpMet ? QVariant(*vmpMet) : noVmp);
  v.set("VID_POM", vidPom);
  v.set("OPLAT", writtenOplat);
  for (const char* f : {"KD", "KDOMS", "KDMES", "KDSVMES", "KDNOT", "OCNCOST", "DOPCOST", "COP1COST", "COP2COST",
                        "COP3COST"})
    v.setNull(f);
  v.set("PROFIL_BED", profile.isNull() ? nullInt() : bedProfiles_.value(profile.toInt(), nullInt()), "PROFILE");
  v.set("RSLT", codes_.result(m.readInteger("ISHOD_LECE"), end), "ISHOD_LECE");
  v.set("ISHOD", codes_.outcome(m.readInteger("RES_LECHEN"), end), "RES_LECHEN");
  // The profile is taken from the PR_OMS already set above, so a profile not in LST_KOIKI is
  // looked up as 0.
  v.set("PR_FED", codes_.profile(v.list()[mtl_.at("PR_OMS")]), "PROFILE");
  plan.mtl = std::move(v.list());
  return plan;
}

QVariantList StayPlanner::diagRow(Reader& m, const QString& diag, const QVariant& mes, const QVariant& vrAction,
                                  int status, int num, const char* field) {
  Values d(diags_, m);
  d.setNull("MTL_ID");
  d.set("DIAG", diag, field);
  d.set("MES", mes, field);
  d.set("VR_ACTION", vrAction, field);
  d.set("STATUS", status);
  d.set("NUM", num);
  return d.list();
}

QVariantList StayPlanner::planOperation(Reader& o) {
  Values v(operat_, o);
  v.setNull("ID_ILL");
  v.set("REPN", ctx_.st.CurRepn);
  const QVariant oper = o.raw("OPERATION");
  // The received value is kept as text, and a null becomes a typed null.
  v.set("OPER", oper.isNull() ? nullText() : QVariant(dbf::toText(oper)), "OPERATION");
  for (const char* f : {"COMPLIC", "TIME_OPER", "FIO"}) v.set(f, o.text(f));
  // For out-of-region patients, USLUG is passed through LatinLookAlikes.
  v.set("USLUG", local_ ? o.text("USLUG") : LatinLookAlikes(o.text("USLUG")));
  for (const char* f : {"ANAESTHES", "APP_ENDOK", "APP_LASER", "APP_KRIOG"}) v.set(f, o.integer(f));
  const QVariant date = o.raw("DATA_OPER");
  // A null DATA_OPER gives a typed null date instead of a converted value.
  v.set("DATE_OPER", date.isNull() ? QVariant(QMetaType::fromType<QDate>()) : QVariant(o.date("DATA_OPER")),
        "DATA_OPER");
  // planFromRecords fills NOM_MTL when it can assign the operation to a record.
  v.setNull("NOM_MTL");
  return v.list();
}

QVariantList StayPlanner::planParent(Reader& p) {
  Values v(parents_, p);
  v.setNull("ID_ILL");
  v.set("REPN", ctx_.st.CurRepn);
  // Names and SERIA are trimmed and uppercased. The fields below are kept as received, and POLIS
  // is always null.
  for (const char* f : {"FAMILY", "NAME", "FATHER", "SERIA"}) v.set(f, TrimSpaces(p.text(f)).toUpper());
  v.set("DR", p.date("DR"));
  for (const char* f : {"NUMBER", "DOC_S", "DOC_N", "ADR", "OBL"}) v.set(f, p.text(f));
  v.set("POLIS", nullText());
  return v.list();
}

QVariantList StayPlanner::planService(Reader& u) {
  Values v(mtlusl_, u);
  v.setNull("ID_ILL");
  v.set("REPN", ctx_.st.CurRepn);
  v.set("NOM_MTL", u.integer("NOM_MTL"));
  v.set("KOLVO", u.integer("KOLVO"));
  v.set("DOKAZ", u.date("DOKAZ"));
  v.set("USLUG", u.text("USLUG"));
  const std::optional<qint64> stage = u.guardedInteger("STAGE");
  // STAGE is null when guardedInteger gives no value.
  v.set("STAGE", stage ? QVariant(*stage) : nullInt());
  return v.list();
}

}  // namespace reception::dbfload
