#pragma once

// Work beside the caller's thread. Every thread the program starts comes from here, and only for
// file and processor work: a run's database work stays on the run's own thread and connection.
// One process-wide budget bounds the threads; work that gets no thread runs in turn on the
// caller's thread. Whatever a thread's work throws is caught there and handed to the caller.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace background {

// The processors the process may run on (its affinity: taskset counts).
size_t ProcessorsOfProcess();

// Threads that work beside the callers may hold at once: by default one less than the processors
// (the caller keeps one), none on a single processor.
size_t ThreadBudget();
// Sets the budget (tests, the benchmark; 0: every piece of work in turn). Threads held keep running.
void SetThreadBudget(size_t threads);

// Work meant for a thread of its own that ran in turn because its thread could not be started (the
// system refused one); each also leaves a line on the trace, when one is set (it may be called on
// any thread).
size_t Fallbacks();
void SetTrace(std::function<void(const QString&)> trace);

// The kinds of work (the `what` their threads are started with) that run in turn whatever the
// budget (the benchmark measures what each thread gives).
void SetInTurn(const QStringList& whats);

// A thread taken from the budget for one function, named "bg " and the start of `what` in the
// process's thread list. Nothing runs when the budget has none left or the thread cannot be started
// (started() false): the caller does the work itself.
class Thread {
 public:
  Thread(std::function<void()> work, const char* what);
  ~Thread();  // waits for the work to end; what it threw is dropped then
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool started() const { return thread_.joinable() || joined_; }
  // Waits for the work to end and raises what it threw, once.
  void join();

 private:
  std::thread thread_;
  std::exception_ptr failure_;
  bool joined_ = false;
};

// A value worked out on a thread of its own from construction on; get() hands it over, or raises
// what the work raised. Without a thread the work runs at get().
template <class T>
class Job {
 public:
  Job(std::function<T()> work, const char* what)
      : work_(std::move(work)), thread_([this] { result_.emplace(work_()); }, what) {}
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // Once.
  T get() {
    if (thread_.started()) thread_.join();
    else result_.emplace(work_());
    return std::move(*result_);
  }

 private:
  std::function<T()> work_;
  std::optional<T> result_;
  Thread thread_;  // last: it ends before the rest goes
};

}  // namespace background
