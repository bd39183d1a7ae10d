#include "platform/threads/Background.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>

namespace background {

namespace {

struct Budget {
  std::mutex lock;
  size_t limit = 0, held = 0;
  bool set = false;
  std::function<void(const QString&)> trace;
  QStringList inTurn;
};

Budget& budget() {
  static Budget* b = new Budget;  // threads may end after the program's statics
  return *b;
}

std::atomic<size_t> fallbacks{0};

void tell(const QString& line) {
  std::function<void(const QString&)> trace;
  {
    std::lock_guard<std::mutex> hold(budget().lock);
    trace = budget().trace;
  }
  if (trace) trace(line);
}

// The default budget, until one is set; under the budget's lock.
void settle(Budget& b) {
  if (b.set) return;
  const size_t processors = ProcessorsOfProcess();
  b.limit = processors > 0 ? processors - 1 : 0;
  b.set = true;
}

// One thread of the budget, or none left.
bool take(const char* what) {
  Budget& b = budget();
  std::lock_guard<std::mutex> hold(b.lock);
  settle(b);
  if (b.held >= b.limit || (!b.inTurn.isEmpty() && b.inTurn.contains(QString::fromUtf8(what)))) return false;
  ++b.held;
  return true;
}

void giveBack() {
  Budget& b = budget();
  std::lock_guard<std::mutex> hold(b.lock);
  if (b.held > 0) --b.held;
}

}  // namespace

size_t ProcessorsOfProcess() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return size_t(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

size_t ThreadBudget() {
  std::lock_guard<std::mutex> hold(budget().lock);
  settle(budget());
  return budget().limit;
}

void SetThreadBudget(size_t threads) {
  std::lock_guard<std::mutex> hold(budget().lock);
  budget().limit = threads;
  budget().set = true;
}

size_t Fallbacks() { return fallbacks.load(); }

void SetTrace(std::function<void(const QString&)> trace) {
  std::lock_guard<std::mutex> hold(budget().lock);
  budget().trace = std::move(trace);
}

void SetInTurn(const QStringList& whats) {
  std::lock_guard<std::mutex> hold(budget().lock);
  budget().inTurn = whats;
}

Thread::Thread(std::function<void()> work, const char* what) {
  if (!take(what)) return;
  try {
    thread_ = std::thread([this, work = std::move(work), name = QByteArray("bg ") + what] {
      // Named for the process's thread list (at most 15 bytes), so that one can tell them there.
      pthread_setname_np(pthread_self(), name.left(15).constData());
      try {
        work();
      } catch (...) {
        failure_ = std::current_exception();
      }
      giveBack();
    });
  } catch (const std::system_error& e) {
    giveBack();
    ++fallbacks;
    tell(QStringLiteral("Фоновая работа \"%1\" выполнена в основном потоке: %2")
             .arg(QString::fromUtf8(what), QString::fromLocal8Bit(e.what())));
  }
}

Thread::~Thread() {
  if (!thread_.joinable()) return;
  thread_.join();
  if (failure_) tell(QStringLiteral("Ошибка фоновой работы не передана: работа оставлена"));
}

void Thread::join() {
  if (!thread_.joinable()) return;
  thread_.join();
  joined_ = true;
  if (std::exception_ptr failure = std::exchange(failure_, nullptr)) std::rethrow_exception(failure);
}

JobQueue::JobQueue(const char* what, size_t batch) : batchSize_(batch > 0 ? batch : 1) {
  auto thread = std::make_unique<Thread>([this] { run(); }, what);
  if (thread->started()) thread_ = std::move(thread);
}

JobQueue::~JobQueue() { stop(); }

void JobQueue::post(Work job) {
  if (!thread_) {
    job();
    return;
  }
  batch_.push_back(std::move(job));
  if (batch_.size() >= batchSize_) handOver();
}

void JobQueue::drain() {
  if (!thread_) return;
  handOver();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return (queue_.empty() && !busy_) || failure_; });
  if (failure_) std::rethrow_exception(failure_);
}

void JobQueue::finish() {
  drain();
  stop();
}

void JobQueue::handOver() {
  if (batch_.empty()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < kQueued || failure_; });
  if (failure_) std::rethrow_exception(failure_);
  queue_.push_back(std::move(batch_));
  batch_.clear();
  changed_.notify_all();
}

void JobQueue::run() {
  for (;;) {
    std::vector<Work> jobs;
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
      for (Work& job : jobs) job();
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

void JobQueue::stop() {
  if (!thread_) return;
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
    closing_ = true;
    changed_.notify_all();
  }
  thread_.reset();
}

void RunParts(size_t count, size_t most, const std::function<void(size_t part)>& work, const char* what) {
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::exception_ptr first;
  auto parts = [&] {
    for (size_t p; (p = next.fetch_add(1)) < count;) {
      try {
        work(p);
      } catch (...) {
        next = count;  // no further part is taken
        std::lock_guard<std::mutex> hold(lock);
        if (!first) first = std::current_exception();
      }
    }
  };
  std::vector<std::unique_ptr<Thread>> helpers;
  for (size_t t = 1; t < std::min(most, count); ++t) {
    auto thread = std::make_unique<Thread>(parts, what);
    if (!thread->started()) break;
    helpers.push_back(std::move(thread));
  }
  parts();
  for (auto& thread : helpers) thread->join();  // parts() hands its failures over through `first`
  if (first) std::rethrow_exception(first);
}

}  // namespace background
