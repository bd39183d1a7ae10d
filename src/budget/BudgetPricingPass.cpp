/*
 * Prices the budget-paid records of the current report and stores the results: each bed record,
 * each service record of institution 25, and the report's total. PriceStays runs the three
 * PricingPass steps in a fixed order. PriceRecords reads all rows at once, prices each through
 * PriceRecord and writes the record and its stay. PriceServices then rereads each stay's kdmtl
 * written by PriceRecords. StoreReportSum runs last because WriteRecord adds every priced cost,
 * bed or service, to the shared run_.b.PricedCostTotal.
 */
#include "budget/BudgetPricing.h"
#include "budget/BudgetPricingPass.h"

#include "common/ReportPeriod.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "data/CalendarRows.h"

#include <QHash>
#include <QList>
#include <cmath>
#include <utility>
#include <vector>

using namespace budget;

namespace {

// The pricing of the loaded records and services.
class PricingSteps : BudgetPhase {
 public:
  using BudgetPhase::BudgetPhase;
  void PriceStays();
};

// The nine tariff columns; Tariffs() later keys them by upper-cased name, so the name
// BudgetTariffColumn builds must match one of these exactly.
const char* const kTariffColumns =
    "mes.COSTTOWNGB, mes.COSTTOWNSB, mes.COSTTOWNHB, mes.COSTRAYONGB, mes.COSTRAYONSB, mes.COSTRAYONHB, "
    "mes.COSTOBLGB, mes.COSTOBLSB, mes.COSTOBLHB";

struct PriceRow {
  int idIll = 0, mtlId = 0, nomMtl = 0, profile = 0, prOms = 0, kodMes = 0, kodMesIt = 0, intensiv = 0;
  int resLechen = 0, ishod = 0, code = 0, srok = 0;
  QDate in, out, startd, finish;
  QHash<QString, double> tariffs;
};

// Trims and parses the text; an empty or non-numeric value gives 0, which the pricing treats as
// "no standard".
int IntOfText(const QVariant& v) {
  bool ok = false;
  const int i = TrimSpaces(v.toString()).toInt(&ok);
  return ok ? i : 0;
}

// The budget tariffs of the row by column name (COST...).
QHash<QString, double> Tariffs(const Statement& q) {
  // Every column of the current row whose upper-cased name begins with COST is kept, so SROK and
  // the other fields never enter the map.
  QHash<QString, double> t;
  const QSqlRecord rec = q.record();
  for (int i = 0; i < rec.count(); ++i)
    if (rec.fieldName(i).toUpper().startsWith(QLatin1String("COST"))) t.insert(rec.fieldName(i).toUpper(), q.value(i).toDouble());
  return t;
}

// The bed records of the report to price, with their standard's term and tariffs.
std::vector<PriceRow> ReadPriceRows(const QSqlDatabase& db, int repn, const QDate& deps, const QDate& depp) {
  // The three date forms keep a standard whose validity covers the report month; a record with
  // kod_mes '0' passes without one, and the left join then gives it no term and no tariffs. The
  // order by s.id_ill keeps each stay's records adjacent, which the running day count in
  // PriceRecords relies on.
  Statement q(db, QStringLiteral(
      "select s.id_ill, s.in_stac, s.out_stac, m.id, m.nom_mtl, m.profile, m.pr_oms, m.kod_mes, m.kod_mes_it, "
      "m.intensiv, m.res_lechen, m.ishod_lece, m.startd, m.finish, lk.oms, mes.srok, ") + QLatin1String(kTariffColumns) +
      QStringLiteral(
      " from stacion s left join mtl m on s.id_ill=m.id_ill left join lst_koiki lk on lk.tip=m.profile "
      "left join mes on mes.kod=m.kod_mes "
      "where (s.repn=:repn) and (m.oplat=2) and (m.VIDMTL=0) and ("
      "((m.kod_mes<>'0') and (mes.datefrom<=:deps) and (mes.dateto=:depp)) or "
      "((m.kod_mes<>'0') and (mes.datefrom<=:deps) and (mes.dateto is null)) or "
      "((m.kod_mes<>'0') and (mes.datefrom=:deps) and (mes.dateto>=:depp)) or "
      "(m.kod_mes='0')) "
      "order by s.id_ill, m.nom_mtl, m.id"));
  q.bind(QStringLiteral(":repn"), repn);
  q.bind(QStringLiteral(":deps"), deps);
  q.bind(QStringLiteral(":depp"), depp);
  q.exec();
  std::vector<PriceRow> rows;
  // Each PriceRow takes its tariffs from the same current row, so the map is rebuilt per record.
  const data::Fields f(q, "MTL");
  while (q.next()) {
    PriceRow r;
    r.idIll = f.toInt("ID_ILL");
    r.in = f.value("IN_STAC").toDate();
    r.out = f.value("OUT_STAC").toDate();
    r.mtlId = f.toInt("ID");
    r.nomMtl = f.toInt("NOM_MTL");
    r.profile = f.toInt("PROFILE");
    r.prOms = f.toInt("PR_OMS");
    r.kodMes = IntOfText(f.value("KOD_MES"));
    r.kodMesIt = IntOfText(f.value("KOD_MES_IT"));
    r.intensiv = f.toInt("INTENSIV");
    r.resLechen = f.toInt("RES_LECHEN");
    r.ishod = f.toInt("ISHOD_LECE");
    r.startd = f.value("STARTD").toDate();
    r.finish = f.value("FINISH").toDate();
    r.code = f.toInt("OMS");
    r.srok = f.toInt("SROK");
    r.tariffs = Tariffs(q);
    rows.push_back(std::move(r));
  }
  return rows;
}

// What a record's pricing gives: its days in the month and its days counted for KDFMTL, and
// its cost (none when zero).
struct PricedRecord {
  // The record's days in the report month; PriceRecords adds them into the stay's kdmtl, so a
  // record zeroed here adds nothing to its stay.
  int days = 0;
  // Written to KDFMTL even when the record is priced as zero.
  int recordDays = 0;
  // Set when the record is not priced; WriteRecord then gets zeros except KDFMTL.
  bool zero = false;
  BudgetCost cost;
};

// The pricing of the budget records of a report: every bed record by the standard's term and
// the institution's tariff, the service records of institution 25, and the report's sum.
class PricingPass {
 public:
  explicit PricingPass(BudgetContext& run);

  void PriceRecords();
  void PriceServices();
  void StoreReportSum();

 private:
  PricedRecord PriceRecord(const PriceRow& r);
  void PriceBedRecord(const PriceRow& r, int A, bool begunInMonth, PricedRecord& p);
  void PriceDayRecord(const PriceRow& r, bool begunInMonth, PricedRecord& p);

  double TariffOf(const PriceRow& r);
  LicencePeriods LicenceOf(int prOms);
  int IntensiveTerm(int kodMesIt);
  QList<std::pair<QDate, QDate>> LeavesOf(const PriceRow& r);
  int Days(const QDate& from, const QDate& to) { return CountStayDays(calendar_, lpu_, run_.N, from, to); }

  void WriteRecord(int id, int prOms, int kd, double ocn, int kdoms, int kdmes, int kdsv, int kdnot, double pomes,
                   double svmes, int kdfmtl, int kdguzo);
  void UpdateStay(int idIll, int kdmtl);

  BudgetContext& run_;
  RunContext& ctx_;
  const int repn_;
  const int lpu_;
  const QDate deps_, depp_, monthStart_;
  const HolidayCalendar& calendar_;
  QString urov_, gs_, column_;
  LicenceQuery licences_;
  Statement leaves_, death_, mesIt_, upMtl_, upStay_;
};

// Reads the institution's level and group once and prepares the per-record statements, which later
// calls only rebind and run.
PricingPass::PricingPass(BudgetContext& run)
    : run_(run),
      ctx_(run.ctx),
      repn_(run.ctx.st.CurRepn),
      lpu_(run.ctx.st.CurLpuId),
      deps_(ReportMonthFirstDay({run.ctx.st.PeriodBeg, run.ctx.st.PeriodEnd})),
      depp_(ReportMonthLastDay({run.ctx.st.PeriodBeg, run.ctx.st.PeriodEnd})),
      monthStart_(run.ctx.st.PeriodEnd.year(), run.ctx.st.PeriodEnd.month(), 1),
      calendar_(run.Calendar()),
      licences_(run.ctx.db) {
  // The month's first day comes from PeriodEnd and is shared with later phases through run_.b.
  run_.b.BudgetMonthStart = monthStart_;
  // The institution's tariff column; an institution without one fails at its first tariff.
  Statement q(ctx_.db, QStringLiteral("select urov, gs from lpu where id=:id"));
  q.bind(QStringLiteral(":id"), lpu_);
  q.exec();
  // With no lpu row, urov_ and gs_ stay empty, so column_ is empty too.
  if (q.next()) {
    const data::Fields f(q, "LPU");
    urov_ = f.text("UROV");
    gs_ = f.text("GS");
  }
  column_ = BudgetTariffColumn(urov_, gs_);

  leaves_ = Statement(ctx_.db, QStringLiteral("select nach, kon from otpusk where id_ill=:p_id_ill and nom_mtl=:n_m"));
  death_ = Statement(ctx_.db, QStringLiteral("select ") + QLatin1String(kTariffColumns) + QStringLiteral(
      " from stacion s join mtl m on s.id_ill=m.id_ill left join lst_koiki lk on lk.tip=m.profile "
      "left join mes on mes.kod=m.kod_mes "
      "where (s.repn=:repn) and (m.oplat=2) and (s.id_ill=:id_ill) and ("
      "((m.kod_mes<>'0') and (mes.datefrom<=s.out_stac) and (mes.dateto>=s.out_stac)) or "
      "((m.kod_mes<>'0') and (mes.datefrom<=s.out_stac) and (mes.dateto is null)) or "
      "(m.kod_mes='0')) order by m.nom_mtl, m.id"));
  mesIt_ = Statement(ctx_.db, QStringLiteral(
      "select srok from MES_IT where (KOD=:kod) and (((datefrom<=:deps) and (dateto=:depp)) or "
      "((datefrom=:deps) and (dateto>=:depp)) or ((datefrom<=:deps) and (dateto is null)))"));
  upMtl_ = Statement(ctx_.db, QStringLiteral(
      "update mtl set KD=:p_KD, OCNCOST=:p_OCNCOST, DOPCOST=:p_DOPCOST, COP1COST=:p_COP1COST, COP2COST=:p_COP2COST, "
      "COP3COST=:p_COP3COST, PR_OMS=:p_PR_OMS, KDOMS=:p_KDOMS, KDMES=:p_KDMES, KDSVMES=:p_KDSvMES, KDNOT=:p_KDNOT, "
      "OCNCOSTPOMES=:p_OCNCOSTPOMES, OCNCOSTSVMES=:p_OCNCOSTSVMES, KDFMTL=:p_KDFMTL, KDGUZO=:p_KDGUZO where id=:p_id"));
  upStay_ = Statement(ctx_.db, QStringLiteral(
      "update stacion set kdmtl=:p_KDMTL, copallcostmtl=:p_CopAllCostMTL, "
      "ocncostmtl=(select sum(m.ocncost) from mtl m where m.id_ill=:p_id_ill and m.oplat=:oplat), "
      "mtlcostmtl=(select sum(m.ocncost) from mtl m where m.id_ill=:p_id_ill and m.oplat=:oplat) "
      "where id_ill=:p_id_ill"));
}

// Returns the record's tariff from the column chosen for the institution; a record of a standard
// that was not found has no entry and yields 0.
double PricingPass::TariffOf(const PriceRow& r) {
  if (column_.isEmpty())
    throw RunError(
        QStringLiteral("Для ЛПУ не определен бюджетный тариф: уровень \"%1\", группа \"%2\".").arg(urov_, gs_));
  if (r.resLechen != 6) return r.tariffs.value(column_);
  // A death takes the tariff of the stay's first record.
  death_.bind(QStringLiteral(":repn"), repn_);
  death_.bind(QStringLiteral(":id_ill"), r.idIll);
  death_.exec();
  double t = 0;
  if (death_.next()) t = Tariffs(death_).value(column_);
  // Closing the statement lets it run again for the next death record.
  death_.finish();
  return t;
}

LicencePeriods PricingPass::LicenceOf(int prOms) {
  LicencePeriods periods;
  QString error;
  // A failing licence lookup stops the run with its own error text.
  if (!licences_.open(lpu_, run_.N, prOms, &periods, &error)) throw RunError(error);
  return periods;
}

// The term of the intensive-care standard valid in the report month, in the same three date forms
// as the main standard.
int PricingPass::IntensiveTerm(int kodMesIt) {
  mesIt_.bind(QStringLiteral(":kod"), kodMesIt);
  mesIt_.bind(QStringLiteral(":deps"), deps_);
  mesIt_.bind(QStringLiteral(":depp"), depp_);
  return mesIt_.scalar().toInt();
}

// Leave periods of the record, matched by stay and record number.
QList<std::pair<QDate, QDate>> PricingPass::LeavesOf(const PriceRow& r) {
  QList<std::pair<QDate, QDate>> rows;
  leaves_.bind(QStringLiteral(":p_id_ill"), r.idIll);
  leaves_.bind(QStringLiteral(":n_m"), r.nomMtl);
  leaves_.exec();
  const data::Fields f(leaves_, "OTPUSK");
  while (leaves_.next()) rows.append({f.value("NACH").toDate(), f.value("KON").toDate()});
  leaves_.finish();
  return rows;
}

void PricingPass::WriteRecord(int id, int prOms, int kd, double ocn, int kdoms, int kdmes, int kdsv, int kdnot,
                              double pomes, double svmes, int kdfmtl, int kdguzo) {
  upMtl_.bind(QStringLiteral(":p_KD"), kd);
  upMtl_.bind(QStringLiteral(":p_OCNCOST"), ocn);
  // The additional and co-payment costs are always reset to zero by this pass.
  upMtl_.bind(QStringLiteral(":p_DOPCOST"), 0.0);
  upMtl_.bind(QStringLiteral(":p_COP1COST"), 0.0);
  upMtl_.bind(QStringLiteral(":p_COP2COST"), 0.0);
  upMtl_.bind(QStringLiteral(":p_COP3COST"), 0.0);
  upMtl_.bind(QStringLiteral(":p_PR_OMS"), prOms);
  upMtl_.bind(QStringLiteral(":p_KDOMS"), kdoms);
  upMtl_.bind(QStringLiteral(":p_KDMES"), kdmes);
  upMtl_.bind(QStringLiteral(":p_KDSvMES"), kdsv);
  upMtl_.bind(QStringLiteral(":p_KDNOT"), kdnot);
  upMtl_.bind(QStringLiteral(":p_OCNCOSTPOMES"), pomes);
  upMtl_.bind(QStringLiteral(":p_OCNCOSTSVMES"), svmes);
  upMtl_.bind(QStringLiteral(":p_KDFMTL"), kdfmtl);
  upMtl_.bind(QStringLiteral(":p_KDGUZO"), kdguzo);
  upMtl_.bind(QStringLiteral(":p_id"), id);
  upMtl_.exec();
  // the record's cost is added in floating point and the sum rounded to 1/10000, halves away from zero
  Money& total = run_.b.PricedCostTotal;
  // Example: a total of 1.2000 (raw 12000) plus ocn 2.5 gives llround(25000 + 12000) = 37000, so
  // 3.7000.
  total = Money::fromRaw(std::llround(ocn * 10000.0 + double(total.raw())));
}

void PricingPass::UpdateStay(int idIll, int kdmtl) {
  upStay_.bind(QStringLiteral(":p_KDMTL"), kdmtl);
  upStay_.bind(QStringLiteral(":p_CopAllCostMTL"), 0.0);
  upStay_.bind(QStringLiteral(":p_id_ill"), idIll);
  upStay_.bind(QStringLiteral(":oplat"), ctx_.st.CurOplat);
  upStay_.exec();
}

// Round-the-clock care: the days from the record's start (a leave record begun before the
// month from the month's first day) against the standard's term; intensive-care days by the
// intensive-care standard's term, leave days at the leave price.
void PricingPass::PriceBedRecord(const PriceRow& r, int A, bool begunInMonth, PricedRecord& p) {
  // No days in the month: nothing is priced, but the record is still written with its KDFMTL.
  if (p.days <= 0) {
    p.zero = true;
    return;
  }
  // Without a profile or a standard the days are cleared too, so the stay's kdmtl leaves the
  // record out.
  if (r.profile == 0 || r.kodMes == 0) {
    p.days = 0;
    p.zero = true;
    return;
  }
  // Codes 35 to 38 pick the leave variants and the list start; the intensive branch below checks
  // 35 to 39 instead.
  const bool leaveCode = r.code >= 35 && r.code <= 38;
  BudgetCostInput in;
  in.N = p.days;
  in.T = r.srok;
  in.tariff = TariffOf(r);
  in.startd = r.startd;
  // A record that began before the month, by PriceRecord's rule, counts its list from the month's
  // first day.
  in.listStart = begunInMonth ? r.startd : monthStart_;
  in.A = A;
  // therapeutic leaves of the record, read when a leave variant needs them
  QList<std::pair<QDate, QDate>> leaveRows;
  // leaveRows outlives the isLeave closure only inside this call, which is all the cost functions
  // need.
  const auto loadLeaves = [&]() {
    leaveRows = LeavesOf(r);
    in.isLeave = [&leaveRows](const QDate& d) {
      for (const auto& l : leaveRows)
        if (l.first <= d && d < l.second) return true;
      return false;
    };
  };
  // Records with no intensive-care days get the licence periods; only the leave variant also gets
  // the leave periods.
  if (r.intensiv < 1) {
    in.licence = LicenceOf(r.prOms);
    if (leaveCode) {
      loadLeaves();
      p.cost = CalcStayCostLeave(in);
    } else {
      p.cost = CalcStayCost(in);
    }
    return;
  }
  const int srokIt = IntensiveTerm(r.kodMesIt);
  // k is the lesser of the recorded days and the standard's term: 5 recorded days against a term
  // of 3 give k = 3.
  in.k = r.intensiv > srokIt ? srokIt : r.intensiv;
  // The run keeps totals of intensive-care days and amounts across all records.
  run_.b.RunIntensiveDays += in.k;
  // In this branch the leave variant gets leave periods but no licence periods, and the other
  // variant gets licence periods only.
  if (r.code >= 35 && r.code <= 39) {
    loadLeaves();
    p.cost = CalcStayCostIntensiveLeave(in);
  } else {
    in.licence = LicenceOf(r.prOms);
    p.cost = CalcStayCostIntensive(in);
  }
  run_.b.RunIntensiveAmount += p.cost.intensive;
}

// Day hospitals: from admission (a leave record from its start, or the month's first day),
// holidays skipped; a record that earns nothing counts no days.
void PricingPass::PriceDayRecord(const PriceRow& r, bool begunInMonth, PricedRecord& p) {
  if (p.days <= 0) {
    p.zero = true;
    return;
  }
  const bool leaveCode = r.code >= 35 && r.code <= 38;
  const double tariff = TariffOf(r);
  // A record with a non-leave code is counted from admission. A record with a leave code is
  // counted from its own start, or from the month's first day when it began before it.
  const QDate start = leaveCode ? (begunInMonth ? r.startd : monthStart_) : r.in;
  p.cost = CalcDayHospitalCost(tariff, r.srok, start, r.finish, LicenceOf(r.prOms),
                               [this](const QDate& d) { return calendar_.isHoliday(d); });
  // A record that earns nothing has its cost cleared and its days zeroed. p.zero stays false, so
  // it is written with zero amounts from the empty cost.
  if (p.cost.total == 0) {
    p.cost = BudgetCost{};
    p.days = 0;
  }
}

PricedRecord PricingPass::PriceRecord(const PriceRow& r) {
  const bool leaveCode = r.code >= 35 && r.code <= 38;
  PricedRecord p;
  // Each day count goes through Days, so CountStayDays applies the institution's calendar and
  // hospital type to each of them.
  p.recordDays = Days(r.startd, r.finish);
  int A = Days(r.in, r.out);
  // Only a leave-coded record that began before the month counts from monthStart_. Example:
  // started 20 Feb, month from 1 Mar, so p.days = Days(1 Mar, finish).
  const bool begunInMonth = !(leaveCode && r.startd < monthStart_);
  p.days = begunInMonth ? Days(r.startd, r.finish) : Days(monthStart_, r.finish);
  // Any hospital type other than 1 is priced as a day hospital, and the last-day rule below is
  // skipped.
  if (run_.N != 1) {
    PriceDayRecord(r, begunInMonth, p);
    return p;
  }
  // a leave record counts its last day when the stay ends by a transfer or lasts one day
  if (leaveCode && p.days != 0 && ((r.ishod == 8 && r.startd < r.finish) || (r.ishod != 8 && r.in == r.out))) {
    // The extra day goes to the month days, the stay days A and KDFMTL alike.
    ++p.days;
    ++A;
    ++p.recordDays;
  }
  PriceBedRecord(r, A, begunInMonth, p);
  return p;
}

void PricingPass::PriceRecords() {
  const std::vector<PriceRow> rows = ReadPriceRows(ctx_.db, repn_, deps_, depp_);
  Gauge gauge(ctx_.op, kWindowEveryStep);
  gauge.start(QStringLiteral("Расчет стоимости лечения..."), int(rows.size()));
  int previousStay = 0;
  int stayDays = 0;
  // Each record is written and its stay updated in one step.
  for (const PriceRow& r : rows) {
    const PricedRecord p = PriceRecord(r);
    const BudgetCost& c = p.cost;
    if (p.zero)
      WriteRecord(r.mtlId, r.code, 0, 0, 0, 0, 0, 0, 0, 0, p.recordDays, 0);
    else
      WriteRecord(r.mtlId, r.code, c.paid + c.unpaid, c.total, c.paid, c.full, c.reduced, c.unpaid, c.fullCost,
                  c.reducedCost, p.recordDays, c.paid + c.unpaid);
    // Because rows come grouped by id_ill, this running sum restarts at each new stay. The update
    // after the stay's last record leaves its full day total.
    stayDays = r.idIll != previousStay ? p.days : stayDays + p.days;
    previousStay = r.idIll;
    UpdateStay(r.idIll, stayDays);
    gauge.step();
  }
}

// The service records of institution 25: the cost of their services at the month's end; a stay
// of services only counts no bed-days of its own.
void PricingPass::PriceServices() {
  // Only institution 25 has service records priced here.
  if (lpu_ != 25) return;
  struct ServiceRow {
    int mtlId, idIll, nomMtl, code;
  };
  std::vector<ServiceRow> services;
  // One row per record, ordered by stay, then the earliest dokaz of its services, then record id.
  Statement q(ctx_.db, QStringLiteral(
      "select m.id, m.id_ill, m.nom_mtl, lk.oms, min(mu.dokaz) as first_dokaz from stacion s "
      "join mtlusl mu on mu.id_ill=s.id_ill "
      "left join mtl m on (s.id_ill=m.id_ill and m.nom_mtl=mu.nom_mtl) "
      "left join lst_koiki lk on lk.tip=m.profile "
      "where (s.repn=:repn) and (m.oplat=:oplat) and (m.vidmtl=1) "
      "group by m.id, m.id_ill, m.nom_mtl, lk.oms order by 2, 5, 1"));
  q.bind(QStringLiteral(":repn"), repn_);
  q.bind(QStringLiteral(":oplat"), 2);
  q.exec();
  {
    const data::Fields f(q, "MTLUSL");
    while (q.next()) services.push_back({f.toInt("ID"), f.toInt("ID_ILL"), f.toInt("NOM_MTL"), f.toInt("OMS")});
  }
  q.finish();
  if (services.empty()) return;
  // The price list row must be valid on the month's last day and match the stage, both stages null
  // counting as a match; an unmatched service adds nothing to the sum.
  Statement serviceCost(ctx_.db, QStringLiteral(
      "select sum(l.cost * mu.kolvo) from mtlusl mu "
      "left join lst_usl l on l.uslug=mu.uslug and (l.stage=mu.stage or (l.stage is null and mu.stage is null)) "
      "and l.datebeg<=:depp and (l.dateend>=:depp or l.dateend is null) "
      "where mu.id_ill=:p_ID_ILL and mu.nom_mtl=:p_NOM_MTL"));
  Statement stayDays(ctx_.db, QStringLiteral("select s.kdmtl from stacion s where s.id_ill=:id"));
  Statement bedRecords(ctx_.db, QStringLiteral(
      "select first 1 m.id_ill from mtl m where m.id_ill=:id and m.oplat=2 and m.vidmtl=0"));
  Statement kdfNull(ctx_.db, QStringLiteral("update stacion set kdf=0 where id_ill=:id"));
  Gauge gauge(ctx_.op, kWindowEveryStep);
  gauge.start(QStringLiteral("Расчет стоимости лечения..."), int(services.size()));
  for (const ServiceRow& sr : services) {
    serviceCost.bind(QStringLiteral(":p_ID_ILL"), sr.idIll);
    serviceCost.bind(QStringLiteral(":p_NOM_MTL"), sr.nomMtl);
    serviceCost.bind(QStringLiteral(":depp"), depp_);
    const double cost = serviceCost.scalar().toDouble();
    // The cost goes to OCNCOST and OCNCOSTPOMES with no days, and into the report total.
    WriteRecord(sr.mtlId, sr.code, 0, cost, 0, 0, 0, 0, cost, 0, 0, 0);
    stayDays.bind(QStringLiteral(":id"), sr.idIll);
    // The stay keeps the kdmtl PriceRecords wrote, while its cost sums are recomputed to include
    // the new service cost.
    UpdateStay(sr.idIll, stayDays.scalar().toInt());
    bedRecords.bind(QStringLiteral(":id"), sr.idIll);
    // A stay with no budget bed record at all has its kdf reset to 0.
    if (!bedRecords.scalar().isValid()) {
      kdfNull.bind(QStringLiteral(":id"), sr.idIll);
      kdfNull.exec();
    }
    gauge.step();
  }
}

// The report's computed sum.
void PricingPass::StoreReportSum() {
  Statement sum(ctx_.db, QStringLiteral("update REPORTS set SUM_DBF=:sum where REPN=:repn"));
  // The running total, rounded half up to kopecks, becomes the report's sum.
  sum.bind(QStringLiteral(":sum"), HalfUpToKopecks(run_.b.PricedCostTotal).toDouble());
  sum.bind(QStringLiteral(":repn"), repn_);
  sum.exec();
}

}  // namespace

void PricingSteps::PriceStays() {
  // The pass state must exist before the steps; PriceServices depends on kdmtl values written by
  // PriceRecords.
  PricingPass pass(bc);
  pass.PriceRecords();
  pass.PriceServices();
  pass.StoreReportSum();
}

void budget::PriceStays(BudgetContext& c) { PricingSteps(c).PriceStays(); }
