#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <compare>
#include <optional>
#include <ostream>

// A money amount: a whole count of 1/10000 rouble (four decimals), exact in sums.
// Conversions from double round to the nearest 1/10000, halves to even; rounding to kopecks
// is half to even as well.
class Money {
 public:
  static constexpr qint64 kScale = 10000;

  constexpr Money() = default;
  static constexpr Money fromRaw(qint64 raw) {
    Money m;
    m.raw_ = raw;
    return m;
  }
  static constexpr Money fromKopecks(qint64 kopecks) { return fromRaw(kopecks * 100); }
  static constexpr Money fromRoubles(qint64 roubles) { return fromRaw(roubles * kScale); }
  // value x 10000 rounded to the nearest integer, halves to even. Raises ConversionError for
  // a value that is not finite or does not fit.
  static Money fromDouble(double value);
  // "123", "-4.1", "0.0150" (a point as separator, blanks around allowed); digits beyond the
  // fourth decimal are rounded half to even. Nothing for any other text.
  static std::optional<Money> parse(QStringView text);

  constexpr qint64 raw() const { return raw_; }
  double toDouble() const { return static_cast<double>(raw_) / kScale; }
  // Whole kopecks, halves to the even kopeck.
  qint64 kopecks() const;
  constexpr bool isZero() const { return raw_ == 0; }

  // Fixed notation with a point and exactly `decimals` (0-4) decimals, rounded half to even.
  QString toString(int decimals = 2) const;
  // The shortest text: no trailing zeros, no point for whole amounts ("12.5", "3", "-0.0001").
  QString shortText() const;

  constexpr Money operator-() const { return fromRaw(-raw_); }
  constexpr Money& operator+=(Money o) {
    raw_ += o.raw_;
    return *this;
  }
  constexpr Money& operator-=(Money o) {
    raw_ -= o.raw_;
    return *this;
  }
  constexpr Money& operator*=(qint64 n) {
    raw_ *= n;
    return *this;
  }
  // The product rounded to 1/10000, halves to even.
  Money& operator*=(double f);

  friend constexpr Money operator+(Money a, Money b) { return a += b; }
  friend constexpr Money operator-(Money a, Money b) { return a -= b; }
  friend constexpr Money operator*(Money a, qint64 n) { return a *= n; }
  friend constexpr Money operator*(qint64 n, Money a) { return a *= n; }
  friend constexpr Money operator*(Money a, int n) { return a *= qint64(n); }
  friend constexpr Money operator*(int n, Money a) { return a *= qint64(n); }
  friend Money operator*(Money a, double f) { return a *= f; }
  friend Money operator*(double f, Money a) { return a *= f; }
  friend constexpr auto operator<=>(Money, Money) = default;
  friend constexpr bool operator==(Money, Money) = default;
  friend void PrintTo(Money m, std::ostream* os) { *os << m.toString(4).toStdString(); }

 private:
  qint64 raw_ = 0;
};

// Why a sum cannot be a money value (not finite, or beyond what one holds), in Russian.
QString MoneyOverflowText(long double value);

// v / d rounded to the nearest integer, halves to even (d > 0).
qint64 DivRoundHalfEven(qint64 v, qint64 d);

// Two decimals with a point, no thousands separator: 3 -> "3.00", 0.015 -> "0.02", -4.1 -> "-4.10".
QString FormatMoney(Money value);
// A double is taken as money first (nearest 1/10000), as a currency argument would be.
QString FormatMoney(double value);

// The value rounded to kopecks, halves to the even kopeck.
Money RoundToKopecks(Money value);
// A double is converted to money first (x 10000, rounded to nearest), then rounded to kopecks.
Money RoundToKopecks(double value);

// The amount in Russian words for the roubles and two digits for the kopecks, as printed on
// bills: "сто двенадцать рублей 14 копеек", "одна тысяча рублей 00 копеек", "50 копеек".
// The amount is rounded to kopecks first (halves to even), so 0.999 gives "один рубль 00 копеек".
QString AmountInWords(double amount);
QString AmountInWords(Money amount);
