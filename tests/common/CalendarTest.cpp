/*
 * Google Test cases for calendar arithmetic over a HolidayCalendar: stay lengths, working-day
 * counts with per-institution exceptions, ages, month ends, date text and licence periods. Each
 * test builds its own calendar from makeCalendar, so exceptions added in one test never reach
 * another.
 */
#include "common/Calendar.h"
#include "common/ConversionError.h"
#include "common/Dates.h"

#include <gtest/gtest.h>

namespace {

// Parses dd.MM.yyyy text. Text that does not parse gives an invalid QDate.
QDate D(const char* text) { return QDate::fromString(QString::fromLatin1(text), QStringLiteral("dd.MM.yyyy")); }

// Weekends of December 2008 to 2017 and 1-8 January of each year, as the fund keeps them.
HolidayCalendar makeCalendar() {
  HolidayCalendar cal;
  // Runs from 01.12.2008 through 31.12.2017. dayOfWeek 6 and 7 are Saturday and Sunday.
  for (QDate d(2008, 12, 1); d <= QDate(2017, 12, 31); d = d.addDays(1))
    if (d.dayOfWeek() >= 6 || (d.month() == 1 && d.day() <= 8)) cal.addHoliday(d);
  return cal;
}

}  // namespace

// With value 1 in the fourth argument, the count is calendar days without the discharge day, and 1
// when both dates are the same. For example, 25.02.2016 to 01.03.2016 gives 5 because 2016 has 29
// February, and a reversed pair gives 0.
TEST(Calendar, RoundTheClockStayCountsDaysWithoutTheDischargeDay) {
  const HolidayCalendar cal = makeCalendar();
  struct Case {
    const char* in;
    const char* out;
    int days;
  } cases[] = {{"01.03.2017", "01.03.2017", 1}, {"01.03.2017", "05.03.2017", 4}, {"05.03.2017", "01.03.2017", 0},
               {"25.02.2016", "01.03.2016", 5}, {"31.12.2016", "01.01.2017", 1}};
  for (const Case& c : cases) EXPECT_EQ(CountStayDays(cal, 1, 1, D(c.in), D(c.out)), c.days) << c.in << "-" << c.out;
  // An invalid admission date gives 0.
  EXPECT_EQ(CountStayDays(cal, 1, 1, QDate(), D("01.03.2017")), 0);
}

// With values 2 to 4 in the fourth argument, working days are counted with both ends included:
// Friday 03.03 to Monday 06.03 gives 2. An exception of type 1 turns a holiday into a working day,
// and type 2 does the opposite, each only for the institution it names.
TEST(Calendar, DayCareStayCountsWorkingDaysWithTheInstitutionsExceptions) {
  HolidayCalendar cal = makeCalendar();
  // Friday 03.03.2017 to Monday 06.03.2017.
  EXPECT_EQ(CountStayDays(cal, 7, 2, D("03.03.2017"), D("06.03.2017")), 2);
  cal.addException(7, D("04.03.2017"), 1);  // institution 7 works that Saturday
  EXPECT_EQ(CountStayDays(cal, 7, 2, D("03.03.2017"), D("06.03.2017")), 3);
  EXPECT_EQ(CountStayDays(cal, 8, 2, D("03.03.2017"), D("06.03.2017")), 2);  // not for others
  // Wednesday 08.03.2017 an extra day off of institution 7, inside a Monday-Friday stay.
  EXPECT_EQ(CountStayDays(cal, 7, 3, D("06.03.2017"), D("10.03.2017")), 5);
  cal.addException(7, D("08.03.2017"), 2);
  EXPECT_EQ(CountStayDays(cal, 7, 3, D("06.03.2017"), D("10.03.2017")), 4);
  // A day type 1 on a working day and type 2 on a holiday change nothing.
  cal.addException(7, D("09.03.2017"), 1);
  cal.addException(7, D("11.03.2017"), 2);
  // The 06.03 to 12.03 stay has five weekdays, minus the day off on the 8th, which gives 4. The
  // exceptions on the 9th and the 11th leave that count alone.
  EXPECT_EQ(CountStayDays(cal, 7, 4, D("06.03.2017"), D("12.03.2017")), 4);
  // One day gives 1 even on a holiday; a stay of holidays only gives 0; reversed dates 0.
  EXPECT_EQ(CountStayDays(cal, 8, 2, D("05.03.2017"), D("05.03.2017")), 1);
  EXPECT_EQ(CountStayDays(cal, 8, 2, D("04.03.2017"), D("05.03.2017")), 0);
  EXPECT_EQ(CountStayDays(cal, 8, 2, D("10.03.2017"), D("06.03.2017")), 0);
}

// The institutions in the default list (24 and 25 here) get 11.01.2009 counted as one more day,
// but only when the stay covers that date. Passing a list replaces the default, so 27 gains the
// day and 24 loses it.
TEST(Calendar, ElevenJanuary2009CountsOneMoreForTheListedInstitutions) {
  const HolidayCalendar cal = makeCalendar();
  // Saturday 10.01.2009 to Tuesday 13.01.2009: two working days; 11.01.2009 is a Sunday.
  EXPECT_EQ(CountStayDays(cal, 3, 2, D("10.01.2009"), D("13.01.2009")), 2);
  EXPECT_EQ(CountStayDays(cal, 25, 2, D("10.01.2009"), D("13.01.2009")), 3);
  EXPECT_EQ(CountStayDays(cal, 24, 2, D("10.01.2009"), D("13.01.2009")), 3);
  // Round-the-clock counting already gives 13 minus 10, which is 3, so it is unchanged.
  EXPECT_EQ(CountStayDays(cal, 25, 1, D("10.01.2009"), D("13.01.2009")), 3);  // round-the-clock: plain days
  EXPECT_EQ(CountStayDays(cal, 25, 2, D("12.01.2009"), D("13.01.2009")), 2);  // not covered
  const std::array<int, 2> budgetLpus{25, 27};
  EXPECT_EQ(CountStayDays(cal, 27, 2, D("10.01.2009"), D("13.01.2009"), budgetLpus), 3);
  EXPECT_EQ(CountStayDays(cal, 24, 2, D("10.01.2009"), D("13.01.2009"), budgetLpus), 2);
}

// Each listed date counts when it is a working day for the institution. A time part after the date
// is accepted, and a date that cannot exist throws ConversionError.
TEST(Calendar, CountWorkingDaysOfADateList) {
  HolidayCalendar cal = makeCalendar();
  const QStringList days{"03.03.2017", "04.03.2017", "05.03.2017 00:00:00"};  // Friday, Saturday, Sunday
  EXPECT_EQ(CountWorkingDays(cal, 7, days), 1);
  EXPECT_EQ(CountWorkingDays(cal, 7, QStringList()), 0);
  cal.addException(7, D("04.03.2017"), 1);
  EXPECT_EQ(CountWorkingDays(cal, 7, days), 2);
  cal.addException(7, D("03.03.2017"), 3);  // any type but 1 makes the day not working
  EXPECT_EQ(CountWorkingDays(cal, 7, days), 1);
  EXPECT_EQ(CountWorkingDays(cal, 8, days), 1);
  EXPECT_THROW(CountWorkingDays(cal, 7, QStringList{"31.02.2017"}), ConversionError);
}

// A 29 February birthday completes a year only on 1 March in non-leap years, and on 29 February in
// leap years. A date before birth, or an invalid birth date, gives 0.
TEST(Calendar, AgesAndMonthEnds) {
  struct Age {
    const char* birth;
    const char* on;
    int years;
  } ages[] = {{"29.02.2000", "28.02.2001", 0}, {"29.02.2000", "01.03.2001", 1}, {"29.02.2000", "28.02.2004", 3},
              {"29.02.2000", "29.02.2004", 4}, {"15.06.1980", "15.06.2017", 37}, {"15.06.1980", "14.06.2017", 36},
              {"15.06.1980", "16.05.2017", 36}, {"01.01.2017", "31.12.2016", 0}, {"10.10.2010", "10.10.2010", 0}};
  for (const Age& a : ages) EXPECT_EQ(AgeInYears(D(a.birth), D(a.on)), a.years) << a.birth << " on " << a.on;
  EXPECT_EQ(AgeInYears(QDate(), D("01.01.2017")), 0);

  struct MonthEnd {
    const char* day;
    const char* last;
  } ends[] = {{"10.02.2016", "29.02.2016"}, {"01.02.2017", "28.02.2017"}, {"15.02.2000", "29.02.2000"},
              {"31.12.2017", "31.12.2017"}, {"05.04.2017", "30.04.2017"}, {"30.12.1899", "31.12.1899"}};
  for (const MonthEnd& e : ends) EXPECT_EQ(LastDayOfMonth(D(e.day)), D(e.last)) << e.day;
}

// An invalid date gives an empty string. Every other date matches Qt's own dd.MM.yyyy text,
// including years beyond four digits and negative years.
TEST(Calendar, DateTextIsWhatTheFormatTextGives) {
  EXPECT_EQ(DateText(QDate()), QString());
  EXPECT_EQ(DateText(QDate(2026, 3, 5)), "05.03.2026");
  for (const QDate d : {QDate(1, 1, 1), QDate(999, 12, 31), QDate(1899, 12, 30), QDate(2000, 2, 29), QDate(9999, 12, 31),
                        QDate(10000, 1, 1), QDate(-5, 1, 2)})
    EXPECT_EQ(DateText(d), d.toString(QStringLiteral("dd.MM.yyyy"))) << d.year();
}

// The first row whose range covers the date wins: 01.07.2017 lies in rows 1 and 2 and gives 1.
// When no row matches, the row pointer is set to -1, and the pointer may be omitted.
TEST(Calendar, LicencePeriodIsTheFirstRowCoveringTheDate) {
  const LicencePeriods lic{{D("01.01.2012"), D("31.12.2016")}, {D("01.01.2017"), D("31.12.2021")},
                           {D("01.06.2017"), D("31.12.2022")}};
  int row = 99;
  EXPECT_TRUE(IsInLicencePeriod(lic, D("01.07.2017"), &row));
  EXPECT_EQ(row, 1);
  EXPECT_TRUE(IsInLicencePeriod(lic, D("31.12.2016"), &row));
  EXPECT_EQ(row, 0);
  EXPECT_TRUE(IsInLicencePeriod(lic, D("01.01.2022"), &row));
  EXPECT_EQ(row, 2);
  EXPECT_FALSE(IsInLicencePeriod(lic, D("31.12.2011"), &row));
  EXPECT_EQ(row, -1);
  EXPECT_FALSE(IsInLicencePeriod(LicencePeriods(), D("01.07.2017")));
  // An open-ended row covers every day from its begin.
  const LicencePeriods open{{D("01.01.2012"), D("31.12.2016")}, {D("01.01.2018"), QDate()}};
  EXPECT_TRUE(IsInLicencePeriod(open, D("01.01.2018"), &row));
  EXPECT_EQ(row, 1);
  EXPECT_TRUE(IsInLicencePeriod(open, D("15.06.2040")));
  EXPECT_FALSE(IsInLicencePeriod(open, D("31.12.2017")));
}
