#pragma once

#include "common/Money.h"

#include <QDate>

// First day of the date's month.
QDate MonthStart(const QDate& date);

// The group rules' set (2016 or 2017) of a stay discharged in the month ending monthEnd, and
// the care type (1 round-the-clock, 5 day hospital) their tariffs take for a hospital type.
inline int KsgRulesYear(const QDate& monthEnd) { return monthEnd < QDate(2017, 1, 1) ? 2016 : 2017; }
inline int KsgCareType(int tipStac) { return tipStac == 1 ? 1 : 5; }

// Days of a month 1-12 with February always 28; 0 for any other number.
int DaysInMonth(int month);

// Age in days for the age groups of the group rules: whole years of 365 days plus the days of
// the months between, leap days not counted.
int AgeInDays(const QDate& from, const QDate& to);

// A floating-point price rounded to kopecks, halves to the even kopeck (through money: the
// value is taken to 1/10000 first).
double RoundPrice(double value);

// Trunc(value * 100 + 0.5000001) / 100, evaluated in extended precision.
double TruncToKopecks(double value);

// A product of coefficients and money evaluated in extended precision, as money (nearest
// 1/10000, halves to even).
Money MoneyOf(long double value);
