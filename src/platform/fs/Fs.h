#pragma once

#include <QString>
#include <QStringList>

// File-system helpers: names the institutions write in any letter case, Windows-style
// separators in stored paths, copies and a guarded folder clear.
namespace fs {

// "a\b\c" and "a/b/c" both become the platform's form.
QString nativePath(const QString& path);
// Joins parts with exactly one separator between them.
QString join(const QString& a, const QString& b);
QString join(const QStringList& parts);
// Ensures a trailing separator.
QString withSlash(const QString& dir);

// The file or folder of that name in dir, ignoring letter case; empty when there is none.
// An exact match wins over others.
QString findInFolder(const QString& dir, const QString& name);
// Resolves a relative path below base part by part ignoring case; empty when some part is missing.
QString findPath(const QString& base, const QString& relative);

enum class Overwrite { Never, Always };
// Copies src to dst. With Never an existing dst is left alone and counts as success
// (*skipped is set). Returns false with *error set when the copy failed.
bool copyFile(const QString& src, const QString& dst, Overwrite mode, QString* error = nullptr,
              bool* skipped = nullptr);

// Creates the folder and its parents; false with *error when it cannot.
bool makePath(const QString& dir, QString* error = nullptr);

// Deletes every file and subfolder below dir, the folder itself stays. Refuses an empty,
// relative or root path; never follows a link out of the folder (links are removed, not
// entered). Returns true only when the folder is empty afterwards; *error names what remained.
bool clearFolder(const QString& dir, QString* error = nullptr);

}  // namespace fs
