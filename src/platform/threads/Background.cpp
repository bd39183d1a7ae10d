/*
 * Rations background threads with one lock-guarded, process-wide budget that counts held threads
 * against a limit. A Thread takes a slot before it starts, and its thread returns the slot after
 * its work. When no slot is left, the kind of work is listed as in turn, or the system refuses a
 * thread, nothing starts and the caller runs the work itself.
 */
#include "platform/threads/Background.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>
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
  // The trace is copied under the lock and called outside it, so a trace that sets a trace or
  // budget does not deadlock.
  if (trace) trace(line);
}

// The default budget, until one is set; under the budget's lock.
void settle(Budget& b) {
  if (b.set) return;
  const size_t processors = ProcessorsOfProcess();
  // E.g. 4 processors give 3 threads, 1 gives none.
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
  // When the affinity cannot be read, the hardware count is used, at least 1.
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
    // The lambda captures this, so the Thread must stay where it was built.
    thread_ = std::thread([this, work = std::move(work), name = QByteArray("bg ") + what] {
      // Named for the process's thread list (at most 15 bytes), so that one can tell them there.
      pthread_setname_np(pthread_self(), name.left(15).constData());
      try {
        work();
      } catch (...) {
        failure_ = std::current_exception();
      }
      // The slot goes back once the work has ended, after any failure is stored.
      giveBack();
    });
  } catch (const std::system_error& e) {
    // A thread the system refused returns its slot and is counted as a fallback.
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
  // joined_ keeps started() true after the join, and the exchange lets the failure be raised only
  // once.
  joined_ = true;
  if (std::exception_ptr failure = std::exchange(failure_, nullptr)) std::rethrow_exception(failure);
}

}  // namespace background
