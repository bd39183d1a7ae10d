/*
 * Path helpers that turn backslashes into '/', join parts with one separator, look names up in a
 * folder ignoring letter case, and copy, create or empty folders. findPath resolves a path one
 * part at a time through findInFolder. copyFile, makePath and clearFolder report failures as
 * Russian text through an optional error pointer.
 */
#include "platform/fs/Fs.h"

#include "platform/fs/SystemError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace fs {

QString nativePath(const QString& path) {
  QString p = path;
  p.replace('\\', '/');
  return p;
}

QString join(const QString& a, const QString& b) {
  const QString x = nativePath(a), y = nativePath(b);
  if (x.isEmpty()) return y;
  if (y.isEmpty()) return x;
  QString l = x, r = y;
  while (l.size() > 1 && l.endsWith('/')) l.chop(1);
  while (r.startsWith('/')) r.remove(0, 1);
  // Trailing slashes of the left part go, except a lone root, and leading ones of the right part
  // go: join("a/", "/b") gives "a/b", join("/", "b") gives "/b".
  return l == "/" ? l + r : l + "/" + r;
}

QString join(const QStringList& parts) {
  QString out;
  // Folds from an empty string, so the first part is taken as it stands and empty parts add
  // nothing.
  for (const auto& p : parts) out = join(out, p);
  return out;
}

QString withSlash(const QString& dir) {
  QString d = nativePath(dir);
  if (!d.endsWith('/')) d += '/';
  return d;
}

QString findInFolder(const QString& dir, const QString& name) {
  const QString d = nativePath(dir);
  if (name.isEmpty()) return {};
  const QString exact = join(d, name);
  if (QFileInfo::exists(exact)) return exact;
  QDir qd(d.isEmpty() ? QStringLiteral(".") : d);
  const QStringList entries = qd.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const auto& e : entries)
    if (e.compare(name, Qt::CaseInsensitive) == 0) return join(d, e);
  return {};
}

QString findPath(const QString& base, const QString& relative) {
  QString cur = nativePath(base);
  // Empty parts are skipped, so both Data\Sub\x.dbf and Data//Sub/x.dbf resolve through three
  // lookups.
  const QStringList parts = nativePath(relative).split('/', Qt::SkipEmptyParts);
  for (const auto& p : parts) {
    cur = findInFolder(cur, p);
    if (cur.isEmpty()) return {};
  }
  return cur;
}

bool copyFile(const QString& src, const QString& dst, Overwrite mode, QString* error, bool* skipped) {
  if (skipped) *skipped = false;
  const QString s = nativePath(src), d = nativePath(dst);
  if (QFileInfo::exists(d)) {
    if (mode == Overwrite::Never) {
      if (skipped) *skipped = true;
      return true;
    }
    // QFile::copy does not overwrite an existing file, so the old one is removed first.
    if (!QFile::remove(d)) {
      if (error) *error = QStringLiteral("не удалось заменить файл %1").arg(d);
      return false;
    }
  }
  QFile f(s);
  // Cleared so that the errno read after a failed copy belongs to this copy.
  errno = 0;
  if (!f.copy(d)) {
    const int err = errno;
    if (error) {
      const QString why = !QFileInfo(s).isFile()                 ? QStringLiteral("файл не найден")
                          : !QFileInfo(QFileInfo(d).absolutePath()).isDir() ? QStringLiteral("нет папки назначения")
                              : writeErrorText(d, err, f.errorString());
      *error = QStringLiteral("не удалось скопировать %1 в %2: %3").arg(s, d, why);
    }
    return false;
  }
  return true;
}

bool makePath(const QString& dir, QString* error) {
  const QString d = nativePath(dir);
  if (QDir().mkpath(d)) return true;
  if (error) *error = QStringLiteral("не удалось создать папку %1").arg(d);
  return false;
}

bool clearFolder(const QString& dir, QString* error) {
  const QString d = nativePath(dir);
  const QFileInfo fi(d);
  // canonicalFilePath follows links, so a path that resolves to "/" is refused as well as "/"
  // itself.
  if (d.trimmed().isEmpty() || fi.isRelative() || QDir(d).isRoot() || fi.canonicalFilePath() == "/") {
    if (error) *error = QStringLiteral("папка %1 не может быть очищена").arg(d);
    return false;
  }
  if (!fi.isDir() || fi.isSymLink()) {
    if (error) *error = QStringLiteral("папка %1 не найдена").arg(d);
    return false;
  }
  QStringList remained;
  QDir qd(d);
  const auto entries = qd.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const auto& e : entries) {
    // Links, to folders too, are removed as entries and not entered.
    if (e.isSymLink() || !e.isDir()) {
      if (!QFile::remove(e.absoluteFilePath())) remained << e.absoluteFilePath();
      continue;
    }
    QString sub;
    // A subfolder is emptied and then removed; any failure is recorded and the loop goes on with
    // the remaining entries.
    if (!clearFolder(e.absoluteFilePath(), &sub) || !QDir(d).rmdir(e.fileName())) remained << e.absoluteFilePath();
  }
  if (!remained.isEmpty()) {
    if (error) *error = QStringLiteral("не удалось удалить: %1").arg(remained.join(", "));
    return false;
  }
  return true;
}

}  // namespace fs
