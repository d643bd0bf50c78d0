// The worker pool over the thread primitives of threads.h.
#include "platform/thread_pool.h"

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

struct Job {
  int items = 0;
  ItemFunction work = nullptr;
  void* context = nullptr;
  std::atomic<int> next{0};
  std::atomic<bool> stop{false};
  std::atomic<int> doneByWorkers{0};
  std::unique_ptr<std::atomic<bool>[]> finished;
  std::unique_ptr<std::exception_ptr[]> failure;

  // Takes the next item; false when none is left.
  bool RunOne() {
    const int i = next.fetch_add(1);
    if (i >= items) return false;
    if (!stop.load()) {
      try {
        work(context, i);
      } catch (...) {
        failure[i] = std::current_exception();
      }
    }
    finished[i].store(true);
    return true;
  }
};

struct Pool {
  threads::Semaphore* wake = nullptr;      // one post per worker wanted on the job
  threads::Semaphore* itemDone = nullptr;  // one post per item a worker finished
  threads::Semaphore* left = nullptr;      // one post per worker that left the job
  std::atomic<Job*> job{nullptr};
  int workers = 0;
};

std::atomic<int> pinnedThreads{0};
std::atomic<bool> busy{false};

void WorkerMain(void* p) {
  Pool* pool = static_cast<Pool*>(p);
  for (;;) {
    threads::Wait(pool->wake);
    Job* job = pool->job.load();
    for (;;) {
      const int before = job->next.load();
      if (before >= job->items || !job->RunOne()) break;
      job->doneByWorkers.fetch_add(1);
      threads::Post(pool->itemDone);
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
      // Without its three semaphores there is no pool: everything runs alone.
      if (!p->wake || !p->itemDone || !p->left) p = nullptr;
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

void RunJob(int items, ItemFunction work, ItemFunction done, void* context) {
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
  job.work = work;
  job.context = context;
  for (int i = 0; i < items; ++i) job.finished[i].store(false);
  pool->job.store(&job);
  for (int h = 0; h < helpers; ++h) threads::Post(pool->wake);

  int itemPostsTaken = 0;
  // Every worker leaves before the job goes out of scope, and every post it
  // made is taken, so the next job starts from empty semaphores.
  auto finish = [&] {
    for (int h = 0; h < helpers; ++h) threads::Wait(pool->left);
    for (const int posted = job.doneByWorkers.load(); itemPostsTaken < posted; ++itemPostsTaken)
      threads::Wait(pool->itemDone);
    pool->job.store(nullptr);
  };
  try {
    for (int i = 0; i < items; ++i) {
      while (!job.finished[i].load()) {
        // Help while items are left; wait for a worker's item otherwise.
        if (!job.RunOne()) {
          threads::Wait(pool->itemDone);
          ++itemPostsTaken;
        }
      }
      if (job.failure[i]) std::rethrow_exception(job.failure[i]);
      done(context, i);
    }
  } catch (...) {
    job.stop.store(true);
    finish();
    throw;
  }
  finish();
}

}  // namespace plat

void OMBJ_CDECL OmbjSetThreadCount(int threads) { plat::SetThreadCount(threads); }
int OMBJ_CDECL OmbjThreadCount() { return plat::ThreadCount(); }
