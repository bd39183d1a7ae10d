#pragma once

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

  qint64 InvoiceSum = 0;  // x 10000, from the institution's invoice workbook
  int InvoiceBedDays = 0;

  // Error sums of the three tables of the checks (roubles).
  double BudgetBlockingErrorSum = 0;
  double BudgetAcceptableErrorSum = 0;
  double BudgetFormationErrorSum = 0;

  // Pricing.
  QDate BudgetMonthStart;
  qint64 PricedCostTotal = 0;  // x 10000
  int RunIntensiveDays = 0;
  double RunIntensiveAmount = 0;

  // Sum comparison and summary.
  qint64 ReportInvoiceSum = 0;  // x 10000
  qint64 ComputedSum = 0;       // x 10000, rounded half up to kopecks
  qint64 ComputedBedDays = 0;

  // Loading.
  int NewStayId = 0;
  int BudgetStayDays = 0;
};

namespace budget {

// Statement helpers on the fund's database: prepared once, bound per use; errors raise RunError.
QSqlQuery Prepare(const QSqlDatabase& db, const QString& sql);
void Exec(QSqlQuery& q);
// First column of the first row, or an invalid value when there is no row.
QVariant Scalar(QSqlQuery& q);

// "in w": right-aligned in a field of w characters, a longer text whole.
QString Pad(const QString& text, int width);
// Left-aligned, padded with blanks on the right to width.
QString PadRight(const QString& text, int width);
// The general floating format: shortest decimal text of up to 15 significant digits.
QString GeneralFloat(double value);
// To kopecks, halves away from zero (Trunc(|x| * 100 + 0.5000001) / 100 with the sign).
double RoundKop(double value);
// A money total x 10000 rounded to kopecks, halves away from zero, still x 10000.
qint64 HalfUpToKopecks(qint64 raw);

// The diagnosis rule of the load: "a01." -> "A01", anything else upper-cased.
QString DiagnosisCode(const QString& text);

// The progress window's gauge: a text, a maximum and a position advanced once per record,
// with pending window messages processed at each step.
class Gauge {
 public:
  explicit Gauge(Operator& op) : op_(op) {}
  void start(const QString& text, int maximum);
  void step();

 private:
  Operator& op_;
  QString text_;
  int max_ = 0;
  int pos_ = 0;
};

// The period condition of the stays of stacion.dbf (alias s), with :tip_stac, :ps, :pp.
extern const char* const kPeriodCondition;

}  // namespace budget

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

  bool inTx_ = false;
  HolidayCalendar calendar_;
  std::unique_ptr<workbook::BookReader> register_;
  bool registerTried_ = false;
};
