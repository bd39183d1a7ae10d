/*
 * Readies a run's report folder: takes its lock, handles acts of killed runs, then empties or
 * creates the temp scratch folder. A marker file written by MarkUnmovedOutput blocks emptying
 * until the operator moves the documents and deletes it; UnmovedOutputRefusal turns its presence
 * into the text PrepareScratchFolder throws.
 */
#include "run/ScratchFolder.h"

#include "common/RunError.h"
#include "platform/fs/Fs.h"
#include "run/RunContext.h"
#include "run/RunMark.h"
#include "run/ScratchLock.h"

#include <QFile>
#include <QFileInfo>

namespace {
const QString kUnmovedOutputMark = QStringLiteral("НЕ ПЕРЕНЕСЕНО.txt");
}  // namespace

bool MarkUnmovedOutput(const QString& scratch, const QString& intended) {
  QFile mark(fs::join(scratch, kUnmovedOutputMark));
  if (!mark.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray text = (QStringLiteral("Документы формирования должны были быть перенесены в папку ") + intended +
                           QStringLiteral(".\r\nПеренесите их и удалите этот файл.\r\n"))
                              .toUtf8();
  // A short write or a failed flush returns false, so the caller knows the mark may be missing or
  // incomplete.
  return mark.write(text) == text.size() && mark.flush();
}

QString UnmovedOutputRefusal(const QString& scratch) {
  if (!QFileInfo::exists(fs::join(scratch, kUnmovedOutputMark))) return {};
  return QStringLiteral("В папке %1 остались документы прошлого формирования, которые не удалось перенести в папку "
                        "вывода. Перенесите их и удалите файл \"%2\", затем повторите запуск.")
      .arg(scratch, kUnmovedOutputMark);
}

void PrepareScratchFolder(RunContext& ctx) {
  RunState& st = ctx.st;
  st.OutputBaseDir = fs::withSlash(ctx.in.ReportFolder);
  const QString temp = st.OutputBaseDir + QStringLiteral("temp");
  QString error;
  // The lock is kept across runs on the same folder; for a different folder the old lock is
  // dropped before the new one is taken.
  if (!ctx.scratchLock || ctx.scratchLock->path() != ScratchLock::pathFor(ctx.in.ReportFolder)) {
    ctx.scratchLock.reset();
    QString holder;
    ctx.scratchLock = ScratchLock::take(ctx.in.ReportFolder, &holder, &error);
    // A non-empty holder means another desk or process holds the lock; with holder empty, a null
    // lock means the lock file could not be made or locked.
    if (!holder.isEmpty())
      throw RunError(QStringLiteral("Папка отчета %1 занята: в ней идет прием (%2). Дождитесь окончания этого приема "
                                    "и повторите запуск.")
                         .arg(fs::nativePath(ctx.in.ReportFolder), holder));
    if (!ctx.scratchLock) throw RunError(error);
  }
  // A killed run's act may lie in the scratch folder: it is kept before the folder is emptied.
  reception::UndoKilledRuns(ctx);
  reception::CloseLeftActs(ctx);
  if (QFileInfo(temp).isDir()) {
    // The marker is checked before clearing, so documents that could not be moved are never
    // deleted.
    if (const QString why = UnmovedOutputRefusal(temp); !why.isEmpty()) throw RunError(why);
    if (!fs::clearFolder(temp, &error))
      throw RunError(QStringLiteral("Не удалось очистить папку %1: %2").arg(temp, error));
  } else if (!fs::makePath(temp, &error)) {
    throw RunError(error);
  }
}

void ReleaseScratchFolder(RunContext& ctx) { ctx.scratchLock.reset(); }
