// The pool's semaphore: one post of n lets exactly n waits through, whether
// the waiters sleep already or come later.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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
