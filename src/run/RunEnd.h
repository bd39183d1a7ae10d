#pragma once

#include <QSqlDatabase>
#include <QString>
#include <vector>

struct RunContext;
struct RunState;

namespace reception {

// What became of the report rows of a failed run.
struct RunReportsRemoval {
  std::vector<int> removed;  // reports whose committed rows were removed
  int accounts = 0;          // package accounts (XML_FILES rows) removed with them
  QString error;             // why the removal failed; nothing was removed then
};

// "отчет № 5" or "отчеты № 5, 6".
QString ReportNumbersText(const std::vector<int>& repns);

// Removes the REPORTS rows of these numbers with their stays (and so their treatment records
// and everything below them) and their package accounts, in a transaction of the run's own that
// ends with it (no run's transaction may be open).
RunReportsRemoval RemoveRunReports(RunContext& ctx, const std::vector<int>& repns);

// Ends a run that failed: what it had not committed is rolled back, the documents it had written
// are removed, the report rows it had registered and committed are removed with everything below
// them (so a failed forming run leaves its package and account numbers free), the act says why
// the run stopped and what became of its data (a closed act is opened again for it), and the
// error is shown unless the run has shown its own message already.
void EndFailedRun(RunContext& ctx, const QString& why, bool showMessage = true);

// A forming run notes the workbooks of its report folder when it begins; when it fails it
// removes the workbooks it wrote there (new or changed ones) and its working dBase copies.
void NoteReportFolderWorkbooks(RunContext& ctx);
void RemoveFormingOutput(RunContext& ctx);
// Removes the working dBase copies of a forming run ("Отчет по стационару" of the report folder).
void RemoveWorkingCopies(const QString& reportFolder);

// Removes the run's scratch folder (the report folder's "temp") when the run left no file in it.
void RemoveEmptyScratchFolder(const RunState& st);

}  // namespace reception
