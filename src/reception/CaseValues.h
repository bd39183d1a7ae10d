#pragma once

#include <QDate>
#include <QString>
#include <QVariant>

// Conversions of the values of a received dBase report into the columns of the fund's case
// tables. Pure functions; the load applies them field by field.
namespace reception {

// A diagnosis code: upper-cased; a code of exactly four characters ending in a point loses the
// point ("A09." -> "A09").
QString DiagnosisCode(const QString& raw);

// The trimmed value with leading blanks up to width characters; a longer value unchanged.
QString RightAligned(const QString& value, int width);

// POLIS of a stay: "0" for a blank code and, for local residents, for the codes 14, 1775, 2566
// and 2216 (compared trimmed); any other code unchanged.
QString PolisValue(const QString& raw, bool localResidents);

// Level of a МЭС code (URMES) from the trimmed code: 5 or 7 characters -> its value divided by
// 1 000 000; 16 characters or more -> the digit at position 12 plus 2; otherwise 0. False in *ok
// (and 0) when the characters used are not digits.
int MesLevelOfCode(const QString& kodMes, bool* ok);

// VID_POM of a record whose value is 0, 1, blank or missing: round-the-clock and day care at a
// hospital (types 1 and 4) 31 for payment kinds 1 to 5, 32 for 6 and 7; types 2 and 3: 13.
int DefaultVidPom(int hospitalType, int oplat);

// The identity-document test of a stay (true: the stay is listed as badly filled).
// dokument: the stay's DOKUMENT (0 when blank); dokumentText: the same as text; fDocs: F_DOCS
// (null when missing or blank); seria, nomber: D_SERIA and D_NOMBER as text; obl: the stay's OBL;
// localResidents false adds the rule for out-of-region stays without a document.
bool DocumentFails(int dokument, const QString& dokumentText, const QVariant& fDocs, const QString& seria,
                   const QString& nomber, int obl, bool localResidents);

// Whole months of age: the days from birth to admission divided by 30.4375, truncated.
int AgeInMonths(const QDate& dr, const QDate& inStac);

// The first day on which a child born on dr is no longer a newborn: the same day of the next
// month, or that month's last day when it has no such day (born 31 January: 28 or 29 February).
QDate NewbornLimit(const QDate& dr);
// NOVOR of a newborn: the digits of the sex code, the birth day, month and two-digit year and the
// running number as one integer (sex 1, born 10.03.2017, first child: 11003171).
qint64 NewbornNumber(int pol, const QDate& dr, int running);

// An operation code with the Cyrillic letters that look like Latin ones replaced by those.
QString LatinLookAlikes(const QString& code);

// The workstation name stored with a registered report: at most 15 characters of the host name
// before its first dot, Latin letters upper-cased.
QString WorkstationName(const QString& hostName);

}  // namespace reception
