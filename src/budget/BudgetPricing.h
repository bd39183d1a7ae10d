#pragma once

#include "common/Calendar.h"

#include <QDate>
#include <QString>
#include <functional>

// The cost of one budget treatment record, counted day by day against the standard's term.
struct BudgetCostInput {
  int N = 0;           // days of the record in the report month
  int T = 0;           // term of the standard (SROK)
  double tariff = 0;   // budget tariff of the standard
  QDate startd;        // first day of the record: the term limits count from it
  QDate listStart;     // first day of the list (STARTD, or the month's first day for a record begun before)
  int k = 0;           // intensive-care days
  int A = 0;           // days of the stay
  LicencePeriods licence;                     // licence rows of the record's care profile
  std::function<bool(const QDate&)> isLeave;  // a day of therapeutic leave
};

struct BudgetCost {
  int paid = 0, full = 0, reduced = 0, unpaid = 0;
  double fullCost = 0, reducedCost = 0, total = 0;
  double intensive = 0;  // the intensive-care amount of the record
};

// Trunc(x * 100 + 0.5000001) / 100.
double BudgetKop(double x);

BudgetCost CalcStayCost(const BudgetCostInput& in);
BudgetCost CalcStayCostIntensive(const BudgetCostInput& in);
BudgetCost CalcStayCostLeave(const BudgetCostInput& in);
BudgetCost CalcStayCostIntensiveLeave(const BudgetCostInput& in);

// Day hospitals: the days from start to finish inclusive, holidays skipped, paid while the
// counter is within the term; the cost is tariff / T per paid day.
BudgetCost CalcDayHospitalCost(double tariff, int T, const QDate& start, const QDate& finish,
                               const LicencePeriods& licence, const std::function<bool(const QDate&)>& isHoliday);

// "COST" + level + group + "B" from the institution's UROV and GS; empty when either is not
// one of the known values.
QString BudgetTariffColumn(const QString& urov, const QString& gs);
