#pragma once

#include "common/Dates.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <array>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/Money.h"
#include "run/CheckRow.h"
#include "run/PackageRecords.h"
#include "run/RunRecords.h"

namespace workbook {
class BookReader;
}
// What an upper layer keeps in the run's state between phases, of its own type.
class RunKept {
 public:
  virtual ~RunKept() = default;
};

// A document saved by a run: its file and digests of what it was made from and of its bytes.
struct SavedDocument {
  QString path;
  QByteArray inputs, bytes;
};

// What the main window hands to a run when its button is pressed.
struct RunInputs {
  int LpuId = 0;            // current row of the institution list
  QString LpuFname;         // its full name (FNAME)
  int LpuAttach = 0;        // its ATTACH column
  int MonthIndex = 0;       // 0..11
  QString YearText;         // text of the year control
  int PaymentKindIndex = 0; // position in the payment-kind list, -1 when none
  int ReportMode = 0;       // 0 "Принять", 1 "Сформировать"
  int HospitalType = 1;     // 1..4
  bool OperAnalizChecked = false;
  bool MinimizeWindow = false;  // "Свернуть окно до окончания приема реестрa"
  QString ReportFolder;     // current folder of the folder list
  QDate ReceptionDate;      // date edit
  QString FundDbName;       // database name of the fund's connection
  int WhoDetail = 1;
  QDateTime StartTime;      // when the button was pressed

  bool Accepting() const { return ReportMode == 0; }
  int Year() const { return YearText.toInt(); }
  int Month() const { return MonthIndex + 1; }
  QString ReceptionDateText() const { return DateText(ReceptionDate); }
};

// One entry of the required-file table.
struct rec1 {
  QString FileName;
  int Flag = 0;
  QDate ValidFrom;
  QDate ValidTo;
};

// The run's state: reset at every start as the button and the run's set-up say.
struct RunState {
  // Run start.
  int CurOplat = 1;
  int CurLpuId = 0;
  QDate PeriodBeg, PeriodEnd;
  bool OperAnaliz = false;
  QString OperAnalizPath;
  bool XmlPackagesFound = false;
  bool XmlSelectionConfirmed = false;
  int RegistrySource = 0;  // 0 dBase folder, 1 package of DBF origin, 2 other packages
  QString OplatName;
  QString StacTypeName;
  QString RegistryKindName;
  QString OutputBaseDir;  // report folder with a trailing separator
  ReportSlotLists ReportLists;
  ReportSlotCounts ReportCounts{0, 0};
  bool DataPresent = false;

  // Run totals kept between phases (fixed point with 4 decimals where money).
  double ErrorSumLocal = 0, AcceptableErrorSumLocal = 0, ProgramErrorSumLocal = 0;
  double ErrorSumInog = 0, AcceptableErrorSumInog = 0, ProgramErrorSumInog = 0;

  // Set-up and act.
  bool UpMtlLongForm = true;  // price writer form: short only for the year 2014
  std::vector<rec1> RequiredFiles;
  QString RunTimeStamp;  // HHMM
  QString DayUnitText;
  QString ActFilePath;
  QString ActFileName;
  int LocalRepn = 0;
  int InogRepn = 0;
  int CurRepn = 0;
  int SavedLocalRepn = 0;
  int SavedInogRepn = 0;
  // Report numbers this run took for REPORTS rows of its own: a failed run removes those rows
  // (and everything below them) also where it had committed them.
  std::vector<int> RegisteredRepns;
  // The run's mark in the fund's database while it runs (0: none); the lines its act gets about
  // runs of the institution and period that were killed before they finished.
  int RunMarkId = 0;
  bool DeadRunsChecked = false;
  QStringList DeadRunLines;
  // A forming run's working dBase copies are to be made once its pre-tests pass (wanted), were
  // made by this run (made); the workbooks of the report folder when it began (name, time and
  // size), so that a failed run removes what it wrote.
  bool FormingCopiesWanted = false;
  bool FormingCopiesMade = false;
  QStringList WorkbooksBefore;

  // Pre-tests.
  bool LicenceDuplicatesFound = false;
  bool PreTestFailed = false;
  QString ProducerVersionText;

  // Registration: the period filter's repeat-upload condition and the institution's workbook
  // totals (read when accepting; the main and one-channel invoices are below).
  QString RepeatUplCondition;  // "or (s.repeat_upl=1)" when stacion.dbf has REPEAT_UPL
  Money InvoiceSum;            // the invoice total stored in REPORTS.SUM_SF
  Money InvoiceFfSum, InvoiceTfSum, InvoiceTrSum;  // additional invoices
  qint64 InvoiceBedDays = 0;
  QString BadWorkbookName;     // the last malformed invoice workbook ("\sfakt1_FF.xls")

  // Pricing pass and comparison with the institution's sums.
  Money PricedCostTotal;                          // OCNCOST total of the population just priced
  bool PricingFailed = false;                     // a pricing pass ended on an error: the sums are partial
  Money LpuAmountLocal, LpuAmountInog;            // the institution's own amounts
  Money ComputedAmountLocal, ComputedAmountInog;  // the priced totals compared with them
  Money InvoiceNetLocal, OneChannelSumLocal;      // main and one-channel invoices, local residents
  Money InvoiceNetInog, OneChannelSumInog;        // the same, out-of-region patients
  bool ComparisonTableOpen = false;  // head of the per-patient comparison written, its rows to follow
  int ComputedBedDaysLocal = 0, ComputedBedDaysInog = 0;
  std::vector<rNull> ZeroPriceRows;    // records priced 0 and why, over the whole run
  std::vector<oPacient> XmlPatients;   // cases of the loaded registry packages

  // Error checks of the loaded cases: the record being checked and what the later phases read.
  MekState mek;
  bool RowErrorFlag = false;    // the record has a blocking finding
  bool RowWarningFlag = false;  // the record has an informational finding
  QString RegisterCaseSum;      // the case's amount in the institution's register
  QString CurrentSurname;
  int CurrentCaseId = 0;
  QStringList DocumentErrorCases;  // ID_ILL texts of stays whose identity document failed the load
  std::vector<rOsh> XmlLoadErrors;
  bool XmlLoadErrorsFound = false;
  // Cases of the run's packages that were refused at loading, and what those of each population
  // declared (SUMV, SUMV_ONE): the institution's amount holds them all the same.
  int RefusedCases = 0;
  Money RefusedSumLocal, RefusedOneLocal, RefusedSumInog, RefusedOneInog;
  // Causes of refused cases to be told once per run, each with its number of cases, in order.
  std::vector<std::pair<QString, int>> RefusalCauses;
  // The institution's register, open from the error check to the end of the acceptable-error check.
  std::shared_ptr<workbook::BookReader> RegisterBook;
  // What the checks look amounts up in, read once from RegisterBook (reception::RunRegisterSums).
  std::shared_ptr<const RunKept> RegisterSums;
  std::weak_ptr<const workbook::BookReader> RegisterSumsBook;  // the book they were read from

  // Documents of a forming run.
  QStringList WrittenDocuments;     // the workbooks it saved, removed when the run fails
  bool RoundClockSelected = false;  // care types chosen for the registries
  bool DayCareSelected = false;
  QString InvoiceCareText;          // care text of the document being filled
  QStringList ExtraZipFiles;        // out-of-region registers added to that package
  // The local register of treated patients as last saved: its file, a digest of what it was made
  // from and one of its bytes (none saved: no path).
  SavedDocument LocalRegister;


  // Acceptable-error and program-error tables; act summary.
  bool RowNumberingFlag = false;        // the record has a numbering finding
  std::vector<CheckRow> CheckRows;      // SP_PROVERKI rows as the error check read them
  int CheckRowsPopulation = -1;         // population of CheckRows, -1 when none are kept
  std::unordered_map<int, StayFacts> CheckStayFacts;  // their stays' facts, less the stays deleted
  std::unordered_set<qint32> CheckNamesakes;          // their stays with a namesake (DbChecks)
  Money ReportCostLocal, ReportCostInog;            // computed cost less the modernisation parts
  Money OneChannelCostLocal, OneChannelCostInog;    // computed one-channel cost
  Money MekSumLocal, MekSumInog;                    // МЭК sums of the stays
  Money NczCostLocal, NczCostInog;                  // computed cost of stays paid from the reserve
  Money NczInvoiceLocal, NczInvoiceInog;            // the institution's cost of those stays
  Money BaseTariffLocal, BaseTariffInog;            // computed cost at the base tariff
  int IntensiveDaysLocal = 0, IntensiveDaysInog = 0;      // intensive care: no phase adds to them
  double IntensiveSumLocal = 0, IntensiveSumInog = 0;

  // Registry packages.
  std::vector<rSender> Senders;  // one sender per run

  // Loading of registry packages.
  bool UnknownInsurerFound = false;  // a loaded case's insurer is not in SMO
};

// The act's folder word of a hospital type: "Кр", "ДнПол", "Дом", "ДнСт".
QString ActFolderWord(int hospitalType);
// HHMM of a time (the run's time stamp).
QString RunTimeStampFor(const QTime& t);
// "Стационар", "СтДнПол", "СтДом", "СтДнСт".
QString StacTypeNameFor(int hospitalType);
// "ОМС", "ВМП", "Реабилитация" for payment kinds 1, 6, 7; empty otherwise.
QString OplatNameFor(int paymentKind);
// The seven entries of the required-file table.
std::vector<rec1> RequiredFileTable();
