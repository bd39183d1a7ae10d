#pragma once

#include "common/Calendar.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// Reads HOLIDAY and HOLIDAY_EXCEPT anew into the calendar; false (and *error) on a database error.
bool LoadHolidayCalendar(const QSqlDatabase& db, HolidayCalendar& calendar, QString* error);

// The licence query LIC: the periods of an institution, hospital type and care profile, in
// the order of DATE_BEG. The statement is prepared once and bound per call.
class LicenceQuery {
 public:
  explicit LicenceQuery(const QSqlDatabase& db);
  bool open(int lpuId, int tipStac, int profCode, LicencePeriods* out, QString* error);

 private:
  QSqlQuery query_;
  bool prepared_ = false;
};
