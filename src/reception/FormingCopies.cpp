/*
 * Prepares the folders and working dBase copies of a forming run. It notes whether the "Отчет по
 * стационару" root already existed, makes the root, and deletes any onechcost.dat in the
 * payment-kind folder and in its four per-insurer folders under the hospital type. It then copies
 * the five stay tables from the report folder into a folder for each of two insurers. A folder
 * that cannot be made raises RunError. A file that cannot be deleted or copied only produces a
 * message, and the run goes on.
 */
#include "reception/FormingCopies.h"

#include "common/Operator.h"
#include "common/RunError.h"
#include "platform/fs/Fs.h"
#include "platform/fs/SystemError.h"
#include "run/RunContext.h"
#include "run/RunSteps.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace reception {

void PrepareFormingCopies(RunContext& ctx) {
  RunState& st = ctx.st;
  const QString report = ctx.in.ReportFolder;
  // Both report counts are set to zero here, at the start of the forming.
  st.ReportCounts = {0, 0};
  const QString root = fs::join(report, QStringLiteral("Отчет по стационару"));
  QString error;
  // Copies left by an earlier run stay its own: a failed run removes only copies it made.
  st.FormingCopiesMade = !QFileInfo::exists(root);
  if (!fs::makePath(root, &error)) throw RunError(error);
  st.StacTypeName = StacTypeNameFor(ctx.in.HospitalType);

  const QString oplatDir = fs::join(report, st.OplatName);
  const QStringList places = {
      oplatDir,
      fs::join({oplatDir, st.StacTypeName, QStringLiteral("ВелнорМед")}),
      fs::join({oplatDir, st.StacTypeName, QStringLiteral("Дармелис")}),
      fs::join({oplatDir, st.StacTypeName, QStringLiteral("Сарвель")}),
      fs::join({oplatDir, st.StacTypeName, QStringLiteral("Иногородние")}),
  };
  // A place without onechcost.dat is skipped; only files that exist are removed.
  for (const QString& place : places) {
    const QString file = fs::join(place, QStringLiteral("onechcost.dat"));
    if (!QFileInfo::exists(file)) continue;
    QFile f(file);
    // errno is cleared so that the code read after a failed remove belongs to this removal and not
    // to an earlier call.
    errno = 0;
    if (!f.remove()) {
      const int err = errno;
      // A failed delete is told but does not stop the run.
      TellWhenNoRowsHeld(ctx, QStringLiteral("Не удалось удалить файл: ") + file + QStringLiteral("\r") +
                                  QStringLiteral("код ошибки - ") + fs::writeErrorText(file, err, f.errorString()));
    }
  }

  const QString typeDir = fs::join(root, st.StacTypeName);
  QStringList failures;
  // Copies are made only for these two insurers, although onechcost.dat is cleared in four insurer
  // folders.
  for (const QString& insurer : {QStringLiteral("ВелнорМед"), QStringLiteral("Сарвель")}) {
    const QString target = fs::join(typeDir, insurer);
    if (!fs::makePath(target, &error)) throw RunError(error);
    for (const QString& name : {QStringLiteral("stacion.dbf"), QStringLiteral("mtl.dbf"), QStringLiteral("operat.dbf"),
                                QStringLiteral("parents.dbf"), QStringLiteral("mtlusl.dbf")}) {
      const QString source = fs::findInFolder(report, name);
      // Missing parents.dbf or mtlusl.dbf is not a failure. A missing stacion, mtl or operat table
      // gives a "не найден файл" line.
      const bool optional = name == QStringLiteral("parents.dbf") || name == QStringLiteral("mtlusl.dbf");
      QString failure;
      if (source.isEmpty()) {
        if (!optional) failure = QStringLiteral("не найден файл %1").arg(name);
      } else if (!fs::copyFile(source, fs::join(target, name), fs::Overwrite::Never, &error)) {
        failure = error;
      }
      // One line for a table, not one per insurer's folder.
      if (!failure.isEmpty() && !failures.contains(failure)) failures << failure;
    }
  }
  // All the collected failures are shown together as one warning after both insurers are done.
  if (!failures.isEmpty())
    TellWhenNoRowsHeld(ctx, QStringLiteral("Не удалось подготовить рабочие копии таблиц:\n") + failures.join(QLatin1Char('\n')),
                       QStringLiteral("Предупреждение"), MsgIcon::Warning);
}

}  // namespace reception
