/*
 * Converts values of a received report into the column values of the fund's case tables. Every
 * function works only on its arguments, apart from the two constant letter tables used by
 * LatinLookAlikes. Failures are reported through return values or the ok flag, never by throwing.
 */
#include "reception/CaseValues.h"

#include "common/Text.h"

#include <cmath>

namespace reception {

QString DiagnosisCode(const QString& raw) {
  // Only a four-character code loses its final point: "a09." gives "A09", while "A09.1" is just
  // upper-cased.
  if (raw.size() == 4 && raw[3] == QLatin1Char('.')) return raw.left(3).toUpper();
  return raw.toUpper();
}

QString RightAligned(const QString& value, int width) {
  const QString t = TrimSpaces(value);
  return t.size() >= width ? t : QString(width - t.size(), QLatin1Char(' ')) + t;
}

QString PolisValue(const QString& raw, bool localResidents) {
  const QString t = TrimSpaces(raw);
  if (t.isEmpty()) return QStringLiteral("0");
  if (localResidents && (t == u"14" || t == u"1775" || t == u"2566" || t == u"2216")) return QStringLiteral("0");
  // Any other code is returned untrimmed, exactly as received.
  return raw;
}

namespace {
bool allDigits(QStringView s) {
  for (QChar c : s)
    if (c < u'0' || c > u'9') return false;
  // An empty view counts as not all digits, so an empty part of a code fails the digit tests.
  return !s.isEmpty();
}
}  // namespace

int MesLevelOfCode(const QString& kodMes, bool* ok) {
  *ok = true;
  const QString t = TrimSpaces(kodMes);
  if (t.size() == 5 || t.size() == 7) {
    if (!allDigits(t)) {
      *ok = false;
      return 0;
    }
    // A seven-digit code "3010101" gives 3010101 / 1000000 = 3; a five-digit code is always below
    // 1 000 000 and gives 0.
    return int(t.toLongLong() / 1000000);
  }
  if (t.size() >= 16) {
    // t[11] is the twelfth character: a digit 1 there gives level 1 + 2 = 3.
    const QChar c = t[11];
    if (c < u'0' || c > u'9') {
      *ok = false;
      return 0;
    }
    return c.digitValue() + 2;
  }
  // Codes of any other length give 0 with ok left true.
  return 0;
}

int DefaultVidPom(int hospitalType, int oplat) {
  if (hospitalType == 2 || hospitalType == 3) return 13;
  // Integer division maps payment kinds 1-5 to 0 + 31 = 31 and kinds 6-7 to 1 + 31 = 32.
  return oplat / 6 + 31;
}

bool DocumentFails(int dokument, const QString& dokumentText, const QVariant& fDocs, const QString& seria,
                   const QString& nomber, int obl, bool localResidents) {
  const QString s = seria.toUpper();
  const QString& n = nomber;
  // A missing or blank F_DOCS, or any value other than 9, keeps the series and number test below
  // in force.
  const bool fDocs9 = !fDocs.isNull() && fDocs.toLongLong() == 9;
  if ((dokument == 1 || dokument == 3) && !fDocs9) {
    const int trimmed = int(TrimSpaces(n).size());
    // For document types 1 and 3 the series must be "DD DD" (for example "45 03") and the trimmed
    // number 6 or 7 characters long, with its first six characters digits.
    if (s.size() != 5 || (trimmed != 6 && trimmed != 7)) return true;
    if (!allDigits(QStringView(s).left(2)) || s[2] != u' ' || !allDigits(QStringView(s).mid(3, 2))) return true;
    if (n.size() < 6 || !allDigits(QStringView(n).left(6))) return true;
  }
  if (TrimSpaces(dokumentText) == u"5") {
    const QString t = TrimSpaces(n);
    // The emptiness test uses the untrimmed number; only a trimmed "-" counts as missing too.
    if (n.isEmpty() || t == u"-") return true;
  }
  if (!localResidents && dokument == 0 && obl != 1137) return true;
  return false;
}

int AgeInMonths(const QDate& dr, const QDate& inStac) {
  if (!dr.isValid() || !inStac.isValid()) return 0;
  // The absolute value makes the order of the dates irrelevant; 30.4375 is 365.25 / 12. Example:
  // 61 days / 30.4375 = 2.004, truncated to 2.
  return int(std::trunc(std::abs(double(dr.daysTo(inStac))) / 30.4375));
}

// QDate::addMonths clamps to the month's last day, which gives the 31 January → end of February
// case.
QDate NewbornLimit(const QDate& dr) { return dr.addMonths(1); }

qint64 NewbornNumber(int pol, const QDate& dr, int running) {
  // The digits are concatenated as text and then parsed: sex 2, born 05.11.2016, second child
  // gives "2" + "051116" + "2" = 20511162.
  const QString digits = QString::number(pol) + dr.toString(QStringLiteral("ddMMyy")) + QString::number(running);
  return digits.toLongLong();
}

QString LatinLookAlikes(const QString& code) {
  // The two strings are matched position by position, so each Cyrillic letter maps to the Latin
  // letter at the same index.
  static const QString cyr = QStringLiteral("аАВсСеЕНКМоОрРТхХу");
  static const QString lat = QStringLiteral("aABcCeEHKMoOpPTxXy");
  QString r = code;
  for (QChar& c : r) {
    const qsizetype i = cyr.indexOf(c);
    if (i >= 0) c = lat[i];
  }
  return r;
}

QString WorkstationName(const QString& hostName) {
  // "ws-01.example.local" gives "WS-01"; only ASCII a-z is upper-cased, so other letters are left
  // as they are.
  QString r = hostName.section(QLatin1Char('.'), 0, 0).left(15);
  for (QChar& c : r)
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
  return r;
}

}  // namespace reception
