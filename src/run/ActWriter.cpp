/*
 * Writes an act as Windows-1251 text into a ".part" file beside its destination and moves it into
 * place on close. create picks a free name with freePath and opens the temporary file as new;
 * reopen copies the placed act to its ".part" name and appends to it. Every write and every
 * line-end flush checks its result and throws RunError through writeFailed. A failed close records
 * the temporary name in unplaced_. field, number and row format text through padLeft and fixed
 * before it is encoded and put.
 */
#include "run/ActWriter.h"

#include "platform/codepage/Codepage.h"
#include "platform/fs/Fs.h"
#include "platform/fs/SystemError.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

const QString kPartSuffix = QStringLiteral(".part");

// A file of that name, or an act being written under it, in the folder (letter case ignored).
bool NameTaken(const QString& dir, const QString& name) {
  // Counting a ".part" file as taken keeps a second act from choosing the name of an act that is
  // still unplaced.
  return !fs::findInFolder(dir, name).isEmpty() || !fs::findInFolder(dir, name + kPartSuffix).isEmpty();
}

}  // namespace

ActWriter::~ActWriter() {
  // close can throw RunError, and a destructor must not let it escape; a failed move is swallowed
  // here and leaves the ".part" file behind.
  try {
    close();
  } catch (const RunError&) {
  }
}

QString ActWriter::freePath(const QString& path, const QStringList& alsoFreeIn) {
  const QFileInfo info(path);
  const QString stem = info.completeBaseName();
  // The dot is kept only when there is an extension: "act.txt" gives stem "act" and suffix ".txt",
  // while "act" gives an empty suffix, so its numbered names read "act_1", "act_2".
  const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
  QStringList dirs = alsoFreeIn;
  dirs.prepend(info.path());
  // The loop has no upper bound and ends only at a name free in every folder. With "act.txt" and
  // "act_1.txt" taken, the result is "act_2.txt".
  for (int n = 0;; ++n) {
    const QString name = n == 0 ? info.fileName() : stem + QStringLiteral("_") + QString::number(n) + suffix;
    // A name is accepted only when no folder has it, the path's own folder included.
    if (std::none_of(dirs.cbegin(), dirs.cend(), [&](const QString& dir) { return NameTaken(dir, name); }))
      return n == 0 ? path : QDir(info.path()).filePath(name);
  }
}

void ActWriter::open(QIODevice::OpenMode mode) {
  // The act is always written under path_ + ".part"; only close gives it its own name.
  file_.setFileName(path_ + kPartSuffix);
  // errno is cleared so that the value read after a failed open belongs to this open.
  errno = 0;
  if (!file_.open(mode)) {
    const int err = errno;
    throw RunError(QStringLiteral("Не удалось создать файл акта %1: %2")
                       .arg(path_, fs::writeErrorText(file_.fileName(), err, file_.errorString())));
  }
}

void ActWriter::writeFailed(int errnum) const {
  throw RunError(QStringLiteral("Ошибка записи в файл акта %1: %2")
                     .arg(path_, fs::writeErrorText(file_.fileName(), errnum, file_.errorString())));
}

void ActWriter::create(const QString& path, const QStringList& alsoFreeIn) {
  // A still-open act is closed without being moved, so it stays under its ".part" name.
  if (file_.isOpen()) file_.close();
  path_ = freePath(path, alsoFreeIn);
  // With placed_ false, reopen refuses until this new act has been moved into place.
  reopened_ = placed_ = false;
  unplaced_.clear();
  // NewOnly makes the open fail instead of truncating a ".part" file that appeared after freePath
  // looked.
  open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

void ActWriter::reopen(const QString& path) {
  // A writer that is already open ignores the call, even for another path.
  if (file_.isOpen()) return;
  if (!placed_ || !QFileInfo(path).isFile()) throw RunError(QStringLiteral("Файл акта %1 не найден").arg(path));
  path_ = path;
  reopened_ = true;
  // A stale ".part" is removed first because QFile::copy does not overwrite an existing file.
  QFile::remove(path_ + kPartSuffix);
  if (!QFile::copy(path_, path_ + kPartSuffix))
    throw RunError(QStringLiteral("Не удалось открыть файл акта %1").arg(path_));
  // Append puts the new lines after the copied content.
  open(QIODevice::WriteOnly | QIODevice::Append);
}

void ActWriter::close() {
  if (!file_.isOpen()) return;
  errno = 0;
  // The flush comes before close so that a failure of the last buffered bytes is caught, and errno
  // is read at once.
  const bool ok = file_.flush();
  const int err = errno;
  file_.close();
  const QString part = file_.fileName();
  if (!ok) {
    // The temporary name is recorded before throwing so the caller can find the written act.
    unplaced_ = part;
    writeFailed(err);
  }
  // A first act never replaces a file that appeared meanwhile; a reopened one replaces itself at once.
  errno = 0;
  // QFile::rename refuses an existing target. std::rename is used for a reopened act, which must
  // replace its own older copy.
  const bool moved = reopened_ ? std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path_).constData()) == 0
                               : QFile::rename(part, path_);
  if (!moved) {
    const int moveError = errno;
    // For a first act, an existing target is reported as EEXIST whatever errno holds; otherwise
    // the rename's errno is the cause.
    const int cause = !reopened_ && QFileInfo::exists(path_) ? EEXIST : moveError;
    unplaced_ = part;
    throw RunError(QStringLiteral("Не удалось переместить файл акта %1 на место %2: %3")
                       .arg(part, path_, fs::writeErrorText(path_, cause, file_.errorString())));
  }
  // placed_ is set only after a successful move, and it is what lets reopen work.
  placed_ = true;
}

void ActWriter::put(const QByteArray& bytes) {
  if (!file_.isOpen()) throw RunError(QStringLiteral("Файл акта не открыт"));
  errno = 0;
  // A short write counts as a failure too.
  if (file_.write(bytes) != bytes.size()) writeFailed(errno);
}

QString ActWriter::padLeft(const QString& text, int width) {
  // padLeft("42", 5) gives "   42". A width at or below the text's size returns the text
  // unchanged.
  return text.size() >= width ? text : QString(width - text.size(), QLatin1Char(' ')) + text;
}

QString ActWriter::fixed(double value, int decimals) {
  QString s = QString::number(value, 'f', decimals);
  // This drops the sign from a value that rounds to zero: fixed(-0.004, 2) gives "-0.00", which
  // has no digit 1-9, so "0.00" is returned.
  if (s.startsWith('-') && s.count(QRegularExpression(QStringLiteral("[1-9]"))) == 0) s.remove(0, 1);
  return s;
}

ActWriter& ActWriter::write(const QString& text) {
  put(codepage::toCp1251(text));
  return *this;
}

ActWriter& ActWriter::field(const QString& text, int width) { return write(padLeft(text, width)); }

ActWriter& ActWriter::number(double value, int width, int decimals) { return field(fixed(value, decimals), width); }

ActWriter& ActWriter::row(std::initializer_list<Cell> cells) {
  QString line = QStringLiteral("|");
  // row({{"a", 3}, {"bc", 2}}) writes "|  a|bc|" followed by CR LF.
  for (const Cell& c : cells) line += padLeft(c.text, c.width) + QLatin1Char('|');
  return write(line).endl();
}

ActWriter& ActWriter::endl() {
  put(QByteArrayLiteral("\r\n"));
  // Each line goes to the file as it ends: a run that is killed leaves its act as far as it came.
  errno = 0;
  // The flush is checked like a write, so a full disk is reported at the line that met it.
  if (!file_.flush()) writeFailed(errno);
  return *this;
}
