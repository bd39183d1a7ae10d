#pragma once

#include <QString>
#include <memory>

struct RunContext;

// The run's output base is the report folder; its scratch folder "temp" is emptied (or made).
// A scratch folder still holding the output of a forming run that could not be moved to its
// folder is never emptied: the run stops with RunError.
// The run holds the scratch folder from here until ReleaseScratchFolder (or the end of its
// context): a run of another desk or process on the same report folder stops with RunError
// naming the desk that holds it. The hold of a run that died is taken over.
void PrepareScratchFolder(RunContext& ctx);
void ReleaseScratchFolder(RunContext& ctx);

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

 private:
  ScratchLock(int fd, QString path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  QString path_;
};
// Marks a scratch folder as holding such output (intended: the folder it was to become).
bool MarkUnmovedOutput(const QString& scratch, const QString& intended);
// Why a scratch folder so marked may not be emptied; empty when it is not marked.
QString UnmovedOutputRefusal(const QString& scratch);
