#include "reception/FinishRun.h"

#include "common/Operator.h"
#include "packages/RegistryPackages.h"
#include "data/Statements.h"
#include "platform/fs/Fs.h"
#include "reception/ActSummary.h"
#include "run/RunContext.h"
#include "run/RunSteps.h"
#include "run/RunEnd.h"
#include "run/RunMark.h"
#include "run/ScratchFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace reception {

QString FreeOutputFolder(const QString& base) {
  if (!QFileInfo::exists(base)) return base;
  for (int n = 1;; ++n) {
    const QString candidate = base + QStringLiteral("_") + QString::number(n);
    if (!QFileInfo::exists(candidate)) return candidate;
  }
}

}  // namespace reception

namespace {

void RemoveDirectoryFiles(RunContext& ctx) {
  const RunState& st = ctx.st;
  if (st.Senders.empty()) return;
  const QString n = QString::number(st.Senders.front().Number);
  for (const QString& prefix : {QStringLiteral("EMP_LIST_"), QStringLiteral("DEP_LIST_")}) {
    const QString file = st.OutputBaseDir + QStringLiteral("temp/") + prefix + n + QStringLiteral(".XML");
    if (QFileInfo::exists(file)) QFile::remove(file);
  }
}

// The run's report rows name the act's final place (RunState::ActFilePath is where it lies now).
void RepointAct(RunContext& ctx, const QString& path) {
  RunState& st = ctx.st;
  Statement q(ctx.db,
              QStringLiteral("update reports r set r.file_osh=:path where r.repn=:repn and r.file_osh=:scratch"),
              Refusal::Captioned(QStringLiteral("Не удалось записать путь акта")));
  q.bind(QStringLiteral(":path"), path);
  q.bind(QStringLiteral(":scratch"), st.ActFilePath);
  QList<int> repns{st.LocalRepn, st.InogRepn};
  for (const auto& list : st.ReportLists)
    for (const rRepn& slot : list) repns << slot.Repn;
  for (int repn : repns) {
    if (repn <= 0) continue;
    q.bind(QStringLiteral(":repn"), repn);
    q.exec();
  }
}

void FinishForming(RunContext& ctx) {
  RunState& st = ctx.st;
  // 1-3. Payer documents and registries of both insurers and of the out-of-region patients.
  if (ctx.packages) {
    ctx.op.progress(QStringLiteral("Выборка для Велнор-МЕД МС..."), 0);
    ctx.packages->SplitReportForInsurer(ctx, QStringLiteral("ВелнорМед"), 2778);
    ctx.op.progress(QStringLiteral("Выборка для ООО \"Корсавинмедицина\"..."), 0);
    ctx.packages->SplitReportForInsurer(ctx, QStringLiteral("Сарвель"), 2779);
    if (st.ReportCounts[1] > 0)
      ctx.packages->WriteOutOfRegionPayerDocuments(ctx, st.InogRepn, 0, 1);
  }
  // 4.
  RemoveDirectoryFiles(ctx);
  // 5. The scratch folder becomes the dated output folder, after the run's last commit has ended its
  // mark: a dated folder never holds the output of a run whose rows the next run removes.
  const QString month = reception::MonthNameLower(ctx.in.Month()) + ctx.in.YearText;
  const QString target =
      reception::FreeOutputFolder(st.OutputBaseDir + st.RegistryKindName + QStringLiteral("_") + month);
  const QString temp = st.OutputBaseDir + QStringLiteral("temp");
  // The act of the package route lies in the scratch folder: its rows name its place in the output.
  const QFileInfo act(st.ActFilePath);
  const bool actInScratch =
      !st.ActFilePath.isEmpty() && QDir::cleanPath(act.absolutePath()) == QDir::cleanPath(temp) && QFileInfo(temp).isDir();
  const QString movedAct = QDir(target).filePath(act.fileName());
  if (actInScratch) RepointAct(ctx, movedAct);
  reception::CommitRunEnd(ctx);
  // Output that stays in the scratch folder is marked there, so that no later run empties it.
  if (QFileInfo(temp).isDir() && QDir().rename(temp, target)) {
    if (actInScratch) st.ActFilePath = movedAct;
  } else if (QFileInfo(temp).isDir()) {
    const bool marked = MarkUnmovedOutput(temp, target);
    reception::TellWhenNoRowsHeld(
        ctx,
        QStringLiteral("Не удалось переименовать папку %1 в %2; документы остались в папке temp. ").arg(temp, target) +
            (marked ? QStringLiteral("Следующий запуск не очистит ее, пока документы не перенесены.")
                    : QStringLiteral("Перенесите их до следующего запуска: он очистит папку temp.")),
        QStringLiteral("Предупреждение"), MsgIcon::Warning);
  }
  // 6.
  reception::RemoveWorkingCopies(ctx.in.ReportFolder);
  // 7.
  ctx.op.progressClose();
  if (ctx.in.MinimizeWindow) ctx.op.restoreMainWindow();
  // 8.
  const QString onech = fs::findInFolder(ctx.in.ReportFolder, QStringLiteral("onechcost.dat"));
  if (!onech.isEmpty()) QFile::remove(onech);
}

void FinishAccepting(RunContext& ctx) {
  RunState& st = ctx.st;
  const QString scratch = st.OutputBaseDir + QStringLiteral("temp/");
  const QString scratchAct = scratch + st.ActFileName;
  if (QFileInfo::exists(scratchAct)) {
    // The act leaves the scratch folder only once it has a place of its own: a name already
    // taken (a second run in the same minute) keeps the new act under a numbered name.
    QString target = st.OutputBaseDir + st.ActFileName;
    const QString stem = QFileInfo(st.ActFileName).completeBaseName();
    for (int n = 1; QFileInfo::exists(target); ++n)
      target = st.OutputBaseDir + stem + QStringLiteral("_") + QString::number(n) + QStringLiteral(".txt");
    if (QFile::copy(scratchAct, target)) {
      QFile::remove(scratchAct);
      RepointAct(ctx, target);
      st.ActFilePath = target;
    }
  }
  RemoveDirectoryFiles(ctx);
  QDir().rmdir(st.OutputBaseDir + QStringLiteral("temp"));
}

}  // namespace

void FinishRun(RunContext& ctx) {
  if (ctx.in.Accepting())
    FinishAccepting(ctx);
  else
    FinishForming(ctx);
}
