#pragma once

#include <QString>

// The causes of failed file work in Russian, for messages and acts.
namespace fs {

// The system's error errnum (an errno value) in Russian; an error without a text of ours keeps
// the system's text with its code.
QString systemErrorText(int errnum);

// Why reading a file failed: the system's error errnum of the failing call, else fallback.
QString readErrorText(int errnum, const QString& fallback);

// Why writing the file path failed: the error errnum of the failing call when it belongs to the
// disk or the folder, else what the folder shows now (no space left, read-only, no permission),
// else the system's text of errnum; with no cause known, fallback (the device's own text) in
// brackets. A cause of the disk or the folder names the folder.
QString writeErrorText(const QString& path, int errnum, const QString& fallback = QString());

}  // namespace fs
