#pragma once

#include <QString>

#include <functional>

class BudgetContext;
class Operator;
struct RunContext;

// File routines of the archiving of formed report folders.

// Copies a file into a folder (or onto a file path), replacing an existing target; true when
// the copy is complete.
bool ShellCopyFile(const QString& source, const QString& target);

// Moves a file into a folder: a copy, then the source is deleted only when the copy is there
// whole. True when moved.
bool MoveFileInto(const QString& source, const QString& folder);

// Copies the contents of source into target (created with its parents), subfolders included.
// Returns the result of the last entry handled: false when source is missing or empty, target
// cannot be made, or (with stopOnFailure) at the first entry that fails. With overwrite false an
// existing target file is left alone and counts as copied. Links are never followed: a link
// entry fails.
bool CopyDirTree(const QString& source, const QString& target, bool stopOnFailure, bool overwrite);

// Deletes a folder with everything below it; read-only files are made writable first. A file
// that cannot be deleted is reported ("Could NOT delete " + path) and the walk goes on. Links
// are removed, not entered. Refuses an empty, relative or root path. Always true. A run tells
// its failures when it holds no written rows.
bool DeleteDirTree(const QString& folder, Operator& op);
bool DeleteDirTree(const QString& folder, const std::function<void(const QString&)>& tell);

// The archiving of a formed reception report: the tables copied and the workbooks and the act
// moved into the payment kind's subfolder (OplatName), and the folder "Отчет по стационару"
// moved there too.
void ArchiveReportFiles(RunContext& ctx);

namespace budget {

// The archiving of a formed budget report: the tables copied and the workbooks and the act moved
// into the subfolder "Бюджет".
void ArchiveBudgetReportFiles(BudgetContext& c);

}  // namespace budget
