#pragma once

#include "common/AppState.h"
#include "data/DataModule.h"
#include "fixtures/FundDb.h"
#include "packages/RegistryPackages.h"
#include "run/RunContext.h"
#include "support/ScriptedOperator.h"

#include <QStringList>
#include <memory>

// One reception run on a fresh fund database, driven through the scripted operator.
// Defaults: institution 1, March 2014, payment kind ОМС, round-the-clock, receiving,
// reception date 03.02.2017, started at 09:05:07, work mode 1.
class RunHarness {
 public:
  RunHarness();

  // The defaults above, for a run on a database of its own (a child process of a test).
  static void setDefaults(AppState& app, RunInputs& in);
  // The institution the defaults name, as SQL for a fund database.
  static QString institutionSql();

  FundDb fund;
  AppState app;
  TDM dm;
  ScriptedOperator op;
  RegistryPackages packages;
  RunInputs in;
  int curOplat = 1;

  // A run context with the inputs above for a report folder.
  RunContext& newRun(const QString& reportFolder);
  RunContext& ctx() { return *ctx_; }
  // Presses the accept/form button.
  bool click(const QString& reportFolder);

  // Lines of the act file of the last run (Windows-1251 decoded, CR LF split).
  QStringList actLines() const;
  QString actText() const;

 private:
  std::unique_ptr<RunContext> ctx_;
};
