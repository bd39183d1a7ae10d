/*
 * Runs posted jobs in order on one worker thread. post() gathers jobs in batch_ on the caller's
 * side without the lock, and handOver() moves each full batch into queue_ under mutex_, waiting
 * while kQueued batches are already queued. run() takes one batch at a time and sets busy_ while
 * it runs. On the first exception it stores failure_, drops the queue and ends, and the next
 * handOver() or drain() rethrows it. stop() clears the queue and joins.
 */
#include "platform/threads/JobThread.h"

#include <system_error>

#include <sched.h>

size_t ProcessorsOfProcess() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Only the CPUs in the affinity mask are counted; if that call fails, the hardware count is
  // used, which may be 0.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return size_t(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

JobThread::JobThread(size_t batch) : batchSize_(batch > 0 ? batch : 1) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had: each job runs as it is posted.
  }
}

JobThread::~JobThread() { stop(); }

void JobThread::post(Job job) {
  if (!thread_.joinable()) {
    job();
    return;
  }
  batch_.push_back(std::move(job));
  if (batch_.size() >= batchSize_) handOver();
}

void JobThread::drain() {
  if (!thread_.joinable()) return;
  handOver();
  std::unique_lock lock(mutex_);
  // busy_ covers a batch already taken off the queue but still running, so an empty queue alone is
  // not enough.
  changed_.wait(lock, [this] { return (queue_.empty() && !busy_) || failure_; });
  if (failure_) std::rethrow_exception(failure_);
}

void JobThread::finish() {
  drain();
  stop();
}

void JobThread::handOver() {
  if (batch_.empty()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < kQueued || failure_; });
  if (failure_) std::rethrow_exception(failure_);
  queue_.push_back(std::move(batch_));
  batch_.clear();
  changed_.notify_all();
}

void JobThread::run() {
  for (;;) {
    std::vector<Job> jobs;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
      if (queue_.empty()) return;
      jobs = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      changed_.notify_all();
    }
    std::exception_ptr failure;
    try {
      for (Job& job : jobs) job();
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    busy_ = false;
    if (failure) {
      failure_ = failure;
      queue_.clear();
      closing_ = true;
    }
    changed_.notify_all();
    if (failure) return;
  }
}

void JobThread::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
    closing_ = true;
    changed_.notify_all();
  }
  thread_.join();
}
