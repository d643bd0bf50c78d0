// Thread primitives of the native build.
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <thread>

#include "platform/threads.h"

namespace plat {
namespace threads {

// A count on a futex: a post or a wait that finds a count takes no lock
// and makes no call; only a waiter that finds none sleeps, and a post
// wakes the sleepers it has counts for, all in one call.
class Semaphore {
 public:
  void Post(int count) {
    if (count <= 0) return;
    count_.fetch_add(count);
    // Either the sleeper's count is seen here, or its futex wait sees the
    // count above and does not sleep.
    if (sleepers_.load() > 0) Futex(FUTEX_WAKE_PRIVATE, count);
  }
  void Wait() {
    for (;;) {
      int available = count_.load();
      while (available > 0)
        if (count_.compare_exchange_weak(available, available - 1)) return;
      sleepers_.fetch_add(1);
      Futex(FUTEX_WAIT_PRIVATE, 0);  // returns at once unless the count is still 0
      sleepers_.fetch_sub(1);
    }
  }

 private:
  void Futex(int operation, int value) {
    syscall(SYS_futex, reinterpret_cast<int*>(&count_), operation, value, nullptr, nullptr, 0);
  }
  std::atomic<int> count_{0};
  std::atomic<int> sleepers_{0};
  static_assert(sizeof(std::atomic<int>) == sizeof(int), "the futex word is the count itself");
};

Semaphore* NewSemaphore() { return new (std::nothrow) Semaphore; }
void FreeSemaphore(Semaphore* s) { delete s; }
void Post(Semaphore* s, int count) { s->Post(count); }
void Wait(Semaphore* s) { s->Wait(); }

bool StartThread(void (*body)(void*), void* argument) {
  try {
    std::thread(body, argument).detach();
    return true;
  } catch (...) {
    return false;
  }
}

// The processors this process may run on (taskset narrows them).
int ProcessorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace threads
}  // namespace plat
