#pragma once

#include "common/Config.h"
#include "platform/settings/IniFile.h"

#include <QDate>
#include <QString>
#include <memory>
#include <vector>

// Values the main window sets up at start and the runs read.
struct AppState {
  QString WorkDir;      // working folder: vornak.ini and relative names
  QString ProgramPath;  // the program file; Vornak.ini lies beside it

  std::unique_ptr<IniFile> SettingsIni;  // vornak.ini, open while the main window lives
  Config config;

  int CurOplat = 1;
  int InsurerRegNumber = 0;
  bool TraceMode = false;
  bool StartRegistryOk = false;
  QString VersionText;
  QString ReportVersionLine;
  QString ShortVersionLine;
  QString ExcelTemplateDir;
  QString ExcelPathIni;  // the file ExcelTemplateDir is read from (Vornak.ini beside the program)
  bool MainFormReady = false;

  int WhoDetail = 1;
  bool MultiSelectMode = false;

  // The marks of this window's runs that failed and could not remove what they had saved, with
  // where their acts lie: their connection lives on, so the next run of their institution and
  // period takes them as it takes the marks of killed runs.
  struct LeftRunMark {
    int id = 0;
    QString act;
  };
  std::vector<LeftRunMark> LeftRunMarks;
};

// The version texts of the caption and the acts, from the version and the program file's date.
struct VersionTexts {
  QString VersionText;        // "7.8.18"
  QString Caption;            // appended to the window caption: " (v.7.8.18 от 01.02.2017 )"
  QString ReportVersionLine;  // "Версия Vornak, на которой сформирован данный отчет: v.… от …"
  QString ShortVersionLine;   // "Vornak v.… от …"
};
VersionTexts MakeVersionTexts(const QString& versionText, const QDate& fileDate);

// Payment kinds in list order; the code is the position + 1.
const QStringList& PaymentKindNames();
