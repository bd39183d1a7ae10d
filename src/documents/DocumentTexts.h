#pragma once

// The texts the documents write: names, amounts, dates, periods, care texts and the values of
// database fields as the documents read them.

#include "common/Dates.h"
#include "common/Money.h"

#include <QDate>
#include <QString>
#include <QVariant>

struct RunState;

namespace documents {

// "Иванов Иван Иванович" -> "Иванов И.И."; a name with a point stays as it is.
QString SignatureName(const QString& fullName);
// Rounded to kopecks (halves to even), two decimals, a point.
QString Fmt2(Money amount);
using ::DateText;  // DD.MM.YYYY
// "Оказанная медицинская помощь с DD.MM.YYYY по DD.MM.YYYY"
QString PeriodLine(const QDate& beg, const QDate& end);

// Care text of a hospital type 1-4 ("стационарная медицинская помощь", ...); empty otherwise.
QString HospitalCareText(int hospitalType);
// The text of the care types chosen for the registries, on the registry-package route only;
// otherwise the text given.
QString RegistryCareText(const RunState& st, const QString& text);
// Day unit of a hospital type: "к/дн." for round-the-clock care, "п/дн." for the day types.
QString DayUnitOf(int hospitalType);

// Values of database fields as the documents read them: null gives 0 or an empty text.
int IntOf(const QVariant& v);
double DoubleOf(const QVariant& v);
Money MoneyOf(const QVariant& v);  // a float taken to 1/10000, halves to even
// A field's own text: a float in general notation (15 significant digits), an integer in
// digits, a date DD.MM.YYYY, a text as it stands; null gives an empty text.
QString FieldText(const QVariant& v);
QString FloatText(double v);  // general notation, 15 significant digits

}  // namespace documents
