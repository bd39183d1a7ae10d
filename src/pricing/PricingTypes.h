#pragma once

#include "common/Money.h"
#include "run/RunRecords.h"

#include <QDate>
#include <QString>
#include <vector>

// The zero date: what a typed read of a null date gives, and the start value of the pricing's
// discharge-month dates.
inline const QDate kZeroDate{1899, 12, 30};

// One priced segment (or candidate) of a stay under the clinical-statistical group rules.
struct rGRP {
  int Grp = 0;           // group of the service or of the group (0 for a plain segment)
  int Sgr = 0;           // subgroup
  double GroupKf = 0;    // coefficient of the group
  int ServiceRowId = 0;  // OPERAT.ID that produced the segment
  int MtlId = 0;         // MTL.ID of the treatment record
  int Ksg = 0;           // group number
  Money PairCost;        // 2017 rules: cost of a combined pair, 0 when none
  Money Cost;            // cost as priced
  Money BaseCost;        // base tariff before coefficients
  double CombKf = 1;     // 2017 rules: combined coefficient (capped at 1.8)
  double KfProduct = 1;  // 2016 rules: product of the coefficients
  double TimeKf = 1;     // length-of-stay coefficient
  double Share = 1;      // 2017 rules: share paid of an incomplete treatment
  Money ServicesSum;     // services sum of the record (on the record's last segment)
  Money CostSf;          // the institution's own amount, in kopecks
  double AppliedKf = 1;  // group coefficient applied to the segment
  int Kd = 0;            // bed-days of the record
  int PrOms = 0;         // PR_OMS of the record
  int Level = 0;         // level of care
  QString Comment;       // "MKBG_" + class index + "||" + comment tokens
  QString CalcKf;        // coefficient items
  int Category = 0;      // pair category 11, 12, 15, 16
  int Link = -1;         // 2017 rules: -1 own, -2 group pair without partner, else the partner's index
};

// One diagnosis class of the open stay: the first letter of the main diagnosis and its segments.
struct rLMKB {
  QString Class;
  std::vector<rGRP> Segments;
};

// The priced values of the current row, one per MTL column they feed. KD is RowBedDays of the
// stay state.
struct RowPrice {
  int KDOMS = 0;
  int KDMES = 0;
  int KDSvMES = 0;
  int KDNOT = 0;
  double OCNCOST = 0;
  double COP1COST = 0;
  double COP2COST = 0;
  double COP3COST = 0;
  double DOPCOST = 0;
  double OCNCOSTPOMES = 0;
  double OCNCOSTSVMES = 0;
  double COSTINTENSIV = 0;
  Money mod_ffoms_cost;
  Money mod_tfoms_cost;
  Money MOD_TRAIN_COST;
  Money ONECH_COST;
  int mod_kd = 0;
  int KSG_ID = 0;   // group number (the ВМП method's ID for ВМП); 0 when none
  int UR_COST = 0;  // level of care
  double KF_COST = 1.0;
  QString CALC_COMMENT;
};

// Running totals of the current stay: STACION.KDMTL and COPALLCOSTMTL.
struct StayTotals {
  int KDMTL = 0;
  double COPALLCOSTMTL = 0;
};

// The pricing's state across the rows of a pass.
struct PricingState {
  bool StayOpen = false;  // a stay is priced by the group rules and not yet closed
  int StayRuleYear = 0;   // 2016, 2017, or 0
  int CurrentCaseId = 0;  // ID_ILL of the stay being priced
  QDate DischargeMonthStart = kZeroDate;
  QDate DischargeMonthEnd = kZeroDate;
  std::vector<rLMKB> StayClassList;
  int RowBedDays = 0;      // bed-days of the current row (KD)
  Money RowServicesSum;    // service tariffs of the current row
  QString CurrentSurname;  // quoted by the pass's error message
  int PrevRowCaseId = 0;
  Money VmpCost;  // the ВМП tariff of the current row
  RowPrice Row;
  StayTotals Totals;
};

// What the pricing needs of the run, set per pass (and per case in tests).
struct PricingContext {
  int CurOplat = 1;            // payment kind: 1 ОМС, 6 ВМП, 7 Реабилитация
  int LpuId = 0;               // the current institution
  QString YearText;            // text of the year control
  int MonthIndex = 0;          // index of the month list, 0 = January
  QDate ReportMonthFirstDay;   // first day of the report month
  bool XmlPackagesFound = false;
  int RegistrySource = 0;      // 2: the report came as XML
  bool UpMtlLongForm = true;   // the price writer's long form (every year but 2014)

  int Year() const { return YearText.trimmed().toInt(); }
};

// One row of the pricing cursor. Null values read as 0, an empty text or the zero date.
struct PricingCursorRow {
  int tip_stac = 0;
  int is_mek = 0;  // 1 when the stay's SUM_MEK is present and 0
  int LPU = 0;
  // Stay.
  int ID_ILL = 0;
  int REPN = 0;
  QString FAMILY, NAME, FATHER;
  int POL = 0;
  QDate DR = kZeroDate;
  int VOZRAST = 0;
  QString NOMIB;
  QDate OUT_STAC = kZeroDate;
  QDate DZ = kZeroDate;
  int SRES_LECHEN = 0;
  int SISHOD_LECE = 0;
  int RANKIN = 0;
  // Treatment record.
  int ID = 0;
  int NOM_MTL = 0;
  QString KOD_MES;
  int PROFILE = 0;
  int PR_OMS = 0;
  QString STAC_DIAG;
  QString DREANIM;
  int VMP_MET = 0;
  int STAN_OBSL = 0;
  int STAN_LECEN = 0;
  int INTENSIV = 0;
  int APP_KD = 0;
  QDate STARTD = kZeroDate;
  QDate FINISH = kZeroDate;
  double COST_SF = 0;
  // Bed profile, representative, report.
  int OMS = 0;
  QString pr_fam, pr_name, pr_polis;
  QString lpu_mcod;
  QDate DATE_END = kZeroDate;

  // The cursor is past its last row (the end-of-data call sees the last row with this set).
  bool AtEnd = false;
};
