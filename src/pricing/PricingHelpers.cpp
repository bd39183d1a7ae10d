/*
 * Date and money helpers for the pricing: month arithmetic on a 365-day year, and rounding of
 * prices to kopecks or to money's 1/10000 in extended precision.
 */
#include "pricing/PricingHelpers.h"

#include "common/ConversionError.h"

#include <cmath>

QDate MonthStart(const QDate& date) { return QDate(date.year(), date.month(), 1); }

int DaysInMonth(int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month >= 1 && month <= 12 ? kDays[month - 1] : 0;
}

int AgeInDays(const QDate& from, const QDate& to) {
  const int m = from.month();
  const int M = to.month();
  int s = 0;
  // Example: from month 3 day 15 to month 1 day 10 two years later, s is -(31+28) = -59, giving
  // 730 - 59 + 10 - 15 = 666.
  for (int k = std::min(m, M); k < std::max(m, M); ++k) s += DaysInMonth(k);
  if (m > M) s = -s;
  return (to.year() - from.year()) * 365 + s + to.day() - from.day();
}

double RoundPrice(double value) { return RoundToKopecks(value).toDouble(); }

double TruncToKopecks(double value) {
  // Example: 2.345 gives 235.0000001, truncated to 2.35.
  const long double x = static_cast<long double>(value) * 100.0L + 0.5000001L;
  return static_cast<double>(std::trunc(x) / 100.0L);
}

Money MoneyOf(long double value) {
  const long double scaled = value * static_cast<long double>(Money::kScale);
  // Throws before the cast when the scaled value is infinite, NaN or beyond qint64's range.
  if (!std::isfinite(scaled) || std::fabs(scaled) > 9.2e18L) throw ConversionError(MoneyOverflowText(value));
  return Money::fromRaw(static_cast<qint64>(std::nearbyint(scaled)));
}
