/*
 * Turns names, amounts, dates, care types and database QVariant values into the texts and numbers
 * the documents write. Every function depends only on its arguments, except RegistryCareText,
 * which reads the run's registry-route flags.
 */
#include "documents/DocumentTexts.h"

#include "common/AppState.h"
#include "common/Text.h"
#include "platform/workbook/CellText.h"
#include "run/RunState.h"

#include <QDateTime>

#include <cmath>

namespace documents {

// Trace: "Иванов Иван Иванович" has no point. p is 7, giving "Иванов И."; rest is "Иван Иванович",
// q is 5, and rest.at(5) adds "И", ending as "Иванов И.И.".
QString SignatureName(const QString& fullName) {
  QString s = TrimSpaces(fullName);
  // Returned trimmed but not shortened again.
  if (s.contains(QLatin1Char('.'))) return s;
  const int p = s.indexOf(QLatin1Char(' ')) + 1;  // 1-based, 0 when there is none
  QString result = s.left(p + 1) + QLatin1Char('.');
  const QString rest = s.mid(p);
  const int q = rest.indexOf(QLatin1Char(' ')) + 1;
  if (q < rest.size()) result += rest.at(q);
  result += QLatin1Char('.');
  return result;
}

QString Fmt2(Money amount) { return FormatMoney(amount); }

QString PeriodLine(const QDate& beg, const QDate& end) {
  return QStringLiteral("Оказанная медицинская помощь с ") + DateText(beg) + QStringLiteral(" по ") + DateText(end);
}

QString HospitalCareText(int hospitalType) {
  switch (hospitalType) {
    case 1: return QStringLiteral("стационарная медицинская помощь");
    case 2: return QStringLiteral("дневной стационар при поликлинике");
    case 3: return QStringLiteral("дневной стационар на дому");
    case 4: return QStringLiteral("дневной стационар при стационаре");
    default: return {};
  }
}

QString RegistryCareText(const RunState& st, const QString& text) {
  // The caller's text survives when no XML packages were found or when neither flag is set. With
  // both flags the combined text wins; with one flag, that flag's text replaces it.
  if (!st.XmlPackagesFound) return text;
  if (st.RoundClockSelected && st.DayCareSelected) return QStringLiteral("Круглосуточный и дневные стационары");
  QString r = text;
  if (st.RoundClockSelected) r = QStringLiteral("стационарная медицинская помощь");
  if (st.DayCareSelected) r = QStringLiteral("Дневные стационары");
  return r;
}

QString DayUnitOf(int hospitalType) {
  // Only type 1 gives "к/дн."; any other value, 0 included, gives "п/дн.".
  return hospitalType == 1 ? QStringLiteral("к/дн.") : QStringLiteral("п/дн.");
}

int IntOf(const QVariant& v) { return v.isNull() ? 0 : v.toInt(); }

double DoubleOf(const QVariant& v) { return v.isNull() ? 0.0 : v.toDouble(); }

Money MoneyOf(const QVariant& v) {
  if (v.isNull()) return Money();
  if (v.typeId() == QMetaType::QString) {
    if (auto m = Money::parse(v.toString())) return *m;
  }
  return Money::fromDouble(v.toDouble());
}

QString FloatText(double v) { return workbook::generalNumber(v); }

QString FieldText(const QVariant& v) {
  if (v.isNull()) return {};
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: return FloatText(v.toDouble());
    case QMetaType::QDate: return DateText(v.toDate());
    case QMetaType::QDateTime: {
      const QDateTime dt = v.toDateTime();
      // A time of exactly 00:00:00 is shown as the date alone. Other times follow with an hour
      // without a leading zero, such as "9:05:00".
      if (dt.time() == QTime(0, 0)) return DateText(dt.date());
      return DateText(dt.date()) + QLatin1Char(' ') + dt.time().toString(QStringLiteral("H:mm:ss"));
    }
    // Integers, strings and all other types use QVariant::toString.
    default: return v.toString();
  }
}

}  // namespace documents
