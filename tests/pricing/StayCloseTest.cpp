#include "pricing/PricingHelpers.h"
#include "pricing/StayClose.h"

#include <gtest/gtest.h>

namespace {

Money money(const char* text) { return *Money::parse(QString::fromLatin1(text)); }

// A plain segment of a record: its cost and base are `base`, coefficients 1.
rGRP seg(int mtlId, const char* base, const char* servicesSum = "0", const QString& comment = QString()) {
  rGRP s;
  s.MtlId = mtlId;
  s.BaseCost = money(base);
  s.Cost = money(base);
  s.ServicesSum = money(servicesSum);
  s.Kd = 5;
  s.Comment = comment.isNull() ? QStringLiteral("MKBG_0||m%1").arg(mtlId) : comment;
  return s;
}

rLMKB cls(const QString& letter, std::vector<rGRP> segments) { return rLMKB{letter, std::move(segments)}; }

struct W {
  int mtl;
  bool paid;
  const char* amount;
  QString commentTail;  // what the comment ends with
};

void expectWrites(const std::vector<rLMKB>& classes, int rules, const std::vector<W>& expected) {
  const auto writes = PlanStayClose(classes, rules);
  ASSERT_EQ(writes.size(), expected.size());
  for (size_t k = 0; k < writes.size(); ++k) {
    const auto& w = writes[k];
    const rGRP& s = classes[size_t(w.ClassIndex)].Segments[size_t(w.SegmentIndex)];
    SCOPED_TRACE(testing::Message() << "write " << k << ": " << w.Comment.toStdString());
    EXPECT_EQ(s.MtlId, expected[k].mtl);
    EXPECT_EQ(w.Paid, expected[k].paid);
    EXPECT_EQ(w.Amount, money(expected[k].amount));
    EXPECT_TRUE(w.Comment.endsWith(expected[k].commentTail));
  }
}

}  // namespace

TEST(StayClose, OneRecordIsPaidWithItsServices) {
  for (int rules : {2016, 2017}) {
    SCOPED_TRACE(rules);
    expectWrites({cls("I", {seg(1, "12000.50", "350.25")})}, rules, {{1, true, "12350.75", "||m1"}});
  }
}

TEST(StayClose, TwoRecordsOfOneClass) {
  for (int rules : {2016, 2017}) {
    SCOPED_TRACE(rules);
    // The second is dearer: the first gets its services sum only.
    expectWrites({cls("I", {seg(1, "10000", "500"), seg(2, "20000", "700")})}, rules,
                 {{1, false, "500", "||m1; ZERO(10000<20000)"}, {2, true, "20700", "||m2"}});
    // The second is not dearer: the first is paid at the end, the second gets its services.
    expectWrites({cls("I", {seg(1, "20000", "500"), seg(2, "10000", "700")})}, rules,
                 {{1, true, "20500", "||m1"}, {2, false, "700", "||m2; ZERO(10000<20000)"}});
    // Equal values: the first stays.
    expectWrites({cls("I", {seg(1, "10000", "1"), seg(2, "10000", "2")})}, rules,
                 {{1, true, "10001", "||m1"}, {2, false, "2", "; ZERO(10000<10000)"}});
  }
}

TEST(StayClose, DifferentClassesAreEachPaid) {
  expectWrites({cls("I", {seg(1, "10000", "10")}), cls("J", {seg(2, "20000", "20")})}, 2017,
               {{1, true, "10010", "||m1"}, {2, true, "20020", "||m2"}});
}

TEST(StayClose, ThreeRecordsEachKeepTheirOwnServicesSum) {
  // The dearest first, then two cheaper records: every record is written once, with its own
  // services sum; the dearest is paid with its own.
  std::vector<rLMKB> c{cls("I", {seg(1, "30000", "100"), seg(2, "10000", "200"), seg(3, "20000", "300")})};
  expectWrites(c, 2017,
               {{2, false, "200", "; ZERO(20000<30000)"},
                {1, true, "30100", "||m1"},
                {3, false, "300", "; ZERO(20000<30000)"}});
  expectWrites(c, 2016,
               {{2, false, "200", "; ZERO(10000<30000)"},
                {1, true, "30100", "||m1"},
                {3, false, "300", "; ZERO(20000<30000)"}});

  // Ascending: each is displaced by the next.
  expectWrites({cls("I", {seg(1, "10000", "1"), seg(2, "20000", "2"), seg(3, "30000", "3")})}, 2017,
               {{1, false, "1", "; ZERO(10000<20000)"},
                {2, false, "2", "; ZERO(20000<30000)"},
                {3, true, "30003", "||m3"}});

  // The middle one is the dearest.
  expectWrites({cls("I", {seg(1, "10000", "1"), seg(2, "30000", "2"), seg(3, "20000", "3")})}, 2017,
               {{1, false, "1", "; ZERO(10000<30000)"},
                {2, true, "30002", "||m2"},
                {3, false, "3", "; ZERO(20000<30000)"}});

  // The last is the dearest after a cheaper middle record: the first kept record and the
  // middle one are both written with their own sums.
  expectWrites({cls("I", {seg(1, "20000", "1"), seg(2, "10000", "2"), seg(3, "30000", "3")})}, 2017,
               {{1, false, "1", "; ZERO(20000<30000)"},
                {2, false, "2", "; ZERO(20000<30000)"},
                {3, true, "30003", "||m3"}});
}

TEST(StayClose, ServicesSumOfARecordIsTheLargestOfItsSegments) {
  // Record 1 has two segments, its services sum on the last; record 2 spends more on services.
  std::vector<rLMKB> c{cls("I", {seg(1, "30000", "0"), seg(1, "25000", "150"), seg(2, "10000", "250")})};
  expectWrites(c, 2017, {{1, true, "30150", "||m1"}, {2, false, "250", "; ZERO(10000<30000)"}});
}

TEST(StayClose, InstitutionAmountWithinOneAndAHalfKopecks) {
  for (const auto& [costSf, expected] : {std::pair{"12345.68", "12345.68"}, std::pair{"12345.70", "12345.67"},
                                         std::pair{"12345.66", "12345.66"}, std::pair{"12345.6551", "12345.6551"},
                                         std::pair{"12345.655", "12345.67"}, std::pair{"0", "12345.67"}}) {
    rGRP s = seg(1, "12345.67");
    s.CostSf = money(costSf);
    expectWrites({cls("I", {s})}, 2017, {{1, true, expected, "||m1"}});
  }
}

TEST(StayClose, PaidAmountUnderTheLimit) {
  struct Case {
    int rules;
    double applied, comb, time, share, product;
    const char* base;
    const char* cost;
    const char* expected;
  };
  const Case cases[] = {
      // 2017: the sum of the coefficients equal to 1.8 counts as above the limit.
      {2017, 1.0, 1.8, 1.125, 1, 1, "10000", "0", "19250"},
      {2017, 1.2, 1.5, 1.0, 1, 1, "10000", "0", "17000"},
      {2017, 1.4, 1.5, 1.0, 1, 1, "10000", "0", "18000"},
      {2017, 1.4, 1.5, 1.0, 0.5, 1, "10000", "0", "9000"},
      {2017, 1.0, 1.0, 1.0, 0.5, 1, "100.01", "0", "50.00"},  // 50.005: the kopeck tie goes to even
      {2017, 1.0, 1.0, 1.0, 0.5, 1, "100.03", "0", "50.02"},  // 50.015
      // 2016: the product with the group coefficient, then with the time coefficient.
      {2016, 1.0, 1, 1.2, 1, 2.0, "10000", "25000", "21600"},
      {2016, 1.0, 1, 0.8, 1, 1.9, "10000", "15200", "15200"},
      {2016, 1.0, 1, 1.0, 1, 1.9, "10000", "19000", "18000"},
      {2016, 1.0, 1, 1.0, 1, 1.8, "10000", "17999", "18000"},  // Q equal to 1.8 counts as above
      {2016, 1.1, 1, 1.0, 1, 1.5, "10000", "15000", "16500"},
  };
  for (const Case& c : cases) {
    rGRP s = seg(1, c.base);
    s.AppliedKf = c.applied;
    s.CombKf = c.comb;
    s.TimeKf = c.time;
    s.Share = c.share;
    s.KfProduct = c.product;
    s.Cost = money(c.cost);
    SCOPED_TRACE(testing::Message() << c.rules << " " << c.applied << " " << c.comb << " " << c.time << " "
                                    << c.product);
    EXPECT_EQ(StayPaidAmount(s, c.rules), money(c.expected));
  }
}

TEST(StayClose, SegmentValues) {
  rGRP s = seg(1, "10000");
  s.AppliedKf = 1.2;
  s.CombKf = 1.5;
  s.TimeKf = 1.1;
  s.Share = 0.5;
  s.Cost = money("12345.675");
  EXPECT_EQ(StaySegmentValue(s, 2017), money("9000"));  // (1.2 + 1.5 + 1.1 - 2) x 10000 x 0.5
  s.PairCost = money("31000.005");
  EXPECT_EQ(StaySegmentValue(s, 2017), money("31000"));
  EXPECT_EQ(StaySegmentValue(s, 2016), money("14814.81"));  // 12345.675 x 1.2 = 14814.81
}

TEST(StayClose, PartnersArePaidTogether) {
  // Two records whose segments form a pair: the pair's cost is their value, both are paid with
  // their own coefficients and their own services.
  rGRP a = seg(1, "10000", "100");
  rGRP b = seg(2, "20000", "200");
  a.Link = 1;
  b.Link = 0;
  a.PairCost = b.PairCost = money("30000");
  expectWrites({cls("I", {a, b})}, 2017, {{1, true, "10100", "||m1"}, {2, true, "20200", "||m2"}});

  // A dearer third record displaces the pair: both members get their services only.
  rGRP c = seg(3, "40000", "300");
  expectWrites({cls("I", {a, b, c})}, 2017,
               {{1, false, "100", "; ZERO(30000<40000)"},
                {2, false, "200", "; ZERO(30000<40000)"},
                {3, true, "40300", "||m3"}});
}

TEST(StayClose, LongCommentOfADisplacedRecordIsReported) {
  const QString longComment = QStringLiteral("MKBG_0||") + QString(160, u'x');
  std::vector<rLMKB> c{cls("I", {seg(1, "10000", "0", longComment), seg(2, "20000", "0", longComment)})};
  const auto writes = PlanStayClose(c, 2017);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_TRUE(writes[0].ReportLongComment);
  EXPECT_FALSE(writes[1].ReportLongComment);
  EXPECT_GT(writes[1].Comment.size(), kMaxCalcComment);  // cut by the writer
}

TEST(StayClose, EmptyClassesWriteNothing) {
  EXPECT_TRUE(PlanStayClose({cls("I", {})}, 2017).empty());
  EXPECT_TRUE(PlanStayClose({}, 2016).empty());
}
