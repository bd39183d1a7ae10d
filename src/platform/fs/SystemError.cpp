/*
 * Turns errno values into Russian messages and, for failed writes, works out whether the disk or
 * the folder is to blame. writeErrorText first takes an errnum that is a folder cause. Otherwise
 * it probes the folder with statvfs and access through folderProblem, then uses the plain errnum
 * text, and last the caller's fallback.
 */
#include "platform/fs/SystemError.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs {

namespace {

// Causes that belong to the disk or the folder rather than to the file.
bool folderCause(int errnum) {
  return errnum == ENOSPC || errnum == EDQUOT || errnum == EROFS || errnum == EACCES || errnum == EPERM;
}

// What the folder shows now: ENOSPC when its disk has no free block for this process, EROFS or
// EACCES when nothing may be written there; 0 when none of these.
int folderProblem(const QString& folder, const QString& file) {
  const QByteArray dir = QFile::encodeName(folder);
  struct statvfs fsInfo {};
  if (::statvfs(dir.constData(), &fsInfo) == 0) {
    // Root may use the blocks reserved for it, so f_bfree counts for root and f_bavail for
    // everyone else.
    const auto available = ::geteuid() == 0 ? fsInfo.f_bfree : fsInfo.f_bavail;
    if (available == 0) return ENOSPC;
    if (fsInfo.f_flag & ST_RDONLY) return EROFS;
  }
  // Creating or replacing a file in the folder needs write and search permission on it; errno is
  // read right after the failing access call.
  if (::access(dir.constData(), W_OK | X_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) return errno;
  const QByteArray name = QFile::encodeName(file);
  // An existing file that cannot be written is blamed too; a missing file is not a problem here.
  if (::access(name.constData(), F_OK) == 0 && ::access(name.constData(), W_OK) != 0 &&
      (errno == EACCES || errno == EROFS || errno == EPERM))
    return errno;
  return 0;
}

}  // namespace

QString systemErrorText(int errnum) {
  switch (errnum) {
    case ENOSPC: return QStringLiteral("нет места на диске");
    case EDQUOT: return QStringLiteral("превышена дисковая квота пользователя");
    case EACCES: return QStringLiteral("нет прав доступа");
    case EPERM: return QStringLiteral("операция не разрешена: нет прав");
    case EROFS: return QStringLiteral("файловая система только для чтения");
    case EIO: return QStringLiteral("ошибка ввода-вывода диска");
    case ENOENT: return QStringLiteral("файл или папка не найдены");
    case ENOTDIR: return QStringLiteral("часть пути не является папкой");
    case EISDIR: return QStringLiteral("это папка, а не файл");
    case EEXIST: return QStringLiteral("файл уже существует");
    case EFBIG: return QStringLiteral("файл слишком велик");
    case ENAMETOOLONG: return QStringLiteral("слишком длинное имя файла");
    case EMFILE:
    case ENFILE: return QStringLiteral("открыто слишком много файлов");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("файл занят другой программой");
    case ENOMEM: return QStringLiteral("недостаточно памяти");
    case ENOLCK: return QStringLiteral("нет свободных блокировок файлов");
    case EAGAIN: return QStringLiteral("ресурс временно недоступен");
    case ENXIO:
    case ENODEV: return QStringLiteral("устройство не найдено");
    case ESTALE: return QStringLiteral("сетевой файл недоступен");
    default: break;
  }
  // Any other code keeps its number followed by strerror's text in the local encoding.
  return QStringLiteral("ошибка системы %1: %2").arg(errnum).arg(QString::fromLocal8Bit(std::strerror(errnum)));
}

QString readErrorText(int errnum, const QString& fallback) {
  return errnum != 0 ? systemErrorText(errnum) : fallback;
}

QString writeErrorText(const QString& path, int errnum, const QString& fallback) {
  const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
  int cause = folderCause(errnum) ? errnum : 0;
  if (cause == 0) cause = folderProblem(folder, path);
  // E.g. EIO is no folder cause; when the folder shows nothing wrong either, the message becomes
  // systemErrorText(EIO).
  if (cause == 0) cause = errnum;
  // With errnum 0 and nothing found, a fallback "x" gives "причина не указана системой (x)".
  if (cause == 0)
    return QStringLiteral("причина не указана системой") +
           (fallback.isEmpty() ? QString() : QStringLiteral(" (") + fallback + QStringLiteral(")"));
  switch (cause) {
    // Folder causes name the folder, taken from the file's absolute path in native separators.
    case ENOSPC: return QStringLiteral("нет места на диске папки %1").arg(folder);
    case EDQUOT: return QStringLiteral("превышена дисковая квота пользователя в папке %1").arg(folder);
    case EROFS: return QStringLiteral("папка %1 на файловой системе только для чтения").arg(folder);
    case EACCES:
    case EPERM: return QStringLiteral("нет прав на запись в папку %1 или в этот файл").arg(folder);
    default: return systemErrorText(cause);
  }
}

}  // namespace fs
