// The worker pool over the thread primitives of threads.h.
#include "platform/thread_pool.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "ombjplug/thread_count.h"
#include "platform/threads.h"

namespace plat {
namespace {

// Rounds of waiting in a spin before a thread sleeps on a semaphore: a
// few tens of microseconds, about what waking a sleeping thread costs.
constexpr int kSpinRounds = 2000;

// How long a worker that has left a job keeps spinning when ExpectJobs
// says that another one follows.
constexpr int kExpectedJobSpinRounds = 10 * kSpinRounds;

// Spins while `busy()` holds, for at most kSpinRounds; true when it stopped.
template <class Busy>
bool SpinWhile(Busy busy) {
  for (int round = 0; round < kSpinRounds; ++round) {
    if (!busy()) return true;
    _mm_pause();
  }
  return !busy();
}

struct Job {
  int items = 0;
  int window = 0;  // 0: none
  ItemFunction work = nullptr;
  void* context = nullptr;
  std::atomic<int> next{0};
  std::atomic<int> doneCount{0};  // items whose done step has run
  std::atomic<bool> stop{false};
  // The calling thread is about to sleep until an item finishes; the worker
  // that finishes one next takes the flag and posts itemDone. Without a
  // sleeper no worker posts.
  std::atomic<bool> callerSleeps{false};
  std::atomic<int> itemPosts{0};
  // Workers that found the window shut and sleep on windowOpen; each done
  // step, and a stop, posts once for every one counted here. A worker that
  // counted itself and then found the window open does not sleep: the job's
  // end takes the post it was given.
  std::atomic<int> windowSleepers{0};
  std::atomic<int> windowPosts{0};
  std::atomic<int> windowWaits{0};
  std::unique_ptr<std::atomic<bool>[]> finished;
  std::unique_ptr<std::exception_ptr[]> failure;

  enum Take { kTaken, kNoneLeft, kWindowShut };

  // Item i may not start yet. A stopped job opens its window: what is left
  // is taken and skipped.
  bool WindowShut(int i) const { return window > 0 && !stop.load() && i >= doneCount.load() + window; }

  Take TakeItem(int& i) {
    i = next.load();
    for (;;) {
      if (i >= items) return kNoneLeft;
      if (WindowShut(i)) return kWindowShut;
      if (next.compare_exchange_weak(i, i + 1)) return kTaken;
    }
  }

  void Run(int i) {
    if (!stop.load()) {
      try {
        work(context, i);
      } catch (...) {
        failure[i] = std::current_exception();
      }
    }
    finished[i].store(true);
  }

  // Takes the next item and runs it; false when none could be taken.
  bool RunOne() {
    int i;
    if (TakeItem(i) != kTaken) return false;
    Run(i);
    return true;
  }
};

struct Pool {
  threads::Semaphore* wake = nullptr;      // one post per worker wanted on the job
  threads::Semaphore* itemDone = nullptr;  // one post per wake-up of the sleeping caller
  threads::Semaphore* left = nullptr;      // one post per worker that left the job
  threads::Semaphore* windowOpen = nullptr;  // see Job::windowSleepers
  std::atomic<Job*> job{nullptr};
  // One more for every job handed to workers; a worker that has just left
  // a job spins on it for a moment before it sleeps, so that a job that
  // follows at once finds it awake.
  std::atomic<unsigned> generation{0};
  std::atomic<bool> spin{false};  // false when the threads outnumber the processors
  int workers = 0;
};

std::atomic<int> pinnedThreads{0};
std::atomic<bool> busy{false};
std::atomic<int> jobsExpected{0};  // see ExpectJobs

// A worker that has left a job spins until the next one is handed out:
// kSpinRounds, or longer while one is expected.
void SpinForNextJob(Pool* pool, unsigned seen) {
  for (int round = 0; pool->generation.load() == seen; ++round) {
    if (round >= kSpinRounds && !(round < kExpectedJobSpinRounds && jobsExpected.load() > 0)) return;
    _mm_pause();
  }
}

// Waits until item i may start: spins for a moment, then sleeps until the
// calling thread's next done step.
void WaitForWindow(Pool* pool, Job* job, int i) {
  if (pool->spin.load() && SpinWhile([&] { return job->WindowShut(i); })) return;
  job->windowSleepers.fetch_add(1);
  // Counted before this last look: either it sees the window open, or the
  // done step that opens it sees the count.
  if (!job->WindowShut(i)) return;
  threads::Wait(pool->windowOpen);
  job->windowWaits.fetch_add(1);
}

void WorkerMain(void* p) {
  Pool* pool = static_cast<Pool*>(p);
  unsigned seen = pool->generation.load();
  for (;;) {
    if (pool->spin.load()) SpinForNextJob(pool, seen);
    threads::Wait(pool->wake);
    seen = pool->generation.load();
    Job* job = pool->job.load();
    for (;;) {
      int i;
      const Job::Take take = job->TakeItem(i);
      if (take == Job::kNoneLeft) break;
      if (take == Job::kWindowShut) {
        WaitForWindow(pool, job, i);
        continue;
      }
      job->Run(i);
      if (job->callerSleeps.exchange(false)) {
        job->itemPosts.fetch_add(1);
        threads::Post(pool->itemDone);
      }
    }
    threads::Post(pool->left);
  }
}

// The pool, with at least `workers` workers when that many can be started;
// only the thread that holds `busy` calls it.
Pool* PoolWith(int workers) {
  static Pool* pool = [] {
    Pool* p = new (std::nothrow) Pool;
    if (p) {
      p->wake = threads::NewSemaphore();
      p->itemDone = threads::NewSemaphore();
      p->left = threads::NewSemaphore();
      p->windowOpen = threads::NewSemaphore();
      // Without its semaphores there is no pool: everything runs alone.
      if (!p->wake || !p->itemDone || !p->left || !p->windowOpen) p = nullptr;
    }
    return p;
  }();
  if (!pool) return nullptr;
  while (pool->workers < workers && threads::StartThread(WorkerMain, pool)) ++pool->workers;
  return pool;
}

void RunAlone(int items, ItemFunction work, ItemFunction done, void* context) {
  for (int i = 0; i < items; ++i) {
    work(context, i);
    done(context, i);
  }
}

}  // namespace

int ProcessorCount() { return threads::ProcessorCount(); }

int ThreadCount() {
  const int pinned = pinnedThreads.load();
  const int n = pinned > 0 ? pinned : ProcessorCount();
  return n < 1 ? 1 : n > kMaxThreads ? kMaxThreads : n;
}

void SetThreadCount(int threads) { pinnedThreads.store(threads < 0 ? 0 : threads); }

void ExpectJobs(int jobs) { jobsExpected.store(ThreadCount() > 1 && jobs > 1 ? jobs : 0); }

void RunJob(int items, ItemFunction work, ItemFunction done, void* context, int window) {
  const int threadCount = ThreadCount();
  if (items <= 1 || threadCount <= 1 || busy.exchange(true)) {
    RunAlone(items, work, done, context);
    return;
  }
  struct Release {
    ~Release() { busy.store(false); }
  } release;

  Pool* pool = PoolWith(threadCount - 1);
  const int helpers = pool ? std::min(pool->workers, std::min(threadCount, items) - 1) : 0;
  Job job;
  job.finished.reset(new (std::nothrow) std::atomic<bool>[items]);
  job.failure.reset(new (std::nothrow) std::exception_ptr[items]);
  if (helpers <= 0 || !job.finished || !job.failure) {
    RunAlone(items, work, done, context);
    return;
  }
  job.items = items;
  job.window = window > 0 ? window : 0;
  job.work = work;
  job.context = context;
  for (int i = 0; i < items; ++i) job.finished[i].store(false);
  pool->job.store(&job);
  pool->spin.store(threadCount <= ProcessorCount());
  pool->generation.fetch_add(1);
  if (jobsExpected.load() > 0) jobsExpected.fetch_sub(1);
  threads::Post(pool->wake, helpers);

  int itemPostsTaken = 0;
  // Every worker leaves before the job goes out of scope, and every post it
  // made is taken, so the next job starts from empty semaphores.
  auto finish = [&] {
    for (int h = 0; h < helpers; ++h) threads::Wait(pool->left);
    for (const int posted = job.itemPosts.load(); itemPostsTaken < posted; ++itemPostsTaken)
      threads::Wait(pool->itemDone);
    for (int taken = job.windowWaits.load(), posted = job.windowPosts.load(); taken < posted; ++taken)
      threads::Wait(pool->windowOpen);
    pool->job.store(nullptr);
  };
  auto wakeWindowSleepers = [&] {
    const int sleepers = job.windowSleepers.exchange(0);
    if (sleepers == 0) return;
    job.windowPosts.fetch_add(sleepers);
    threads::Post(pool->windowOpen, sleepers);
  };
  const bool spin = pool->spin.load();
  try {
    for (int i = 0; i < items; ++i) {
      while (!job.finished[i].load()) {
        // Help while items are left; wait for a worker's item otherwise:
        // spin for a moment, then sleep. The flag is raised before the last
        // look, so either that look sees the item finished or the worker
        // that finishes it sees the flag.
        if (job.RunOne()) continue;
        if (spin && SpinWhile([&] { return !job.finished[i].load(); })) break;
        job.callerSleeps.store(true);
        if (job.finished[i].load()) break;
        threads::Wait(pool->itemDone);
        ++itemPostsTaken;
      }
      if (job.failure[i]) std::rethrow_exception(job.failure[i]);
      done(context, i);
      job.doneCount.store(i + 1);
      if (job.window) wakeWindowSleepers();
    }
  } catch (...) {
    job.stop.store(true);
    wakeWindowSleepers();
    finish();
    throw;
  }
  finish();
}

}  // namespace plat

void OMBJ_CDECL OmbjSetThreadCount(int threads) { plat::SetThreadCount(threads); }
int OMBJ_CDECL OmbjThreadCount() { return plat::ThreadCount(); }
