/*
 * Closes a stay priced by the group rules. Each segment gets a comparison value; the kept one also
 * gets a paid amount capped by the coefficient limit. PlanStayClose walks each class's segments in
 * order and decides which are paid and which are written with a ZERO comment. Segments of one
 * record, with the same MtlId, are expected to be adjacent, and every write carries its record's
 * services sum.
 */
#include "pricing/StayClose.h"

#include "pricing/KfLimit.h"
#include "pricing/PricingHelpers.h"

#include <algorithm>
#include <cmath>

namespace {

Money valueFormula2017(const rGRP& s) {
  // Example: AppliedKf 1.2, CombKf 1, TimeKf 1, BaseCost 10000 and Share 1 give 12000.00.
  const long double kf = static_cast<long double>(s.AppliedKf) + s.CombKf + s.TimeKf - 2;
  return RoundToKopecks(MoneyOf(kf * s.BaseCost.toDouble() * s.Share));
}

// Cost x AppliedKf to four decimals.
Money costApplied(const rGRP& s) { return MoneyOf(static_cast<long double>(s.Cost.toDouble()) * s.AppliedKf); }

// The amount with the institution's own amount taken when they differ by less than 0.015.
Money withCostSf(Money amount, const rGRP& s) {
  // Raw units are 1/10000, so 150 is 0.015. Example: 1000.0100 against a CostSf of 1000.0000
  // differs by 100 raw units, so 1000.0000 is written.
  const qint64 diff = amount.raw() - s.CostSf.raw();
  return (diff < 0 ? -diff : diff) < 150 ? s.CostSf : amount;
}

QString zeroComment(const rGRP& s, Money a, Money b) {
  return s.Comment + QStringLiteral("; ZERO(") + a.shortText() + u'<' + b.shortText() + u')';
}

}  // namespace

Money StaySegmentValue(const rGRP& s, int rulesYear) {
  if (rulesYear == 2017) return s.PairCost.isZero() ? valueFormula2017(s) : RoundToKopecks(s.PairCost);
  return RoundToKopecks(MoneyOf(static_cast<long double>(s.Cost.toDouble()) * s.AppliedKf));
}

Money StayPaidAmount(const rGRP& s, int rulesYear) {
  const long double base = s.BaseCost.toDouble();
  long double amount;
  if (rulesYear == 2017) {
    // Above the limit, the group and combined coefficients give way to kMaxKf, while a
    // length-of-stay surplus over 1 is still added.
    if (!AboveKfLimit(static_cast<long double>(s.AppliedKf) + s.CombKf - 1))
      amount = (static_cast<long double>(s.AppliedKf) + s.CombKf + s.TimeKf - 2) * base * s.Share;
    else if (s.TimeKf > 1)
      amount = (static_cast<long double>(s.TimeKf) - 1 + kMaxKf) * base * s.Share;
    else
      amount = static_cast<long double>(kMaxKf) * base * s.Share;
  } else {
    const long double q = static_cast<long double>(s.AppliedKf) * s.KfProduct;
    // The full amount is kept when either the product or the product with TimeKf stays within the
    // limit.
    if (!AboveKfLimit(q) || !AboveKfLimit(q * s.TimeKf))
      amount = static_cast<long double>(s.Cost.toDouble()) * s.AppliedKf;
    else if (s.TimeKf > 1)
      amount = static_cast<long double>(s.TimeKf) * base * kMaxKf;
    else
      amount = base * kMaxKf;
  }
  return RoundToKopecks(MoneyOf(amount));
}

std::vector<StayCloseWrite> PlanStayClose(const std::vector<rLMKB>& classes, int rulesYear) {
  std::vector<StayCloseWrite> out;
  const bool r2017 = rulesYear == 2017;
  for (int c = 0; c < int(classes.size()); ++c) {
    const auto& seg = classes[size_t(c)].Segments;
    const int n = int(seg.size());
    if (n == 0) continue;
    const auto mtl = [&seg](int i) { return seg[size_t(i)].MtlId; };

    // Services sum of each record: the largest of its consecutive segments.
    std::vector<Money> recordSum(static_cast<size_t>(n));
    // Example: MtlIds 5, 5, 7 with sums 0, 300, 100 give 300, 300, 100.
    for (int b = 0; b < n;) {
      int e = b;
      Money best;
      while (e < n && mtl(e) == mtl(b)) best = std::max(best, seg[size_t(e++)].ServicesSum);
      for (int k = b; k < e; ++k) recordSum[size_t(k)] = best;
      b = e;
    }
    const auto partnerOf = [&](int k) { return r2017 && seg[size_t(k)].Link >= 0 && seg[size_t(k)].Link < n ? seg[size_t(k)].Link : -1; };
    const auto zero = [&](int i, Money a, Money b, bool reportLong = false) {
      out.push_back({c, i, false, recordSum[size_t(i)], zeroComment(seg[size_t(i)], a, b), reportLong});
    };
    const auto paid = [&](int i, Money amount) {
      out.push_back({c, i, true, withCostSf(amount + recordSum[size_t(i)], seg[size_t(i)]), seg[size_t(i)].Comment, false});
    };

    // kept is the dearest segment so far, and a tie keeps the earlier one. walked is the MtlId of
    // the record being walked. A record that ends without the kept segment or its partner gets one
    // ZERO write, on its last segment.
    int kept = 0;
    Money keptValue;
    int walked = 0;
    for (int i = 0; i < n; ++i) {
      const Money v = StaySegmentValue(seg[size_t(i)], rulesYear);
      if (walked == 0) {
        walked = mtl(i);
        keptValue = v;
        kept = i;
      }
      // A strictly dearer segment of another record displaces the kept one. The displaced segment
      // is written as ZERO with ReportLongComment, and so is its partner when the partner's MtlId
      // is below walked.
      if (v > keptValue) {
        if (mtl(kept) != mtl(i)) {
          const int p = partnerOf(kept);
          if (p >= 0 && mtl(p) < walked) zero(p, keptValue, v);
          zero(kept, keptValue, v, true);
          if (mtl(kept) != walked && mtl(i) != walked)
            zero(i - 1, r2017 ? keptValue : costApplied(seg[size_t(i - 1)]), v);
          walked = mtl(i);
        }
        keptValue = v;
        kept = i;
      }
      if (mtl(i) != walked) {
        const int p = partnerOf(kept);
        const bool partnerWalked = p >= 0 && mtl(p) == walked;
        if (mtl(kept) != walked && !partnerWalked)
          zero(i - 1, r2017 ? v : costApplied(seg[size_t(i - 1)]), keptValue);
        walked = mtl(i);
      }
      // Example outside the 2017 rules: MtlIds 1, 2 with values 100, 200 zero segment 0 as
      // ZERO(100<200) at i=1, and pay segment 1.
      if (i == n - 1) {
        paid(kept, StayPaidAmount(seg[size_t(kept)], rulesYear));
        const int p = partnerOf(kept);
        if (p >= 0) paid(p, valueFormula2017(seg[size_t(p)]));
        const bool partnerHere = p >= 0 && mtl(p) == mtl(i);
        if (mtl(kept) != mtl(i) && !partnerHere) zero(i, costApplied(seg[size_t(i)]), keptValue);
      }
    }
  }
  return out;
}
