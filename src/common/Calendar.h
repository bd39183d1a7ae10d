#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

// The fund's holiday calendar in memory: every day off of HOLIDAY and the institutions' own
// days of HOLIDAY_EXCEPT (DAY_TYPE 1: a holiday the institution works; 2: an extra day off).
// Loaded once from the database (data/CalendarRows.h) and reused by every stay-day count.
class HolidayCalendar {
 public:
  bool isLoaded() const { return loaded_; }
  // Every row of both tables has been added.
  void markLoaded() { loaded_ = true; }
  void clear();

  void addHoliday(const QDate& day);
  void addException(int lpuId, const QDate& day, int dayType);

  bool isHoliday(const QDate& day) const;
  // The institution has a row of day type 1 for the day.
  bool isWorkedHoliday(int lpuId, const QDate& day) const;
  // The institution has a row of day type 2 for the day.
  bool isExtraDayOff(int lpuId, const QDate& day) const;
  // DAY_TYPE of the institution's first row for the day (rows by day, then ID).
  std::optional<int> exceptionDayType(int lpuId, const QDate& day) const;

 private:
  struct ExceptDay {
    int firstType = 0;
    bool worked = false;
    bool extraOff = false;
  };
  // The institution's entry for the day, or null.
  const ExceptDay* exceptDay(int lpuId, const QDate& day) const;
  std::unordered_set<qint64> holidays_;
  std::unordered_map<int, std::unordered_map<qint64, ExceptDay>> exceptions_;
  bool loaded_ = false;
};

// Institutions for which 11.01.2009 counts one day more in a day-care stay.
inline constexpr std::array<int, 2> kExtraDayLpus{24, 25};

// Days of a stay of the institution. Kind 1 (round-the-clock): the days between the dates
// (the discharge day not counted). Other kinds (day care): the working days from dateIn to
// dateOut inclusive, plus one for 11.01.2009 at the institutions of extraDayLpus. For every
// kind equal dates give 1, dateIn after dateOut 0, an invalid date 0.
int CountStayDays(const HolidayCalendar& calendar, int lpuId, int kind, const QDate& dateIn, const QDate& dateOut,
                  std::span<const int> extraDayLpus = kExtraDayLpus);

// Working days among the listed days of the institution: a day is working when it is not a
// holiday, unless the institution lists it, when its DAY_TYPE decides (1 working, else not).
int CountWorkingDays(const HolidayCalendar& calendar, int lpuId, const QList<QDate>& days);
// The same for date texts "DD.MM.YYYY" (a time after the date is ignored); a text that is not
// a date raises ConversionError.
int CountWorkingDays(const HolidayCalendar& calendar, int lpuId, const QStringList& dayTexts);

// One licence row of a care profile (PASS_LPU): DB = DATE_BEG, DE = DATE_END. A null begin reads
// as the zero date 30.12.1899; a null end (a null QDate) is open-ended, as in the tariff tables.
struct LicencePeriod {
  QDate DB;
  QDate DE;
};
using LicencePeriods = QList<LicencePeriod>;

// The first row (in order) with DB <= date <= DE, or -1.
int FindLicencePeriod(const LicencePeriods& lic, const QDate& date);
// True when a row covers the date; *row gets the index of that row (-1 when none).
bool IsInLicencePeriod(const LicencePeriods& lic, const QDate& date, int* row = nullptr);
