/*
 * Formatting, rounding and reading helpers shared by the budget intake's phases. They cover text
 * padding, a general float format, half-away-from-zero rounding of roubles and money, and the
 * diagnosis code rule. They also hold the period condition of stacion.dbf and read amounts from
 * the institution's register workbook.
 */
#include "budget/BudgetHelpers.h"

#include "common/ConversionError.h"
#include "common/Operator.h"
#include "common/RunError.h"
#include "common/Text.h"
#include "platform/workbook/Workbook.h"
#include "reception/ErrorChecks.h"
#include "run/ActWriter.h"

#include <cmath>

namespace budget {

// Takes stays of type :tip_stac with every listed field filled, whose discharge (or dz when
// res_lecen is 6) falls within the period, both ends included.
const char* const kPeriodCondition =
    "(s.tip_stac=:tip_stac) and (s.family is not null) and (s.name is not null) and (s.pol is not null) and "
    "(s.obl is not null) and (s.nomib is not null) and (s.socium is not null) and (s.in_stac is not null) and "
    "(s.out_stac is not null) and (s.dz is not null) and (s.pol_obl is not null) and (s.num_karta is not null) and "
    "(((s.out_stac>=:ps) and (s.out_stac<=:pp) and (s.res_lecen<>6)) or "
    "((s.dz>=:ps) and (s.dz<=:pp) and (s.res_lecen=6)))";

QString Pad(const QString& text, int width) { return ActWriter::padLeft(text, width); }

QString PadRight(const QString& text, int width) {
  // A text already as wide as width, or wider, comes back unchanged.
  return text.size() >= width ? text : text + QString(width - text.size(), QLatin1Char(' '));
}

QString GeneralFloat(double value) {
  // Zero, infinities and NaN all print as "0".
  if (value == 0 || !std::isfinite(value)) return QStringLiteral("0");
  QString s = QString::number(value, 'g', 15);
  if (s.contains(QLatin1Char('e'))) {
    // 1e-05 -> 1E-5, as the general format writes exponents
    const int e = s.indexOf(QLatin1Char('e'));
    QString mant = s.left(e);
    int exp = s.mid(e + 1).toInt();
    // Example: 1.23456789012346e+17 becomes 1.23456789012346E17, because toInt drops the plus
    // sign.
    s = mant + QStringLiteral("E") + QString::number(exp);
  }
  return s;
}

// Trunc(x * 100 + 0.5000001) / 100 rounds a half up for positive values only; negative values
// are rounded by their magnitude, so -500.5 stays -500.5 (not -500.49).
double RoundKop(double value) {
  // Example: 12.345 is stored just below itself, so 1234.4999… plus 0.5000001 truncates to 1235,
  // giving 12.35; -12.345 takes the same path on its magnitude and gives -12.35.
  const long double m = std::trunc(std::fabs(static_cast<long double>(value)) * 100 + 0.5000001L) / 100;
  return static_cast<double>(value < 0 ? -m : m);
}

Money MoneyOf(double roubles) { return Money::fromRaw(std::llround(roubles * 10000.0)); }

Money KopecksOf(double roubles) { return Money::fromKopecks(std::llround(roubles * 100)); }

Money HalfUpToKopecks(Money value) {
  const qint64 raw = value.raw();
  // The raw value is in 1/10000 rouble, as MoneyOf makes it. Raw 123450 gives (12345000 +
  // 5000.001) / 10000 = 1235.0000001, which truncates to 1235 kopecks.
  const long double k = std::trunc((std::fabs(static_cast<long double>(raw)) * 100 + 5000.001L) / 10000);
  return Money::fromKopecks((raw < 0 ? -1 : 1) * static_cast<qint64>(k));
}

QString DiagnosisCode(const QString& text) {
  // Only a four-character code ending in a dot loses the dot; "j18.9" just becomes "J18.9".
  if (text.size() == 4 && text.at(3) == QLatin1Char('.')) return text.left(3).toUpper();
  return text.toUpper();
}

std::vector<RegisterRow> ReadRegisterRows(const workbook::SheetReader* sheet) {
  std::vector<RegisterRow> rows;
  if (!sheet) return rows;
  const workbook::Range used = sheet->usedRange();
  // Rows before 7 are skipped, and an empty used range gives no rows.
  for (int r = 7; !used.isEmpty() && r <= used.row2; ++r) {
    const QString c3 = sheet->text(r, 3);
    // The stop test runs on trimmed, upper-cased column 3, so "итого" anywhere in it ends the list
    // without adding that row.
    if (TrimSpaces(c3).toUpper().contains(QStringLiteral("ИТОГО"))) break;
    rows.push_back({sheet->text(r, 2), c3, sheet->text(r, 4), sheet->text(r, 14)});
  }
  return rows;
}

double RegisterAmountValue(const QString& text) {
  bool ok = false;
  const double v = TrimSpaces(text).toDouble(&ok);
  if (ok) return v;
  // A decimal comma and group blanks, as the reception reads the registers.
  try {
    return reception::RegisterAmount(text).toDouble();
  } catch (const ConversionError&) {
    throw ConversionError(QStringLiteral("сумма \"%1\" в реестре пролеченных больных не читается как число")
                              .arg(TrimSpaces(text)));
  }
}

double RegisterAmountOf(const QString& text, const QString& nomib, const QString& family) {
  try {
    return RegisterAmountValue(text);
  } catch (const ConversionError& e) {
    throw ConversionError(e.message() + QStringLiteral(" (ист.бол. ") + TrimSpaces(nomib) + QStringLiteral(", ") +
                          TrimSpaces(family) + QStringLiteral(")"));
  }
}

}  // namespace budget
