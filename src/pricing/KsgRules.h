#pragma once

#include "common/ReportPeriod.h"
#include "pricing/PricingTypes.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

// The clinical-statistical group rules of 2016 and of 2017 without the database: the pricing of
// one candidate group of a record, the segments it leaves in its diagnosis class and the group
// pairs. The two rule sets share one evaluation; KsgRules carries what differs.

// Tariff column of a level of care: R_UR (1), G_UR (3), K_UR (4), F_UR (5); empty for any other.
QString KsgCostColumn(int level);

// A coefficient as comments and items print it: at most 15 significant digits, no trailing
// zeros, a point ("0.6" for 1.6 - 1, "1.125", "1").
QString KfText(double value);

// The value rounded to `decimals` decimals, halves to even, on its decimal value (the shortest
// decimal text that reads back as the same double): 1.05 -> 1.0, 1.15 -> 1.2, 1.145 -> 1.14.
double RoundKf(double value, int decimals);

// The rules in force for a record: the rule set, the discharge month and the report month.
struct KsgRules {
  int Year = 2017;              // 2016 or 2017
  QDate DischargeMonthEnd;      // last day of the discharge month
  int ReportYear = 0;           // the year control
  int ReportMonth = 0;          // 1-12, the month list

  bool is2017() const { return Year == 2017; }
  // The report month is `month` of 2017 or any later month.
  bool reportFrom2017Month(int month) const { return FromMonthOf2017(ReportYear, ReportMonth, month); }
};

// Item code of a share below 1, by the value it lies within 0.05 of (a strict comparison).
// 2017: 2 (0.5), 3 (0.75), 5 (0.8), else 17. 2016: 2 (0.5), else 3.
int KsgShareCode(int rulesYear, double share);
// Item code of a time coefficient other than 1 (2016 rules): 6 or 7 above 1 (without or with
// intensive care), 5 within 0.05 of 0.8, else 17.
int KsgTimeCode2016(double time, int intensiv);

// Age group of the candidate query. 2017: 6 above 17 years; otherwise 5, 4 below 3 years, 3 at
// 0 years, 2 below 91 days, 1 below 29 days. 2016: 5 from 6575 days; otherwise 4, 3 at 0 years,
// 2 below 91 days, 1 below 29 days.
int KsgAgeGroup(int rulesYear, int vozrast, int ageDays);

// What a candidate reads of the treatment record.
struct KsgRecord {
  int MtlId = 0;
  int TipStac = 1;
  int Ts = 1;           // 1 round-the-clock care, 5 day care
  int Lpu = 0;
  int Rankin = 0;
  int Intensiv = 0;
  int AppKd = 0;
  int BedDays = 0;      // RowBedDays
  int PrOms = 0;
  int Level = 0;        // level of care
  QString StacDiag;     // main diagnosis as stored
  double CostSf = 0;
  int ServiceRows = 0;  // rows of the services query
};

// One row of the services query (nulls read as 0 or empty).
struct KsgServiceRow {
  int StanObsl = 0;
  int StanLecen = 0;
  int MSrok = 0;
  int MiSrok = 0;
  double CopKf = 0;
  int OperId = 0;        // OPERAT.ID; 0 for a record without operations
  QString Uslug;
  std::optional<Money> UslCost;
  QDate DateOper;        // invalid when null
  int Grp = 0;
  int Sgr = 0;
  double Kf = 0;         // coefficient of the service group
  int GCnt = 0;
  int IsOper = 0;
  int TypeUslug = 0;

  friend bool operator==(const KsgServiceRow&, const KsgServiceRow&) = default;
};

// One row of the candidate query (nulls read as 0 or empty).
struct KsgCandidate {
  int Los = 0;
  int KsgId = 0;
  QString Uslug;
  std::optional<int> KodObl;  // body area; none when null
  Money Cost;                 // base tariff at the level's column
  int Stage = 0;
  Money StageCost;
  double Kv = 0;
  int Gr = 0;
  int Sgr = 0;
  double Kf = 0;              // coefficient of the group
  int OvShort = 0;
  int OvLong = 0;
  QString RecKsg;
};

// What a candidate may need from the database; asked only when a rule needs it.
class KsgLookups {
 public:
  virtual ~KsgLookups() = default;
  // End date of the report that holds the patient's first in-vitro fertilisation stage; none
  // when there is no such stage (2017 rules).
  virtual std::optional<QDate> FirstIvfStageEnd() = 0;
  // Distinct body areas of the record's diagnoses, ascending.
  virtual std::vector<int> BodyAreas() = 0;
  // Base tariff of the polytrauma group (220 under the 2017 rules, 216 under 2016) at the
  // record's tariff column, 0 when none.
  virtual Money PolytraumaCost(int ksg) = 0;
};

// One candidate priced.
struct KsgPriced {
  int Ksg = 0;
  Money Base;
  Money Cost;
  Money CostSf;
  double Cop = 1, App = 1, Kv = 1, Time = 1, Share = 1;
  double Comb = 1;       // 2017: cop + app + kv - 2, capped at 1.8
  double KfProduct = 1;  // 2016: product of the coefficients, 1.8 when capped
  QString Tokens;        // comment tokens
  QString Items;         // coefficient items
  bool OpensIvfClass = false;  // the record's segments go to a new class of its letter
};

// Prices one candidate of a services row.
KsgPriced PriceKsgCandidate(const KsgRules& rules, const KsgRecord& rec, const KsgServiceRow& svc,
                            const KsgCandidate& cand, KsgLookups& lookups);

// A candidate that the exclusion text drops: REC_KSG "R" and ",ksg," already excluded.
bool KsgCandidateExcluded(const KsgCandidate& cand, int ksg, const QString& exclusion);

// Does the candidate's group take part in pairs (the group condition without the service's)?
bool KsgGroupApplies(const KsgRules& rules, const KsgRecord& rec, const KsgCandidate& cand);
// Does the candidate leave group segments (the service's group or the candidate's)?
bool KsgHasGroups(const KsgRules& rules, const KsgRecord& rec, const KsgServiceRow& svc, const KsgCandidate& cand);

// A segment of the record priced by `p` in class `classIndex` (no group, AppliedKf 1).
rGRP KsgSegment(const KsgRules& rules, const KsgPriced& p, const KsgRecord& rec, int serviceRowId, int classIndex);

// Appends the group segments of a priced candidate to the class and pairs them with the
// class's segments. `a` is the record's segment as KsgSegment made it.
void AddKsgGroupSegments(const KsgRules& rules, rLMKB& cls, const rGRP& a, const KsgRecord& rec,
                         const KsgServiceRow& svc, const KsgCandidate& cand);
