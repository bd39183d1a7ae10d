#pragma once

#include "common/Dates.h"
#include "common/Money.h"
#include "data/Statements.h"
#include "run/Gauge.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <vector>

class Operator;

namespace workbook {
class SheetReader;
}

namespace budget {

// "in w": right-aligned in a field of w characters, a longer text whole.
QString Pad(const QString& text, int width);
// Left-aligned, padded with blanks on the right to width.
QString PadRight(const QString& text, int width);
// The general floating format: shortest decimal text of up to 15 significant digits.
QString GeneralFloat(double value);

// To kopecks, halves away from zero (Trunc(|x| * 100 + 0.5000001) / 100 with the sign).
double RoundKop(double value);
// An amount to 1/10000 rouble, halves away from zero.
Money MoneyOf(double roubles);
// An amount to whole kopecks, halves away from zero.
Money KopecksOf(double roubles);
// A money total rounded to kopecks, halves away from zero.
Money HalfUpToKopecks(Money value);

// The diagnosis rule of the load: "a01." -> "A01", anything else upper-cased.
QString DiagnosisCode(const QString& text);

// The rows of the institution's register from row 7 up to the row whose column 3 holds
// "ИТОГО" (or the last used row): columns 2 (case history or "ИТОГО"), 3 (name), 4 (birth date)
// and 14 (amount). None without a sheet.
struct RegisterRow {
  QString c2, c3, c4, c14;
};
std::vector<RegisterRow> ReadRegisterRows(const workbook::SheetReader* sheet);
// The number of a register amount, a decimal comma read as the reception reads it; raises
// ConversionError naming the amount for a text that is not a number.
double RegisterAmountValue(const QString& text);
// The same, the error naming the amount's record (case history and surname).
double RegisterAmountOf(const QString& text, const QString& nomib, const QString& family);

// Caption of the intake's message boxes.
inline const QString kCaption = QStringLiteral("Vornak.exe");
// What the act says in place of a sum that a stopped pass could not count.
inline const QString kNotCounted = QStringLiteral("не подсчитано: проверка ошибок прервана");

// The period condition of the stays of stacion.dbf (alias s), with :tip_stac, :ps, :pp.
extern const char* const kPeriodCondition;

}  // namespace budget
