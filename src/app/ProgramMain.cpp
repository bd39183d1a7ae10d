/*
 * Starts the program and owns its windows. ProgramMain sets the Russian locale and shows a splash
 * while Program::Create builds the data module, the main window and the windows given it, then
 * wires them to the operator and to each other. It then removes the splash and runs the event
 * loop; the destructor takes everything down in reverse order.
 */
#include "app/ProgramMain.h"

#include "app/TfmCompany.h"
#include "app/TfmConnect.h"
#include "app/TfmPrgs.h"
#include "app/TfmProp.h"
#include "app/TfmUnCorr.h"
#include "app/TfmVornak.h"
#include "common/Dates.h"
#include "platform/settings/IniFile.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

Program::~Program() {
  // The main window forgets the settings dialog before fmProp is destroyed, so it keeps no pointer
  // to it; the resets then run in reverse creation order.
  if (fmVornak) fmVornak->setSettingsDialog(nullptr);
  fmProp.reset();
  fmPrgs.reset();
  fmCompany.reset();
  fmUnCorr.reset();
  fmVornak.reset();
  DM.reset();
}

void Program::Create(const QString& workDir, const QString& programPath, const QStringList& arguments) {
  app.WorkDir = workDir;
  app.ProgramPath = programPath;
  DM = std::make_unique<TDM>();
  {
    // The fund's domain is a setting of vornak.ini, read before the main window opens it.
    IniFile ini(QDir(workDir).filePath(QStringLiteral("vornak.ini")));
    // The data module gets the command line and the ini's FundDomain, or TFOMS when that is
    // absent, before any window exists.
    DM->DataModuleCreate(arguments, ini.readString(QString::fromLatin1(Config::kSection), "FundDomain",
                                                   QStringLiteral("TFOMS")));
  }
  fmVornak = std::make_unique<TfmVornak>(app, *DM, op);
  fmVornak->SetRunServices(&packages, &budget);
  fmUnCorr = std::make_unique<TfmUnCorr>(fmVornak.get());
  fmUnCorr->setOperator(&op);
  fmUnCorr->setAppState(&app);
  fmUnCorr->setCombinedActSource([w = fmVornak.get(), this] {
    TfmUnCorr::CombinedActSource s;
    s.LpuId = w->CurrentLpuId();
    // The month as a run computes it from the window's choices.
    s.MonthFirstDay = ::ReportMonthFirstDay(::CalcReportPeriod(w->MonthIndex() + 1, w->Year(), app.CurOplat, s.LpuId));
    s.db = QSqlDatabase::database(QString::fromLatin1(TfmVornak::kFundConnection), false);
    return s;
  });
  fmCompany = std::make_unique<TfmCompany>(fmVornak.get());
  fmPrgs = std::make_unique<TfmPrgs>(fmVornak.get());
  fmPrgs->IsForming = [w = fmVornak.get()] { return w->ReportMode() == 1; };
  fmProp = std::make_unique<TfmProp>(*DM, fmVornak.get());
  fmVornak->setSettingsDialog(fmProp.get());
  op.setWindows(fmVornak.get(), fmUnCorr.get(), fmPrgs.get());
}

std::unique_ptr<QTranslator> InstallQtTranslations(const QLocale& locale) {
  auto translator = std::make_unique<QTranslator>();
  // Null when Qt has no translation for the locale or installing fails. The returned translator
  // must be kept alive while its texts are in use, because destroying it removes it from the
  // application.
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator.get()))
    return nullptr;
  return translator;
}

std::unique_ptr<QTranslator> InstallRussianQtTranslations() {
  return InstallQtTranslations(QLocale(QLocale::Russian, QLocale::Russia));
}

std::unique_ptr<QTranslator> UseRussianLocale() {
  // The default locale is set first, so widgets created afterwards use Russian formats.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  return InstallRussianQtTranslations();
}

int ProgramMain(int argc, char** argv) {
  KeepLocalZoneFile();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vornak"));
  // Qt's own dialogs, buttons and calendars (files, printing, questions) in Russian, as the program's texts.
  const std::unique_ptr<QTranslator> qtTexts = UseRussianLocale();

  auto* splash = new TfmConnect;
  splash->show();
  // Drawn now, because Create keeps the event loop from running until it returns.
  splash->repaint();
  QApplication::processEvents();

  Program program;
  program.op.setSplash(splash);
  program.Create(QDir::currentPath(), QApplication::applicationFilePath(), QApplication::arguments().mid(1));

  // The operator holds the splash through a guarded pointer, which becomes null once the splash is
  // deleted.
  delete splash;
  program.fmVornak->show();
  return application.exec();
}
