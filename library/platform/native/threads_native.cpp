// Thread primitives of the native build.
#include <sched.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "platform/threads.h"

namespace plat {
namespace threads {

class Semaphore {
 public:
  void Post() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++count_;
    }
    posted_.notify_one();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    posted_.wait(lock, [this] { return count_ > 0; });
    --count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  int count_ = 0;
};

Semaphore* NewSemaphore() { return new (std::nothrow) Semaphore; }
void Post(Semaphore* s) { s->Post(); }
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
