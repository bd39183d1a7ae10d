#pragma once

#include <QDate>
#include <QString>

// The program's version as major.minor.release (the build's project version); fileName is
// accepted for the callers that name the program file and is not otherwise read.
QString GetFileVersionText(const QString& fileName = QString());
// The date of the program file (today when it cannot be read).
QDate GetExeFileDate();
