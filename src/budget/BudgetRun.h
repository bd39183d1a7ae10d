#pragma once

#include "budget/BudgetHelpers.h"
#include "budget/BudgetIntake.h"
#include "common/Calendar.h"
#include "common/Operator.h"
#include "platform/dbf/LocalSql.h"
#include "platform/workbook/Workbook.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <memory>

// State of one budget intake; set at the start of the run and by its phases.
struct BudgetState {
  bool BudgetReportAcceptable = true;
  bool RequiredFilesMissing = false;
  bool MtlReanimMissing = false;        // mtl.dbf without REANIM
  bool MtlOplatOtdelMissing = false;    // mtl.dbf without OPLAT or OTDELENIE
  bool LoadWithoutBudgetRows = false;
  bool ReportRegistered = false;        // this run registered a REPORTS row (CurRepn)

  Money InvoiceSum;  // from the institution's invoice workbook
  int InvoiceBedDays = 0;

  // Error sums of the three tables of the checks (roubles).
  double BudgetBlockingErrorSum = 0;
  double BudgetAcceptableErrorSum = 0;
  double BudgetFormationErrorSum = 0;
  bool BudgetBlockingStopped = false;  // the blocking pass stopped at an error before its end

  // Pricing.
  QDate BudgetMonthStart;
  Money PricedCostTotal;
  int RunIntensiveDays = 0;
  double RunIntensiveAmount = 0;

  // Sum comparison and summary.
  Money ReportInvoiceSum;
  Money ComputedSum;  // rounded half up to kopecks
  qint64 ComputedBedDays = 0;

  // Loading.
  int NewStayId = 0;
  int BudgetStayDays = 0;
};

// One run of the intake. The phases are methods so that tests can drive them one by one.
class BudgetRun {
 public:
  BudgetRun(RunContext& ctx, const BudgetIntake::Options& options);
  ~BudgetRun();

  // The whole intake (without the error handling of ReceiveBudgetReport).
  void Run();

  // Frame (start, act, pre-checks).
  void Start();
  void OpenAct();
  // Ends the run: act closed, beep, act viewer.
  void EndRun(bool restoreWindow);
  void WriteMissingFilesEnd();  // the six closing lines of missing files
  // Steps up to the loading: Ended when a pre-check ended the run, Declined when the operator
  // chose not to load a report without budget records, Go otherwise.
  enum class PreCheck { Ended, Declined, Go };
  PreCheck PreChecks();
  dbf::Params PeriodParams() const;

  // Day counting, recount, licences.
  int CountStayDaysBudget(int kind, const QDate& dateIn, const QDate& dateOut);
  void RecountBudgetBedDays(int repn);
  void WarnEndingLicencesBudget();
  static QDate EndOfMonthDate(int year, int month);

  // Duplicate and overlapping stays of the report folder.
  bool ReportDuplicateStaysBudget();
  void ReportOverlappingStaysBudget();

  // Loading.
  void RegisterReport();
  void LoadStays();

  // Checks, pricing, comparison and registers, summary, archiving.
  void RunChecks();
  void PriceStays();
  void CompareSums();
  void ReadComputedBedDays();
  void WriteRegisters();
  void WriteSummary();
  void FinishRun();
  void ArchiveBudgetReportFiles();

  // Transaction of the run: committed where the phases commit, a new one started at once.
  void CommitRetaining();
  void CommitFinal();
  void Rollback();

  const HolidayCalendar& Calendar();
  // The institution's register workbook sreestrN (accepting), opened once.
  const workbook::SheetReader* RegisterSheet();

  RunContext& ctx;
  const BudgetIntake::Options& opt;
  BudgetState b;
  ActWriter& act;
  int N = 1;  // hospital type

 private:
  dbf::RowSet SelectDbf(const QString& sql, const dbf::Params& params = {});
  // The stays of stacion.dbf in the period (kPeriodCondition).
  dbf::RowSet StaysOfThePeriod();

  // Steps of PreChecks in their order; a step returning true has ended the run.
  void FindLicenceDuplicates();
  bool RequiredTablesMissing();
  void ReadRegisterVersion();
  bool RecordTableStructureWrong();
  bool StaysWithoutPaymentKind();
  void ReportDoubledIds();
  void ReportDoubledCaseHistories();
  bool NoStayOfThePeriod();
  // False when the operator declined to load a report without budget records.
  bool BudgetRecordsOrConsent();
  bool InstitutionWorkbooksWrong();
  // The closing lines of a refused report: the reason, a rule and the signature line.
  void WriteRefusal(const QStringList& reason);
  // Ends the run for missing files (their closing lines when accepting).
  void EndForMissingFiles();

  // The writing of the summary.
  void WriteSumLines();
  void WriteVerdicts();
  void WritePlanExecution();

  bool inTx_ = false;
  HolidayCalendar calendar_;
  std::unique_ptr<workbook::BookReader> register_;
  bool registerTried_ = false;
};
