#pragma once

#include <QDate>
#include <QString>

// The reporting period of a run; the main window computes it when a run starts.
struct ReportPeriod {
  QDate PeriodBeg;
  QDate PeriodEnd;
};

// Period of the chosen month (1-12) and year for a payment kind (1 "ОМС" ...) and institution.
// ОМС reports of January to March 2012 follow the fixed calendar of that year; every other
// month runs from its first to its last day.
ReportPeriod CalcReportPeriod(int month, int year, int oplat, int lpuId);

// First day of the report month: PeriodBeg when it is a first day, else the first day of the
// following month.
QDate ReportMonthFirstDay(const ReportPeriod& period);
// Last day of the month of PeriodEnd.
QDate ReportMonthLastDay(const ReportPeriod& period);

// A rule that takes effect in month `fromMonth` (1-12) of 2017 holds for that month and every
// later one, of 2017 and of every later year: is the report month (year, month 1-12) one of them?
bool FromMonthOf2017(int year, int month, int fromMonth);

// The month the window offers at start: the first day of the month before today's (December of
// the previous year in January).
QDate PreviousMonthStart(const QDate& today);

// The standard report folder: root + year + "/" + "MM_YYYY" + "/" + folder. No separator is put
// between the root and the year (configured roots end with one). The folder text comes from the
// institution list; its backslashes become separators. *path always receives the built path;
// false when the folder text is absolute or climbs out of the month folder.
bool StandardReportFolder(const QString& root, int year, int month, const QString& folder, QString* path);

// The existing folder of StandardReportFolder, its parts below root + year matched ignoring letter
// case; empty when it is missing or the folder text is refused.
QString ResolveStandardReportFolder(const QString& root, int year, int month, const QString& folder);
