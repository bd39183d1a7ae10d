#pragma once

#include <QString>

class IniFile;

// The configuration that the main window reads at start from vornak.ini, section Options.
struct Config {
  static constexpr const char* kSection = "Options";

  int Oplat = 1;
  QString IBDBase;
  QString CSbase;
  QString WHO = QStringLiteral("lpu");
  int WhoDetail = 1;
  QString KelmarPath;
  QString AKTConStr;
  QString AKTDriver = QStringLiteral("QODBC");
  bool TraceMode = false;  // MyComp = "true"

  // Built-in values moved to settings (same values by default).
  QString IBUser = QStringLiteral("SYSDBA");
  QString IBPassword;
  QString CSUser = QStringLiteral("SYSDBA");
  QString CSPassword;
  QString FundDomain = QStringLiteral("TFOMS");
  QString ArchiverPath = QStringLiteral("rar");
  QString OutboxPath;
  QString ScratchPath;
  // Seconds a run's transaction waits for a row another desk's run holds before the run fails.
  static constexpr int kDefaultLockTimeout = 30;
  int LockTimeout = kDefaultLockTimeout;

  // Reads every key with its default; a missing KelmarPath is written empty (as at start).
  static Config read(IniFile& ini);
  static QString defaultIBDBase();
  static QString defaultRepPath();
  static QString defaultPassword();
};

// REPPATH is read each time the standard report folder is built.
QString ReadRepPath(const IniFile& ini);

// Registration number of the insurer work modes: 2778 -> 45001, 2779 -> 45002, else 0.
int InsurerRegNumberFor(int whoDetail);
