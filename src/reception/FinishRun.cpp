#include "reception/FinishRun.h"

#include "common/Operator.h"
#include "packages/RegistryPackages.h"
#include "platform/fs/Fs.h"
#include "reception/ActSummary.h"
#include "reception/RunContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

void FinishForming(RunContext& ctx) {
  RunState& st = ctx.st;
  // 1-3. Payer documents and registries: PAYER_DOCUMENTS_HOOK
  // 4.
  RemoveDirectoryFiles(ctx);
  // 5. The scratch folder becomes the dated output folder.
  const QString month = reception::MonthNameLower(ctx.in.Month()) + ctx.in.YearText;
  const QString target =
      reception::FreeOutputFolder(st.OutputBaseDir + st.RegistryKindName + QStringLiteral("_") + month);
  const QString temp = st.OutputBaseDir + QStringLiteral("temp");
  if (QFileInfo(temp).isDir() && !QDir().rename(temp, target))
    ctx.op.message(QStringLiteral("Не удалось переименовать папку %1 в %2; документы остались в папке temp.")
                       .arg(temp, target),
                   QStringLiteral("Предупреждение"), MsgIcon::Warning);
  // 6. Working copies of the run start.
  const QString copies = fs::join(ctx.in.ReportFolder, QStringLiteral("Отчет по стационару"));
  if (QFileInfo(copies).isDir()) {
    ClearFolder(copies);
    QDir(ctx.in.ReportFolder).rmdir(QStringLiteral("Отчет по стационару"));
  }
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
    if (QFile::copy(scratchAct, target)) QFile::remove(scratchAct);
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
