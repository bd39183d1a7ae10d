#pragma once

#include <QDate>
#include <QString>
#include <functional>

// One row of SP_PROVERKI_B: the check columns of a treatment record of a budget report.
// Flag columns are kept as their (trimmed) texts.
struct BudgetCheckRow {
  QString FAMILY, NAME, FATHER;
  int ID_ILL = 0;
  QString OSH1, OSH2, OSH3, OSH4, OSH5, OSH6, OSH7, OSH8, OSH10, OSH11, OSH12, OSH13, OSH14, OSH15, OSH16, OSH17,
      OSH18, OSH19;
  QString OSH22_3, OSH23_3, OSH24_3, OSH27, OSH32, OSH33, OSH34, OSH35, OSH36, OSH37, OSH38, OSH39, OSH40;
  int KOL = 0;
  QString RAION;
  struct Mes {
    QString NOZOLOG, VOZ, UR_G, UR_R, UR_K;
    int code = 0;      // KOD_MES or MES_ACCi
    QString diagnosis;  // STAC_DIAG or ACCOMPi
  };
  Mes main;
  Mes acc[3];
  QDate DOUT_STAC, DR;  // invalid when null
  QDate STARTD, FINISH;
  int OPLAT = 0;
  int ERR1 = 0, ERR2 = 0, ERR3 = 0, ERR4 = 0, ERR5 = 0, ERR7 = 0, ERR8 = 0, ERR9 = 0;
  int N_MTL = 0;
  QString NOMIB;
  int VMTL = 0;
};

enum class BudgetCheckPass { Blocking, Acceptable, Formation };

// What the rules need besides the row.
struct BudgetRuleContext {
  int hospitalType = 1;
  bool licenceDuplicatesFound = false;
  bool servicesKindStay = false;   // the stay's first record is of the services kind (VIDMTL 1)
  bool stayHasServicesRecord = false;  // some row of the stay has VMTL 1
  std::function<bool()> leavesOverlap;  // CROSS_OTPUSK of the record (blocking pass only)
};

struct BudgetRuleResult {
  QString text;  // the messages in rule order
  bool blocking = false;
  bool acceptable = false;
  bool formation = false;
};

// Applies the rules of a pass to one row. Raises ConversionError for a discharge date whose
// year does not read as a number.
BudgetRuleResult ApplyBudgetRules(const BudgetCheckRow& row, BudgetCheckPass pass, const BudgetRuleContext& ctx);

// The discharge-year rule: the year of the date text "dd.mm.yyyy" is the current one ("20" + its
// last two digits) or the one before.
bool DischargeYearValid(const QString& dateText);
