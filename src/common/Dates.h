#pragma once

#include <QDate>
#include <QString>

#include <initializer_list>
#include <utility>

// Whole years from birthDate to onDate: the difference of the years, less one when the
// birthday of onDate's year is not reached yet; never below 0 (0 for an invalid date).
int AgeInYears(const QDate& birthDate, const QDate& onDate);

// Names the system's zone file in TZ where TZ is unset: the zone stays the same, and the C library
// reads the file once instead of checking it again at every conversion to local time (each date
// and time the database driver gives). Call first in main, before any thread starts.
void KeepLocalZoneFile();

// The last day of the date's month.
QDate LastDayOfMonth(const QDate& date);

// A date as DD.MM.YYYY; empty for none.
QString DateText(const QDate& date);
// A date as the format text "dd.MM.yyyy" (dayFirst) or "yyyy-MM-dd" gives it; empty for an invalid
// date.
QString DateDigits(const QDate& date, bool dayFirst);

// Appends the numbers, each with at least its count of digits (zeros in front), the separator
// between: dates and times written by hand, not through a format text.
void AppendNumbers(QString& out, std::initializer_list<std::pair<int, int>> numbers, QLatin1Char separator);
