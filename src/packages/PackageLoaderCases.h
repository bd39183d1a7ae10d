#pragma once

#include "packages/PackageLoaderRows.h"
#include "data/Savepoint.h"
#include "data/StatementCache.h"
#include "data/Statements.h"
#include "packages/PackageLoaderXml.h"
#include "packages/PackagePersons.h"
#include "run/PackageRecords.h"

#include <QHash>
#include <QVariant>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>

class HolidayCalendar;
struct RunContext;
struct RunState;

namespace packages {

class PackageSanctions;

// Hospital type of a care-kind code: 1, 11, 12 round-the-clock (1); any other v gives v - 20.
int HospitalTypeOfUslOk(int uslOk);
// Payment kind of a VIDPOM code: 1, 11, 12, 13, 31 -> 1; 5 -> 7; 32 -> 6; others as they are.
int PaymentKindOfVidpom(int vidpom);
// Payment kind of a treatment record: by VIDPOM, replaced when FUNDING is neither 0 nor 8 (2 for
// FUNDING 12, 13, 19, else 5).
int RecordPaymentKind(int vidpom, int funding);
// A diagnosis code as stored: upper case; four characters ending in "." lose the point.
QString DiagnosisCode(const QString& code);
// The package number of an account: the digits after the "_", the year and the month of a main
// file's stem; 0 when nothing follows them.
int PackageNumberOfStem(const QString& stem);
// The four dates of a load: the report month's first and last day and those of the month before.
struct LoadDates {
  QDate MonthFirst, MonthLast;
  QDate PrevFirst, PrevLast;
};
// The dates for a report month's first and last day.
LoadDates LoadDatesFor(const QDate& monthFirst, const QDate& monthLast);

// Is a case that ends on that day part of the report: in the report month, in the month before
// with result 105 or 205, or a repeated presentation (PR_NOV 1) ending by the month's last day.
bool CaseInReport(const LoadDates& dates, const QDate& discharge, int rslt, int prNov);
// Level of a standard: the twelfth character of a code of 16 characters or more, else the first
// character, as a digit; 0 for an empty code or a character that is not a digit.
int StandardLevel(const QString& kodMes);
// Address-classifier parts of KLADRG (region 2, district 3, town 3, settlement 3, street 4
// characters); a part the text is too short for is null.
std::array<QVariant, 5> KladrParts(const QString& kladr);

// Three places of accompanying diagnoses (or complications) of a treatment record.
struct DiagnosisPlace {
  QVariant Code;  // null when the place is empty
  QVariant Mes;
  int Group = 0;
};
struct DiagnosisItem {
  QString Code;
  QVariant Mes;
};
// The first three diagnoses take the places; with compete set (report months from June 2016)
// every further diagnosis with a group competes for them: a place without a group takes it;
// a group already placed keeps its place; otherwise it replaces place 3 when groups 1 and 3 or
// 2 and 3 are equal, else place 2 when groups 1 and 2 are equal; else it is dropped.
std::array<DiagnosisPlace, 3> ChooseDiagnosisPlaces(const std::vector<DiagnosisItem>& items, bool compete,
                                                    const std::function<int(const QString&)>& groupOf);

// The columns of the treatment-record insert, in order.
QStringList MtlColumns();

// The cause of a refused case, told once per run with the number of cases (TellRefusalCauses).
void NoteRefusalCause(RunState& st, const QString& cause);

// What the cases of one recipient's main file are loaded with.
struct CaseLoadInput {
  int Kind = 0;                          // 0 local part, 1 out-of-region part
  const rAdresat* Recipient = nullptr;   // the recipient being processed
  int SenderNumber = 0;
  QString CaseStem;                      // FILENAME1 of the personal-data file
  const std::vector<rPers>* Persons = nullptr;
  LoadDates Dates;
};

// The cases of the registry packages of one load: the stays, representatives and treatment
// records of every admitted ZAP, in the run's transaction, each case inside a savepoint.
class PackageCaseLoader {
 public:
  PackageCaseLoader(RunContext& ctx, const HolidayCalendar& calendar, PackageSanctions& sanctions);
  ~PackageCaseLoader();

  // Loads the ZAP records of a main file, read a ZAP at a time; the gauge advances once per ZAP.
  // A file that cannot be read raises RunError.
  void LoadPackageCases(const CaseLoadInput& in, const QString& path, Gauge& gauge);

 private:
  struct Insurer {
    QString CompCode, TerrCode, CompOkato;
  };
  // Per-case values, reset for every ZAP.
  struct CaseState {
    XmlNode zap;
    XmlNode pacient;
    std::vector<XmlNode> sluch;
    XmlNode card;  // the stay card (NUM_MTL "0")
    const rPers* person = nullptr;
    Insurer insurer;
    bool unknownInsurer = false;
    quint8 uslOk = 0;
    int tip = 0;
    rRepn* slot = nullptr;
    QDate discharge;
    int idIll = 0;
    oPacient patient;
    Money sumSf, sumOne;  // the case's amounts, added to the slot once it is loaded
    bool sanctionsTaken = false;
    QVariant family, nomib;
  };

  Insurer FindInsurer(const QString& smo, const QString& smoOk);
  QVariant OutcomeOf(int ishod, const QDate& discharge);
  QVariant ResultOf(int rslt, const QDate& discharge);
  int NewId(Statement& proc, const char* column);
  // The message that opens the column-by-column writing of a refused row.
  static QString FallbackNotice(const CaseState& cs, const QString& error);
  // A row of a table that takes no fallback: a refusal fails the case.
  static void InsertRow(TypedRowInsert& table, const QVariantList& values);
  // The persons of the personal-data file by ID_PAC and the part's slots.
  struct CaseSources {
    const QHash<QString, const rPers*>& persons;
    std::span<rRepn> slots;
  };
  // Reads a ZAP's insurer, person, stay card, slot and account; true when the case is part of the
  // report. A case without its person or stay card is listed among the load errors.
  bool AdmitCase(const CaseLoadInput& in, CaseState& cs, const CaseSources& sources);
  void NoteAccount(const CaseLoadInput& in, CaseState& cs);
  int CasePaymentKind(const CaseState& cs) const;
  void LoadCase(const CaseLoadInput& in, CaseState& cs);
  QVariantList StayValues(const CaseLoadInput& in, const CaseState& cs);
  void WriteParents(const CaseLoadInput& in, const CaseState& cs);

  // The treatment records of a case in the order they are written, with their numbers.
  static std::vector<std::pair<int, XmlNode>> TreatmentRecords(const CaseState& cs);
  // What a case declares over its treatment records: SUMV and SUMV_ONE.
  static std::pair<Money, Money> DeclaredAmounts(const CaseState& cs);
  // Treatment records of a case; returns how many were written.
  int LoadTreatmentRecords(const CaseLoadInput& in, CaseState& cs);
  void WriteTreatmentRecord(const CaseLoadInput& in, CaseState& cs, XmlNode rec, int n);
  // The parts of a treatment record, called in the order its elements are checked.
  struct RecordDiagnoses {
    std::vector<DiagnosisItem> accompanying, complications;  // DS2, DS3
  };
  // COST_SF and OCNCOST of the record; its sheet of the patient and the case's amounts noted.
  std::pair<QVariant, QVariant> RecordAmounts(CaseState& cs, XmlNode rec, int n);
  std::pair<int, int> BedProfileOf(int profilBed);  // PR_OMS and PROFILE of a bed profile
  // The payment kind to the stay days.
  void RecordHeadValues(QVariantList& v, const CaseState& cs, XmlNode rec);
  // The three places of accompanying diagnoses and complications.
  RecordDiagnoses PlaceRecordDiagnoses(QVariantList& v, const CaseLoadInput& in, const CaseState& cs, XmlNode rec);
  // The standard's level to the financing.
  void RecordTailValues(QVariantList& v, const CaseState& cs, XmlNode rec);
  void WriteRecordDiagnosesAndMedicines(int mtlId, const RecordDiagnoses& d, XmlNode rec);
  void WriteRecordServices(const CaseState& cs, XmlNode rec, int n);
  int GroupOf(const QString& mkb, const QDate& discharge, int hospitalType);

  RunContext& ctx_;
  const HolidayCalendar& calendar_;
  PackageSanctions& sanctions_;
  StatementCache savepoints_;  // of the savepoint around each case
  Statement smo_, ishod_, result_, idIll_, mtlCount_;
  Statement bedProfile_, group_, mtlId_;
  std::unique_ptr<TypedRowInsert> stacion_, mtl_, parents_, diags_, lekar_, operat_;
  QHash<QString, std::optional<Insurer>> insurers_;  // by code, for one load
};

}  // namespace packages
