#include "budget/BudgetPricing.h"

#include "budget/BudgetRun.h"
#include "common/ReportPeriod.h"
#include "common/RunError.h"
#include "common/Text.h"

#include <QHash>
#include <QSqlRecord>
#include <cmath>
#include <vector>

using namespace budget;

double BudgetKop(double x) { return static_cast<double>(std::trunc(static_cast<long double>(x) * 100 + 0.5000001L) / 100); }

namespace {

enum class Variant { Cost, Intensive, Leave, IntensiveLeave };

BudgetCost Walk(const BudgetCostInput& in, Variant v) {
  BudgetCost r;
  if (in.T == 0) return r;
  const double p = BudgetKop(in.tariff / in.T);
  const bool leave = v == Variant::Leave || v == Variant::IntensiveLeave;
  const bool checkLicence = v != Variant::IntensiveLeave;
  if (checkLicence && in.licence.isEmpty()) {
    if (v == Variant::Intensive) r.intensive = in.k * 1.2 * p;
    return r;
  }
  const QDate L1 = in.startd.addDays(in.T);
  const QDate L2 = in.startd.addDays(static_cast<qint64>(std::trunc(1.5 * in.T + 0.5)));
  const QDate start = leave ? in.listStart : in.startd;
  const double q = BudgetKop(0.14 * p);
  for (int pos = 1; pos <= in.N; ++pos) {
    const QDate d = start.addDays(pos - 1);
    enum { Full, Reduced, Unpaid } zone = Unpaid;
    if (d < L1)
      zone = Full;
    else if (leave ? d <= L2 : d < L2)
      zone = Reduced;
    if (checkLicence && !IsInLicencePeriod(in.licence, d)) zone = Unpaid;
    const bool leaveDay = leave && in.isLeave && in.isLeave(d);
    switch (zone) {
      case Full: {
        ++r.paid;
        ++r.full;
        double price = p;
        if (v == Variant::Intensive && pos <= in.k) price += BudgetKop(0.2 * p);
        if (leaveDay) price = q;
        r.fullCost += price;
        break;
      }
      case Reduced: {
        ++r.paid;
        ++r.reduced;
        double price = BudgetKop(0.6 * p);
        if (v == Variant::Intensive && pos <= in.k && in.k > in.T) price += BudgetKop(0.6 * p * 0.2);
        if (leaveDay) price = BudgetKop(0.6 * q);
        r.reducedCost += price;
        break;
      }
      case Unpaid: ++r.unpaid; break;
    }
  }
  if (v == Variant::Intensive) r.intensive = in.k * 1.2 * p;
  if (v == Variant::IntensiveLeave) {
    const int k1 = std::min(in.k, in.N);
    const int lim = static_cast<int>(std::trunc(1.5 * in.T + 0.5));
    const qint64 d0 = in.listStart.daysTo(L1);
    const qint64 l2l1 = L1.daysTo(L2);
    if (in.A <= in.T || (r.paid > 0 && k1 < in.T)) {
      r.fullCost += 0.2 * p * k1;
      r.intensive = 1.2 * p * k1;
    } else if (r.paid > 0 && in.T <= k1 && k1 <= lim) {
      r.fullCost += 0.2 * p * d0;
      r.reducedCost += 0.2 * 0.6 * p * (k1 - d0);
      r.intensive = 1.2 * p * d0 + 1.2 * 0.6 * p * (k1 - d0);
    } else if (in.A > lim && r.paid > 0 && k1 > lim) {
      r.fullCost += 0.2 * p * d0;
      r.reducedCost += 0.2 * 0.6 * p * l2l1;
      r.intensive = 1.2 * p * d0 + 1.2 * 0.6 * p * l2l1;
    }
  }
  r.total = r.fullCost + r.reducedCost;
  return r;
}

}  // namespace

BudgetCost CalcStayCost(const BudgetCostInput& in) { return Walk(in, Variant::Cost); }
BudgetCost CalcStayCostIntensive(const BudgetCostInput& in) { return Walk(in, Variant::Intensive); }
BudgetCost CalcStayCostLeave(const BudgetCostInput& in) { return Walk(in, Variant::Leave); }
BudgetCost CalcStayCostIntensiveLeave(const BudgetCostInput& in) { return Walk(in, Variant::IntensiveLeave); }

BudgetCost CalcDayHospitalCost(double tariff, int T, const QDate& start, const QDate& finish,
                               const LicencePeriods& licence, const std::function<bool(const QDate&)>& isHoliday) {
  BudgetCost r;
  if (licence.isEmpty() || !start.isValid() || !finish.isValid()) return r;
  int counter = 1;
  for (QDate d = start; d <= finish; d = d.addDays(1)) {
    if (!IsInLicencePeriod(licence, d)) {
      ++r.unpaid;
      ++counter;
    } else if (isHoliday && isHoliday(d)) {
      continue;
    } else if (counter <= T) {
      ++r.paid;
      ++r.full;
      ++counter;
    } else {
      ++r.unpaid;
      ++counter;
    }
  }
  r.total = T == 0 ? 0 : tariff / T * r.paid;
  r.fullCost = r.total;
  return r;
}

QString BudgetTariffColumn(const QString& urov, const QString& gs) {
  QString level, group;
  if (urov == QStringLiteral("Г"))
    level = QStringLiteral("TOWN");
  else if (urov == QStringLiteral("Р"))
    level = QStringLiteral("RAYON");
  else if (urov == QStringLiteral("К"))
    level = QStringLiteral("OBL");
  if (gs.isEmpty() || gs == QLatin1String("g"))
    group = QStringLiteral("G");
  else if (gs == QLatin1String("s"))
    group = QStringLiteral("S");
  else if (gs == QLatin1String("h"))
    group = QStringLiteral("H");
  if (level.isEmpty() || group.isEmpty()) return {};
  return QStringLiteral("COST") + level + group + QStringLiteral("B");
}

namespace {

const char* const kTariffColumns =
    "mes.COSTTOWNGB, mes.COSTTOWNSB, mes.COSTTOWNHB, mes.COSTRAYONGB, mes.COSTRAYONSB, mes.COSTRAYONHB, "
    "mes.COSTOBLGB, mes.COSTOBLSB, mes.COSTOBLHB";

struct PriceRow {
  int idIll = 0, mtlId = 0, nomMtl = 0, profile = 0, prOms = 0, kodMes = 0, kodMesIt = 0, intensiv = 0;
  int resLechen = 0, ishod = 0, code = 0, srok = 0;
  QDate in, out, startd, finish;
  QHash<QString, double> tariffs;
};

int IntOfText(const QVariant& v) {
  bool ok = false;
  const int i = TrimSpaces(v.toString()).toInt(&ok);
  return ok ? i : 0;
}

QHash<QString, double> Tariffs(const QSqlQuery& q) {
  QHash<QString, double> t;
  const QSqlRecord rec = q.record();
  for (int i = 0; i < rec.count(); ++i)
    if (rec.fieldName(i).toUpper().startsWith(QLatin1String("COST"))) t.insert(rec.fieldName(i).toUpper(), q.value(i).toDouble());
  return t;
}

}  // namespace

void BudgetRun::PriceStays() {
  RunState& st = ctx.st;
  const int repn = st.CurRepn;
  const int lpu = st.CurLpuId;
  const QDate deps = ReportMonthFirstDay({st.PeriodBeg, st.PeriodEnd});
  const QDate depp = ReportMonthLastDay({st.PeriodBeg, st.PeriodEnd});
  b.BudgetMonthStart = QDate(st.PeriodEnd.year(), st.PeriodEnd.month(), 1);
  const QDate monthStart = b.BudgetMonthStart;
  const HolidayCalendar& calendar = Calendar();

  // The institution's tariff column.
  QString urov, gs;
  {
    QSqlQuery q = Prepare(ctx.db, QStringLiteral("select urov, gs from lpu where id=:id"));
    q.bindValue(QStringLiteral(":id"), lpu);
    Exec(q);
    if (q.next()) {
      urov = q.value(0).toString();
      gs = q.value(1).toString();
    }
  }
  const QString column = BudgetTariffColumn(urov, gs);
  const auto tariffColumn = [&]() {
    if (column.isEmpty())
      throw RunError(QStringLiteral("Для ЛПУ не определен бюджетный тариф: уровень \"%1\", группа \"%2\".").arg(urov, gs));
    return column;
  };

  // The records to price.
  std::vector<PriceRow> rows;
  {
    QSqlQuery q = Prepare(ctx.db, QStringLiteral(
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
    q.bindValue(QStringLiteral(":repn"), repn);
    q.bindValue(QStringLiteral(":deps"), deps);
    q.bindValue(QStringLiteral(":depp"), depp);
    Exec(q);
    while (q.next()) {
      PriceRow r;
      r.idIll = q.value(0).toInt();
      r.in = q.value(1).toDate();
      r.out = q.value(2).toDate();
      r.mtlId = q.value(3).toInt();
      r.nomMtl = q.value(4).toInt();
      r.profile = q.value(5).toInt();
      r.prOms = q.value(6).toInt();
      r.kodMes = IntOfText(q.value(7));
      r.kodMesIt = IntOfText(q.value(8));
      r.intensiv = q.value(9).toInt();
      r.resLechen = q.value(10).toInt();
      r.ishod = q.value(11).toInt();
      r.startd = q.value(12).toDate();
      r.finish = q.value(13).toDate();
      r.code = q.value(14).toInt();
      r.srok = q.value(15).toInt();
      r.tariffs = Tariffs(q);
      rows.push_back(std::move(r));
    }
  }

  LicenceQuery lic(ctx.db);
  QSqlQuery leaves = Prepare(ctx.db, QStringLiteral("select nach, kon from otpusk where id_ill=:p_id_ill and nom_mtl=:n_m"));
  QSqlQuery death = Prepare(ctx.db, QStringLiteral(
      "select ") + QLatin1String(kTariffColumns) + QStringLiteral(
      " from stacion s join mtl m on s.id_ill=m.id_ill left join lst_koiki lk on lk.tip=m.profile "
      "left join mes on mes.kod=m.kod_mes "
      "where (s.repn=:repn) and (m.oplat=2) and (s.id_ill=:id_ill) and ("
      "((m.kod_mes<>'0') and (mes.datefrom<=s.out_stac) and (mes.dateto>=s.out_stac)) or "
      "((m.kod_mes<>'0') and (mes.datefrom<=s.out_stac) and (mes.dateto is null)) or "
      "(m.kod_mes='0')) order by m.nom_mtl, m.id"));
  QSqlQuery mesIt = Prepare(ctx.db, QStringLiteral(
      "select srok from MES_IT where (KOD=:kod) and (((datefrom<=:deps) and (dateto=:depp)) or "
      "((datefrom=:deps) and (dateto>=:depp)) or ((datefrom<=:deps) and (dateto is null)))"));
  QSqlQuery upMtl = Prepare(ctx.db, QStringLiteral(
      "update mtl set KD=:p_KD, OCNCOST=:p_OCNCOST, DOPCOST=:p_DOPCOST, COP1COST=:p_COP1COST, COP2COST=:p_COP2COST, "
      "COP3COST=:p_COP3COST, PR_OMS=:p_PR_OMS, KDOMS=:p_KDOMS, KDMES=:p_KDMES, KDSVMES=:p_KDSvMES, KDNOT=:p_KDNOT, "
      "OCNCOSTPOMES=:p_OCNCOSTPOMES, OCNCOSTSVMES=:p_OCNCOSTSVMES, KDFMTL=:p_KDFMTL, KDGUZO=:p_KDGUZO where id=:p_id"));
  QSqlQuery upStay = Prepare(ctx.db, QStringLiteral(
      "update stacion set kdmtl=:p_KDMTL, copallcostmtl=:p_CopAllCostMTL, "
      "ocncostmtl=(select sum(m.ocncost) from mtl m where m.id_ill=:p_id_ill and m.oplat=:oplat), "
      "mtlcostmtl=(select sum(m.ocncost) from mtl m where m.id_ill=:p_id_ill and m.oplat=:oplat) "
      "where id_ill=:p_id_ill"));

  const auto writeMtl = [&](int id, int prOms, int kd, double ocn, int kdoms, int kdmes, int kdsv, int kdnot,
                            double pomes, double svmes, int kdfmtl, int kdguzo) {
    upMtl.bindValue(QStringLiteral(":p_KD"), kd);
    upMtl.bindValue(QStringLiteral(":p_OCNCOST"), ocn);
    upMtl.bindValue(QStringLiteral(":p_DOPCOST"), 0.0);
    upMtl.bindValue(QStringLiteral(":p_COP1COST"), 0.0);
    upMtl.bindValue(QStringLiteral(":p_COP2COST"), 0.0);
    upMtl.bindValue(QStringLiteral(":p_COP3COST"), 0.0);
    upMtl.bindValue(QStringLiteral(":p_PR_OMS"), prOms);
    upMtl.bindValue(QStringLiteral(":p_KDOMS"), kdoms);
    upMtl.bindValue(QStringLiteral(":p_KDMES"), kdmes);
    upMtl.bindValue(QStringLiteral(":p_KDSvMES"), kdsv);
    upMtl.bindValue(QStringLiteral(":p_KDNOT"), kdnot);
    upMtl.bindValue(QStringLiteral(":p_OCNCOSTPOMES"), pomes);
    upMtl.bindValue(QStringLiteral(":p_OCNCOSTSVMES"), svmes);
    upMtl.bindValue(QStringLiteral(":p_KDFMTL"), kdfmtl);
    upMtl.bindValue(QStringLiteral(":p_KDGUZO"), kdguzo);
    upMtl.bindValue(QStringLiteral(":p_id"), id);
    Exec(upMtl);
    b.PricedCostTotal = std::llround(ocn * 10000.0 + double(b.PricedCostTotal));
  };
  const auto updateStay = [&](int idIll, int kdmtl) {
    upStay.bindValue(QStringLiteral(":p_KDMTL"), kdmtl);
    upStay.bindValue(QStringLiteral(":p_CopAllCostMTL"), 0.0);
    upStay.bindValue(QStringLiteral(":p_id_ill"), idIll);
    upStay.bindValue(QStringLiteral(":oplat"), st.CurOplat);
    Exec(upStay);
  };
  const auto tariffOf = [&](const PriceRow& r) {
    const QString col = tariffColumn();
    if (r.resLechen != 6) return r.tariffs.value(col);
    death.bindValue(QStringLiteral(":repn"), repn);
    death.bindValue(QStringLiteral(":id_ill"), r.idIll);
    Exec(death);
    double t = 0;
    if (death.next()) t = Tariffs(death).value(col);
    death.finish();
    return t;
  };
  const auto licenceOf = [&](int prOms) {
    LicencePeriods periods;
    QString error;
    if (!lic.open(lpu, N, prOms, &periods, &error)) throw RunError(error);
    return periods;
  };

  Gauge gauge(ctx.op);
  gauge.start(QStringLiteral("Расчет стоимости лечения..."), int(rows.size()));
  int previousStay = 0;
  int stayDays = 0;
  for (const PriceRow& r : rows) {
    const int code = r.code;
    const bool leaveCode = code >= 35 && code <= 38;
    int recordDays = CountStayDays(calendar, lpu, N, r.startd, r.finish);
    int A = CountStayDays(calendar, lpu, N, r.in, r.out);
    bool begunInMonth = true;
    int days = 0;
    if (leaveCode && r.startd < monthStart) {
      begunInMonth = false;
      days = CountStayDays(calendar, lpu, N, monthStart, r.finish);
    } else {
      days = CountStayDays(calendar, lpu, N, r.startd, r.finish);
    }
    BudgetCost cost;
    bool zero = false;
    if (N == 1) {
      if (leaveCode && days != 0 &&
          ((r.ishod == 8 && r.startd < r.finish) || (r.ishod != 8 && r.in == r.out))) {
        ++days;
        ++A;
        ++recordDays;
      }
      int k = r.intensiv;
      if (days <= 0) {
        zero = true;
      } else if (r.profile == 0 || r.kodMes == 0) {
        days = 0;
        zero = true;
      } else {
        BudgetCostInput in;
        in.N = days;
        in.T = r.srok;
        in.tariff = tariffOf(r);
        in.startd = r.startd;
        in.listStart = begunInMonth ? r.startd : monthStart;
        in.A = A;
        // therapeutic leaves of the record, read when a leave variant needs them
        QList<std::pair<QDate, QDate>> leaveRows;
        const auto loadLeaves = [&]() {
          leaves.bindValue(QStringLiteral(":p_id_ill"), r.idIll);
          leaves.bindValue(QStringLiteral(":n_m"), r.nomMtl);
          Exec(leaves);
          while (leaves.next()) leaveRows.append({leaves.value(0).toDate(), leaves.value(1).toDate()});
          leaves.finish();
          in.isLeave = [&leaveRows](const QDate& d) {
            for (const auto& l : leaveRows)
              if (l.first <= d && d < l.second) return true;
            return false;
          };
        };
        if (r.intensiv < 1) {
          in.licence = licenceOf(r.prOms);
          if (leaveCode) {
            loadLeaves();
            cost = CalcStayCostLeave(in);
          } else {
            cost = CalcStayCost(in);
          }
        } else {
          mesIt.bindValue(QStringLiteral(":kod"), r.kodMesIt);
          mesIt.bindValue(QStringLiteral(":deps"), deps);
          mesIt.bindValue(QStringLiteral(":depp"), depp);
          const int srokIt = Scalar(mesIt).toInt();
          k = r.intensiv > srokIt ? srokIt : r.intensiv;
          in.k = k;
          b.RunIntensiveDays += k;
          if (code >= 35 && code <= 39) {
            loadLeaves();
            cost = CalcStayCostIntensiveLeave(in);
          } else {
            in.licence = licenceOf(r.prOms);
            cost = CalcStayCostIntensive(in);
          }
          b.RunIntensiveAmount += cost.intensive;
        }
      }
    } else {
      if (days <= 0) {
        zero = true;
      } else {
        const double tariff = tariffOf(r);
        const QDate start = leaveCode ? (begunInMonth ? r.startd : monthStart) : r.in;
        cost = CalcDayHospitalCost(tariff, r.srok, start, r.finish, licenceOf(r.prOms),
                                   [&calendar](const QDate& d) { return calendar.isHoliday(d); });
        if (cost.total == 0) {
          cost = BudgetCost{};
          days = 0;
        }
      }
    }
    if (zero)
      writeMtl(r.mtlId, code, 0, 0, 0, 0, 0, 0, 0, 0, recordDays, 0);
    else
      writeMtl(r.mtlId, code, cost.paid + cost.unpaid, cost.total, cost.paid, cost.full, cost.reduced, cost.unpaid,
               cost.fullCost, cost.reducedCost, recordDays, cost.paid + cost.unpaid);
    stayDays = r.idIll != previousStay ? days : stayDays + days;
    previousStay = r.idIll;
    updateStay(r.idIll, stayDays);
    gauge.step();
  }

  // Service records of institution 25.
  if (lpu == 25) {
    struct ServiceRow {
      int mtlId, idIll, nomMtl, code;
    };
    std::vector<ServiceRow> services;
    QSqlQuery q = Prepare(ctx.db, QStringLiteral(
        "select m.id, m.id_ill, m.nom_mtl, lk.oms, min(mu.dokaz) as first_dokaz from stacion s "
        "join mtlusl mu on mu.id_ill=s.id_ill "
        "left join mtl m on (s.id_ill=m.id_ill and m.nom_mtl=mu.nom_mtl) "
        "left join lst_koiki lk on lk.tip=m.profile "
        "where (s.repn=:repn) and (m.oplat=:oplat) and (m.vidmtl=1) "
        "group by m.id, m.id_ill, m.nom_mtl, lk.oms order by 2, 5, 1"));
    q.bindValue(QStringLiteral(":repn"), repn);
    q.bindValue(QStringLiteral(":oplat"), 2);
    Exec(q);
    while (q.next()) services.push_back({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt()});
    q.finish();
    if (!services.empty()) {
      QSqlQuery serviceCost = Prepare(ctx.db, QStringLiteral(
          "select sum(l.cost * mu.kolvo) from mtlusl mu "
          "left join lst_usl l on l.uslug=mu.uslug and (l.stage=mu.stage or (l.stage is null and mu.stage is null)) "
          "and l.datebeg<=:depp and (l.dateend>=:depp or l.dateend is null) "
          "where mu.id_ill=:p_ID_ILL and mu.nom_mtl=:p_NOM_MTL"));
      QSqlQuery stayDaysQ = Prepare(ctx.db, QStringLiteral("select s.kdmtl from stacion s where s.id_ill=:id"));
      QSqlQuery bedRecords = Prepare(ctx.db, QStringLiteral(
          "select first 1 m.id_ill from mtl m where m.id_ill=:id and m.oplat=2 and m.vidmtl=0"));
      QSqlQuery kdfNull = Prepare(ctx.db, QStringLiteral("update stacion set kdf=0 where id_ill=:id"));
      gauge.start(QStringLiteral("Расчет стоимости лечения..."), int(services.size()));
      for (const ServiceRow& sr : services) {
        serviceCost.bindValue(QStringLiteral(":p_ID_ILL"), sr.idIll);
        serviceCost.bindValue(QStringLiteral(":p_NOM_MTL"), sr.nomMtl);
        serviceCost.bindValue(QStringLiteral(":depp"), depp);
        const double cost = Scalar(serviceCost).toDouble();
        writeMtl(sr.mtlId, sr.code, 0, cost, 0, 0, 0, 0, cost, 0, 0, 0);
        stayDaysQ.bindValue(QStringLiteral(":id"), sr.idIll);
        updateStay(sr.idIll, Scalar(stayDaysQ).toInt());
        bedRecords.bindValue(QStringLiteral(":id"), sr.idIll);
        if (!Scalar(bedRecords).isValid()) {
          kdfNull.bindValue(QStringLiteral(":id"), sr.idIll);
          Exec(kdfNull);
        }
        gauge.step();
      }
    }
  }

  // The report's computed sum.
  QSqlQuery sum = Prepare(ctx.db, QStringLiteral("update REPORTS set SUM_DBF=:sum where REPN=:repn"));
  sum.bindValue(QStringLiteral(":sum"), double(HalfUpToKopecks(b.PricedCostTotal)) / 10000.0);
  sum.bindValue(QStringLiteral(":repn"), repn);
  Exec(sum);
}
