#include "run/RunEnd.h"

#include "common/AppState.h"
#include "common/Operator.h"
#include "common/RunError.h"
#include "data/ServerTexts.h"
#include "data/Statements.h"
#include "platform/fs/Fs.h"
#include "run/RunContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QStringList>
#include <algorithm>
#include <utility>

namespace reception {

QString ReportNumbersText(const std::vector<int>& repns) {
  QStringList numbers;
  for (int repn : repns) numbers << QString::number(repn);
  return (repns.size() == 1 ? QStringLiteral("отчет № ") : QStringLiteral("отчеты № ")) +
         numbers.join(QStringLiteral(", "));
}

namespace {

// The closing lines of a failed run, after an empty line; a closed act is opened again.
void AppendToAct(RunContext& ctx, const QStringList& lines) {
  if (ctx.st.ActFilePath.isEmpty()) return;
  try {
    if (!ctx.act.isOpen()) ctx.act.reopen(ctx.st.ActFilePath);
    ctx.act.line();
    for (const QString& l : lines) ctx.act.line(l);
  } catch (const RunError&) {
  }
  try {
    ctx.act.close();
  } catch (const RunError&) {
  }
}

QString ScratchFolder(const RunState& st) {
  return st.OutputBaseDir.isEmpty() ? QString() : QDir::cleanPath(st.OutputBaseDir + QStringLiteral("temp"));
}

// The act of the registry-package route lies in the scratch folder, which is cleared: a failed
// run's act moves up into the report folder, and so does the unfinished file that holds an act
// not put in place (*unplaced follows it).
void KeepActOutOfScratch(RunState& st, QString* unplaced) {
  const QString scratch = ScratchFolder(st);
  const auto moveUp = [&](QString& path, const QString& suffix) {
    const QFileInfo file(path);
    if (scratch.isEmpty() || path.isEmpty() || !file.isFile() || QDir::cleanPath(file.absolutePath()) != scratch) return;
    const QString target =
        ActWriter::freePath(QDir(st.OutputBaseDir).filePath(file.fileName().chopped(suffix.size()))) + suffix;
    if (QFile::rename(path, target)) path = target;
  };
  const QString act = st.ActFilePath;
  const QString part = QStringLiteral(".part");
  moveUp(st.ActFilePath, act.endsWith(part) ? part : QString());
  if (*unplaced == act) *unplaced = st.ActFilePath;
  else moveUp(*unplaced, part);
}

// Removes the folder when no file lies below it (empty subfolders go with it); files are never touched.
void RemoveEmptyFolders(const QString& dir) {
  const QFileInfoList subfolders = QDir(dir).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QFileInfo& sub : subfolders)
    if (!sub.isSymLink()) RemoveEmptyFolders(sub.absoluteFilePath());
  QDir().rmdir(dir);
}

}  // namespace

namespace {

QStringList WorkbookSignatures(const QString& folder) {
  QStringList out;
  const QFileInfoList books =
      QDir(folder).entryInfoList({QStringLiteral("*.xlsx"), QStringLiteral("*.xls")}, QDir::Files | QDir::Hidden);
  for (const QFileInfo& f : books)
    out << f.fileName() + QLatin1Char('|') + QString::number(f.lastModified().toMSecsSinceEpoch()) +
               QLatin1Char('|') + QString::number(f.size());
  return out;
}

}  // namespace

void NoteReportFolderWorkbooks(RunContext& ctx) {
  ctx.st.WorkbooksBefore = ctx.in.Accepting() ? QStringList() : WorkbookSignatures(ctx.in.ReportFolder);
}

void RemoveFormingOutput(RunContext& ctx) {
  RunState& st = ctx.st;
  if (ctx.in.Accepting() || ctx.in.ReportFolder.isEmpty()) return;
  const QDir folder(ctx.in.ReportFolder);
  for (const QString& signature : WorkbookSignatures(ctx.in.ReportFolder))
    if (!st.WorkbooksBefore.contains(signature)) QFile::remove(folder.filePath(signature.section(QLatin1Char('|'), 0, 0)));
  if (st.FormingCopiesMade) RemoveWorkingCopies(ctx.in.ReportFolder);
  st.FormingCopiesMade = false;
}

void RemoveWorkingCopies(const QString& reportFolder) {
  const QString copies = fs::join(reportFolder, QStringLiteral("Отчет по стационару"));
  if (QFileInfo(copies).isDir() && fs::clearFolder(copies)) QDir().rmdir(copies);
}

QString RemovedReportsText(const RunReportsRemoval& removal) {
  return QStringLiteral("(") + ReportNumbersText(removal.removed) +
         (removal.accounts > 0 ? QStringLiteral(" вместе со случаями и счетами пакетов")
                               : QStringLiteral(" вместе со случаями")) +
         QStringLiteral(", всего случаев: ") + QString::number(removal.stays) + QStringLiteral(").");
}

int DeleteRunMark(const QSqlDatabase& db, int id, QString* error) {
  // The mark first: a desk that takes it at the same moment conflicts here.
  Statement mark(db), reports(db);
  if (!mark.tryPrepare(QStringLiteral("delete from run_marks where id=:id"), error)) return -1;
  mark.bind(QStringLiteral(":id"), id);
  if (!mark.tryExec(error)) return -1;
  const int deleted = std::max(0, mark.rowsAffected());
  if (!reports.tryPrepare(QStringLiteral("delete from run_mark_reports where mark_id=:id"), error)) return -1;
  reports.bind(QStringLiteral(":id"), id);
  if (!reports.tryExec(error)) return -1;
  return deleted;
}

RunReportsRemoval RemoveRunReports(RunContext& ctx, const std::vector<int>& repns, int markId) {
  RunReportsRemoval result;
  if (repns.empty() && markId == 0) return result;
  QSqlDatabase& db = ctx.db;
  if (ctx.tx.isOpen()) {
    result.error = db.lastError().text();
    return result;
  }
  if (!ctx.tx.tryBegin(&result.error)) return result;
  // Taken first: a mark another desk has taken or is taking (a conflict) is left to it.
  if (markId != 0) {
    if (const int taken = DeleteRunMark(db, markId, &result.error); taken != 1) {
      ctx.tx.rollback();
      result.markTaken = false;
      result.markGone = taken == 0;
      return result;
    }
  }
  Statement count(db), accounts(db), stays(db), records(db), reports(db);
  // result.error holds the driver's text.
  const auto fail = [&] {
    result.removed.clear();
    result.stays = result.accounts = 0;
    for (Statement* statement : {&count, &accounts, &stays, &records, &reports}) statement->finish();
    ctx.tx.rollback();
    return result;
  };
  // The stays take their treatment records and everything below them along.
  const std::pair<Statement*, const char*> statements[] = {
      {&count, "select count(*) from stacion where repn = :repn"},
      {&accounts, "delete from xml_files where repn = :repn"},
      {&stays, "delete from stacion where repn = :repn"},
      {&records, "delete from mtl where repn = :repn"},
      {&reports, "delete from reports where repn = :repn"},
  };
  for (const auto& [q, sql] : statements)
    if (!q->tryPrepare(QString::fromLatin1(sql), &result.error)) return fail();
  for (int repn : repns) {
    for (const auto& [q, sql] : statements) {
      q->bind(QStringLiteral(":repn"), repn);
      if (!q->tryExec(&result.error)) return fail();
      if (q == &count && q->next()) result.stays += q->value(0).toInt();
    }
    count.finish();
    result.accounts += std::max(0, accounts.rowsAffected());
    if (reports.rowsAffected() > 0) result.removed.push_back(repn);
  }
  for (const auto& [q, sql] : statements) q->finish();
  try {
    ctx.tx.commitAtEnd(QString());
  } catch (const RunError& e) {
    result.error = e.text();
    result.removed.clear();
    result.stays = result.accounts = 0;
    ctx.tx.rollback();
  }
  return result;
}

QString FailedRunLeft::failedLine() const {
  return QStringLiteral("Не удалось удалить из базы данных сохраненные до ошибки данные этого приема (") +
         ReportNumbersText(repns) + QStringLiteral("): ") + error;
}

QString FailedRunLeft::whatNext() const {
  return markLeft ? QStringLiteral("Их удалит из базы данных следующий прием этого ЛПУ за этот период.")
                  : QStringLiteral("Проверьте эти отчеты и удалите их перед повторным приемом.");
}

QString FailedRunMessage(const QString& why, const FailedRunLeft& left) {
  if (!firebird::connectionLost(why) && !firebird::connectionLost(left.error)) {
    QString message = firebird::explainServerText(why);
    if (!left.repns.empty()) message += QStringLiteral("\n\n") + left.failedLine() + QStringLiteral("\n") + left.whatNext();
    return message;
  }
  QString message = firebird::serverTextMeaning(firebird::connectionLost(why) ? why : left.error) +
                    QStringLiteral(" Прием остановлен.");
  if (!left.repns.empty())
    message += QStringLiteral("\nСохраненные до ошибки данные этого приема (") + ReportNumbersText(left.repns) +
               QStringLiteral(") остались в базе данных. ") + left.whatNext();
  message += QStringLiteral("\nДождитесь, когда сервер базы данных снова будет доступен, и повторите прием.") +
             QStringLiteral("\n\nСообщение сервера баз данных: ") + why;
  if (!left.error.isEmpty()) message += QStringLiteral("\n") + left.error;
  return message;
}

void EndFailedRun(RunContext& ctx, const QString& failure, bool showMessage) {
  RunState& st = ctx.st;
  const QString why = RunTransaction::failureReason(failure);
  // Nothing started beside the run outlives it: the work of the phases ended with their scopes.
  ctx.tx.rollback();
  // No document of a failed run is left half-made: what it had written goes.
  for (const QString& path : std::as_const(st.WrittenDocuments))
    if (QFileInfo(path).isFile()) QFile::remove(path);
  st.WrittenDocuments.clear();
  // The reports go with the run's mark, or neither does: a mark left covers them for the next run.
  int mark = st.RunMarkId;
  RunReportsRemoval removal = RemoveRunReports(ctx, st.RegisteredRepns, mark);
  if (removal.markGone) {  // deleted by hand meanwhile: the reports go all the same
    mark = 0;
    removal = RemoveRunReports(ctx, st.RegisteredRepns);
  }
  const bool markLeft = mark != 0 && !removal.error.isEmpty();
  if (!markLeft) st.RunMarkId = 0;

  QStringList lines{QStringLiteral("Прием прерван из-за ошибки: ") + why};
  FailedRunLeft left;
  if (!removal.error.isEmpty() && !st.RegisteredRepns.empty()) {
    left = {st.RegisteredRepns, removal.error, markLeft};
    lines << left.failedLine() << left.whatNext();
  } else {
    if (!removal.removed.empty())
      lines << QStringLiteral("Сохраненные до ошибки данные этого приема удалены из базы данных ") +
                   RemovedReportsText(removal);
    lines << QStringLiteral("Изменения этого приема в базе данных отменены.");
  }
  AppendToAct(ctx, lines);
  RemoveFormingOutput(ctx);
  // An act that could not be put in place (a full disk, a read-only folder) is named: the next
  // run of the folder closes it.
  QString unplaced = ctx.act.isOpen() ? QString() : ctx.act.unplaced();
  KeepActOutOfScratch(st, &unplaced);
  RemoveEmptyScratchFolder(st);
  if (markLeft) ctx.app.LeftRunMarks.push_back({mark, st.ActFilePath});
  QString message = FailedRunMessage(why, left);
  if (!unplaced.isEmpty() && QFileInfo(unplaced).isFile())
    message += QStringLiteral("\n\nАкт приема не удалось поместить на место, он находится в файле ") +
               fs::nativePath(unplaced);

  ctx.op.progressClose();
  ctx.op.restoreMainWindow();
  if (showMessage) ctx.op.message(message, QStringLiteral("Ошибка"), MsgIcon::Error);
}

void RemoveEmptyScratchFolder(const RunState& st) {
  const QString scratch = ScratchFolder(st);
  if (!scratch.isEmpty()) RemoveEmptyFolders(scratch);
}

}  // namespace reception
