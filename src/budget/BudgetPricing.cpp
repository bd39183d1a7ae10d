/*
 * Prices a stay from its tariff by walking its days one by one and placing each day in a full,
 * reduced or unpaid zone, with extra charges for intensive days and lower prices for leave days.
 * The four CalcStayCost functions share Walk and differ only in the Variant they pass.
 * CalcDayHospitalCost instead counts days against a licence and a holiday test, and
 * BudgetTariffColumn builds a tariff column name from two codes. Day prices are rounded to
 * hundredths with BudgetKop.
 */
#include "budget/BudgetPricing.h"

#include <cmath>

// Rounds half up to hundredths. For example, 12.345 gives 1234.5 + 0.5000001, which truncates to
// 1235 and so to 12.35. The tiny extra amount pushes exact halves up despite binary error.
double BudgetKop(double x) { return static_cast<double>(std::trunc(static_cast<long double>(x) * 100 + 0.5000001L) / 100); }

namespace {

enum class Variant { Cost, Intensive, Leave, IntensiveLeave };

BudgetCost Walk(const BudgetCostInput& in, Variant v) {
  BudgetCost r;
  // A T of zero returns all zeros and avoids a division by zero.
  if (in.T == 0) return r;
  // With tariff 1000 and T 10, p is 100. A full day then costs 100, a reduced day 60, an intensive
  // full day 120, and a leave day 14 (or 8.4 in the reduced zone).
  const double p = BudgetKop(in.tariff / in.T);
  const bool leave = v == Variant::Leave || v == Variant::IntensiveLeave;
  const bool checkLicence = v != Variant::IntensiveLeave;
  // Without a licence, only the Intensive variant returns anything, and that is just its intensive
  // amount, with no days counted.
  if (checkLicence && in.licence.isEmpty()) {
    if (v == Variant::Intensive) r.intensive = in.k * 1.2 * p;
    return r;
  }
  const QDate L1 = in.startd.addDays(in.T);
  // With T 10, L1 is startd plus 10 days and L2 is startd plus 15 days.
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
    // Days outside the licence are unpaid whatever their zone. IntensiveLeave skips this test.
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
        // In the reduced zone, the intensive extra applies only when k exceeds T.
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
    // The first branch charges the extra on k1 full days. The second splits k1 at d0 into a full
    // part and a reduced part. The third caps the reduced part at the days from L1 to L2. When no
    // branch applies, the totals keep no extra and intensive stays zero.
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
  // An empty licence or an invalid date gives an all-zero result.
  if (licence.isEmpty() || !start.isValid() || !finish.isValid()) return r;
  int counter = 1;
  for (QDate d = start; d <= finish; d = d.addDays(1)) {
    if (!IsInLicencePeriod(licence, d)) {
      ++r.unpaid;
      ++counter;
    } else if (isHoliday && isHoliday(d)) {
      // Holidays inside the licence are skipped without moving the counter, so they are neither
      // paid nor unpaid.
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
  // An unknown code on either side gives an empty name. For example, Г with s gives COSTTOWNSB.
  if (level.isEmpty() || group.isEmpty()) return {};
  return QStringLiteral("COST") + level + group + QStringLiteral("B");
}
