#pragma once

#include <QDate>
#include <QString>

// Whole years from birthDate to onDate: the difference of the years, less one when the
// birthday of onDate's year is not reached yet; never below 0 (0 for an invalid date).
int AgeInYears(const QDate& birthDate, const QDate& onDate);

// The last day of the date's month.
QDate LastDayOfMonth(const QDate& date);

// A date as DD.MM.YYYY; empty for none.
QString DateText(const QDate& date);
