/*
 * Prices one candidate group of a treatment record under the 2016 or the 2017 rules, and records
 * the resulting segments and group pairs in a diagnosis class. PriceKsgCandidate runs the
 * CandidatePricing steps in a fixed order; each step updates the shared base, ksg and coefficient
 * members (cop, app, kv, time, share) and appends text to the tokens trace. price then turns those
 * members into a cost and a string of coefficient items. KsgSegment copies a KsgPriced into an
 * rGRP. AddKsgGroupSegments appends the group segments and pairs them, which sets AppliedKf and,
 * under the 2017 rules, links partners that come from different records.
 */
#include "pricing/KsgRules.h"

#include "pricing/KfLimit.h"
#include "common/Text.h"
#include "pricing/PricingHelpers.h"

#include <QStringList>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace {

constexpr int kPolytrauma2017 = 220;
constexpr int kPolytrauma2016 = 216;

// Polytrauma: the highest body area is 8 and the others weigh 2 or more (area 7 weighs 2).
bool IsPolytrauma(const std::vector<int>& areas) {
  // The areas come from KsgLookups::BodyAreas in ascending order, so back() is the highest. Other
  // areas weigh 1, and area 7 weighs 2: {3,8} weighs 1 and fails, while {3,5,8} and {7,8} each
  // weigh 2 and pass.
  if (areas.empty() || areas.back() != 8) return false;
  int weight = 0;
  for (size_t i = 0; i + 1 < areas.size(); ++i) weight += areas[i] == 7 ? 2 : 1;
  return weight >= 2;
}

// The comparison is strict: 0.55 against 0.5 is not near.
bool Near(double value, double target) { return std::fabs(value - target) < 0.05; }

// Builds one coefficient item in the form "t=<code>,k=<value>;". Items are concatenated into
// CalcKf and KsgPriced::Items.
QString Item(int code, double value) {
  return QStringLiteral("t=%1,k=").arg(code) + KfText(value) + u';';
}

// Pair category of a service group.
int ServiceCategory(int grp) { return grp < 3 ? 12 : grp <= 21 ? 15 : 16; }

// Two segments of the same group pair when their subgroups differ, or when both subgroups are 0.
bool SubgroupsPair(const rGRP& a, const rGRP& b) { return a.Sgr != b.Sgr || (a.Sgr == 0 && b.Sgr == 0); }

// The group coefficient applied to a member of a pair.
void ApplyPairKf(rGRP& x, bool withItem) {
  // An AppliedKf other than 1 marks a segment as already paired, and the pairing loops below skip
  // such segments.
  x.AppliedKf = RoundKf(x.GroupKf, 2);
  if (withItem) {
    x.Comment += u'*' + KfText(x.AppliedKf) + QStringLiteral("(G%1.%2)").arg(x.Grp).arg(x.Sgr);
    x.CalcKf += Item(x.Category, x.GroupKf);
  } else {
    x.Comment += u'*' + KfText(x.AppliedKf) + QStringLiteral("(G)");
  }
}

// Pairs the new segments [firstNew, end) with the earlier segments of the class, the last new
// one first. A segment of subgroup -1 takes its coefficient alone. Under the 2017 rules a member
// waiting for a partner of another record (Link -2) is linked to it with the pair's cost.
void PairNewSegments(std::vector<rGRP>& seg, size_t firstNew, bool links) {
  // The loop counts down, so the last new segment is paired first. Each segment at index n is
  // tested against every lower index, which includes new segments added before it.
  for (size_t n = seg.size(); n-- > firstNew;) {
    if (seg[n].Sgr == -1) {
      seg[n].AppliedKf = seg[n].GroupKf;
      seg[n].CalcKf += Item(seg[n].Category, seg[n].GroupKf);
      continue;
    }
    for (size_t e = 0; e < n; ++e) {
      rGRP& N = seg[n];
      rGRP& E = seg[e];
      // A service row never pairs with itself, even when two of its segments share a group.
      if (N.Grp != E.Grp || !SubgroupsPair(N, E) || N.ServiceRowId == E.ServiceRowId) continue;
      // At least one member must still be unpaired. Only the members still at 1 receive the
      // coefficient, so an already paired partner keeps its value.
      if (N.AppliedKf != 1 && E.AppliedKf != 1) continue;
      const bool otherRecords = N.MtlId != E.MtlId;
      const Money pairCost = N.Cost + E.Cost;
      for (const auto& [x, other] : {std::pair{n, e}, std::pair{e, n}}) {
        rGRP& X = seg[x];
        if (X.AppliedKf != 1) continue;
        ApplyPairKf(X, true);
        // A waiting member is linked to the index of its partner, and both members carry the same
        // summed cost.
        if (links && X.Link == -2 && otherRecords) {
          X.Link = int(other);
          X.PairCost = pairCost;
        }
      }
    }
  }
}

// The pairing of discharge months before February 2016: every segment i of the class against
// the segments 0 .. count - i - 1; only segments of a group pair (an ungrouped segment would
// otherwise pair with itself and lose its cost).
void PairSegmentsBeforeFebruary2016(std::vector<rGRP>& seg) {
  const size_t count = seg.size();
  for (size_t i = 0; i < count; ++i) {
    if (seg[i].Sgr == -1) {
      seg[i].AppliedKf = seg[i].GroupKf;
      continue;
    }
    for (size_t e = 0; e < count - i; ++e) {
      rGRP& I = seg[i];
      rGRP& E = seg[e];
      if (I.Grp <= 0 || I.Grp != E.Grp || !SubgroupsPair(I, E)) continue;
      if (I.AppliedKf != 1 && E.AppliedKf != 1) continue;
      if (I.AppliedKf == 1) ApplyPairKf(I, false);
      if (e != i && E.AppliedKf == 1) ApplyPairKf(E, false);
    }
  }
}

}  // namespace

QString KsgCostColumn(int level) {
  switch (level) {
    case 1: return QStringLiteral("R_UR");
    case 3: return QStringLiteral("G_UR");
    case 4: return QStringLiteral("K_UR");
    case 5: return QStringLiteral("F_UR");
    default: return QString();
  }
}

QString KfText(double value) {
  // Any zero, including -0.0, prints as "0".
  if (value == 0) return QStringLiteral("0");
  return QString::number(value, 'g', 15);
}

double RoundKf(double value, int decimals) {
  if (!std::isfinite(value) || decimals < 0) return value;
  char buf[400];
  // With no precision argument, to_chars in fixed format writes the shortest decimal text that
  // reads back as the same double. Rounding is then done on those digits.
  const auto written = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (written.ec != std::errc()) return value;
  const std::string_view text(buf, size_t(written.ptr - buf));
  const size_t point = text.find('.');
  // A value that already has `decimals` decimals or fewer is returned unchanged.
  if (point == std::string_view::npos || text.size() - point - 1 <= size_t(decimals)) return value;

  // The digits kept (sign and point left out), then the first digit dropped and the rest.
  const size_t sign = text.front() == '-' ? 1 : 0;
  std::string kept(text.substr(sign, point - sign));
  kept += text.substr(point + 1, size_t(decimals));
  // The text is known to have more than `decimals` digits after the point, so the next digit
  // exists.
  const char next = text[point + 1 + size_t(decimals)];
  const std::string_view rest = text.substr(point + 2 + size_t(decimals));
  const bool restNonZero = rest.find_first_not_of('0') != std::string_view::npos;
  const bool lastOdd = (kept.back() - '0') % 2 == 1;
  // Round half to even. With 1.145 and decimals 2, kept is "114", next is '5', rest is empty and 4
  // is even, so the result is 1.14. With 1.15 and decimals 1, kept is "11" and 1 is odd, so the
  // result is 1.2.
  if (next > '5' || (next == '5' && (restNonZero || lastOdd))) {
    size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    // A carry through all nines gains a leading digit: 9.995 with decimals 2 becomes "1000", which
    // prints as 10.00.
    if (i == 0) kept.insert(kept.begin(), '1');
    else ++kept[i - 1];
  }
  std::string out(text.substr(0, sign));
  // Splits the rounded digits back into an integer part and `decimals` decimal digits.
  out += kept.substr(0, kept.size() - size_t(decimals));
  if (decimals > 0) out += '.' + kept.substr(kept.size() - size_t(decimals));
  double result = value;
  std::from_chars(out.data(), out.data() + out.size(), result);
  return result;
}

int KsgShareCode(int rulesYear, double share) {
  if (Near(share, 0.5)) return 2;
  // Under the 2016 rules, every share not near 0.5 gets code 3.
  if (rulesYear != 2017) return 3;
  if (Near(share, 0.75)) return 3;
  if (Near(share, 0.8)) return 5;
  return 17;
}

int KsgTimeCode2016(double time, int intensiv) {
  // Above 1, the code depends only on intensive care; below it, near 0.8 gives 5 and anything else
  // gives 17.
  if (time > 1) return intensiv < 1 ? 6 : 7;
  return Near(time, 0.8) ? 5 : 17;
}

int KsgAgeGroup(int rulesYear, int vozrast, int ageDays) {
  int group;
  if (rulesYear == 2017) {
    if (vozrast > 17) return 6;
    group = 5;
    if (vozrast < 3) group = 4;
  } else {
    // 6575 days is the 2016 adult cut-off, so the age in years is not used for it.
    if (ageDays >= 6575) return 5;
    group = 4;
  }
  // These checks run from the widest age to the narrowest, and each later one overrides the
  // earlier ones. For example, under 2017 rules with vozrast 0 and 60 days: 5, then 4, then 3,
  // then 2.
  if (vozrast == 0) group = 3;
  if (ageDays < 91) group = 2;
  if (ageDays < 29) group = 1;
  return group;
}

namespace {

// The steps of pricing one candidate group, in order, over the coefficients they share.
struct CandidatePricing {
  const KsgRules& rules;
  const KsgRecord& rec;
  const KsgServiceRow& svc;
  const KsgCandidate& cand;
  KsgLookups& lookups;
  // The default member initializers read earlier members, so the declaration order of these fields
  // must stay as it is.
  const bool y2017 = rules.is2017();
  const QDate& dme = rules.DischargeMonthEnd;
  const bool surgical = !TrimSpaces(cand.Uslug).isEmpty() && svc.IsOper == 1;
  const bool beforeMarch2017 = dme < QDate(2017, 3, 1);
  const QDate ivfLimit{2017, 2, 28};
  // Every coefficient starts at 1, which is the neutral value that price and the item list use to
  // decide whether to mention it.
  double cop = 1, app = 1, kv = 1, time = 1, share = 1;
  // The base starts as the rounded tariff. rankin307, coefficients and stagedTreatment may replace
  // it.
  Money base = RoundToKopecks(cand.Cost);
  int ksg = cand.KsgId;
  QString tokens{}, items{};
  KsgPriced p{};

    // Group 307 priced by the Rankin scale at two institutions.
  void rankin307() {
    if (y2017 && rules.reportFrom2017Month(7) && ksg == 307 && (rec.Lpu == 8 || rec.Lpu == 77)) {
      const char* sub = nullptr;
      // A Rankin value outside 0–5 leaves the base unchanged and adds no token.
      if (rec.Rankin >= 0 && rec.Rankin <= 3) {
        base = Money::fromKopecks(23562'13);
        sub = "307.1";
      } else if (rec.Rankin == 4) {
        base = Money::fromKopecks(47107'25);
        sub = "307.2";
      } else if (rec.Rankin == 5) {
        base = Money::fromKopecks(55698'50);
        sub = "307.3";
      }
      if (sub) tokens += QStringLiteral("Rankin=%1 -> KSG=%2; ").arg(rec.Rankin).arg(QLatin1String(sub));
    }
  }

    // In-vitro fertilisation in day care opens a class of its own (2017: when the first stage
    // ended in a report up to February 2017).
  void ivfClass() {
    if (ksg == 5 && rec.Ts == 5) {
      if (!y2017) {
        p.OpensIvfClass = true;
      } else {
        const std::optional<QDate> fd = lookups.FirstIvfStageEnd();
        // Under the 2017 rules, a missing first-stage date never opens the class.
        p.OpensIvfClass = fd && *fd <= ivfLimit;
      }
    }
  }

    // Polytrauma, else the comorbidity coefficient of the services row.
  void coefficients() {
    // The comorbidity coefficient is taken only when positive and is rounded to one decimal, for
    // example 1.15 becomes 1.2.
    const auto copFromServices = [&] {
      if (svc.CopKf > 0) cop = RoundKf(svc.CopKf, 1);
    };
    if (cand.KodObl) {
      // Under the 2016 rules, area 7 with a discharge up to August 2016 leaves both polytrauma and
      // comorbidity out, so cop stays 1.
      const bool area7Before = !y2017 && *cand.KodObl == 7 && dme <= QDate(2016, 8, 31);
      if (!area7Before) {
        const int polytrauma = y2017 ? kPolytrauma2017 : kPolytrauma2016;
        // Polytrauma replaces the group and its base, and cop stays 1.
        if (IsPolytrauma(lookups.BodyAreas())) {
          ksg = polytrauma;
          base = RoundToKopecks(lookups.PolytraumaCost(polytrauma));
        } else {
          copFromServices();
        }
      }
    } else {
      copFromServices();
    }
  }

    // Incomplete treatment, or a long stay of a complete one.
  void incompleteOrLong() {
    // Treatment is complete only when both statuses are 1 or 4.
    const bool incomplete = !(svc.StanObsl == 1 || svc.StanObsl == 4) || !(svc.StanLecen == 1 || svc.StanLecen == 4);
    if (incomplete) {
      if (!y2017 || beforeMarch2017) {
        const int term = svc.MSrok >= 1 ? svc.MSrok : svc.MiSrok;
        // Term 10: with 6 bed days (more than 5) the share is 0.75, and with 5 it is 0.5. MiSrok
        // is used when MSrok is below 1.
        share = rec.BedDays > term / 2.0 ? 0.75 : 0.5;
        tokens += QStringLiteral("not_full; ");
      } else if (!(rec.BedDays <= 3 && rec.TipStac == 1)) {
        time = surgical ? 0.8 : 0.5;
        tokens += QStringLiteral("not_full; ");
      }
    } else if (rec.TipStac == 1) {
      // The threshold is 30 days, or 45 when OvLong is 1.
      const int threshold = cand.OvLong * 15 + 30;
      if (rec.BedDays > threshold) {
        const long double step = rec.Intensiv > 0 ? 0.4L : 0.25L;
        // Example with threshold 30, 45 bed days and no intensive care: 1 + 15/30 × 0.25 = 1.125.
        time = RoundKf(static_cast<double>(1 + static_cast<long double>(rec.BedDays - threshold) / threshold * step), 7);
      }
    }
  }

    // Short stay.
  void shortStay() {
    // Short stays are up to 3 days from March 2017, and otherwise up to 2.
    const int shortDays = y2017 && !beforeMarch2017 ? 3 : 2;
    // Any time set by incompleteOrLong is overwritten here for a short round-the-clock stay,
    // unless OvShort is 1.
    if (rec.TipStac == 1 && rec.BedDays <= shortDays && cand.OvShort != 1) {
      if (y2017) {
        if (surgical) time = 0.8;
        else time = rules.reportFrom2017Month(8) ? 0.5 : 0.2;
        if (time == 0.5 && rec.ServiceRows > 1) {
          // The short cost against 0.8 of the tariff, both in kopecks.
          const long double shortCost = std::nearbyint(static_cast<long double>(cand.Cost.kopecks()) * time);
          if (shortCost < 0.8L * cand.Cost.toDouble() * 100) time = 0.8;
        }
      } else {
        const bool operation = svc.IsOper == 1 && dme <= QDate(2016, 5, 1);
        time = operation || surgical ? 0.8 : 0.2;
      }
    }
    // The token records a long-stay time computed against the 45-day threshold.
    if (rec.TipStac == 1 && cand.OvLong == 1 && time > 1) tokens += QStringLiteral("overl(45); ");
  }

    // Time and share.
  void timeAndShare() {
    if (y2017) {
      if (time >= 1 && rec.BedDays < 3) tokens += QStringLiteral("ex_oversh; ");
      // Under the 2017 rules a time below 1 is moved into share, keeping the smaller of the two,
      // and time is reset to 1. Because of this, price applies time only above 1.
      if (time < 1) {
        // Group 69 in round-the-clock care is raised to 0.8 before being moved.
        if (time < 0.8 && ksg == 69 && rec.TipStac == 1) {
          time = 0.8;
          tokens += QStringLiteral("oversh+KSG69; ");
        } else {
          tokens += time < 0.8 ? QStringLiteral("oversh; ") : QStringLiteral("oversh+oper; ");
        }
        if (time < share) share = time;
        time = 1;
      }
    } else {
      // In a January 2016 report, a share below 1 cancels any time. In other months, a time below
      // 1 cancels the share.
      if (rules.ReportMonth == 1 && rules.ReportYear == 2016) {
        if (share < 1) time = 1;
      } else if (time < 1) {
        share = 1;
      }
      if (time >= 1 && rec.BedDays < 3) tokens += QStringLiteral("ex_oversh; ");
      if (time < 1) {
        if (ksg == 68 && rec.TipStac == 1 && dme >= QDate(2016, 3, 1)) time = 0.8;
        tokens += time < 0.8 ? QStringLiteral("oversh; ") : QStringLiteral("oversh+oper; ");
      }
    }
  }

    // Staged treatment.
  void stagedTreatment() {
    // A stage always resets share to 1, including a share just moved from time.
    if (cand.Stage > 0) {
      share = 1;
      tokens += QStringLiteral("stage_%1; ").arg(cand.Stage);
      if (y2017) {
        // A missing date compares as kZeroDate.
        const QDate fd = lookups.FirstIvfStageEnd().value_or(kZeroDate);
        if (fd <= ivfLimit) {
          kv = cand.Kv;
        } else {
          kv = 1;
          base = cand.StageCost;
        }
      } else if (cand.StageCost > Money()) {
        kv = 1;
        base = cand.StageCost;
      } else {
        kv = cand.Kv;
      }
    }
  }

    // Equipment.
  void equipment() {
    if (rec.AppKd > 0) {
      app = 1.05;
      if (!y2017) tokens += QStringLiteral("app; ");
    }
  }

  // The cost from the base and the coefficients, with its trace and coefficient items.
  Money price() {
    // The trace starts with the base amount. The coefficient text and the MAX_KF marker follow it.
    tokens += base.shortText();
    p.CostSf = RoundToKopecks(rec.CostSf);
    const long double baseL = base.toDouble();
    Money cost;

    if (y2017) {
      tokens += QStringLiteral("*(1");
      // The 2017 coefficients add rather than multiply. For example, cop 1.1, app 1.05 and kv 1
      // give 1.15.
      double comb = static_cast<double>(static_cast<long double>(cop) + app + kv - 2);
      if (!AboveKfLimit(comb)) {
        // The mark lets the code detect whether any coefficient text was added after "*(1".
        const qsizetype mark = tokens.size();
        if (time > 1) tokens += u'+' + KfText(RoundKf(time - 1, 7)) + QStringLiteral("(time)");
        if (cop != 1) tokens += u'+' + KfText(cop - 1) + QStringLiteral("(cop)");
        if (app != 1) tokens += u'+' + KfText(app - 1) + QStringLiteral("(app)");
        if (kv < 1) tokens += u'-' + KfText(kv - 1);
        // When nothing was added and comb is 1, the whole "*(1" is removed.
        if (comb == 1 && tokens.size() == mark) tokens.chop(3);
        else tokens += u')';
      } else {
        comb = kMaxKf;
        // Only the "1" is removed, so the marker text follows "*(".
        tokens.chop(1);
        tokens += time > 1 ? QStringLiteral("MAX_KF_1.8+") + KfText(time - 1) + QStringLiteral("(time)")
                           : QStringLiteral("MAX_KF_1.8");
        tokens += u')';
      }
      // Example with base 10000, time 1.125 and comb 1.1: (0.125 + 1.1) × 10000 = 12250.
      cost = RoundToKopecks(MoneyOf((static_cast<long double>(time) - 1 + comb) * baseL));
      if (share < 1) {
        // The share applies to the already rounded cost.
        cost = MoneyOf(static_cast<long double>(share) * cost.toDouble());
        tokens += u'*' + KfText(share) + QStringLiteral("(prv)");
      }
      p.Comb = comb;

      if (time > 1) items += Item(rec.Intensiv < 1 ? 6 : 7, time);
      if (share != 1) items += Item(KsgShareCode(2017, share), share);
      // The comorbidity item code is 14 from a March 2017 report onward, and 13 before.
      if (cop != 1) items += Item(rules.reportFrom2017Month(3) ? 14 : 13, cop);
    } else {
      // Up to May 2016, time is part of the capped product, and after that only share is.
      const long double t = dme <= QDate(2016, 5, 1) ? static_cast<long double>(share) * time : share;
      double product = static_cast<double>(static_cast<long double>(kv) * app * cop * t);
      // From June 2016 the cap is skipped when time × product stays within the limit.
      const bool timeBringsUnder = !AboveKfLimit(static_cast<long double>(time) * product) && dme >= QDate(2016, 6, 1);
      if (AboveKfLimit(product) && !timeBringsUnder) {
        product = kMaxKf;
        // When capped, only the base and kMaxKf set the cost.
        cost = RoundToKopecks(MoneyOf(baseL * kMaxKf));
        tokens += QStringLiteral("*MAX_KF_1.8");
      } else {
        cost = RoundToKopecks(MoneyOf(baseL * share * time * cop * app * kv));
        if (time != 1) tokens += u'*' + KfText(time) + QStringLiteral("(time)");
        if (share != 1) tokens += u'*' + KfText(share) + QStringLiteral("(prv)");
        if (cop != 1) tokens += u'*' + KfText(cop) + QStringLiteral("(cop)");
        if (app != 1) tokens += u'*' + KfText(app) + QStringLiteral("(app)");
        if (kv != 1) tokens += u'*' + KfText(kv);
      }
      p.KfProduct = product;

      if (time != 1) items += Item(KsgTimeCode2016(time, rec.Intensiv), time);
      if (share != 1) items += Item(KsgShareCode(2016, share), share);
      if (cop != 1) items += Item(14, cop);
    }
    // Both rule sets list the equipment coefficient under code 1 and kv under the stage number
    // plus 7.
    if (app != 1) items += Item(1, app);
    if (kv != 1) items += Item(cand.Stage + 7, kv);
    return cost;
  }
};

}  // namespace

KsgPriced PriceKsgCandidate(const KsgRules& rules, const KsgRecord& rec, const KsgServiceRow& svc,
                            const KsgCandidate& cand, KsgLookups& lookups) {
  // The steps below depend on this order, because later steps read and overwrite the coefficients
  // that earlier steps set.
  CandidatePricing c{rules, rec, svc, cand, lookups};
  c.rankin307();
  c.ivfClass();
  c.coefficients();
  c.incompleteOrLong();
  c.shortStay();
  c.timeAndShare();
  c.stagedTreatment();
  c.equipment();
  const Money cost = c.price();

  KsgPriced& p = c.p;
  p.Ksg = c.ksg;
  p.Base = c.base;
  p.Cost = cost;
  p.Cop = c.cop;
  p.App = c.app;
  p.Kv = c.kv;
  p.Time = c.time;
  p.Share = c.share;
  p.Tokens = c.tokens;
  p.Items = c.items;
  return p;
}

bool KsgCandidateExcluded(const KsgCandidate& cand, int ksg, const QString& exclusion) {
  // The exclusion text must surround each group with commas: ",12,305," matches 305 but not 30.
  return TrimSpaces(cand.RecKsg) == QStringLiteral("R") && exclusion.contains(QStringLiteral(",%1,").arg(ksg));
}

bool KsgGroupApplies(const KsgRules& rules, const KsgRecord& rec, const KsgCandidate& cand) {
  // A candidate without a positive group never takes part in pairs.
  if (cand.Gr <= 0) return false;
  if (!rules.is2017()) return rec.BedDays >= 6;
  static const QStringList kTwoDayDiagnoses = {QStringLiteral("O14.1"), QStringLiteral("O34.2"), QStringLiteral("O36.3"),
                                               QStringLiteral("O36.4"), QStringLiteral("O42.2")};
  // Under 2017, subgroup 2 qualifies regardless of length, and the listed diagnoses need only 2
  // bed days.
  return cand.Sgr == 2 || rec.BedDays >= 6 ||
         (rec.BedDays >= 2 && kTwoDayDiagnoses.contains(TrimSpaces(rec.StacDiag)));
}

bool KsgHasGroups(const KsgRules& rules, const KsgRecord& rec, const KsgServiceRow& svc, const KsgCandidate& cand) {
  return svc.Grp > 0 || KsgGroupApplies(rules, rec, cand);
}

rGRP KsgSegment(const KsgRules& rules, const KsgPriced& p, const KsgRecord& rec, int serviceRowId, int classIndex) {
  // Every segment starts unpaired, with AppliedKf 1. Its Comment begins with the class marker
  // "MKBG_<classIndex>||".
  rGRP s;
  s.MtlId = rec.MtlId;
  s.Ksg = p.Ksg;
  s.Cost = p.Cost;
  s.BaseCost = p.Base;
  s.CostSf = p.CostSf;
  s.ServiceRowId = serviceRowId;
  s.AppliedKf = 1;
  s.Kd = rec.BedDays;
  s.PrOms = rec.PrOms;
  s.Level = rec.Level;
  s.Comment = QStringLiteral("MKBG_%1||").arg(classIndex) + p.Tokens;
  s.CalcKf = p.Items;
  // Under 2017, Link -1 marks a segment that is not waiting for a partner; AddKsgGroupSegments
  // sets -2 on those that wait.
  if (rules.is2017()) {
    s.CombKf = p.Comb;
    s.TimeKf = p.Time;
    s.Share = p.Share;
    s.Link = -1;
  } else {
    s.KfProduct = p.KfProduct;
    // For discharges before June 2016 the segment's time is 1 whatever the priced time.
    s.TimeKf = rules.DischargeMonthEnd < QDate(2016, 6, 1) ? 1 : p.Time;
    s.CombKf = 0;
    s.Share = 0;
    s.Link = 0;
  }
  return s;
}

void AddKsgGroupSegments(const KsgRules& rules, rLMKB& cls, const rGRP& a, const KsgRecord& rec,
                         const KsgServiceRow& svc, const KsgCandidate& cand) {
  std::vector<rGRP>& seg = cls.Segments;
  const bool y2017 = rules.is2017();
  // Segments at index `before` and beyond are the ones this call adds, and the pairing functions
  // use it to tell new from earlier.
  const size_t before = seg.size();
  const bool ksgGroup = KsgGroupApplies(rules, rec, cand);

  // The record's segment is appended first. It becomes the service-group segment, the
  // candidate-group segment, or both when it is duplicated.
  seg.push_back(a);
  if (svc.Grp > 0) {
    rGRP& A = seg.back();
    A.Grp = svc.Grp;
    A.Sgr = svc.Sgr;
    A.GroupKf = svc.Kf;
    // In 2016 reports of January and February, subgroup -1 becomes 0, so the segment pairs instead
    // of taking its coefficient alone.
    if (!y2017 && rules.ReportMonth <= 2 && A.Sgr == -1) A.Sgr = 0;
    A.Category = ServiceCategory(svc.Grp);
    if (ksgGroup) {
      // With both groups present, the copy becomes the candidate's segment, and the service
      // segment waits for a partner under the 2017 rules.
      rGRP b = A;
      if (y2017) b.Link = -2;
      seg.push_back(b);
    }
  }
  // Without a service group, the record's own segment becomes the candidate-group segment.
  if (ksgGroup) {
    rGRP& last = seg.back();
    last.Grp = cand.Gr;
    last.Sgr = cand.Sgr;
    last.GroupKf = cand.Kf;
    last.Category = 11;
    if (y2017) last.Link = -2;
  }

  if (y2017) {
    // Segments alone in a class are not paired under the 2017 rules.
    if (before > 0) PairNewSegments(seg, before, true);
  } else if (rules.DischargeMonthEnd < QDate(2016, 2, 1)) {
    if (before > 0) PairSegmentsBeforeFebruary2016(seg);
  } else if (before > 0 || (seg.size() == 1 && seg[0].Sgr == -1 && rules.ReportMonth >= 3)) {
    PairNewSegments(seg, before, false);
  }
}
