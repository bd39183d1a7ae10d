#pragma once

#include <QDate>
#include <QString>

// Texts and numbers of cells: how a written text is stored, how a stored number is shown.
namespace workbook {

// What a text written into a cell becomes, the way typed text is stored:
// - a plain decimal number ("-12", "0.5", "1234.56") becomes a number;
// - a date DD.MM.YYYY (day and month of one or two digits) becomes a date;
// - everything else stays text, among it numbers with a leading zero ("0012"), numbers with more
//   than 15 significant digits (a 16-digit policy number), a comma ("1,5"), blanks or exponents.
struct TypedInput {
  enum Kind { Text, Number, Date } kind = Text;
  double number = 0;  // Number
  QDate date;         // Date
};
TypedInput classifyInput(const QString& text);

// Serial day numbers of the 1900 date system (1 = 01.01.1900, Excel's phantom 29.02.1900 kept
// as serial 60) and of the 1904 system (0 = 01.01.1904).
double dateToSerial(const QDate& date, bool date1904 = false);
QDate serialToDate(double serial, bool date1904 = false);

// A number in the general format: up to 15 significant digits, a point, no exponent for
// magnitudes from 1e-9 to 1e15.
QString generalNumber(double value);
// A number shown through a number format code ("0.00", "dd.mm.yyyy", "0%", "General", ...),
// with a point as decimal separator and no digit grouping.
QString formatNumber(double value, const QString& code, bool date1904 = false);
bool isDateFormat(const QString& code);
// The code of a built-in number format id (14 is the short date DD.MM.YYYY); empty when unknown.
QString builtinNumberFormat(int id);

// A text read as a number: optional sign, digits with blanks between groups, a point or a comma,
// an optional exponent. False for anything else.
bool parseNumber(const QString& text, double* value);

}  // namespace workbook
