#pragma once

// Jobs run on a thread of their own, one after another in the order they are handed over, while
// the caller goes on with what only it may do (a database statement is used on one thread). The
// first job that throws stops the thread; its exception is thrown to the caller at the next
// hand-over or wait. Without a thread to be had, each job runs at once in the caller.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The processors the process may run on (its affinity: taskset counts).
size_t ProcessorsOfProcess();

class JobThread {
 public:
  using Job = std::function<void()>;

  // batch: jobs handed over at a time (a few batches at most wait).
  explicit JobThread(size_t batch = kBatch);
  // Jobs not yet run are dropped; the one running ends first.
  ~JobThread();
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  // Jobs are handed over a batch at a time; a few batches at most wait, so memory stays bounded.
  void post(Job job);
  // Waits until every job posted has run; throws the exception of one that failed.
  void drain();
  // drain(), and the thread ends.
  void finish();

 private:
  static constexpr size_t kBatch = 512, kQueued = 4;
  const size_t batchSize_;

  void handOver();
  void run();
  void stop();

  std::vector<Job> batch_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<Job>> queue_;
  bool busy_ = false, closing_ = false;
  std::exception_ptr failure_;
};
