/*
 * Gives the version text from the build's VORNAK_VERSION_TEXT and the program file's modification
 * date.
 */
#include "common/Version.h"

#include <QCoreApplication>
#include <QFileInfo>

QString GetFileVersionText(const QString&) { return QStringLiteral(VORNAK_VERSION_TEXT); }

QDate GetExeFileDate() {
  const QFileInfo fi(QCoreApplication::applicationFilePath());
  const QDateTime t = fi.lastModified();
  return t.isValid() ? t.date() : QDate::currentDate();
}
