#pragma once

#include <QString>

struct Config;

// The program that handles files of an extension (without the point): for "rar" the archiver
// of the setting ArchiverPath, looked up on PATH when it is a bare name. The setting is read
// like an open command: from the first "%" on it is cut, one leading and one trailing double
// quote are removed, then trailing blanks and quotes. Empty when nothing is configured or the
// program is not found, and for any other extension.
QString GetAssociatedExe(const Config& config, const QString& extension);
