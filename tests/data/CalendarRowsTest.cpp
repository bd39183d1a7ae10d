/*
 * Loads the holiday calendar and licence periods from the demo fund database after adding two
 * calendar exceptions and two licences for institution 7. It then checks which days are holidays,
 * how many days a stay counts for each institution, and how licence periods are ordered and
 * bounded.
 */
#include "data/CalendarRows.h"
#include "fixtures/FundDb.h"

#include <gtest/gtest.h>

namespace {

// QDate::fromString gives an invalid date when the text does not match dd.MM.yyyy.
QDate D(const char* text) { return QDate::fromString(QString::fromLatin1(text), QStringLiteral("dd.MM.yyyy")); }

}  // namespace

TEST(CalendarRows, LoadsTheFundCalendarAndLicences) {
  FundDb fund(FundDb::Data::Demo);
  ASSERT_TRUE(fund.ok());
  fund.exec(
      "insert into holiday_except (id, lpu_code, except_day, day_type) values (100, 7, '2017-03-08', 1);\n"
      "insert into holiday_except (id, lpu_code, except_day, day_type) values (101, 7, '2017-03-09', 2);\n"
      "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end) values (100, 7, 2, 5, 1, '2018-01-01', null);\n"
      "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end) values (101, 7, 2, 5, 1, '2015-01-01', '2017-12-31');\n");
  HolidayCalendar cal;
  QString error;
  ASSERT_TRUE(LoadHolidayCalendar(fund.db(), cal, &error)) << error.toStdString();
  // Weekends and 8 March count as holidays in the calendar itself, whatever exceptions an
  // institution has.
  EXPECT_TRUE(cal.isHoliday(D("04.03.2017")));
  EXPECT_TRUE(cal.isHoliday(D("08.03.2017")));
  EXPECT_TRUE(cal.isHoliday(D("11.01.2009")));
  EXPECT_FALSE(cal.isHoliday(D("07.03.2017")));
  // Monday 06.03.2017 to Friday 10.03.2017 with the public holiday on Wednesday.
  EXPECT_EQ(CountStayDays(cal, 3, 2, D("06.03.2017"), D("10.03.2017")), 4);
  // 5 - 1 for the Wednesday + 1 for the 8th worked - 1 for the 9th closed = 4.
  EXPECT_EQ(CountStayDays(cal, 7, 2, D("06.03.2017"), D("10.03.2017")), 4);  // works the 8th, closed the 9th
  EXPECT_EQ(CountStayDays(cal, 2, 2, D("06.03.2017"), D("10.03.2017")), 3);  // demo: closed on the 7th
  // Friday, Saturday and Monday count and Sunday does not, so the result is 3.
  EXPECT_EQ(CountStayDays(cal, 1, 2, D("03.03.2017"), D("06.03.2017")), 3);  // demo: works Saturday the 4th
  EXPECT_EQ(cal.exceptionDayType(7, D("09.03.2017")), 2);

  LicenceQuery lic(fund.db());
  LicencePeriods periods;
  // The arguments 7, 2 and 5 match LPU_CODE, TIP_STAC and PROF_CODE of both rows inserted above.
  ASSERT_TRUE(lic.open(7, 2, 5, &periods, &error)) << error.toStdString();
  ASSERT_EQ(periods.size(), 2);
  EXPECT_EQ(periods[0].DB, D("01.01.2015"));  // by DATE_BEG
  EXPECT_TRUE(IsInLicencePeriod(periods, D("31.12.2017")));
  // A licence without an end date is open-ended.
  EXPECT_TRUE(IsInLicencePeriod(periods, D("01.02.2018")));
  EXPECT_TRUE(IsInLicencePeriod(periods, D("31.12.2030")));
  EXPECT_TRUE(periods[1].DE.isNull());
  ASSERT_TRUE(lic.open(1, 1, 3, &periods, &error));
  EXPECT_EQ(periods.size(), 2);
  // A profile with no licence still opens, and the list comes back empty.
  ASSERT_TRUE(lic.open(1, 1, 99, &periods, &error));
  EXPECT_TRUE(periods.isEmpty());
}
