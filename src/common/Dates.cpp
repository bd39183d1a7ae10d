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

QString DateText(const QDate& date) { return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString(); }

void KeepLocalZoneFile() {
  if (qEnvironmentVariableIsSet("TZ")) return;
  qputenv("TZ", ":/etc/localtime");
  tzset();
}
