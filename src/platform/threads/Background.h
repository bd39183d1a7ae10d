#pragma once

// Work beside the caller's thread. Every thread the program starts comes from here, and only for
// file and processor work: a run's database work stays on the run's own thread and connection.
// One process-wide budget bounds the threads; work that gets no thread runs in turn on the
// caller's thread. Whatever a thread's work throws is caught there and handed to the caller.

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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

// Jobs run one after another, in the order they are posted, on a thread of their own while the
// caller goes on. The first job that throws stops the queue; its exception is raised to the caller
// at the next post, drain or finish. Without a thread each job runs as it is posted.
class JobQueue {
 public:
  using Work = std::function<void()>;

  // batch: jobs handed over at a time (a few batches at most wait, so memory stays bounded).
  explicit JobQueue(const char* what, size_t batch = 512);
  // Jobs not run yet are dropped; the one running ends first.
  ~JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  void post(Work job);
  // Waits until every job posted has run; raises the exception of one that failed.
  void drain();
  // drain(), and the thread ends.
  void finish();

 private:
  static constexpr size_t kQueued = 4;
  void handOver();
  void run();
  void stop();

  const size_t batchSize_;
  std::vector<Work> batch_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<Work>> queue_;
  bool busy_ = false, closing_ = false;
  std::exception_ptr failure_;
  std::unique_ptr<Thread> thread_;  // last: it ends before the rest goes
};

// Parts 0 .. count - 1 of a piece of work, each done once by work(part): by the caller and by up to
// most - 1 threads of the budget, each taking the next part left. Returns when every part taken
// has ended; raises the first failure (no further part is taken after it).
void RunParts(size_t count, size_t most, const std::function<void(size_t part)>& work, const char* what);

}  // namespace background
