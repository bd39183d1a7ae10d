#pragma once

#include <QSqlDatabase>
#include <QString>
#include <vector>

struct RunContext;
struct RunState;

namespace reception {

// What became of the report rows of a failed or killed run.
struct RunReportsRemoval {
  std::vector<int> removed;  // reports whose committed rows were removed
  int stays = 0;             // their stays (STACION rows) removed with them
  int accounts = 0;          // package accounts (XML_FILES rows) removed with them
  bool markTaken = true;     // the mark asked for went with the reports
  bool markGone = false;     // the mark asked for was not there; nothing was done
  QString error;             // why the removal failed; nothing was removed then
};

// "отчет № 5" or "отчеты № 5, 6".
QString ReportNumbersText(const std::vector<int>& repns);
// "(отчеты № 5, 6 вместе со случаями, всего случаев: 3000)." for what a removal removed.
QString RemovedReportsText(const RunReportsRemoval& removal);

// Removes the REPORTS rows of these numbers with their stays (and so their treatment records
// and everything below them) and their package accounts, and the run mark markId (0: none) with
// its list of reports, in one transaction of the run's own that ends with it (no run's
// transaction may be open): all or nothing. The mark is taken first: when it is not there
// (markGone), or cannot be taken (another desk is taking it: the delete waits for that desk's
// transaction and then conflicts; error says why), nothing is done and markTaken is false.
RunReportsRemoval RemoveRunReports(RunContext& ctx, const std::vector<int>& repns, int markId = 0);

// Deletes a mark and its list of reports in the connection's open transaction: the marks
// deleted (0 or 1), -1 when the statements failed (*error: the engine's text).
int DeleteRunMark(const QSqlDatabase& db, int id, QString* error = nullptr);

// The report rows a failed run could not remove, and why.
struct FailedRunLeft {
  std::vector<int> repns;  // none: nothing was left
  QString error;           // why the removal failed
  bool markLeft = false;   // the run's mark stays: the next run of the institution and period removes them
  // The act's lines: what was not removed and why, and who removes it.
  QString failedLine() const;
  QString whatNext() const;
};

// The message of a failed run: why it stopped (a server's text after its meaning in Russian) and
// what became of the data it had saved. A lost connection is told first, with what happens to the
// data left and what to do.
QString FailedRunMessage(const QString& why, const FailedRunLeft& left);

// Ends a run that failed: what it had not committed is rolled back, the documents it had written
// are removed, the report rows it had registered and committed are removed with everything below
// them (so a failed forming run leaves its package and account numbers free) together with the
// run's mark, the act says why the run stopped and what became of its data (a closed act is
// opened again for it), and the error is shown unless the run has shown its own message already.
// When the removal fails the mark stays (AppState::LeftRunMarks): the next run of the institution
// and period removes them, and the act says so.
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
