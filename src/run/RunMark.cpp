#include "run/RunMark.h"

#include "common/AppState.h"
#include "common/RunError.h"
#include "platform/codepage/Codepage.h"
#include "data/Statements.h"
#include "data/Transaction.h"
#include "platform/fs/Fs.h"
#include "run/ActWriter.h"
#include "run/RunContext.h"
#include "run/RunEnd.h"
#include "run/RunSteps.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSysInfo>
#include <algorithm>
#include <set>
#include <vector>

namespace reception {

namespace {

struct KilledRun {
  int id = 0;
  QString desk;
  QDateTime started;
  QString folder;
  QString act;
  bool forming = false;
  bool failed = false;  // a run of this window that failed and could not remove its reports
};

KilledRun readMark(const Statement& q) {
  return {q.value(0).toInt(), q.value(1).toString(), q.value(2).toDateTime(), q.value(3).toString(),
          q.value(4).toString(), q.value(5).toInt() == 1};
}

// Marks of the institution and period whose connection is gone, and those this window's failed
// runs left (one that is gone meanwhile is forgotten). A connection of another user is seen by an
// administrator only: a mark of another user counts as live for anyone else.
std::vector<KilledRun> killedRuns(RunContext& ctx) {
  std::vector<KilledRun> runs;
  {
    Statement q(OutsideTransaction{ctx.db});
    q.tryPrepare(QStringLiteral(
        "select m.id, m.desk, m.started, m.folder, m.act, m.forming from run_marks m\n"
        "where m.lpu=:lpu and m.date_beg=:dbeg and m.attachment_id<>current_connection\n"
        "  and (m.user_name=current_user or current_user='SYSDBA')\n"
        "  and not exists (select 1 from mon$attachments a where a.mon$attachment_id=m.attachment_id)\n"
        "order by m.id"), nullptr);
    q.bind(QStringLiteral(":lpu"), ctx.st.CurLpuId);
    q.bind(QStringLiteral(":dbeg"), ctx.st.PeriodBeg);
    if (!q.tryExec(nullptr)) return runs;  // a database without marks
    while (q.next()) runs.push_back(readMark(q));
  }

  std::vector<AppState::LeftRunMark>& left = ctx.app.LeftRunMarks;
  Statement own(OutsideTransaction{ctx.db});
  own.tryPrepare(
      QStringLiteral("select id, desk, started, folder, act, forming, lpu, date_beg from run_marks where id=:id"), nullptr);
  for (auto it = left.begin(); it != left.end();) {
    own.bind(QStringLiteral(":id"), it->id);
    if (!own.tryExec(nullptr)) {
      ++it;
      continue;
    }
    if (!own.next()) {
      it = left.erase(it);
      continue;
    }
    if (own.value(6).toInt() == ctx.st.CurLpuId && own.value(7).toDate() == ctx.st.PeriodBeg) {
      KilledRun run = readMark(own);
      run.failed = true;
      run.act = it->act;
      std::erase_if(runs, [&](const KilledRun& r) { return r.id == run.id; });
      runs.push_back(run);
    }
    own.finish();
    ++it;
  }
  std::sort(runs.begin(), runs.end(), [](const KilledRun& a, const KilledRun& b) { return a.id < b.id; });
  return runs;
}

// The reports a run committed: those listed under its mark, and those of the institution that name
// its act (marks of earlier versions list none). False when they cannot be read.
bool reportsOf(const QSqlDatabase& db, int mark, int lpu, const QString& act, std::vector<int>* repns, QString* error) {
  std::set<int> found;
  {
    Statement listed(OutsideTransaction{db});
    if (!listed.tryPrepare(QStringLiteral("select repn from run_mark_reports where mark_id=:id"), error)) return false;
    listed.bind(QStringLiteral(":id"), mark);
    if (!listed.tryExec(error)) return false;
    while (listed.next()) found.insert(listed.value(0).toInt());
  }
  if (!act.isEmpty()) {
    Statement named(OutsideTransaction{db});
    // A refused statement is reported by its execution.
    named.tryPrepare(QStringLiteral("select repn from reports where lpu=:lpu and file_osh=:act"), nullptr);
    named.bind(QStringLiteral(":lpu"), lpu);
    named.bind(QStringLiteral(":act"), act);
    if (!named.tryExec(error)) return false;
    while (named.next()) found.insert(named.value(0).toInt());
  }
  repns->assign(found.begin(), found.end());
  return true;
}

void forgetLeftMark(AppState& app, int id) {
  std::erase_if(app.LeftRunMarks, [id](const AppState::LeftRunMark& m) { return m.id == id; });
}

bool appendLine(const QString& path, const QString& line) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(codepage::toCp1251(line + QStringLiteral("\r\n"))) >= 0 &&
         f.flush();
}

const QString kFailureLine = QStringLiteral("Прием прерван из-за ошибки: ");

// An act whose run failed says so in a line of its failed end.
bool TellsFailure(const QString& text) {
  return text.startsWith(kFailureLine) || text.contains(QStringLiteral("\r\n") + kFailureLine);
}

bool ActTellsFailure(const QString& path) {
  return QFileInfo(path).isFile() && TellsFailure(codepage::readCp1251File(path));
}

// Whether a run mark (of any institution and period) names the act: its undo closes it.
bool NamedByRunMark(const QSqlDatabase& db, const QString& act) {
  if (!db.isOpen()) return false;
  // Ended before the next statement, as in killedRuns.
  Statement q(db);
  q.tryPrepare(QStringLiteral("select count(*) from run_marks where act=:act"), nullptr);
  q.bind(QStringLiteral(":act"), act);
  return q.tryExec(nullptr) && q.next() && q.value(0).toInt() > 0;
}

// Where an unfinished act (".part") goes: out of the scratch folder (which is emptied) into the
// report folder, under a name no live act takes.
QString UnfinishedActTarget(const QString& act, const QString& reportFolder) {
  QString dir = QFileInfo(act).absolutePath();
  if (!reportFolder.isEmpty() && QDir::cleanPath(dir) == QDir::cleanPath(fs::join(reportFolder, QStringLiteral("temp"))))
    dir = reportFolder;
  return ActWriter::freePath(QDir(dir).filePath(QFileInfo(act).completeBaseName() + QStringLiteral("_прерван.txt")));
}

// The act of a killed or failed run, closed with the line: where it lies now (empty when there
// is none). An unfinished one becomes "<name>_прерван.txt".
QString closeRunAct(const KilledRun& run, const QString& closing) {
  if (run.act.isEmpty()) return {};
  const QString part = run.act + QStringLiteral(".part");
  if (QFileInfo(part).isFile()) {
    const QString target = UnfinishedActTarget(run.act, run.folder);
    if (!QFile::rename(part, target)) return part;
    appendLine(target, closing);
    return target;
  }
  if (QFileInfo(run.act).isFile()) {
    appendLine(run.act, closing);
    return run.act;
  }
  return {};
}

}  // namespace

void UndoKilledRuns(RunContext& ctx) {
  RunState& st = ctx.st;
  if (st.DeadRunsChecked || !ctx.db.isOpen()) return;
  st.DeadRunsChecked = true;
  const QString now = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
  for (const KilledRun& run : killedRuns(ctx)) {
    std::vector<int> repns;
    RunReportsRemoval removal;
    if (!reportsOf(ctx.db, run.id, st.CurLpuId, run.act, &repns, &removal.error)) {
      removal.markTaken = false;
    } else {
      removal = RemoveRunReports(ctx, repns, run.id);
      if (!removal.markTaken) continue;  // another desk undoes it (or the next run tries again)
    }
    if (removal.error.isEmpty()) forgetLeftMark(ctx.app, run.id);
    QStringList lines{QStringLiteral("Прием этого ЛПУ за этот период, начатый %1 на рабочем месте %2, не был завершен.")
                          .arg(run.started.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), run.desk)};
    if (!removal.error.isEmpty()) {
      lines << QStringLiteral("Не удалось удалить из базы данных сохраненные им данные") +
                   (repns.empty() ? QString() : QStringLiteral(" (") + ReportNumbersText(repns) + QStringLiteral(")")) +
                   QStringLiteral(": ") + removal.error;
    } else {
      if (!removal.removed.empty())
        lines << QStringLiteral("Сохраненные им данные удалены из базы данных ") + RemovedReportsText(removal);
      // The act says so once its data is gone; until then the mark stays for the next run.
      const QString removed = QStringLiteral("Данные этого приема удалены из базы данных при приеме ") + now +
                              QStringLiteral(".");
      // A run that failed (in this window, or as its act says) was not stopped: its act says why.
      const bool failed = run.failed || ActTellsFailure(run.act + QStringLiteral(".part")) || ActTellsFailure(run.act);
      const QString act = closeRunAct(
          run, failed ? removed : QStringLiteral("Прием прерван: программа была остановлена до его окончания. ") + removed);
      if (!act.isEmpty())
        lines << (failed ? QStringLiteral("Его акт: ") : QStringLiteral("Его незавершенный акт: ")) + fs::nativePath(act);
    }
    // Cut-down working copies of a killed forming run would stand in for the new ones.
    if (run.forming && QDir::cleanPath(run.folder) == QDir::cleanPath(ctx.in.ReportFolder))
      RemoveWorkingCopies(ctx.in.ReportFolder);
    st.DeadRunLines << lines;
  }
}

void CloseLeftActs(RunContext& ctx) {
  const QString folder = ctx.in.ReportFolder;
  if (folder.isEmpty()) return;
  const QString own = ctx.act.isOpen() ? QDir::cleanPath(ctx.act.path() + QStringLiteral(".part")) : QString();
  const QString now = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
  for (const QString& dir : {folder, fs::join(folder, QStringLiteral("temp"))}) {
    const QFileInfoList parts = QDir(dir).entryInfoList({QStringLiteral("*.txt.part")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& part : parts) {
      if (QDir::cleanPath(part.absoluteFilePath()) == own) continue;
      const QString text = codepage::readCp1251File(part.absoluteFilePath());
      const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
      if (lines.value(0) != QStringLiteral("Акт первичного технологического контроля")) continue;  // not a run's act
      const QString act = part.absolutePath() + QLatin1Char('/') + part.completeBaseName();
      if (NamedByRunMark(ctx.db, act)) continue;
      const bool finished = lines.last() == QStringLiteral("Подпись экономиста:") && !TellsFailure(text);
      const QString target = finished ? ActWriter::freePath(QDir(folder).filePath(QFileInfo(act).fileName()))
                                      : UnfinishedActTarget(act, folder);
      if (!QFile::rename(part.absoluteFilePath(), target)) continue;
      if (finished) {
        ctx.st.DeadRunLines << QStringLiteral("Акт прошлого приема, не помещенный им на место, помещен на место: ") +
                                   fs::nativePath(target);
      } else {
        appendLine(target, QStringLiteral("Прием не был завершен; его акт закрыт при приеме ") + now + QStringLiteral("."));
        ctx.st.DeadRunLines << QStringLiteral("Незавершенный акт прошлого приема закрыт: ") + fs::nativePath(target);
      }
    }
  }
}

void SetRunMark(RunContext& ctx) {
  RunState& st = ctx.st;
  Statement q(ctx.db,
              QStringLiteral(
                  "insert into run_marks (lpu, date_beg, attachment_id, user_name, desk, pid, started, folder, act, forming)\n"
                  "values (:lpu, :dbeg, current_connection, current_user, :desk, :pid, :started, :folder, :act, :forming)\n"
                  "returning id"),
              Refusal::Captioned(QStringLiteral("Не удалось отметить начало приема")));
  q.bind(QStringLiteral(":lpu"), st.CurLpuId);
  q.bind(QStringLiteral(":dbeg"), st.PeriodBeg);
  q.bind(QStringLiteral(":desk"), QSysInfo::machineHostName().left(200));
  q.bind(QStringLiteral(":pid"), qint64(QCoreApplication::applicationPid()));
  q.bind(QStringLiteral(":started"), QDateTime::currentDateTime());
  q.bind(QStringLiteral(":folder"), ctx.in.ReportFolder);
  q.bind(QStringLiteral(":act"), st.ActFilePath);
  q.bind(QStringLiteral(":forming"), ctx.in.Accepting() ? 0 : 1);
  q.exec();
  st.RunMarkId = q.next() ? q.value(0).toInt() : 0;
  q.finish();
  ctx.tx.commit();
}

void NoteRunReport(RunContext& ctx, int repn) {
  RunState& st = ctx.st;
  st.RegisteredRepns.push_back(repn);
  if (st.RunMarkId == 0) return;
  Statement q(ctx.db, QStringLiteral("insert into run_mark_reports (mark_id, repn) values (:mark, :repn)"),
              Refusal::Captioned(QStringLiteral("Не удалось записать номер отчета в отметку приема")));
  q.bind(QStringLiteral(":mark"), st.RunMarkId);
  q.bind(QStringLiteral(":repn"), repn);
  q.exec();
}

void CommitRunEnd(RunContext& ctx, const QString& failure) {
  RunState& st = ctx.st;
  if (st.RunMarkId != 0) {
    ctx.tx.begin();
    QString error;
    if (DeleteRunMark(ctx.db, st.RunMarkId, &error) < 0)
      throw RunError(QStringLiteral("Не удалось снять отметку приема: ") + error);
  }
  ctx.tx.commitAtEnd(failure);
  st.RunMarkId = 0;
}

}  // namespace reception
