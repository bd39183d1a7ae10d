/*
 * Archives a formed report folder by copying the support tables and moving the report workbooks
 * and the act file into a subfolder. The general report's subfolder is named by ctx.st.OplatName
 * and the budget report's is Бюджет. ArchiveFiles does the per-name work through WorkbookFiles,
 * ShellCopyFile and MoveFileInto. The general path also copies the Отчет по стационару tree with
 * CopyDirTree and then removes it with DeleteDirTree. The budget path rewrites ctx.st.ActFilePath
 * and, when the report is registered, the REPORTS row.
 */
#include "budget/BudgetArchive.h"

#include "budget/BudgetContext.h"
#include "common/Operator.h"
#include "platform/fs/Fs.h"
#include "run/RunContext.h"
#include "run/RunSteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace budget;

namespace {

// The archiving of a formed budget report folder.
class ArchiveSteps : BudgetPhase {
 public:
  using BudgetPhase::BudgetPhase;
  void ArchiveBudgetReportFiles();
};

// Empty, relative and root paths count as unsafe, so a blank setting never reaches the recursive
// delete in DeleteDirTree.
bool IsUnsafeFolder(const QString& folder) {
  if (folder.isEmpty() || QDir::isRelativePath(folder)) return true;
  return QDir(folder).isRoot() || QDir::cleanPath(folder) == QDir::rootPath();
}

// The files of a name in the folder in any letter case, with .xls also as .xlsx.
QStringList WorkbookFiles(const QString& folder, const QString& xlsName) {
  QStringList found;
  // The .xlsx twin is looked up too, and a path found for both names is listed once so it is not
  // moved twice.
  for (const QString& name : {xlsName, xlsName + QLatin1Char('x')}) {
    const QString path = fs::findInFolder(folder, name);
    if (!path.isEmpty() && !found.contains(path)) found << path;
  }
  return found;
}

// Copies the existing tables and moves the existing workbooks into the subfolder.
void ArchiveFiles(const QString& folder, const QString& sub, const QStringList& tables, const QStringList& workbooks) {
  // Tables are copied and so stay in the folder, while workbooks are moved; names that are not
  // found are skipped without error.
  for (const QString& table : tables) {
    const QString path = fs::findInFolder(folder, table);
    if (!path.isEmpty()) ShellCopyFile(path, sub);
  }
  for (const QString& name : workbooks)
    for (const QString& path : WorkbookFiles(folder, name)) MoveFileInto(path, sub);
}

}  // namespace

bool ShellCopyFile(const QString& source, const QString& target) {
  const QFileInfo t(target);
  // A folder target receives the file under its own name; any other target is the destination path
  // itself, and an existing file there is overwritten.
  const QString dst = t.isDir() ? QDir(target).filePath(QFileInfo(source).fileName()) : target;
  return fs::copyFile(source, dst, fs::Overwrite::Always);
}

bool MoveFileInto(const QString& source, const QString& folder) {
  // The source is removed only after the copy exists with the same size, so a failed or short copy
  // leaves the original in place and returns false.
  if (!ShellCopyFile(source, folder)) return false;
  const QFileInfo copy(QDir(folder).filePath(QFileInfo(source).fileName()));
  if (!copy.exists() || copy.size() != QFileInfo(source).size()) return false;
  return QFile::remove(source);
}

bool CopyDirTree(const QString& source, const QString& target, bool stopOnFailure, bool overwrite) {
  const QDir s(source);
  if (!s.exists()) return false;
  if (!fs::makePath(target)) return false;
  // The result is that of the last entry handled. With stopOnFailure it is false at the first
  // failure, and an empty source also gives false. Symbolic links are never followed and count as
  // failures.
  bool result = false;
  const QFileInfoList entries =
      s.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& e : entries) {
    const QString to = QDir(target).filePath(e.fileName());
    if (e.isSymLink())
      result = false;
    else if (e.isDir())
      result = CopyDirTree(e.absoluteFilePath(), to, stopOnFailure, overwrite);
    else if (!overwrite && QFileInfo::exists(to))
      result = true;
    else
      result = fs::copyFile(e.absoluteFilePath(), to, fs::Overwrite::Always);
    if (!result && stopOnFailure) break;
  }
  return result;
}

bool DeleteDirTree(const QString& folder, Operator& op) {
  return DeleteDirTree(folder, [&op](const QString& text) { op.message(text); });
}

bool DeleteDirTree(const QString& folder, const std::function<void(const QString&)>& tell) {
  // Unsafe folders are skipped but reported as success; any other failure is only told through
  // tell, the walk goes on, and true is returned.
  if (IsUnsafeFolder(folder)) return true;
  const QDir dir(folder);
  const QFileInfoList entries =
      dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& e : entries) {
    const QString path = e.absoluteFilePath();
    if (e.isDir() && !e.isSymLink()) {
      DeleteDirTree(path, tell);
      continue;
    }
    QFile f(path);
    // Read-only files get owner write permission first so that remove can succeed.
    if (!e.isSymLink() && !e.isWritable())
      f.setPermissions(f.permissions() | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    if (!f.remove()) tell(QStringLiteral("Could NOT delete ") + QDir::toNativeSeparators(path));
  }
  QDir().rmdir(folder);
  return true;
}

void ArchiveReportFiles(RunContext& ctx) {
  const QString folder = ctx.in.ReportFolder;
  const QString word = ctx.st.OplatName;
  // Without OplatName there is no subfolder name, so nothing is archived.
  if (word.isEmpty()) return;
  const QString sub = QDir(folder).filePath(word);
  fs::makePath(sub);
  const QString n = QString::number(ctx.in.HospitalType);
  QStringList workbooks;
  // Each pattern takes the hospital type number; for example, type 2 gives sreestr2.xls and
  // sfakt2_FF.xls.
  for (const char* pattern : {"sreestr%1.xls", "sreestr%1_Neprik.xls", "sfakt%1.xls", "sfakt%1_Neprik.xls",
                              "sfakt%1_FF.xls", "sfakt%1_TF.xls", "sfakt%1_TR.xls", "profils%1.xls", "sreestri%1.xls",
                              "sfakti%1.xls", "sfakti%1_FF.xls", "sfakti%1_TF.xls", "profilsi%1.xls"})
    workbooks << QString::fromLatin1(pattern).arg(n);
  ArchiveFiles(folder, sub,
               {QStringLiteral("stacion.dbf"), QStringLiteral("mtl.dbf"), QStringLiteral("operat.dbf"),
                QStringLiteral("parents.dbf"), QStringLiteral("mtlusl.dbf")},
               workbooks);
  if (!ctx.st.ActFilePath.isEmpty() && QFileInfo::exists(ctx.st.ActFilePath)) MoveFileInto(ctx.st.ActFilePath, sub);
  // The report tree's contents go straight into the subfolder, and the tree is deleted only when
  // the copy reports success.
  const QString report = QDir(folder).filePath(QStringLiteral("Отчет по стационару"));
  if (CopyDirTree(report, sub, true, true) && QFileInfo(report).isDir())
    DeleteDirTree(report, [&ctx](const QString& text) { reception::TellWhenNoRowsHeld(ctx, text); });
}

void ArchiveSteps::ArchiveBudgetReportFiles() {
  const QString folder = ctx.in.ReportFolder;
  const QString sub = QDir(folder).filePath(QStringLiteral("Бюджет"));
  fs::makePath(sub);
  const QString n = QString::number(N);
  ArchiveFiles(folder, sub,
               {QStringLiteral("stacion.dbf"), QStringLiteral("mtl.dbf"), QStringLiteral("otpusk.dbf"),
                QStringLiteral("operat.dbf"), QStringLiteral("mtlusl.dbf")},
               {QStringLiteral("sreestr") + n + QStringLiteral(".xls"), QStringLiteral("sfakt") + n + QStringLiteral(".xls"),
                QStringLiteral("profils") + n + QStringLiteral(".xls")});
  const QString actPath = ctx.st.ActFilePath;
  if (actPath.isEmpty() || !QFileInfo::exists(actPath)) return;
  if (!MoveFileInto(actPath, sub)) return;
  const QFileInfo act(actPath);
  // The stored path is rebuilt as the act's folder plus Бюджет/ and its file name; the REPORTS row
  // gets it with native separators only when ReportRegistered is set.
  ctx.st.ActFilePath = QDir(act.absolutePath()).filePath(QStringLiteral("Бюджет/") + act.fileName());
  if (b.ReportRegistered) {
    Statement q(ctx.db, QStringLiteral("update REPORTS set FILE_OSH = :p_PATH where REPN = :p_REPN"));
    q.bind(QStringLiteral(":p_PATH"), QDir::toNativeSeparators(ctx.st.ActFilePath));
    q.bind(QStringLiteral(":p_REPN"), ctx.st.CurRepn);
    q.exec();
  }
}

void budget::ArchiveBudgetReportFiles(BudgetContext& c) { ArchiveSteps(c).ArchiveBudgetReportFiles(); }
