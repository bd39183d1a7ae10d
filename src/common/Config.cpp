/*
 * Builds the Config from the Options section of the settings file, each key with its built-in
 * default, and reads the report folder and the insurer registration number on demand. Config::read
 * also writes one key back to the file.
 */
#include "common/Config.h"

#include "platform/settings/IniFile.h"

#include <QDir>

// The default paths are built under the user's home folder at each call.
QString Config::defaultIBDBase() { return QDir::homePath() + QStringLiteral("/Dorvex/Bases/Stac_2008.gdb"); }
QString Config::defaultRepPath() { return QDir::homePath() + QStringLiteral("/dorvex"); }
QString Config::defaultPassword() { return QStringLiteral("plinvorak"); }

Config Config::read(IniFile& ini) {
  Config c;
  const QString s = QString::fromLatin1(kSection);
  c.Oplat = ini.readInteger(s, "Oplat", 1);
  c.IBDBase = ini.readString(s, "IBDBase", defaultIBDBase());
  c.CSbase = ini.readString(s, "CSbase", QString());
  c.WHO = ini.readString(s, "WHO", QStringLiteral("lpu"));
  c.WhoDetail = ini.readInteger(s, "Who_Detail", 1);
  // When the key is absent from an existing file, it is added empty so that later reads find it.
  if (ini.valueExists(s, "KelmarPath")) {
    c.KelmarPath = ini.readString(s, "KelmarPath");
  } else if (ini.exists()) {
    // A missing file is not made here: the desk's folder holds one.
    ini.writeString(s, "KelmarPath", QString());
  }
  c.AKTConStr = ini.readString(s, "AKTConStr");
  c.AKTDriver = ini.readString(s, "AKTDriver", QStringLiteral("QODBC"));
  // Only the exact lower-case text "true" turns tracing on; "True" or "1" leave it off.
  c.TraceMode = ini.readString(s, "MyComp") == QStringLiteral("true");
  c.IBUser = ini.readString(s, "IBUser", QStringLiteral("SYSDBA"));
  c.IBPassword = ini.readString(s, "IBPassword", defaultPassword());
  c.CSUser = ini.readString(s, "CSUser", QStringLiteral("SYSDBA"));
  c.CSPassword = ini.readString(s, "CSPassword", defaultPassword());
  c.FundDomain = ini.readString(s, "FundDomain", QStringLiteral("TFOMS"));
  c.ArchiverPath = ini.readString(s, "ArchiverPath", QStringLiteral("rar"));
  c.OutboxPath = ini.readString(s, "OutboxPath", QDir::homePath() + QStringLiteral("/VipNet"));
  c.ScratchPath = ini.readString(s, "ScratchPath", QDir::homePath() + QStringLiteral("/SpATemp"));
  c.LockTimeout = ini.readInteger(s, "LockTimeout", kDefaultLockTimeout);
  if (c.LockTimeout <= 0) c.LockTimeout = kDefaultLockTimeout;  // a run never waits without a bound
  return c;
}

QString ReadRepPath(const IniFile& ini) {
  // The value is trimmed, so blanks around it do not reach the folder path.
  return ini.readString(QString::fromLatin1(Config::kSection), "REPPATH", Config::defaultRepPath()).trimmed();
}

int InsurerRegNumberFor(int whoDetail) {
  switch (whoDetail) {
    case 2778: return 45001;
    case 2779: return 45002;
    default: return 0;
  }
}
