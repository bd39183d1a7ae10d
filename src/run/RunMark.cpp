#include "run/RunMark.h"

#include "common/RunError.h"
#include "platform/codepage/Codepage.h"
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
#include <QSqlQuery>
#include <QSysInfo>

namespace reception {

namespace {

struct KilledRun {
  int id = 0;
  QString desk;
  QDateTime started;
  QString folder;
  QString act;
  bool forming = false;
};

// Marks of the institution and period whose connection is gone. A connection of another user
// is seen by an administrator only: a mark of another user counts as live for anyone else.
std::vector<KilledRun> killedRuns(const RunContext& ctx) {
  std::vector<KilledRun> runs;
  QSqlQuery q(ctx.db);
  q.setForwardOnly(true);
  q.prepare(QStringLiteral(
      "select m.id, m.desk, m.started, m.folder, m.act, m.forming from run_marks m\n"
      "where m.lpu=:lpu and m.date_beg=:dbeg and m.attachment_id<>current_connection\n"
      "  and (m.user_name=current_user or current_user='SYSDBA')\n"
      "  and not exists (select 1 from mon$attachments a where a.mon$attachment_id=m.attachment_id)\n"
      "order by m.id"));
  q.bindValue(QStringLiteral(":lpu"), ctx.st.CurLpuId);
  q.bindValue(QStringLiteral(":dbeg"), ctx.st.PeriodBeg);
  if (!q.exec()) return runs;  // a database without marks
  while (q.next())
    runs.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toDateTime(), q.value(3).toString(),
                    q.value(4).toString(), q.value(5).toInt() == 1});
  return runs;
}

// Takes a killed run's mark away, so that one run only undoes it.
bool takeMark(RunContext& ctx, int id) {
  if (ctx.tx.isOpen() || !ctx.tx.begin()) return false;
  QSqlQuery q(ctx.db);
  q.prepare(QStringLiteral("delete from run_marks where id=:id"));
  q.bindValue(QStringLiteral(":id"), id);
  if (!q.exec() || q.numRowsAffected() != 1) {
    q.finish();
    ctx.tx.rollback();
    return false;
  }
  q.finish();
  try {
    ctx.tx.commitAtEnd(QString());
  } catch (const RunError&) {
    return false;
  }
  return true;
}

std::vector<int> reportsOf(QSqlDatabase db, int lpu, const QString& act) {
  std::vector<int> repns;
  QSqlQuery q(db);
  q.prepare(QStringLiteral("select repn from reports where lpu=:lpu and file_osh=:act order by repn"));
  q.bindValue(QStringLiteral(":lpu"), lpu);
  q.bindValue(QStringLiteral(":act"), act);
  if (q.exec())
    while (q.next()) repns.push_back(q.value(0).toInt());
  return repns;
}

bool appendLine(const QString& path, const QString& line) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(codepage::toCp1251(line + QStringLiteral("\r\n"))) >= 0 &&
         f.flush();
}

// The killed run's act: where it lies now (empty when there is none).
QString closeKilledAct(const KilledRun& run, const QString& closing) {
  if (run.act.isEmpty()) return {};
  const QString part = run.act + QStringLiteral(".part");
  if (QFileInfo(part).isFile()) {
    // Out of the scratch folder (which is emptied) into the report folder, under a name no live
    // act takes.
    QString dir = QFileInfo(run.act).absolutePath();
    if (!run.folder.isEmpty() && QDir::cleanPath(dir) == QDir::cleanPath(fs::join(run.folder, QStringLiteral("temp"))))
      dir = run.folder;
    const QString target =
        ActWriter::freePath(QDir(dir).filePath(QFileInfo(run.act).completeBaseName() + QStringLiteral("_прерван.txt")));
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
    if (!takeMark(ctx, run.id)) continue;
    const std::vector<int> repns = reportsOf(ctx.db, st.CurLpuId, run.act);
    const RunReportsRemoval removal = RemoveRunReports(ctx, repns);
    QStringList lines{QStringLiteral("Прием этого ЛПУ за этот период, начатый %1 на рабочем месте %2, не был завершен.")
                          .arg(run.started.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), run.desk)};
    if (!removal.error.isEmpty())
      lines << QStringLiteral("Не удалось удалить из базы данных сохраненные им данные (") + ReportNumbersText(repns) +
                   QStringLiteral("): ") + removal.error;
    else if (!removal.removed.empty())
      lines << QStringLiteral("Сохраненные им данные удалены из базы данных (") + ReportNumbersText(removal.removed) +
                   (removal.accounts > 0 ? QStringLiteral(" вместе со случаями и счетами пакетов).")
                                         : QStringLiteral(" вместе со случаями)."));
    const QString act = closeKilledAct(
        run, QStringLiteral("Прием прерван: программа была остановлена до его окончания. Данные этого приема удалены "
                            "из базы данных при приеме ") +
                 now + QStringLiteral("."));
    if (!act.isEmpty()) lines << QStringLiteral("Его незавершенный акт: ") + fs::nativePath(act);
    // Cut-down working copies of a killed forming run would stand in for the new ones.
    if (run.forming && QDir::cleanPath(run.folder) == QDir::cleanPath(ctx.in.ReportFolder))
      RemoveWorkingCopies(ctx.in.ReportFolder);
    st.DeadRunLines << lines;
  }
}

void SetRunMark(RunContext& ctx) {
  RunState& st = ctx.st;
  QSqlQuery q(ctx.db);
  // A failed prepare's reason is gone once exec() is tried.
  if (!q.prepare(QStringLiteral(
          "insert into run_marks (lpu, date_beg, attachment_id, user_name, desk, pid, started, folder, act, forming)\n"
          "values (:lpu, :dbeg, current_connection, current_user, :desk, :pid, :started, :folder, :act, :forming)\n"
          "returning id")))
    throw RunError(QStringLiteral("Не удалось отметить начало приема: ") + q.lastError().text());
  q.bindValue(QStringLiteral(":lpu"), st.CurLpuId);
  q.bindValue(QStringLiteral(":dbeg"), st.PeriodBeg);
  q.bindValue(QStringLiteral(":desk"), QSysInfo::machineHostName().left(200));
  q.bindValue(QStringLiteral(":pid"), qint64(QCoreApplication::applicationPid()));
  q.bindValue(QStringLiteral(":started"), QDateTime::currentDateTime());
  q.bindValue(QStringLiteral(":folder"), ctx.in.ReportFolder);
  q.bindValue(QStringLiteral(":act"), st.ActFilePath);
  q.bindValue(QStringLiteral(":forming"), ctx.in.Accepting() ? 0 : 1);
  if (!q.exec()) throw RunError(QStringLiteral("Не удалось отметить начало приема: ") + q.lastError().text());
  st.RunMarkId = q.next() ? q.value(0).toInt() : 0;
  q.finish();
  ctx.tx.commit();
}

void ClearRunMark(RunContext& ctx) {
  RunState& st = ctx.st;
  if (st.RunMarkId == 0 || !ctx.db.isOpen()) return;
  // The run has ended its transaction (committed or rolled back what it did).
  ctx.tx.rollback();
  if (!ctx.tx.begin()) return;
  QSqlQuery q(ctx.db);
  q.prepare(QStringLiteral("delete from run_marks where id=:id"));
  q.bindValue(QStringLiteral(":id"), st.RunMarkId);
  const bool deleted = q.exec();
  q.finish();
  try {
    if (deleted) {
      ctx.tx.commitAtEnd(QString());
      st.RunMarkId = 0;
      return;
    }
  } catch (const RunError&) {
  }
  ctx.tx.rollback();
}

}  // namespace reception
