/*
 * Maps a run's hospital type and payment kind to the names its act and reports use, formats the
 * run's time stamp, and builds the required-file table. Each mapper returns an empty string for a
 * value it does not list, so a caller must treat empty as unknown.
 */
#include "run/RunState.h"

QString ActFolderWord(int hospitalType) {
  switch (hospitalType) {
    case 1: return QStringLiteral("Кр");
    case 2: return QStringLiteral("ДнПол");
    case 3: return QStringLiteral("Дом");
    case 4: return QStringLiteral("ДнСт");
    default: return {};
  }
}

// The hh format gives 24-hour hours: 14:05 yields "1405".
QString RunTimeStampFor(const QTime& t) { return t.toString(QStringLiteral("hhmm")); }

QString StacTypeNameFor(int hospitalType) {
  switch (hospitalType) {
    case 1: return QStringLiteral("Стационар");
    case 2: return QStringLiteral("СтДнПол");
    case 3: return QStringLiteral("СтДом");
    case 4: return QStringLiteral("СтДнСт");
    default: return {};
  }
}

QString OplatNameFor(int paymentKind) {
  switch (paymentKind) {
    case 1: return QStringLiteral("ОМС");
    case 6: return QStringLiteral("ВМП");
    case 7: return QStringLiteral("Реабилитация");
    default: return {};
  }
}

std::vector<rec1> RequiredFileTable() {
  // These bounds put most entries in force for any run date; only the parents.dbf and mtlusl.dbf
  // entries carry narrower dates.
  const QDate from(1900, 1, 1), to(3000, 1, 1);
  return {
      {QStringLiteral("mtl.dbf"), 1, from, to},
      {QStringLiteral("stacion.dbf"), 1, from, to},
      {QStringLiteral("operat.dbf"), 1, from, to},
      {QStringLiteral("parents.dbf"), 1, QDate(2009, 4, 1), to},
      {QStringLiteral("mtlusl.dbf"), 1, QDate(2010, 1, 1), QDate(2010, 5, 1)},
      {QString(), 10, from, to},
      {QString(), 10, from, to},
  };
}
