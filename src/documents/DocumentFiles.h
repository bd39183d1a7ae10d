#pragma once

// Where the documents go and what they start from: output paths, the templates, a workbook
// started from its template and saved.

#include "platform/workbook/Workbook.h"

#include <QString>

#include <memory>

struct RunContext;

namespace documents {

// The file name of the ordinal-th document of one name: the first keeps the name, the next get
// "_2", "_3" ... before the extension.
QString NumberedFileName(const QString& name, int ordinal);

// Output paths: the run's report folder, the scratch folder base + "temp" and its out-of-region
// folder "Иногородние".
QString WorkFolderFile(const RunContext& ctx, const QString& name);
QString TempFile(const RunContext& ctx, const QString& name);
QString OutOfRegionFile(const RunContext& ctx, const QString& name);

// Deletes an earlier output of exactly that name (never an institution's own workbook whose
// name differs only in letter case); a failure is ignored.
void RemoveOutput(const QString& path);

// The template file of the template folder; empty when the folder is not set or the file is
// missing. templateShownPath gives the path a message names.
QString FindTemplate(const RunContext& ctx, const QString& name);
QString TemplateShownPath(const RunContext& ctx, const QString& name);
// "Не найден файл-шаблон ...", naming the key ExcelPath and the file it is read from.
QString MissingTemplateText(const RunContext& ctx, const QString& name);
// An error message (caption "Ошибка") that stops the document writing, then the progress window
// closed and the main window restored, when the run holds no written rows; the caller ends the run.
void ReportDocumentsStop(RunContext& ctx, const QString& text);
// ReportDocumentsStop with the missing template's text.
void ReportMissingTemplate(RunContext& ctx, const QString& name);
// The template file; empty after the missing template's message (ReportMissingTemplate).
QString RequireTemplate(RunContext& ctx, const QString& name);
// Opens a template as a new workbook; nothing (after "Выгрузка в Excel не возможна!") when it
// cannot be opened.
std::unique_ptr<workbook::Workbook> StartWorkbook(RunContext& ctx, const QString& templatePath);
// Saves the workbook, creating its folder first, and counts it among the run's written documents.
// Throws workbook::Error.
void SaveWorkbook(RunContext& ctx, workbook::Workbook& book, const QString& path);

}  // namespace documents
