/*
 * Helpers behind saving an act. They choose the file to offer, either the text act or a RAR
 * archive beside it. They add a default suffix to the chosen name and copy the file so that an
 * existing target is replaced only by a complete copy. They also run the external archiver and
 * check its result, reporting each failure as text through the optional error pointer.
 */
#include "common/ActSave.h"

#include "platform/fs/SystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <cerrno>

ActSaveOffer ActSaveOfferFor(const QString& actPath, bool offerRar) {
  ActSaveOffer o;
  o.name = QFileInfo(actPath).fileName();
  if (!offerRar) {
    o.filter = QStringLiteral("Текстовые файлы (*.txt)");
    return o;
  }
  // Cut at the first point. Examples: "act_5.txt" becomes "act_5.rar", "a.b.txt" becomes "a.rar",
  // and a name without a point, "act", becomes "act.rar".
  const int dot = o.name.indexOf(QLatin1Char('.'));
  o.name = (dot < 0 ? o.name + QLatin1Char('.') : o.name.left(dot + 1)) + QStringLiteral("rar");
  o.filter = QStringLiteral("Архивы RAR (*.rar)");
  o.defaultSuffix = QStringLiteral("rar");
  o.rar = true;
  return o;
}

QString WithDefaultSuffix(const QString& fileName, const QString& suffix) {
  // Examples with suffix "rar": "report" becomes "report.rar", while "report.txt" is returned
  // unchanged.
  if (suffix.isEmpty() || !QFileInfo(fileName).suffix().isEmpty()) return fileName;
  return fileName + QLatin1Char('.') + suffix;
}

bool CopyActFile(const QString& source, const QString& target, QString* error) {
  const QFileInfo s(source), t(target);
  // Both files must exist, because missing files have an empty canonical path and would compare
  // equal. Copying a file onto itself is skipped and counts as success.
  if (t.exists() && s.exists() && s.canonicalFilePath() == t.canonicalFilePath()) return true;
  QFile in(source);
  // errno is cleared before each step so the error text reflects only that step's failure.
  errno = 0;
  if (!in.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("Не удалось открыть файл %1: %2").arg(source, fs::readErrorText(errno, in.errorString()));
    return false;
  }
  errno = 0;
  const QByteArray data = in.readAll();
  if (in.error() != QFileDevice::NoError) {
    if (error) *error = QStringLiteral("Не удалось прочитать файл %1: %2").arg(source, fs::readErrorText(errno, in.errorString()));
    return false;
  }
  QSaveFile out(target);
  errno = 0;
  // QSaveFile writes to a temporary file and replaces the target only on commit; errno is read at
  // once, before later calls can change it.
  if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
    const int err = errno;
    if (error)
      *error = QStringLiteral("Не удалось сохранить файл %1: %2").arg(target, fs::writeErrorText(target, err, out.errorString()));
    return false;
  }
  return true;
}

bool CreateRarArchive(const QString& archiver, const QString& archive, const QStringList& files, QString* error) {
  const QString program = archiver.trimmed();
  if (program.isEmpty()) {
    if (error) *error = QStringLiteral("Архиватор не задан (ключ ArchiverPath в vornak.ini).");
    return false;
  }
  QProcess p;
  p.setProgram(program);
  p.setArguments(QStringList{QStringLiteral("a"), QStringLiteral("-ep"), QStringLiteral("-y"), archive} + files);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start();
  if (!p.waitForStarted()) {
    if (error)
      *error = QStringLiteral("Не удалось запустить архиватор \"%1\": программа не найдена или не запускается. "
                              "Укажите полный путь к архиватору в ключе ArchiverPath файла vornak.ini.\n"
                              "Сообщение системы: %2")
                   .arg(program, p.errorString());
    return false;
  }
  // Closing the archiver's input gives a prompt that reads it end of input instead of waiting.
  p.closeWriteChannel();
  // A timeout of -1 waits for the archiver as long as it runs.
  p.waitForFinished(-1);
  // Output and error streams are merged; only the last 500 characters are kept for the message.
  const QString output = QString::fromLocal8Bit(p.readAll()).trimmed().right(500);
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    if (error) {
      *error = p.exitStatus() != QProcess::NormalExit
                   ? QStringLiteral("Архиватор \"%1\" завершился аварийно.").arg(program)
                   : QStringLiteral("Архиватор \"%1\" завершился с кодом %2.").arg(program).arg(p.exitCode());
      if (!output.isEmpty()) *error += QLatin1Char('\n') + output;
    }
    return false;
  }
  // A zero exit code alone is not taken as success; the archive file must also exist.
  if (!QFileInfo::exists(archive)) {
    if (error) *error = QStringLiteral("Архиватор \"%1\" не создал архив %2.").arg(program, archive);
    return false;
  }
  return true;
}
