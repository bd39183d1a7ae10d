// The pricing of a case by the group rules: the walk of a record's services and their candidates
// from the last to the first, the dearest candidate, and the record's segment in its stay's class.

#include "pricing/KsgPricing.h"
#include "data/Statements.h"

#include "common/Calendar.h"
#include "common/Text.h"
#include "pricing/KsgInternal.h"
#include "pricing/KsgRules.h"
#include "pricing/Pricing.h"
#include "pricing/PricingHelpers.h"

#include <QVariant>
#include <algorithm>

using namespace ksg;

namespace {

// The database side of a candidate's lookups; each is asked once per record.
class DbLookups final : public KsgLookups {
 public:
  // Holds references to the cache, the state and the row, so it must not outlive the record it is
  // built for.
  DbLookups(StatementCache& q, const PricingState& st, const PricingCursorRow& row, int rulesYear,
            const QString& column, int ts)
      : q_(q), st_(st), row_(row), rulesYear_(rulesYear), column_(column), ts_(ts) {}

  std::optional<QDate> FirstIvfStageEnd() override {
    // The flag is set even when no row comes back, so an absent stage is asked only once.
    if (!ivfRead_) {
      Statement& q = q_.get(QStringLiteral("ivf"), KsgFirstIvfStageSql);
      q.bind(QStringLiteral(":lpu"), row_.LPU);
      q.bind(QStringLiteral(":dr"), row_.DR);
      q.bind(QStringLiteral(":nomib"), row_.NOMIB);
      q.bind(QStringLiteral(":out_stac"), row_.OUT_STAC);
      q.bind(QStringLiteral(":repn"), row_.REPN);
      q.bind(QStringLiteral(":start_drep"), row_.DATE_END);
      q.exec();
      if (q.next()) ivf_ = q.value(0).toDate();
      q.finish();
      ivfRead_ = true;
    }
    return ivf_;
  }

  std::vector<int> BodyAreas() override {
    if (!areasRead_) {
      Statement& q = q_.get(QStringLiteral("areas"), KsgBodyAreaSql);
      q.bind(QStringLiteral(":mkb"), TrimSpaces(row_.STAC_DIAG));
      q.bind(QStringLiteral(":mkb_reanim"), TrimSpaces(row_.DREANIM));
      q.bind(QStringLiteral(":mtl_id"), row_.ID);
      q.exec();
      while (q.next()) areas_.push_back(q.value(0).toInt());
      q.finish();
      areasRead_ = true;
    }
    // Returns a copy of the cached areas.
    return areas_;
  }

  // The argument is ignored. One tariff is read per record, by the statement cached under the rule
  // year and column.
  Money PolytraumaCost(int) override {
    if (!costRead_) {
      Statement& q = q_.get(QStringLiteral("polytrauma%1%2").arg(rulesYear_).arg(column_),
                            [this] { return KsgPolytraumaCostSql(rulesYear_, column_); });
      q.bind(QStringLiteral(":ts"), ts_);
      BindValidity(q, st_);
      q.exec();
      if (q.next()) cost_ = moneyOf(q.value(0));
      q.finish();
      costRead_ = true;
    }
    return cost_;
  }

 private:
  StatementCache& q_;
  const PricingState& st_;
  const PricingCursorRow& row_;
  int rulesYear_;
  QString column_;
  int ts_;
  bool ivfRead_ = false, areasRead_ = false, costRead_ = false;
  std::optional<QDate> ivf_;
  std::vector<int> areas_;
  Money cost_;
};

// Values of the candidate key; a null text or date (bound as NULL) told apart from any other.
void addKey(QString& key, const QString& v) {
  // A null text becomes "\x01", so it differs from an empty one. Each value ends with 0x1f, so
  // adjacent values cannot run together.
  key += v.isNull() ? QStringLiteral("\x01") : v;
  key += QChar(0x1f);
}
void addKey(QString& key, int v) { addKey(key, QString::number(v)); }
// Dates enter as Julian day numbers. A null date becomes a null text and so "\x01".
void addKey(QString& key, const QDate& v) { addKey(key, v.isNull() ? QString() : QString::number(v.toJulianDay())); }

// The candidate groups of a record's service. The answer depends on the record only through
// the values bound and its further diagnoses: it is read once per pass for each such key.
struct CandidateSearch {
  StatementCache& statements;
  KsgPassData& data;
  const PricingState& st;
  const PricingCursorRow& row;
  int oplat, rulesYear;
  QString column;
  int vozr, los, ts;
  QString mkb;

  std::vector<KsgCandidate> of(const QString& uslug) const {
    // The key starts with the rule year and column, for example "2017|K_UR|", then the bound
    // values in a fixed order. Last come the sorted further diagnoses joined by 0x1e.
    QString key = QString::number(rulesYear) + u'|' + column + u'|';
    for (int v : {vozr, los, row.POL, oplat, ts}) addKey(key, v);
    for (const QDate& v : {st.DischargeMonthStart, st.DischargeMonthEnd}) addKey(key, v);
    addKey(key, mkb);
    addKey(key, uslug);
    key += FurtherDiags(statements, data, row).join(QChar(0x1e));
    auto cached = data.candidates.constFind(key);
    if (cached == data.candidates.constEnd()) {
      const QString statement = QStringLiteral("candidates%1%2").arg(rulesYear).arg(column);
      Statement& q = statements.get(statement, [this] { return KsgCandidateSql(rulesYear, column); });
      q.bind(QStringLiteral(":vozr"), vozr);
      q.bind(QStringLiteral(":mtl_id"), row.ID);
      q.bind(QStringLiteral(":los"), los);
      q.bind(QStringLiteral(":mkb"), mkb);
      q.bind(QStringLiteral(":pol"), row.POL);
      BindValidity(q, st);
      q.bind(QStringLiteral(":oplat"), oplat);
      q.bind(QStringLiteral(":ts"), ts);
      q.bind(QStringLiteral(":uslug"), uslug);
      // The answer is stored under the key even when it is empty, so an empty result is not read
      // again.
      cached = data.candidates.insert(key, ReadCandidates(q, statements, statement));
    }
    // Returns a copy, so the caller's list is unaffected by later inserts into the hash.
    return *cached;
  }
};

// The dearest candidate of a record so far.
struct BestCandidate {
  KsgPriced Priced;
  // The OperId of the service whose candidate was dearest.
  int ServiceRowId = 0;
  // Whether that candidate's segments were already added to the class during the walk.
  bool HasGroups = false;
};

// After the walk: the record's segment in its class (its bed-days counted on the listed service
// dates when there are any), or, without a positive candidate, the record written at once with
// its services.
void FinishRecord(Pricing& p, const PricingContext& ctx, const PricingCursorRow& row, const KsgRules& rules,
                  const KsgRecord& rec, const BestCandidate& best, const QList<QDate>& workingDates, int classIndex) {
  PricingState& st = p.st;
  RowPrice& price = st.Row;
  rLMKB& cls = st.StayClassList[size_t(classIndex)];
  if (best.Priced.Cost > Money()) {
    // Under the listed service dates the bed-days become the working days on those dates.
    if (!workingDates.isEmpty()) st.RowBedDays = CountWorkingDays(p.calendar(), row.LPU, workingDates);
    if (best.HasGroups) {
      // The segments already exist, so only the last one gets the services sum, and only when that
      // sum is positive.
      if (st.RowServicesSum > Money() && !cls.Segments.empty()) cls.Segments.back().ServicesSum = st.RowServicesSum;
    } else {
      // A copy carries the recounted bed-days into the segment without altering the walked record.
      KsgRecord written = rec;
      written.BedDays = st.RowBedDays;
      rGRP s = KsgSegment(rules, best.Priced, written, best.ServiceRowId, classIndex);
      s.ServicesSum = st.RowServicesSum;
      cls.Segments.push_back(std::move(s));
    }
  } else {
    // Without a positive candidate the row's price is written at once. Only the services sum is
    // kept, as OCNCOST, and NULL_COST marks it.
    price.KDOMS = price.KDMES = price.KDSvMES = price.KDNOT = 0;
    price.OCNCOST = st.RowServicesSum.toDouble();
    price.COP1COST = price.COP2COST = price.COP3COST = price.DOPCOST = 0;
    price.KSG_ID = 0;
    price.CALC_COMMENT = QStringLiteral("NULL_COST");
    p.WriteMtlPrice(ctx, row.ID, row.PR_OMS, price.UR_COST, QString());
  }
}

void PriceKsgCase(Pricing& p, const PricingContext& ctx, const PricingCursorRow& row, int rulesYear) {
  PricingState& st = p.st;
  RowPrice& price = st.Row;

  // GetCareLevel already stores the level in UR_COST; the next line sets it again.
  const int level = p.GetCareLevel(ctx, row);
  price.UR_COST = level;
  const QString column = KsgCostColumn(level);
  st.CurrentSurname = row.FAMILY;

  // A new stay (or the end of data) closes the open one by its own rules.
  if ((row.ID_ILL != st.CurrentCaseId || (st.StayOpen && row.AtEnd)) && st.CurrentCaseId > 0) {
    if (st.StayRuleYear == 2016) p.CloseStay2016(ctx);
    else if (st.StayRuleYear == 2017) p.CloseStay2017(ctx);
  }
  if (row.AtEnd) return;

  // Bed-days are counted before the skip below, so a skipped row still sets RowBedDays.
  st.RowBedDays = CountStayDays(p.calendar(), row.LPU, row.tip_stac, row.STARTD, row.FINISH);
  // A row with no tariff column for its level, or one marked is_mek, is left unpriced and opens no
  // stay.
  if (column.isEmpty() || row.is_mek == 1) return;

  st.RowServicesSum = Money();
  // Only the first row of a stay clears its class list. Later rows of the same stay add to it.
  if (row.ID_ILL != st.CurrentCaseId) {
    st.StayClassList.clear();
    st.CurrentCaseId = row.ID_ILL;
    st.StayOpen = true;
    st.StayRuleYear = rulesYear;
  }

  const KsgRules rules{rulesYear, st.DischargeMonthEnd, ctx.Year(), ctx.MonthIndex + 1};
  const int ts = KsgCareType(row.tip_stac);
  const int vozr = KsgAgeGroup(rulesYear, row.VOZRAST, AgeInDays(row.DR, row.STARTD));
  // The short-stay flag: 3 bed-days give 1, 4 give 0.
  const int los = st.RowBedDays <= 3 ? 1 : 0;

  // The record's class: its diagnosis letter.
  const QString letter = row.STAC_DIAG.left(1);
  int classIndex = 0;
  while (classIndex < int(st.StayClassList.size()) && st.StayClassList[size_t(classIndex)].Class != letter)
    ++classIndex;
  // Classes are kept in order of first appearance. A new diagnosis letter appends one with no
  // segments.
  if (classIndex == int(st.StayClassList.size())) st.StayClassList.push_back(rLMKB{letter, {}});

  StatementCache& statements = p.statements();
  const std::vector<KsgServiceRow> services = ServicesOf(statements, PassData(p), st, row, rulesYear, ts);

  KsgRecord rec;
  rec.MtlId = row.ID;
  rec.TipStac = row.tip_stac;
  rec.Ts = ts;
  rec.Lpu = row.LPU;
  rec.Rankin = row.RANKIN;
  rec.Intensiv = row.INTENSIV;
  rec.AppKd = row.APP_KD;
  rec.BedDays = st.RowBedDays;
  rec.PrOms = row.PR_OMS;
  rec.Level = level;
  rec.StacDiag = row.STAC_DIAG;
  rec.CostSf = row.COST_SF;
  rec.ServiceRows = int(services.size());

  DbLookups lookups(statements, st, row, rulesYear, column, ts);
  const CandidateSearch search{statements, PassData(p), st, row, ctx.CurOplat, rulesYear, column, vozr, los, ts,
                               p.NormalizeMkb(ctx, row.STAC_DIAG)};

  BestCandidate best;
  QString exclusion;
  QList<QDate> workingDates;
  // -1 differs from the 0 of a row without an operation, so the first row walked always counts its
  // cost.
  int prevOperId = -1;
  bool firstRow = true;
  const KsgServiceRow noServices;

  // The services from the last row to the first (a record without rows is walked once).
  for (int i = std::max(int(services.size()), 1) - 1; i >= 0; --i) {
    // With no service rows the loop runs once, with i = 0, on a default row.
    const KsgServiceRow& svc = services.empty() ? noServices : services[size_t(i)];

    // A service's cost is counted once for each run of consecutive rows with the same OperId.
    if (svc.OperId != prevOperId) {
      const Money cost = svc.UslCost.value_or(Money());
      if (rulesYear == 2017) {
        const bool listed = ts == 5 && ((svc.TypeUslug == 1 && rules.reportFrom2017Month(4)) ||
                                        (svc.TypeUslug == 2 && rules.reportFrom2017Month(8)));
        // Under the 2017 rules, for hospital type 5, a service of type 1 or 2 adds its date once.
        // This depends on rules.reportFrom2017Month, with 4 for type 1 and 8 for type 2.
        if (listed && svc.DateOper.isValid() && !workingDates.contains(svc.DateOper)) workingDates.push_back(svc.DateOper);
      }
      // Under the 2017 rules even a missing or zero cost is counted and written. A missing cost is
      // written as a null double.
      if (rulesYear == 2017 || cost > Money()) {
        st.RowServicesSum += RoundToKopecks(cost);
        if (svc.OperId != 0) {
          p.writes().write(OperatCostWrite(),
                           {svc.UslCost ? QVariant(svc.UslCost->toDouble()) : QVariant(QMetaType::fromType<double>()),
                            svc.OperId});
        }
      }
    }

    const bool serviceDated = !TrimSpaces(svc.Uslug).isEmpty() && svc.DateOper.isValid();
    // A dated service is searched when it has groups or is the first row walked, which is the last
    // row. An undated one is searched only when it has no groups.
    if ((serviceDated && (svc.GCnt > 0 || firstRow)) || (!serviceDated && svc.GCnt == 0)) {
      const std::vector<KsgCandidate> candidates = search.of(TrimSpaces(svc.Uslug));

      // From the last candidate towards the first; a short-stay group ends the walk.
      for (size_t j = candidates.size(); j-- > 0;) {
        const KsgCandidate& cand = candidates[j];
        const KsgPriced priced = PriceKsgCandidate(rules, rec, svc, cand, lookups);
        // An in-vitro fertilisation candidate opens a further class with the same letter. Later
        // segments go there, and the services sum starts again from zero.
        if (priced.OpensIvfClass) {
          st.StayClassList.push_back(rLMKB{letter, {}});
          classIndex = int(st.StayClassList.size()) - 1;
          st.RowServicesSum = Money();
        }
        // Set for every candidate, so the last one priced decides KF_COST.
        price.KF_COST = priced.App;
        if (!KsgCandidateExcluded(cand, priced.Ksg, exclusion)) {
          const bool groups = KsgHasGroups(rules, rec, svc, cand);
          if (groups) {
            AddKsgGroupSegments(rules, st.StayClassList[size_t(classIndex)],
                                KsgSegment(rules, priced, rec, svc.OperId, classIndex), rec, svc, cand);
          }
          const QString recKsg = TrimSpaces(cand.RecKsg);
          // The untrimmed RecKsg texts of accepted candidates accumulate, except empty ones and
          // "R". They then exclude later candidates of this record.
          if (!recKsg.isEmpty() && recKsg != QStringLiteral("R")) exclusion += cand.RecKsg;
          // Only a strictly dearer candidate replaces the best, so on a tie the one found first in
          // the walk stays.
          if (priced.Cost > best.Priced.Cost) best = BestCandidate{priced, svc.OperId, groups};
        }
        // The break comes after the short-stay candidate itself has been priced.
        if (cand.Los == 1) break;
      }
    }
    firstRow = false;
    prevOperId = svc.OperId;
  }

  // FinishRecord gets the class index as the walk left it, which may be a class opened by in-vitro
  // fertilisation.
  FinishRecord(p, ctx, row, rules, rec, best, workingDates, classIndex);
}

}  // namespace

void PriceKsgCase2017(Pricing& pricing, const PricingContext& ctx, const PricingCursorRow& row) {
  PriceKsgCase(pricing, ctx, row, 2017);
}

void PriceKsgCase2016(Pricing& pricing, const PricingContext& ctx, const PricingCursorRow& row) {
  PriceKsgCase(pricing, ctx, row, 2016);
}

void Pricing::PriceKsgCase(const PricingContext& ctx, const PricingCursorRow& row, int rulesYear) {
  // Any rule year other than 2016 is priced by the 2017 rules.
  if (rulesYear == 2016) PriceKsgCase2016(*this, ctx, row);
  else PriceKsgCase2017(*this, ctx, row);
}
