#pragma once

#include "run/RunContext.h"

#include <QString>

// The intake of a report of budget-paid inpatient care (payment kind 2 "бюджет"): its own act,
// pre-checks, loading, checks, pricing by budget tariffs, comparison with the institution's
// workbooks, registers, plan execution and, when forming, the archiving of the report folder.
class BudgetIntake : public BudgetService {
 public:
  struct Options {
    // Contact of the fund named in the act when a report holds doubled stay ids.
    QString ContactText = QStringLiteral("(4932) 41-00-00, отдел обработки реестров");
    // The hidden check box that leaves out the two difference lines of the summary.
    bool PensChecked = false;
    // The plan-execution tables are written only while the folder button is enabled.
    bool GoDirEnabled = true;
  };

  BudgetIntake() = default;
  explicit BudgetIntake(const Options& options) : options_(options) {}

  Options& options() { return options_; }

  void ReceiveBudgetReport(RunContext& ctx) override;

 private:
  Options options_;
};
