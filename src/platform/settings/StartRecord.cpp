/*
 * Writes the start record into an ini file. open creates the folder and the file and must succeed
 * before write. write loads the file afresh and sets each value with a save of its own.
 */
#include "platform/settings/StartRecord.h"

#include "platform/settings/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString StartRecord::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/vornak/registry.ini");
}

StartRecord::StartRecord(QString path) : path_(std::move(path)) {}

bool StartRecord::open() {
  open_ = false;
  if (!QDir().mkpath(QFileInfo(path_).absolutePath())) return false;
  QFile f(path_);
  if (!f.open(QIODevice::ReadWrite)) return false;
  open_ = true;
  return true;
}

// Days since 30.12.1899: 31.12.1899 gives 1, 1.1.1900 gives 2, written as "2.0".
double StartRecord::dayNumber(const QDate& d) { return static_cast<double>(QDate(1899, 12, 30).daysTo(d)); }

bool StartRecord::write(const QString& programPath, const QDate& startDate, const QString& database,
                        const QString* userName) {
  if (!open_) return false;
  IniFile ini(path_);
  const QString s = QString::fromLatin1(kSection);
  bool ok = ini.writeString(s, "PATH", programPath);
  // The write comes before && ok, so every value is attempted even after one fails.
  ok = ini.writeString(s, "LastStart", QString::number(dayNumber(startDate), 'f', 1)) && ok;
  ok = ini.writeString(s, "DataBase", database) && ok;
  if (userName) ok = ini.writeString(s, "UserName", *userName) && ok;
  return ok;
}
