#pragma once

#include "budget/BudgetIntake.h"
#include "budget/BudgetArchive.h"
#include "budget/BudgetCheckPasses.h"
#include "budget/BudgetComparison.h"
#include "budget/BudgetDays.h"
#include "budget/BudgetDuplicates.h"
#include "budget/BudgetLoad.h"
#include "budget/BudgetPreChecks.h"
#include "budget/BudgetPricingPass.h"
#include "budget/BudgetRegisters.h"
#include "budget/BudgetRun.h"
#include "budget/BudgetSummary.h"
#include "fixtures/ReportFolder.h"
#include "support/RunHarness.h"

#include <QStringList>
#include <memory>

// A budget intake on a fresh fund database with budget reference rows: institution 1 of the
// regional level (tariff column COSTOBLGB), bed profiles 35 (code 35, psychiatric), 40 (code
// 40, infectious) and 41 (no code), budget licences of profiles 35 and 40 for round-the-clock
// care and of profile 40 for day care (2010-2020), treatment standards 5351001 (term 30,
// 45000.00), 4401001 (term 10, 19000.00) and 7401001 (day care, term 8, 6400.00).
// Defaults of RunHarness: March 2014, round-the-clock, receiving, reception 03.02.2017 09:05:07.
// A budget context whose phases are called one by one, for phase tests.
struct BudgetPhases : BudgetContext {
  using BudgetContext::BudgetContext;

  void Start() { budget::StartRun(*this); }
  void OpenAct() { budget::OpenAct(*this); }
  budget::PreCheck PreChecks() { return budget::PreChecks(*this); }
  int CountStayDaysBudget(int kind, const QDate& in, const QDate& out) {
    return budget::CountStayDaysBudget(*this, kind, in, out);
  }
  void RecountBudgetBedDays(int repn) { budget::RecountBudgetBedDays(*this, repn); }
  void WarnEndingLicencesBudget() { budget::WarnEndingLicencesBudget(*this); }
  bool ReportDuplicateStaysBudget() { return budget::ReportDuplicateStaysBudget(*this); }
  void ReportOverlappingStaysBudget() { budget::ReportOverlappingStaysBudget(*this); }
  void RegisterReport() { budget::RegisterReport(*this); }
  void LoadStays() { budget::LoadStays(*this); }
  void RunChecks() { budget::RunChecks(*this); }
  void PriceStays() { budget::PriceStays(*this); }
  void CompareSums() { budget::CompareSums(*this); }
  void WriteRegisters() { budget::WriteRegisters(*this); }
  void WriteSummary() { budget::WriteSummary(*this); }
  void ArchiveBudgetReportFiles() { budget::ArchiveBudgetReportFiles(*this); }
  // The run's last commit.
  void CommitFinal() { ctx.tx.commitAtEnd(QString()); }
};

class BudgetHarness {
 public:
  BudgetHarness();

  RunHarness h;
  BudgetIntake intake;

  // Presses the accept/form button with payment kind "бюджет".
  bool click(const QString& folder);
  // A budget context on the folder with the period computed and the act open, for phase tests.
  std::unique_ptr<BudgetPhases> phaseRun(const QString& folder);

  QStringList actLines() const { return h.actLines(); }
  void exec(const QString& sql) { h.fund.exec(sql); }
  QVariant scalar(const QString& sql, const QVariantList& binds = {});
};

// A stay whose one record is a budget record of profile 35 under standard 5351001.
fixtures::Stay BudgetStay();
fixtures::Treatment BudgetRecord();
fixtures::ReportOptions BudgetOptions();

// The act header of a budget run with the harness defaults.
QStringList BudgetHeader();

void ExpectLines(const QStringList& actual, const QStringList& expected);

// The institution's invoice (sfaktN.xlsx) and register (sreestrN.xlsx) workbooks in a folder.
void WriteInvoice(const QString& folder, int n, const QString& label, const QString& days, const QString& sum);
void WriteRegister(const QString& folder, int n, const QList<QStringList>& rows, const QString& version = {});
