#include "platform/threads/JobThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

// Jobs run in the order posted, off the caller's thread, and all of them have run once drained;
// many batches' worth go through the bounded queue.
TEST(JobThread, RunsEveryJobInOrderOffTheCallersThread) {
  std::vector<int> seen;
  std::atomic<int> onCaller{0};
  const auto caller = std::this_thread::get_id();
  JobThread t;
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
TEST(JobThread, AFailedJobStopsTheRestAndItsErrorReachesTheCaller) {
  for (const bool keepPosting : {false, true}) {
    SCOPED_TRACE(keepPosting);
    std::atomic<int> ran{0};
    JobThread t;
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
TEST(JobThread, LeftInTheMidstDropsTheJobsNotRun) {
  std::atomic<int> ran{0};
  {
    JobThread t;
    for (int i = 0; i < 3000; ++i)
      t.post([&] {
        ++ran;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      });
  }
  EXPECT_LT(ran, 3000);
}

// One job a batch: each job starts without waiting for more to be posted or for drain().
TEST(JobThread, OneJobABatchStartsEachJobAsItIsPosted) {
  std::promise<void> ran;
  std::future<void> done = ran.get_future();
  JobThread t(1);
  t.post([&] { ran.set_value(); });
  EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  t.finish();
}
