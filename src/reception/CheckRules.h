#pragma once

#include <QDate>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "checks/MekErrors.h"
#include "common/Money.h"
#include "run/CheckRow.h"

class QSqlQuery;

// The pricing cursor's values of a treatment record that the rules read.
struct CursorRow {
  bool present = false;  // the record has a row in the cursor
  int ID_ILL = 0;
  int NOM_MTL = 0;
  int tip_stac = 0;
  int REPN = 0;
  QDate date_end;
  QDate TAL_D, TAL_P;
  QString P_PER;   // empty when null
  QString PR_OMS;  // as text
};

// The first row of CHECK_MTLUSL for a record.
struct ServiceCheck {
  int Err = 0;
  QString Uslug;
};

// The run's values the rules read.
struct CheckEnv {
  int Population = 0;  // 0 local residents, 1 out-of-region patients (the report slot)
  bool XmlPackagesFound = false;
  int RegistrySource = 0;
  int CurOplat = 1;
  int WhoDetail = 1;
  int ReportMode = 0;  // 0 accepting, 1 forming
  int Month = 1;       // chosen in the main window, 1-12
  int Year = 0;
  bool LicenceDuplicatesFound = false;
  QSet<QString> DocumentErrorCases;  // ID_ILL as decimal text
  int CurrentCaseId = 0;             // case id of the rules marked as the cursor's
};

// Look-ups in the databases, injected so that the rules stay plain code.
struct CheckLookups {
  // Repeat cases of the record's stay in the fund's database (adds МЭК 70 and 71).
  std::function<void(int slot, const CheckRow&, MekState&)> RepeatCases;
  // The first row of CHECK_MTLUSL(ID_ILL, NOMMTL); nothing when the record has no services.
  std::function<std::optional<ServiceCheck>(int idIll, int nomMtl)> FirstService;
  // The stay's age in months (STACION.VOZRASTM).
  std::function<int(int idIll)> StayAgeMonths;
  // Identification of an out-of-region patient (may add МЭК 57); empty when not connected.
  std::function<void(const CheckRow&, MekState&)> Identify;
};

// What the rules found for one record.
struct CheckOutcome {
  MekState mek;                 // МЭК entries and the record's whole error text
  bool RowErrorFlag = false;    // a blocking finding
  bool RowWarningFlag = false;  // an informational finding
  bool PassedOver = false;      // the stay has no record of the run's payment kind
};

// Applies the check rules of one treatment record in their order.
// Forbidden characters and one-letter names of the patient's surname, name and patronymic.
QStringList NameFindings(const CheckRow& row);
// The birth century and the admission and discharge years: the discharge's year or the one before.
QStringList YearFindings(const CheckRow& row);
// The insurer name of the patients without insurance.
inline const QString kUninsured = QStringLiteral("Не застрахованное население");

CheckOutcome ApplyCheckRules(const CheckRow& row, const CursorRow& cursor, const StayFacts& stay, const CheckEnv& env,
                             const CheckLookups& lookups);

// Level tests of a МЭС code, on the trimmed code: Р ('3' first or '1' twelfth), Г ('4' / '2'),
// К ('5' / '3').
bool MesLevelIs(const QString& mesCode, QChar first, QChar twelfth);

// What the МЭС rules' findings do in the caller's table.
struct MesVerbs {
  std::function<void(const QString&)> fault;         // the standard misses or does not cover the diagnosis
  std::function<void(const QString&)> level;         // the bed profile's level is not the standard's
  std::function<void(const QString&)> noAccompanying;  // an accompanying disease's standard is missing
  std::function<void()> afterMainLevels;             // the caller's own rule there, if any
};
// The rules of the main and the accompanying diseases' standards of a payment kind 1 or 7 record
// in their order: mesGiven whether the main standard is given, mainCode its code as the diagnosis
// finding names it.
void WalkMesRules(const CheckRow& row, bool mesGiven, const QString& mainCode, bool licenceDuplicatesFound,
                  const MesVerbs& verbs);
// The number of accompanying МЭС entries in MES_ACC ("_1=...;_2=...;" gives 2); 0 when there is
// no number.
int AccompanyingMesCount(const QString& mesAcc);
// The i-th value of a column of accompanying entries; empty when there is none.
QString AccompanyingValue(const QString& column, int i);
