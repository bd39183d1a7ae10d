#include "platform/threads/Background.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <new>
#include <set>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A thread budget for one test.
struct Budget {
  explicit Budget(size_t threads) : before(background::ThreadBudget()) { background::SetThreadBudget(threads); }
  ~Budget() { background::SetThreadBudget(before); }
  size_t before;
};

}  // namespace

// Jobs run in the order posted, off the caller's thread, and all of them have run once drained;
// many batches' worth go through the bounded queue.
TEST(JobQueue, RunsEveryJobInOrderOffTheCallersThread) {
  std::vector<int> seen;
  std::atomic<int> onCaller{0};
  const auto caller = std::this_thread::get_id();
  const Budget budget(2);
  background::JobQueue t("test");
  for (int i = 0; i < 5000; ++i)
    t.post([&, i] {
      seen.push_back(i);
      if (std::this_thread::get_id() == caller) ++onCaller;
    });
  t.drain();
  ASSERT_EQ(seen.size(), 5000u);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(seen[size_t(i)], i);
  EXPECT_EQ(onCaller, 0);
  t.post([&] { seen.push_back(-1); });  // still taking jobs after a wait
  t.finish();
  EXPECT_EQ(seen.back(), -1);
}

// A job that throws: the jobs after it never run, and its exception reaches the caller, whether
// it waits or goes on posting.
TEST(JobQueue, AFailedJobStopsTheRestAndItsErrorReachesTheCaller) {
  for (const bool keepPosting : {false, true}) {
    SCOPED_TRACE(keepPosting);
    const Budget budget(2);
    std::atomic<int> ran{0};
    background::JobQueue t("test");
    t.post([&] { ++ran; });
    t.post([] { throw std::runtime_error("disk full"); });
    t.post([&] { ran += 100; });
    try {
      if (keepPosting)
        for (int i = 0; i < 100000; ++i) t.post([&] { ran += 100; });
      t.finish();
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "disk full");
    }
    EXPECT_EQ(ran, 1);
  }
}

// The caller fails in the midst: the thread is left without waiting for the jobs not yet run.
TEST(JobQueue, LeftInTheMidstDropsTheJobsNotRun) {
  const Budget budget(2);
  std::atomic<int> ran{0};
  {
    background::JobQueue t("test");
    for (int i = 0; i < 3000; ++i)
      t.post([&] {
        ++ran;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      });
  }
  EXPECT_LT(ran, 3000);
}

// One job a batch: each job starts without waiting for more to be posted or for drain().
TEST(JobQueue, OneJobABatchStartsEachJobAsItIsPosted) {
  std::promise<void> ran;
  std::future<void> done = ran.get_future();
  const Budget budget(2);
  background::JobQueue t("test", 1);
  t.post([&] { ran.set_value(); });
  EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  t.finish();
}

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
  std::vector<int> order;
  background::JobQueue queue("test");
  for (int i = 0; i < 3; ++i) queue.post([&, i] { order.push_back(i); });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));  // each ran as it was posted
  queue.finish();
}

// Whatever a thread's work throws reaches the caller: a job's value or its failure at get(), out
// of memory included, and the first failure of a work in parts, after every part taken has ended.
TEST(Background, FailuresOnThreadsReachTheCaller) {
  for (const size_t threads : {size_t(0), size_t(3)}) {
    SCOPED_TRACE(threads);
    const Budget budget(threads);
    background::Job<int> ok([] { return 42; }, "test");
    EXPECT_EQ(ok.get(), 42);
    background::Job<int> oom([]() -> int { throw std::bad_alloc(); }, "test");
    EXPECT_THROW(oom.get(), std::bad_alloc);

    std::mutex lock;
    std::multiset<size_t> done;
    background::RunParts(
        200, 4,
        [&](size_t part) {
          std::lock_guard<std::mutex> hold(lock);
          done.insert(part);
        },
        "test");
    ASSERT_EQ(done.size(), 200u);
    for (size_t p = 0; p < 200; ++p) EXPECT_EQ(done.count(p), 1u);

    std::atomic<int> ran{0};
    EXPECT_THROW(background::RunParts(1000, 4,
                                      [&](size_t part) {
                                        ++ran;
                                        if (part == 10) throw std::bad_alloc();
                                      },
                                      "test"),
                 std::bad_alloc);
    EXPECT_LT(ran, 1000);
  }
}
