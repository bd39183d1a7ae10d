#include "pricing/PricingHelpers.h"
#include "pricing/PricingCursor.h"

#include <algorithm>

#include <gtest/gtest.h>

TEST(PricingHelpers, MonthStartAndDaysInMonth) {
  EXPECT_EQ(MonthStart(QDate(2016, 2, 29)), QDate(2016, 2, 1));
  EXPECT_EQ(MonthStart(QDate(1899, 12, 30)), QDate(1899, 12, 1));
  const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(DaysInMonth(m), days[m - 1]) << m;
  EXPECT_EQ(DaysInMonth(0), 0);
  EXPECT_EQ(DaysInMonth(13), 0);
}

TEST(PricingHelpers, AgeInDaysCountsNoLeapDays) {
  struct Case {
    QDate from, to;
    int days;
  };
  const Case cases[] = {
      {QDate(2016, 3, 15), QDate(2017, 1, 10), 301},  // 365 - (31 + 28) + 10 - 15
      {QDate(2017, 1, 10), QDate(2017, 3, 15), 64},   // 31 + 28 + 5
      {QDate(2016, 2, 1), QDate(2016, 3, 1), 28},     // February 2016 counts 28
      {QDate(2017, 5, 20), QDate(2017, 5, 20), 0},
      {QDate(2000, 1, 1), QDate(2018, 1, 1), 6570},   // 18 x 365
  };
  for (const Case& c : cases) EXPECT_EQ(AgeInDays(c.from, c.to), c.days) << c.from.toString().toStdString();
}

TEST(PricingHelpers, KopeckRoundingOfPrices) {
  struct Case {
    double in, rounded, truncated;
  };
  const Case cases[] = {
      {0.125, 0.12, 0.13},        // a tie: to the even kopeck; the truncating form goes up
      {0.135, 0.14, 0.14},
      {2.675, 2.68, 2.68},        // 2.675 is a little below as a double; through money it is a tie
      {1234.5649, 1234.56, 1234.56},
      {1234.565, 1234.56, 1234.57},
      {-1.235, -1.24, -1.22},   // truncation goes towards zero
      {155748.88, 155748.88, 155748.88},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(RoundPrice(c.in), c.rounded) << c.in;
    EXPECT_DOUBLE_EQ(TruncToKopecks(c.in), c.truncated) << c.in;
  }
}

// One part is ordered in place: its rows come as when split into parts ordered together, for a
// permutation of several cycles, rows already in place and equal keys kept as read.
TEST(PricingCursorOrder, OnePartInPlaceAsPartsTogether) {
  auto part = [](const std::vector<std::pair<int, int>>& stayAndNumber, int firstId) {
    PricingCursorPart p;
    for (const auto& [stay, nom] : stayAndNumber) {
      PricingCursorRow& row = p.rows.emplace_back();
      row.ID_ILL = stay;
      row.NOM_MTL = nom;
      row.ID = firstId + int(p.rows.size());
      row.FAMILY = QString::number(row.ID);
      p.keys.push_back({true, 2458000 + stay % 3, stay, true, nom, 0, p.rows.size() - 1, 0});
    }
    return p;
  };
  const std::vector<std::pair<int, int>> rows = {{5, 2}, {1, 1}, {7, 1}, {5, 1}, {2, 3}, {2, 1},
                                                 {9, 1}, {4, 2}, {4, 1}, {3, 1}, {6, 1}, {6, 1}};
  std::vector<PricingCursorPart> one{part(rows, 100)};
  std::vector<PricingCursorPart> two;
  {
    std::vector<std::pair<int, int>> low, high;
    for (const auto& r : rows) (r.first < 5 ? low : high).push_back(r);
    two.push_back(part(low, 0));
    two.push_back(part(high, 0));
  }
  const std::vector<PricingCursorRow> ordered = OrderPricingCursor(one);
  const std::vector<PricingCursorRow> together = OrderPricingCursor(two);
  ASSERT_EQ(ordered.size(), rows.size());
  ASSERT_EQ(together.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(ordered[i].ID_ILL, together[i].ID_ILL) << i;
    EXPECT_EQ(ordered[i].NOM_MTL, together[i].NOM_MTL) << i;
    EXPECT_EQ(ordered[i].FAMILY, QString::number(ordered[i].ID)) << i;  // each row moved whole
  }
  // The two equal rows of stay 6 keep the order they were read in.
  const auto six = std::find_if(ordered.begin(), ordered.end(), [](const PricingCursorRow& r) { return r.ID_ILL == 6; });
  ASSERT_NE(six, ordered.end());
  EXPECT_LT(six->ID, (six + 1)->ID);
}
