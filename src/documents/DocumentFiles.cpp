/*
 * Builds the run's output and template paths from the run context, and wraps opening and saving
 * workbooks. Template lookup runs FindTemplate, then RequireTemplate, which on a miss reports
 * through ReportMissingTemplate and ReportDocumentsStop. StartWorkbook opens a found template, and
 * SaveWorkbook writes the result, recording each path in ctx.st.WrittenDocuments. Failures are
 * shown through reception::TellWhenNoRowsHeld.
 */
#include "documents/DocumentFiles.h"

#include "common/AppState.h"
#include "common/Operator.h"
#include "platform/fs/Fs.h"
#include "run/RunContext.h"
#include "run/RunSteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace documents {

// Example: ("Счет.xlsx", 3) gives "Счет_3.xlsx". An ordinal of 1, 0 or below returns the name
// unchanged. The suffix goes before the last dot only, and at the end when there is no dot.
QString NumberedFileName(const QString& name, int ordinal) {
  if (ordinal <= 1) return name;
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  const QString tail = QStringLiteral("_") + QString::number(ordinal);
  return dot < 0 ? name + tail : name.left(dot) + tail + name.mid(dot);
}

QString WorkFolderFile(const RunContext& ctx, const QString& name) { return fs::join(ctx.in.ReportFolder, name); }

QString TempFile(const RunContext& ctx, const QString& name) {
  // The scratch files and the out-of-region folder below them share OutputBaseDir/temp.
  return fs::join({ctx.st.OutputBaseDir, QStringLiteral("temp"), name});
}

QString OutOfRegionFile(const RunContext& ctx, const QString& name) {
  return fs::join({ctx.st.OutputBaseDir, QStringLiteral("temp"), QStringLiteral("Иногородние"), name});
}

void RemoveOutput(const QString& path) {
  // A folder or a missing path is left alone, and the result of QFile::remove is not checked.
  if (QFileInfo(path).isFile()) QFile::remove(path);
}

QString TemplateShownPath(const RunContext& ctx, const QString& name) {
  // Built from the folder setting alone, whether or not the file exists, so a message can name it.
  return fs::nativePath(ctx.app.ExcelTemplateDir + QStringLiteral("/") + name);
}

QString FindTemplate(const RunContext& ctx, const QString& name) {
  // An unset folder gives an empty result without any search.
  if (ctx.app.ExcelTemplateDir.isEmpty()) return {};
  const QString found = fs::findInFolder(ctx.app.ExcelTemplateDir, name);
  // The search result must also be a regular file, so a folder of that name counts as missing.
  return !found.isEmpty() && QFileInfo(found).isFile() ? found : QString();
}

QString MissingTemplateText(const RunContext& ctx, const QString& name) {
  // When no settings path is known, the message names Vornak.ini.
  const QString ini = ctx.app.ExcelPathIni.isEmpty() ? QStringLiteral("Vornak.ini") : fs::nativePath(ctx.app.ExcelPathIni);
  // A blank or whitespace-only folder gets the "not set" text. " (файла нет)" is added only when a
  // settings path is known but that file does not exist.
  if (ctx.app.ExcelTemplateDir.trimmed().isEmpty())
    return QStringLiteral("Не найден файл-шаблон %1: папка шаблонов не задана. Укажите её в ключе ExcelPath раздела "
                          "[Options] файла %2%3.")
        .arg(name, ini,
             QFileInfo::exists(ctx.app.ExcelPathIni) || ctx.app.ExcelPathIni.isEmpty() ? QString()
                                                                                         : QStringLiteral(" (файла нет)"));
  return QStringLiteral("Не найден файл-шаблон %1 (папка шаблонов задана ключом ExcelPath файла %2).")
      .arg(TemplateShownPath(ctx, name), ini);
}

void ReportDocumentsStop(RunContext& ctx, const QString& text) {
  // The lambda receives the Operator to close the progress window and restore the main window.
  reception::TellWhenNoRowsHeld(ctx, text, QStringLiteral("Ошибка"), MsgIcon::Error, [](Operator& op) {
    op.progressClose();
    op.restoreMainWindow();
  });
}

void ReportMissingTemplate(RunContext& ctx, const QString& name) { ReportDocumentsStop(ctx, MissingTemplateText(ctx, name)); }

// Returns empty after the message, so callers must test for empty and end the run themselves.
QString RequireTemplate(RunContext& ctx, const QString& name) {
  const QString found = FindTemplate(ctx, name);
  if (found.isEmpty()) ReportMissingTemplate(ctx, name);
  return found;
}

std::unique_ptr<workbook::Workbook> StartWorkbook(RunContext& ctx, const QString& templatePath) {
  try {
    // Only workbook::Error is caught; any other exception reaches the caller.
    return workbook::Workbook::open(templatePath);
  } catch (const workbook::Error&) {
    reception::TellWhenNoRowsHeld(ctx, QStringLiteral("Выгрузка в Excel не возможна!"), QStringLiteral("Ошибка!"),
                                  MsgIcon::Error);
    return nullptr;
  }
}

void SaveWorkbook(RunContext& ctx, workbook::Workbook& book, const QString& path) {
  QString error;
  const QString dir = QFileInfo(path).absolutePath();
  // A folder that cannot be created is rethrown as workbook::Error, so callers handle a single
  // error type.
  if (!fs::makePath(dir, &error)) throw workbook::Error(error);
  ctx.st.WrittenDocuments << path;  // before saving: a save that fails halfway is removed all the same
  book.saveAs(path);
}

}  // namespace documents
