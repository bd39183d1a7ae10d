/*
 * Keeps the fund's days off and each institution's exception days as Julian day numbers in hash
 * tables, and counts stay days and working days against them. Holidays and exceptions are added
 * row by row and then markLoaded is called. clear drops everything, including the loaded mark, so
 * a reload must add every row again. Licence periods are searched on their own, in list order.
 */
#include "common/Calendar.h"

#include "common/ConversionError.h"
#include "common/Text.h"

#include <algorithm>

namespace {

const QDate kExtraDay(2009, 1, 11);

}  // namespace

void HolidayCalendar::clear() {
  holidays_.clear();
  exceptions_.clear();
  loaded_ = false;
}

void HolidayCalendar::addHoliday(const QDate& day) {
  if (day.isValid()) holidays_.insert(day.toJulianDay());
}

void HolidayCalendar::addException(int lpuId, const QDate& day, int dayType) {
  if (!day.isValid()) return;
  // There is one entry per institution and day. The first row added fixes firstType and later rows
  // only set flags, so rows of type 2 then type 1 give firstType 2 with both worked and extraOff
  // true.
  auto [it, inserted] = exceptions_[lpuId].try_emplace(day.toJulianDay());
  if (inserted) it->second.firstType = dayType;
  if (dayType == 1) it->second.worked = true;
  if (dayType == 2) it->second.extraOff = true;
}

bool HolidayCalendar::isHoliday(const QDate& day) const { return holidays_.count(day.toJulianDay()) != 0; }

const HolidayCalendar::ExceptDay* HolidayCalendar::exceptDay(int lpuId, const QDate& day) const {
  const auto l = exceptions_.find(lpuId);
  if (l == exceptions_.end()) return nullptr;
  const auto d = l->second.find(day.toJulianDay());
  return d == l->second.end() ? nullptr : &d->second;
}

bool HolidayCalendar::isWorkedHoliday(int lpuId, const QDate& day) const {
  const ExceptDay* d = exceptDay(lpuId, day);
  return d && d->worked;
}

bool HolidayCalendar::isExtraDayOff(int lpuId, const QDate& day) const {
  const ExceptDay* d = exceptDay(lpuId, day);
  return d && d->extraOff;
}

std::optional<int> HolidayCalendar::exceptionDayType(int lpuId, const QDate& day) const {
  const ExceptDay* d = exceptDay(lpuId, day);
  if (!d) return std::nullopt;
  return d->firstType;
}

int CountStayDays(const HolidayCalendar& calendar, int lpuId, int kind, const QDate& dateIn, const QDate& dateOut,
                  std::span<const int> extraDayLpus) {
  if (!dateIn.isValid() || !dateOut.isValid() || dateIn > dateOut) return 0;
  if (dateIn == dateOut) return 1;
  // Round-the-clock stays skip the calendar: 1 March to 5 March gives 4.
  if (kind == 1) return static_cast<int>(dateIn.daysTo(dateOut));
  const bool extraDay = std::find(extraDayLpus.begin(), extraDayLpus.end(), lpuId) != extraDayLpus.end();
  int count = 0;
  for (QDate d = dateIn; d <= dateOut; d = d.addDays(1)) {
    // A holiday counts only when the institution works it; any other day counts unless it is the
    // institution's extra day off.
    const bool working = calendar.isHoliday(d) ? calendar.isWorkedHoliday(lpuId, d) : !calendar.isExtraDayOff(lpuId, d);
    if (working) ++count;
    // This is added on top of the day's own count, so the day counts twice when it is also
    // working.
    if (extraDay && d == kExtraDay) ++count;
  }
  return count;
}

int CountWorkingDays(const HolidayCalendar& calendar, int lpuId, const QList<QDate>& days) {
  int count = 0;
  for (const QDate& d : days) {
    const std::optional<int> type = calendar.exceptionDayType(lpuId, d);
    // Here the first row's type decides alone, unlike CountStayDays: a holiday with rows of type 2
    // then type 1 is not counted.
    if (type ? *type == 1 : !calendar.isHoliday(d)) ++count;
  }
  return count;
}

int CountWorkingDays(const HolidayCalendar& calendar, int lpuId, const QStringList& dayTexts) {
  QList<QDate> days;
  days.reserve(dayTexts.size());
  for (const QString& text : dayTexts) {
    const QString t = TrimSpaces(text);
    // Only the text before the first space is parsed, and "d.M.yyyy" also takes a one-digit day
    // and month, so "5.3.2009 10:00" gives 5 March 2009.
    const QDate d = QDate::fromString(t.section(u' ', 0, 0), QStringLiteral("d.M.yyyy"));
    // The first bad text stops the whole count, with the untrimmed text in the message.
    if (!d.isValid()) throw ConversionError::notDate(text);
    days.push_back(d);
  }
  return CountWorkingDays(calendar, lpuId, days);
}

int FindLicencePeriod(const LicencePeriods& lic, const QDate& date) {
  for (int i = 0; i < lic.size(); ++i)
    if (lic[i].DB <= date && (lic[i].DE.isNull() || date <= lic[i].DE)) return i;
  return -1;
}

bool IsInLicencePeriod(const LicencePeriods& lic, const QDate& date, int* row) {
  const int i = FindLicencePeriod(lic, date);
  if (row) *row = i;
  return i >= 0;
}
