// The pool's semaphore: one post of n lets exactly n waits through, whether
// the waiters sleep already or come later; and jobs announced to the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ombjplug/thread_count.h"
#include "platform/thread_pool.h"
#include "platform/threads.h"

namespace {

using plat::threads::Semaphore;

TEST(ThreadPrimitives, OnePostOfNWakesNSleepersAndNoMore) {
  Semaphore* s = plat::threads::NewSemaphore();
  ASSERT_NE(s, nullptr);
  Semaphore* back = plat::threads::NewSemaphore();
  ASSERT_NE(back, nullptr);
  constexpr int kWaiters = 6;
  std::atomic<int> through{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i)
    waiters.emplace_back([&] {
      plat::threads::Wait(s);
      through.fetch_add(1);
      plat::threads::Post(back);
    });
  // Four of the six, then the other two: each post lets through its count.
  plat::threads::Post(s, 4);
  for (int i = 0; i < 4; ++i) plat::threads::Wait(back);
  EXPECT_EQ(through.load(), 4);
  plat::threads::Post(s, 2);
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(through.load(), kWaiters);
  for (int i = 0; i < 2; ++i) plat::threads::Wait(back);
  // Counts posted before anyone waits are kept for later waits.
  plat::threads::Post(s, 3);
  for (int i = 0; i < 3; ++i) plat::threads::Wait(s);
  plat::threads::Post(s, 0);
  std::thread late([&] {
    plat::threads::Wait(s);
    through.fetch_add(1);
  });
  plat::threads::Post(s);
  late.join();
  EXPECT_EQ(through.load(), kWaiters + 1);
  plat::threads::FreeSemaphore(back);
  plat::threads::FreeSemaphore(s);
}

}  // namespace

namespace {

// Jobs announced by ExpectJobs run as any others, and an announcement of
// more jobs than come leaves the pool as it was.
TEST(ThreadPool, ExpectedJobsRunLikeAnyOther) {
  OmbjSetThreadCount(4);
  for (int round = 0; round < 60; ++round) {
    const int announced = round % 4;  // 0 to 3 jobs, of the 2 that come
    plat::ExpectJobs(announced);
    std::vector<int> order;
    std::atomic<int> ran{0};
    for (int job = 0; job < 2; ++job)
      plat::RunBands(
          9, [&](int) { ran.fetch_add(1); }, [&](int i) { order.push_back(i); });
    ASSERT_EQ(ran.load(), 18);
    ASSERT_EQ(order.size(), 18u);
    for (int i = 0; i < 18; ++i) ASSERT_EQ(order[i], i % 9);
  }
  OmbjSetThreadCount(0);
}

}  // namespace
