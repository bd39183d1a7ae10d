#include "run/ScratchLock.h"

#include "platform/fs/Fs.h"
#include "platform/fs/SystemError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kLockName = QStringLiteral("temp.lock");

QString OperatorName() {
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return QString::fromLocal8Bit(pw->pw_name);
  return qEnvironmentVariable("USER");
}

// Locks the whole file for this open file (not the process, so that a second hold in the same
// process is refused too); false when another holds it.
bool LockFile(int fd, int* error) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int rc = fcntl(fd, F_OFD_SETLK, &lock);
  if (rc != 0 && errno == EINVAL) rc = fcntl(fd, F_SETLK, &lock);  // a file system without such locks
  *error = rc == 0 ? 0 : errno;
  return rc == 0;
}

// Who holds the lock file: its text, one line per fact.
QString HolderOf(int fd) {
  char buffer[2048];
  const ssize_t n = pread(fd, buffer, sizeof buffer, 0);
  const QString text = n > 0 ? QString::fromUtf8(buffer, int(n)).trimmed() : QString();
  return text.isEmpty() ? QStringLiteral("неизвестно") : text.split(QLatin1Char('\n')).join(QStringLiteral(", "));
}

bool SameFile(int fd, const QString& path) {
  struct stat opened {}, named {};
  return fstat(fd, &opened) == 0 && stat(QFile::encodeName(path).constData(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}
}  // namespace

QString ScratchLock::pathFor(const QString& reportFolder) { return fs::join(reportFolder, kLockName); }

std::unique_ptr<ScratchLock> ScratchLock::take(const QString& reportFolder, QString* holder, QString* error) {
  holder->clear();
  const QString path = pathFor(reportFolder);
  const QByteArray name = QFile::encodeName(path);
  // A hold released while this one was being taken leaves an unlinked file: then again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      *error = QStringLiteral("Не удалось создать файл %1: %2").arg(path, fs::writeErrorText(path, errno));
      return nullptr;
    }
    int lockError = 0;
    if (!LockFile(fd, &lockError)) {
      if (lockError == EACCES || lockError == EAGAIN) *holder = HolderOf(fd);
      else *error = QStringLiteral("Не удалось занять файл %1: %2").arg(path, fs::systemErrorText(lockError));
      close(fd);
      return nullptr;
    }
    if (!SameFile(fd, path)) {
      close(fd);
      continue;
    }
    // A file left by a run that died is taken over: its text becomes this run's.
    const QByteArray text = (QStringLiteral("рабочее место %1\nпользователь %2\nпроцесс %3\nначало %4\n")
                                 .arg(QSysInfo::machineHostName(), OperatorName())
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))))
                                .toUtf8();
    errno = 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size()) {
      *error = QStringLiteral("Не удалось записать файл %1: %2").arg(path, fs::writeErrorText(path, errno));
      unlink(name.constData());
      close(fd);
      return nullptr;
    }
    return std::unique_ptr<ScratchLock>(new ScratchLock(fd, path));
  }
  *error = QStringLiteral("Не удалось занять файл %1").arg(path);
  return nullptr;
}

ScratchLock::~ScratchLock() {
  unlink(QFile::encodeName(path_).constData());
  close(fd_);
}

