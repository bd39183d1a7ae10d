#pragma once

#include <QString>
#include <memory>

// A hold on a folder: the lock file "temp.lock" beside the scratch folder, locked while its
// process holds it (the system drops the lock of a process that dies) and naming the desk, the
// operator and the process.
class ScratchLock {
 public:
  ~ScratchLock();
  ScratchLock(const ScratchLock&) = delete;
  ScratchLock& operator=(const ScratchLock&) = delete;

  // Takes the hold of the report folder. Null when another run holds it (*holder: who) or the
  // lock file cannot be made (*holder empty, *error: why).
  static std::unique_ptr<ScratchLock> take(const QString& reportFolder, QString* holder, QString* error);
  const QString& path() const { return path_; }
  // The lock file of a report folder.
  static QString pathFor(const QString& reportFolder);

 private:
  ScratchLock(int fd, QString path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  QString path_;
};
