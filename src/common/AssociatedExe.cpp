/*
 * Finds the program used to open a file type, for the rar extension only. It is taken from the
 * ArchiverPath setting; any other extension gives an empty result.
 */
#include "common/AssociatedExe.h"

#include "common/Config.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString commandProgram(QString cmd) {
  // Example: "/opt/rar/rar" %1 is cut at the percent sign, loses its leading quote, then trailing
  // spaces and quotes, giving /opt/rar/rar.
  const qsizetype pct = cmd.indexOf(u'%');
  if (pct >= 0) cmd.truncate(pct);
  if (cmd.startsWith(u'"')) cmd.remove(0, 1);
  if (cmd.endsWith(u'"')) cmd.chop(1);
  while (!cmd.isEmpty() && (cmd.back() == u' ' || cmd.back() == u'"')) cmd.chop(1);
  return cmd;
}

}  // namespace

QString GetAssociatedExe(const Config& config, const QString& extension) {
  if (extension.compare(QStringLiteral("rar"), Qt::CaseInsensitive) != 0) return {};
  const QString program = commandProgram(config.ArchiverPath);
  if (program.isEmpty()) return {};
  // A bare name without a slash is looked up on the search path.
  if (!program.contains(u'/')) return QStandardPaths::findExecutable(program);
  const QFileInfo fi(program);
  return fi.isFile() && fi.isExecutable() ? fi.absoluteFilePath() : QString();
}
