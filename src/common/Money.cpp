/*
 * Implements fixed-point money as a signed count of 1/10000 rouble, rounding half to even at every
 * conversion, and writes amounts in Russian words for bills. Doubles come in through long double
 * scaling and nearbyint; texts come in through a digit parser that rounds on the fifth decimal.
 * Kopecks and fixed texts come from DivRoundHalfEven on the raw count. Overflow raises
 * ConversionError with MoneyOverflowText, parse returns nothing, and the double form of
 * AmountInWords falls back to digits.
 */
#include "common/Money.h"

#include "common/ConversionError.h"

#include <cmath>
#include <limits>

namespace {

// long double keeps the product of a double and 10000 (or 100) exact enough that halves are
// seen as halves; nearbyint rounds them to even in the default rounding mode.
constexpr long double kMaxRaw = 9.2e18L;

QString digitsOf(qint64 v, int minWidth) { return QStringLiteral("%1").arg(v, minWidth, 10, QChar(u'0')); }

// Words of one group of three digits (0-999). group: 0 roubles, 1 thousands, 2 millions,
// 3 billions, 4 trillions.
void appendGroup(QString& out, int q, int group) {
  static const char* const kHundreds[] = {"",         "сто ",      "двести ",  "триста ",    "четыреста ",
                                          "пятьсот ", "шестьсот ", "семьсот ", "восемьсот ", "девятьсот "};
  static const char* const kTeens[] = {"десять ",       "одиннадцать ", "двенадцать ",   "тринадцать ",
                                       "четырнадцать ", "пятнадцать ",  "шестнадцать ",  "семнадцать ",
                                       "восемнадцать ", "девятнадцать "};
  static const char* const kTens[] = {"",           "",           "двадцать ",   "тридцать ",   "сорок ",
                                      "пятьдесят ", "шестьдесят ", "семьдесят ", "восемьдесят ", "девяносто "};
  static const char* const kUnits[] = {"",      "один ",  "два ",   "три ",    "четыре ",
                                       "пять ", "шесть ", "семь ",  "восемь ", "девять "};
  // one, two-four, many
  static const char* const kGroupWords[5][3] = {{"рубль ", "рубля ", "рублей "},
                                                {"тысяча ", "тысячи ", "тысяч "},
                                                {"миллион ", "миллиона ", "миллионов "},
                                                {"миллиард ", "миллиарда ", "миллиардов "},
                                                {"триллион ", "триллиона ", "триллионов "}};
  const auto add = [&out](const char* s) { out += QString::fromUtf8(s); };
  add(kHundreds[q / 100]);
  const int r = q % 100;
  // The numbers 11 to 19 take one word and always the many form: 312 thousand gives "триста
  // двенадцать тысяч ".
  if (r >= 10 && r <= 19) {
    add(kTeens[r - 10]);
    add(kGroupWords[group][2]);
    return;
  }
  add(kTens[r / 10]);
  const int u = r % 10;
  // Thousands are feminine, so 1 and 2 read "одна" and "две" there: 21000 gives "двадцать одна
  // тысяча ".
  if (group == 1 && u == 1) add("одна ");
  else if (group == 1 && u == 2) add("две ");
  else add(kUnits[u]);
  // The rouble word follows even an empty units group; a higher group names itself only when
  // it holds something.
  if (group != 0 && q == 0) return;
  // The ending follows the last digit: 1 takes the singular, 2 to 4 the small plural, and 0 or 5
  // to 9 the many form. So 1000 roubles ends its empty units group with "рублей ".
  add(kGroupWords[group][u == 1 ? 0 : (u >= 2 && u <= 4) ? 1 : 2]);
}

QString amountInWordsOfKopecks(qint64 totalKopecks) {
  QString out;
  if (totalKopecks < 0) {
    out += QString::fromUtf8("минус ");
    totalKopecks = -totalKopecks;
  }
  const qint64 roubles = totalKopecks / 100;
  const int k = static_cast<int>(totalKopecks % 100);
  int groups[5];
  qint64 rest = roubles;
  for (int& g : groups) {
    g = static_cast<int>(rest % 1000);
    rest /= 1000;
  }
  // The words start at the highest non-zero group. With no roubles, top stays -1 and no rouble
  // word is written, which gives "50 копеек".
  int top = -1;
  for (int i = 4; i >= 0; --i)
    if (groups[i] != 0) {
      top = i;
      break;
    }
  for (int i = top; i >= 0; --i) appendGroup(out, groups[i], i);
  if (k == 0) {
    out += QString::fromUtf8("00 копеек");
    return out;
  }
  out += digitsOf(k, 2) + u' ';
  const int last = k % 10;
  // 11 ends in 1 but takes the many form, and 12 to 14 are likewise kept out of the 2-to-4 form.
  if (k == 11) out += QString::fromUtf8("копеек");
  else if (last == 1) out += QString::fromUtf8("копейка");
  else if (last >= 2 && last <= 4 && !(k >= 12 && k <= 14)) out += QString::fromUtf8("копейки");
  else out += QString::fromUtf8("копеек");
  return out;
}

}  // namespace

qint64 DivRoundHalfEven(qint64 v, qint64 d) {
  qint64 q = v / d, r = v % d;  // r has the sign of v
  const qint64 twice = 2 * (r < 0 ? -r : r);
  // The quotient moves away from zero past a half, and at exactly a half only when q is odd:
  // 150/100 gives 2, 250/100 gives 2, -350/100 gives -4.
  if (twice > d || (twice == d && (q % 2) != 0)) q += v < 0 ? -1 : 1;
  return q;
}

QString MoneyOverflowText(long double value) {
  return QStringLiteral("Недопустимая денежная сумма: %1 (не число или больше допустимой).")
      .arg(double(value), 0, 'g', 15);
}

Money Money::fromDouble(double value) {
  const long double scaled = static_cast<long double>(value) * static_cast<long double>(kScale);
  // kMaxRaw sits just below the qint64 limit, so the cast after rounding cannot overflow.
  if (!std::isfinite(scaled) || std::fabs(scaled) > kMaxRaw)
    throw ConversionError(MoneyOverflowText(value));
  return fromRaw(static_cast<qint64>(std::nearbyint(scaled)));
}

std::optional<Money> Money::parse(QStringView text) {
  qsizetype i = 0, e = text.size();
  while (i < e && text[i].unicode() <= 32) ++i;
  while (e > i && text[e - 1].unicode() <= 32) --e;
  bool negative = false;
  // The sign is only noted here: the digits build a magnitude and the sign is applied at the end,
  // so rounding works the same for both signs.
  if (i < e && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  qint64 whole = 0;
  int intDigits = 0;
  for (; i < e && text[i].isDigit() && text[i].unicode() < 128; ++i, ++intDigits) {
    whole = whole * 10 + (text[i].unicode() - u'0');
    // This bound keeps whole x 10000, plus 9999, plus the rounding step inside qint64.
    if (whole > 922'337'203'685'476LL) return std::nullopt;
  }
  qint64 frac = 0;
  int fracDigits = 0;
  // The fifth decimal decides the rounding; any non-zero digit after it means the value lies past
  // the half.
  int roundDigit = -1;
  bool beyondHalf = false;
  if (i < e && text[i] == u'.') {
    ++i;
    for (; i < e && text[i].unicode() >= u'0' && text[i].unicode() <= u'9'; ++i, ++fracDigits) {
      const int d = text[i].unicode() - u'0';
      if (fracDigits < 4) frac = frac * 10 + d;
      else if (fracDigits == 4) roundDigit = d;
      else if (d != 0) beyondHalf = true;
    }
  }
  // Leftover characters, or no digits at all ("-", "."), reject the text; "5." and ".5" are
  // accepted.
  if (i != e || intDigits + fracDigits == 0) return std::nullopt;
  for (int n = fracDigits; n < 4; ++n) frac *= 10;
  qint64 raw = whole * kScale + frac;
  // Halves go to even on the last kept digit: "0.00015" gives raw 2, and "0.00025" stays 2.
  if (roundDigit > 5 || (roundDigit == 5 && (beyondHalf || raw % 2 != 0))) ++raw;
  return fromRaw(negative ? -raw : raw);
}

qint64 Money::kopecks() const { return DivRoundHalfEven(raw_, 100); }

QString Money::toString(int decimals) const {
  decimals = qBound(0, decimals, 4);
  qint64 unit = 1;
  // unit drops the unwanted decimals and div splits what remains. For raw 150 (0.015) with 2
  // decimals, unit 100 gives v = 2, then whole 0 and fraction 2, so the text is "0.02".
  for (int i = decimals; i < 4; ++i) unit *= 10;
  const qint64 v = DivRoundHalfEven(raw_, unit);
  qint64 div = 1;
  for (int i = 0; i < decimals; ++i) div *= 10;
  // Written right to left into a buffer: the amount's digits, its sign in front.
  const quint64 a = v < 0 ? 0 - quint64(v) : quint64(v);
  quint64 whole = a / quint64(div), fraction = a % quint64(div);
  char text[32];
  char* const end = text + sizeof text;
  char* p = end;
  if (decimals > 0) {
    for (int i = 0; i < decimals; ++i, fraction /= 10) *--p = char('0' + fraction % 10);
    *--p = '.';
  }
  do {
    *--p = char('0' + whole % 10);
    whole /= 10;
  } while (whole > 0);
  if (v < 0) *--p = '-';
  return QString::fromLatin1(p, end - p);
}

QString Money::shortText() const {
  QString s = toString(4);
  while (s.endsWith(u'0')) s.chop(1);
  if (s.endsWith(u'.')) s.chop(1);
  return s;
}

Money& Money::operator*=(double f) {
  const long double p = static_cast<long double>(raw_) * f;
  if (!std::isfinite(p) || std::fabs(p) > kMaxRaw) throw ConversionError(MoneyOverflowText(p / kScale));
  raw_ = static_cast<qint64>(std::nearbyint(p));
  return *this;
}

QString FormatMoney(Money value) { return value.toString(2); }
QString FormatMoney(double value) { return FormatMoney(Money::fromDouble(value)); }

Money RoundToKopecks(Money value) { return Money::fromKopecks(value.kopecks()); }
Money RoundToKopecks(double value) { return RoundToKopecks(Money::fromDouble(value)); }

QString AmountInWords(double amount) {
  const long double kopecks = std::nearbyint(static_cast<long double>(amount) * 100.0L);
  // Below this limit the roubles fit the five groups of three digits. Beyond it, or for NaN and
  // infinity, the amount is written as digits with two decimals.
  if (!std::isfinite(kopecks) || std::fabs(kopecks) >= 1e17L) return QString::number(amount, 'f', 2);
  return amountInWordsOfKopecks(static_cast<qint64>(kopecks));
}

QString AmountInWords(Money amount) { return amountInWordsOfKopecks(amount.kopecks()); }
