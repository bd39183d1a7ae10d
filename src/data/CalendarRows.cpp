/*
 * Reads holiday days and per-lpu exceptions into a HolidayCalendar. It also reads the licence
 * periods of an lpu, stay type and profile through a query prepared once. Failures return false
 * with the query's error text when an error pointer is given.
 */
#include "data/CalendarRows.h"

#include <QSqlError>
#include <QVariant>

namespace {

// dateOrZero returns this date for a null or invalid value, so every start date it gives is valid.
const QDate kZeroDate(1899, 12, 30);

QDate dateOrZero(const QVariant& v) {
  if (v.isNull()) return kZeroDate;
  const QDate d = v.toDate();
  return d.isValid() ? d : kZeroDate;
}

bool fail(const QSqlQuery& q, QString* error) {
  if (error) *error = q.lastError().text();
  return false;
}

}  // namespace

bool LoadHolidayCalendar(const QSqlDatabase& db, HolidayCalendar& calendar, QString* error) {
  calendar.clear();
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.exec(QStringLiteral("select h.holiday from holiday h"))) return fail(q, error);
  while (q.next()) {
    const QVariant day = q.value(QStringLiteral("HOLIDAY"));
    if (!day.isNull()) calendar.addHoliday(day.toDate());
  }
  // The ordering by lpu, day and id means repeated exceptions of one lpu and day reach
  // addException in id order.
  if (!q.exec(QStringLiteral("select he.lpu_code, he.except_day, he.day_type from holiday_except he "
                             "order by he.lpu_code, he.except_day, he.id")))
    return fail(q, error);
  while (q.next()) {
    const QVariant lpu = q.value(QStringLiteral("LPU_CODE")), day = q.value(QStringLiteral("EXCEPT_DAY"));
    if (!lpu.isNull() && !day.isNull())
      calendar.addException(lpu.toInt(), day.toDate(), q.value(QStringLiteral("DAY_TYPE")).toInt());
  }
  // Reached only when both queries succeed; an earlier failure returns with the calendar cleared
  // and not marked.
  calendar.markLoaded();
  return true;
}

LicenceQuery::LicenceQuery(const QSqlDatabase& db) : query_(db) {
  query_.setForwardOnly(true);
  prepared_ = query_.prepare(QStringLiteral("select p.date_beg as DB,p.date_end as DE from pass_lpu p"
                                            " where p.lpu_code=:lpu and"
                                            "       p.tip_stac=:ts and"
                                            "       p.prof_code=:prf "
                                            " order by p.date_beg"));
}

bool LicenceQuery::open(int lpuId, int tipStac, int profCode, LicencePeriods* out, QString* error) {
  out->clear();
  // When prepare failed, each open reports that failure's error text.
  if (!prepared_) return fail(query_, error);
  query_.bindValue(QStringLiteral(":lpu"), lpuId);
  query_.bindValue(QStringLiteral(":ts"), tipStac);
  query_.bindValue(QStringLiteral(":prf"), profCode);
  if (!query_.exec()) return fail(query_, error);
  while (query_.next()) {
    const QVariant end = query_.value(QStringLiteral("DE"));
    // A null end stays an invalid QDate, while a non-null but invalid end becomes kZeroDate.
    out->push_back({dateOrZero(query_.value(QStringLiteral("DB"))), end.isNull() ? QDate() : dateOrZero(end)});
  }
  query_.finish();
  return true;
}
