/*
 * Google Test cases for Money, a fixed-point sum held in ten-thousandths of a rouble, and for the
 * helpers built on it: formatting, rounding to kopecks, amounts in Russian words, and the
 * coefficient-limit check. Conversions from double and from text round half to even at the last
 * place, and values that cannot be held throw ConversionError.
 */
#include "common/ConversionError.h"
#include "pricing/KfLimit.h"
#include "common/Money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {
// Dereferences the parse result, so it is only given text that parses.
Money M(const char* text) { return *Money::parse(QString::fromLatin1(text)); }
}  // namespace

// raw() is the value in 1/10000 of a rouble: 1.5 gives 15000. For example, 0.03125 is 312.5 units
// and goes to the even 312, while 0.09375 is 937.5 and goes to 938.
TEST(Money, ConversionsRoundHalfToEven) {
  EXPECT_EQ(Money::fromDouble(1.5).raw(), 15000);
  EXPECT_EQ(Money::fromDouble(0.1 + 0.2), M("0.3"));
  EXPECT_EQ(Money::fromDouble(0.03125).raw(), 312);  // an exact half of the last place, to even
  EXPECT_EQ(Money::fromDouble(0.09375).raw(), 938);
  EXPECT_EQ(Money::fromDouble(-0.09375).raw(), -938);
  EXPECT_EQ(Money::fromDouble(2.675).raw(), 26750);  // the double just below 2.675 still gives 2.675
  EXPECT_THROW(Money::fromDouble(std::numeric_limits<double>::quiet_NaN()), ConversionError);
  EXPECT_THROW(Money::fromDouble(1e300), ConversionError);
  EXPECT_DOUBLE_EQ(M("1234.5678").toDouble(), 1234.5678);

  Money sum;
  // Each 0.1 becomes exactly 1000 units, so ten of them make exactly one rouble, with no drift
  // from double arithmetic.
  for (int i = 0; i < 10; ++i) sum += Money::fromDouble(0.1);
  EXPECT_EQ(sum, Money::fromRoubles(1));
  EXPECT_EQ(M("10.00") * 3 - M("0.01"), M("29.99"));
  EXPECT_EQ(M("100") * 0.33335, M("33.335"));
  EXPECT_EQ(M("0.0001") * 0.5, Money());     // half of the last place, to even
  // 3 units times 0.5 is 1.5, which rounds to the even 2.
  EXPECT_EQ(M("0.0003") * 0.5, M("0.0002"));
  EXPECT_LT(M("-1"), M("0.0001"));
}

// A sum beyond a money value stops the run with a Russian text naming it.
TEST(Money, AnOverflowIsToldInRussian) {
  // Each lambda must throw. Reaching ADD_FAILURE means it returned normally. The last one, 1e6
  // times 1e12 roubles, is far past what raw units can hold.
  const std::function<void()> overflows[] = {
      [] { Money::fromDouble(1e300); },
      [] { Money::fromDouble(std::numeric_limits<double>::infinity()); },
      [] { M("1000000") *= 1e12; },
  };
  for (const auto& overflow : overflows) {
    try {
      overflow();
      ADD_FAILURE() << "no error";
    } catch (const ConversionError& e) {
      EXPECT_TRUE(e.message().startsWith(QStringLiteral("Недопустимая денежная сумма: "))) << e.what();
    }
  }
}

// Blanks around the text, a sign, and a leading or trailing point are accepted. Digits past four
// places round half to even: 0.00005 is 0.5 units and gives 0, 0.00015 gives 2, and 0.000051 is
// above half and gives 1.
TEST(Money, ParseAcceptsPlainDecimalsOnly) {
  struct Case {
    const char* text;
    qint64 raw;
  } good[] = {{"123", 1230000}, {"-4.1", -41000}, {" 0.0150 ", 150}, {"+7.", 70000}, {".5", 5000},
              {"0.00005", 0}, {"0.00015", 2}, {"0.000051", 1}, {"1.99995", 20000}};
  for (const Case& c : good) {
    const auto m = Money::parse(QString::fromLatin1(c.text));
    ASSERT_TRUE(m.has_value()) << c.text;
    EXPECT_EQ(m->raw(), c.raw) << c.text;
  }
  for (const char* bad : {"", ".", "-", "1,5", "1.2.3", "12a", "1e5", "99999999999999999999"})
    EXPECT_FALSE(Money::parse(QString::fromLatin1(bad)).has_value()) << bad;
}

// The double goes to money first and then to kopecks, half to even. So 0.015 gives 150 units, that
// is 1.5 kopecks, and rounds to 2. 0.025 gives 2.5 kopecks and rounds to 2. A result of zero
// prints without a minus sign.
TEST(Money, FormatMoneyTwoDecimalsHalfToEven) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{3, "3.00"},           {12.5, "12.50"},       {0.005, "0.00"},      {0.015, "0.02"},
               {0.025, "0.02"},       {-4.1, "-4.10"},       {-0.005, "0.00"},     {-0.015, "-0.02"},
               {1234567.891, "1234567.89"}, {0.0149, "0.01"}, {1e9, "1000000000.00"}};
  for (const Case& c : cases) EXPECT_EQ(FormatMoney(c.value), c.text) << c.value;
  EXPECT_EQ(FormatMoney(M("0.0050")), "0.00");
  EXPECT_EQ(FormatMoney(M("0.0150")), "0.02");
  // shortText drops trailing zeros and the point. toString(n) rounds half to even at n places:
  // 1234.5 gives 1234 and 1235.5 gives 1236.
  EXPECT_EQ(M("12.5").shortText(), "12.5");
  EXPECT_EQ(M("3").shortText(), "3");
  EXPECT_EQ(M("-0.0001").shortText(), "-0.0001");
  EXPECT_EQ(Money().shortText(), "0");
  EXPECT_EQ(M("1234.5678").toString(4), "1234.5678");
  EXPECT_EQ(M("1234.5").toString(0), "1234");
  EXPECT_EQ(M("1235.5").toString(0), "1236");
  EXPECT_EQ(M("-1234.0506").toString(3), "-1234.051");
  EXPECT_EQ(M("0.05").toString(1), "0.0");
  EXPECT_EQ(M("-0.0004").toString(2), "0.00");
  EXPECT_EQ(M("-7.0001").toString(4), "-7.0001");
}

// 2.345 is 234.5 kopecks and goes to the even 234. 99.995 is 9999.5 kopecks, which gives 10000,
// that is 100 roubles.
TEST(Money, RoundToKopecksHalfToEven) {
  struct Case {
    const char* value;
    const char* rounded;
  } cases[] = {{"2.345", "2.34"},  {"2.355", "2.36"},  {"-2.345", "-2.34"}, {"-2.355", "-2.36"},
               {"2.3451", "2.35"}, {"0.0049", "0"},    {"7", "7"},         {"99.995", "100"}};
  for (const Case& c : cases) EXPECT_EQ(RoundToKopecks(M(c.value)), M(c.rounded)) << c.value;
  // A double becomes money first (nearest 1/10000), then the kopecks are rounded.
  EXPECT_EQ(RoundToKopecks(2.675), M("2.68"));
  // 1.005 becomes 10050 units, that is 100.5 kopecks, and goes to the even 100.
  EXPECT_EQ(RoundToKopecks(1.005), M("1.00"));
  EXPECT_EQ(M("2.345").kopecks(), 234);
}

// Kopecks are rounded first and always printed as two digits, and zero roubles are left out. Nouns
// follow the Russian forms for 1, 2 to 4 and the rest, with 11 to 14 taking the last form.
// Thousands take the feminine одна and две.
TEST(Money, AmountInWords) {
  struct Case {
    double amount;
    const char* words;
  } cases[] = {
      {0, "00 копеек"},
      {1, "один рубль 00 копеек"},
      {2, "два рубля 00 копеек"},
      {5, "пять рублей 00 копеек"},
      {11, "одиннадцать рублей 00 копеек"},
      {21, "двадцать один рубль 00 копеек"},
      {112.14, "сто двенадцать рублей 14 копеек"},
      {1000, "одна тысяча рублей 00 копеек"},
      {2000, "две тысячи рублей 00 копеек"},
      {5000, "пять тысяч рублей 00 копеек"},
      {11000, "одиннадцать тысяч рублей 00 копеек"},
      {21000, "двадцать одна тысяча рублей 00 копеек"},
      {100000, "сто тысяч рублей 00 копеек"},
      {1000000, "один миллион рублей 00 копеек"},
      {1001000, "один миллион одна тысяча рублей 00 копеек"},
      {2000001.21, "два миллиона один рубль 21 копейка"},
      {5012000, "пять миллионов двенадцать тысяч рублей 00 копеек"},
      {1234567, "один миллион двести тридцать четыре тысячи пятьсот шестьдесят семь рублей 00 копеек"},
      {999999999.99,
       "девятьсот девяносто девять миллионов девятьсот девяносто девять тысяч девятьсот девяносто девять рублей 99 копеек"},
      {1.01, "один рубль 01 копейка"},
      {0.5, "50 копеек"},
      {0.02, "02 копейки"},
      {0.04, "04 копейки"},
      {0.11, "11 копеек"},
      {0.12, "12 копеек"},
      {0.14, "14 копеек"},
      {0.21, "21 копейка"},
      {0.22, "22 копейки"},
      {0.25, "25 копеек"},
      {0.999, "один рубль 00 копеек"},  // rounded to kopecks first, never "100 копеек"
      {4.9999, "пять рублей 00 копеек"},
      {1000000000, "один миллиард рублей 00 копеек"},
      {-5, "минус пять рублей 00 копеек"},
  };
  for (const Case& c : cases) EXPECT_EQ(AmountInWords(c.amount), QString::fromUtf8(c.words)) << c.amount;
  // 12.5 kopecks goes to 12 and 13.5 goes to 14, both half to even.
  EXPECT_EQ(AmountInWords(M("0.125")), QString::fromUtf8("12 копеек"));  // halves to even
  EXPECT_EQ(AmountInWords(M("0.135")), QString::fromUtf8("14 копеек"));
  EXPECT_EQ(AmountInWords(M("99.995")), QString::fromUtf8("сто рублей 00 копеек"));
}

// The limit is inclusive, so exactly 1.8 counts as above.
TEST(KfLimit, ADoubleEqualToTheLimitCountsAsAbove) {
  EXPECT_TRUE(AboveKfLimit(1.8));
  EXPECT_TRUE(AboveKfLimit(1.6 + 0.2));
  // cop 1.8 with app and kv 1: the sum in extended precision is the double 1.8 again.
  const double cop = 1.8, app = 1.0, kv = 1.0;
  // In long double, 1.8 + 1 + 1 - 2 comes back to the double 1.8, while plain double arithmetic
  // lands just below it.
  EXPECT_TRUE(AboveKfLimit(static_cast<long double>(cop) + app + kv - 2));
  const double comb = static_cast<long double>(cop) + app + kv - 2;
  EXPECT_EQ(comb, 1.8);
  EXPECT_TRUE(AboveKfLimit(comb));
  EXPECT_LT(cop + app + kv - 2, 1.8);  // why the sums are taken in long double
  EXPECT_TRUE(AboveKfLimit(static_cast<long double>(1.6) + 1.05 + 1.2 - 2));  // 1.85
  EXPECT_TRUE(AboveKfLimit(static_cast<long double>(1.4) + 1.5 - 1));
  EXPECT_FALSE(AboveKfLimit(static_cast<long double>(1.2) + 1.5 - 1));       // 1.7
  EXPECT_FALSE(AboveKfLimit(static_cast<long double>(1.2) * 1.5));  // the double 1.2 is below 1.2: the product too
  EXPECT_FALSE(AboveKfLimit(std::nextafter(1.8, 0.0)));
  EXPECT_FALSE(AboveKfLimit(1.0));
}
