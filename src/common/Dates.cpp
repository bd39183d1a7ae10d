#include "common/Dates.h"

#include <ctime>

int AgeInYears(const QDate& birthDate, const QDate& onDate) {
  if (!birthDate.isValid() || !onDate.isValid()) return 0;
  int age = onDate.year() - birthDate.year();
  if (onDate.month() < birthDate.month() || (onDate.month() == birthDate.month() && onDate.day() < birthDate.day()))
    --age;
  return age < 0 ? 0 : age;
}

QDate LastDayOfMonth(const QDate& date) {
  if (!date.isValid()) return {};
  return QDate(date.year(), date.month(), date.daysInMonth());
}

void AppendNumbers(QString& out, std::initializer_list<std::pair<int, int>> numbers, QLatin1Char separator) {
  bool first = true;
  for (auto [n, digits] : numbers) {
    if (!first) out += separator;
    first = false;
    char buf[12];
    int len = 0;
    do {
      buf[len++] = char('0' + n % 10);
      n /= 10;
    } while (n > 0);
    while (len < digits) buf[len++] = '0';
    while (len > 0) out += QLatin1Char(buf[--len]);
  }
}

// The checks, the registers and the packages write dates of every row: by hand, as the format
// text gives them for the years 1 to 9999, at about a fifth of the format text's instructions.
QString DateDigits(const QDate& date, bool dayFirst) {
  if (!date.isValid()) return {};
  int year = 0, month = 0, day = 0;
  date.getDate(&year, &month, &day);
  if (year < 1 || year > 9999) return date.toString(dayFirst ? QStringLiteral("dd.MM.yyyy") : QStringLiteral("yyyy-MM-dd"));
  QString out;
  out.reserve(19);  // room for a time after it
  if (dayFirst) AppendNumbers(out, {{day, 2}, {month, 2}, {year, 4}}, QLatin1Char('.'));
  else AppendNumbers(out, {{year, 4}, {month, 2}, {day, 2}}, QLatin1Char('-'));
  return out;
}

QString DateText(const QDate& date) { return DateDigits(date, true); }

void KeepLocalZoneFile() {
  if (qEnvironmentVariableIsSet("TZ")) return;
  qputenv("TZ", ":/etc/localtime");
  tzset();
}
