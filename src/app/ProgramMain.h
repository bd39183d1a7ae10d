#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/QtOperator.h"
#include "common/AppState.h"
#include "data/DataModule.h"
#include "packages/RegistryPackages.h"
#include "budget/BudgetIntake.h"

class QTranslator;
class TfmVornak;
class TfmUnCorr;
class TfmCompany;
class TfmPrgs;
class TfmProp;

// The program's windows and shared objects, created in start-up order.
struct Program {
  AppState app;
  QtOperator op;
  RegistryPackages packages;
  BudgetIntake budget;
  std::unique_ptr<TDM> DM;
  std::unique_ptr<TfmVornak> fmVornak;
  std::unique_ptr<TfmUnCorr> fmUnCorr;
  std::unique_ptr<TfmCompany> fmCompany;
  std::unique_ptr<TfmPrgs> fmPrgs;
  std::unique_ptr<TfmProp> fmProp;

  ~Program();
  // Creates everything behind the splash; arguments exclude the program name.
  void Create(const QString& workDir, const QString& programPath, const QStringList& arguments);
};

// Qt's translations of its own texts for the locale (Debian's qt6-translations-l10n), installed in
// the application; null when there are none for it.
std::unique_ptr<QTranslator> InstallQtTranslations(const QLocale& locale);
// The program speaks Russian whatever the system's locale: Qt's Russian texts.
std::unique_ptr<QTranslator> InstallRussianQtTranslations();
// The program's locale is Russian whatever the desk's: dates, calendars, numbers and sizes in the
// widgets and dialogs made after it, and Qt's Russian texts.
std::unique_ptr<QTranslator> UseRussianLocale();

// The program block: splash, data module, main window, hidden windows, message loop.
int ProgramMain(int argc, char** argv);
