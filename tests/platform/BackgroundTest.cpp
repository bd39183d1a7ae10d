#include "platform/threads/Background.h"

#include <gtest/gtest.h>

#include <new>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

// A thread budget for one test.
struct Budget {
  explicit Budget(size_t threads) : before(background::ThreadBudget()) { background::SetThreadBudget(threads); }
  ~Budget() { background::SetThreadBudget(before); }
  size_t before;
};

}  // namespace

// The budget bounds the threads held at once; work that gets none runs in turn on the caller's
// thread, and a budget of none runs everything in turn.
TEST(Background, TheBudgetBoundsTheThreadsAndTheRestRunsInTurn) {
  const auto caller = std::this_thread::get_id();
  {
    const Budget budget(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    background::Thread first([released] { released.wait(); }, "test");
    background::Thread second([] {}, "test");
    EXPECT_TRUE(first.started());
    EXPECT_FALSE(second.started());
    release.set_value();
    first.join();
    background::Thread third([] {}, "test");  // the first gave its thread back
    EXPECT_TRUE(third.started());
    third.join();
  }
  const Budget none(0);
  background::Job<std::thread::id> job([] { return std::this_thread::get_id(); }, "test");
  EXPECT_EQ(job.get(), caller);
}

// Whatever a thread's work throws reaches the caller: a job's value or its failure at get(), out
// of memory included.
TEST(Background, FailuresOnThreadsReachTheCaller) {
  for (const size_t threads : {size_t(0), size_t(3)}) {
    SCOPED_TRACE(threads);
    const Budget budget(threads);
    background::Job<int> ok([] { return 42; }, "test");
    EXPECT_EQ(ok.get(), 42);
    background::Job<int> oom([]() -> int { throw std::bad_alloc(); }, "test");
    EXPECT_THROW(oom.get(), std::bad_alloc);
  }
}
