// The package loader's rules that need no database: hospital type and payment kind of the codes,
// diagnosis codes, package numbers, the dates of a load, the level of a standard, address parts and
// the places of accompanying diagnoses.

#include "packages/PackageLoaderCases.h"

#include "common/Text.h"

namespace packages {

// Codes 1, 11 and 12 give 1; every other code has 20 subtracted, so 22 gives 2.
int HospitalTypeOfUslOk(int uslOk) {
  if (uslOk == 1 || uslOk == 11 || uslOk == 12) return 1;
  return uslOk - 20;
}

// For example, 13 gives 1, 5 gives 7 and 32 gives 6; any code not listed is returned unchanged.
int PaymentKindOfVidpom(int vidpom) {
  switch (vidpom) {
    case 1:
    case 11:
    case 12:
    case 13:
    case 31:
      return 1;
    case 5:
      return 7;
    case 32:
      return 6;
    default:
      return vidpom;
  }
}

int RecordPaymentKind(int vidpom, int funding) {
  // A funding code other than 0 or 8 decides on its own: 12, 13 or 19 give 2 and any other gives
  // 5. For example, funding 8 with vidpom 32 falls through and gives 6.
  if (funding != 0 && funding != 8) return (funding == 12 || funding == 13 || funding == 19) ? 2 : 5;
  return PaymentKindOfVidpom(vidpom);
}

QString DiagnosisCode(const QString& code) {
  // A trailing dot after three characters is dropped: "a01." gives "A01", while "a01.1" gives
  // "A01.1".
  if (code.size() == 4 && code.at(3) == QLatin1Char('.')) return code.left(3).toUpper();
  return code.toUpper();
}

int PackageNumberOfStem(const QString& stem) {
  const qsizetype us = stem.indexOf(QLatin1Char('_'));
  // At least five characters must follow the underscore. Parsing starts four characters after it,
  // so "X_ABCD12" gives 12; a missing underscore or a non-number gives 0.
  if (us < 0 || stem.size() - us - 1 < 5) return 0;
  bool ok = false;
  const int n = stem.mid(us + 5).toInt(&ok);
  return ok ? n : 0;
}

LoadDates LoadDatesFor(const QDate& monthFirst, const QDate& monthLast) {
  LoadDates d;
  d.MonthFirst = monthFirst;
  d.MonthLast = monthLast;
  int y = monthLast.year();
  // The previous month is taken from monthLast; a January month wraps to December of the year
  // before.
  int m = monthLast.month() - 1;
  if (m == 0) {
    m = 12;
    --y;
  }
  int last = 31;
  if (m == 4 || m == 6 || m == 9 || m == 11) last = 30;
  // February gets 29 days in years divisible by 4, and 28 otherwise.
  if (m == 2) last = y % 4 == 0 ? 29 : 28;
  d.PrevFirst = QDate(y, m, 1);
  d.PrevLast = QDate(y, m, last);
  return d;
}

bool CaseInReport(const LoadDates& d, const QDate& discharge, int rslt, int prNov) {
  if (d.MonthFirst <= discharge && discharge <= d.MonthLast) return true;
  // A discharge in the previous month counts only with rslt 105 or 205.
  if (d.PrevFirst <= discharge && discharge <= d.PrevLast && (rslt == 105 || rslt == 205)) return true;
  return prNov == 1 && discharge <= d.MonthLast;
}

int StandardLevel(const QString& kodMes) {
  // A code of at least 16 characters after trimming has its level at index 11; a shorter one has
  // it at index 0. A non-digit gives 0.
  const qsizetype pos = TrimSpaces(kodMes).size() >= 16 ? 11 : 0;
  if (kodMes.size() <= pos) return 0;
  const QChar c = kodMes.at(pos);
  return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ? c.digitValue() : 0;
}

std::array<QVariant, 5> KladrParts(const QString& kladr) {
  static constexpr int kStart[5] = {0, 2, 5, 8, 11};
  static constexpr int kLength[5] = {2, 3, 3, 3, 4};
  std::array<QVariant, 5> parts;
  for (int i = 0; i < 5; ++i) {
    // Fixed slices of 2, 3, 3, 3 and 4 characters. An 11-character code yields the first four
    // parts and a null street.
    if (kladr.size() < kStart[i] + kLength[i])
      parts[i] = QVariant(QMetaType::fromType<QString>());
    else
      parts[i] = kladr.mid(kStart[i], kLength[i]);
  }
  return parts;
}

std::array<DiagnosisPlace, 3> ChooseDiagnosisPlaces(const std::vector<DiagnosisItem>& items, bool compete,
                                                    const std::function<int(const QString&)>& groupOf) {
  std::array<DiagnosisPlace, 3> places;
  for (DiagnosisPlace& p : places) p.Code = p.Mes = QVariant(QMetaType::fromType<QString>());
  // Groups are looked up only when there are more than three items to compete; otherwise the first
  // three items are placed as they come.
  const bool contest = compete && items.size() > 3;
  for (size_t i = 0; i < 3 && i < items.size(); ++i) {
    places[i].Code = items[i].Code;
    places[i].Mes = items[i].Mes;
    if (contest) places[i].Group = groupOf(items[i].Code);
  }
  if (!contest) return places;
  for (size_t i = 3; i < items.size(); ++i) {
    const int g = groupOf(items[i].Code);
    // An extra item with group 0 never takes a place.
    if (g == 0) continue;
    int target = -1;
    // The first place whose group is 0 is filled first.
    for (int p = 0; p < 3 && target < 0; ++p)
      if (places[p].Group == 0) target = p;
    if (target < 0) {
      const int g1 = places[0].Group, g2 = places[1].Group, g3 = places[2].Group;
      // An item whose group is already placed is skipped. Otherwise a duplicate group is replaced,
      // preferring place 2: for groups {4,4,7}, an item of group 9 replaces place 1, giving
      // {4,9,7}; after that a group-5 item finds all groups distinct and is skipped.
      if (g == g1 || g == g2 || g == g3) continue;
      if (g1 == g3 || g2 == g3)
        target = 2;
      else if (g1 == g2)
        target = 1;
      else
        continue;
    }
    places[target] = {items[i].Code, items[i].Mes, g};
  }
  return places;
}

}  // namespace packages
