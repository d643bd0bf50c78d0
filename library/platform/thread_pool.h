// The process's worker pool: one per process, started on first use with a
// worker per processor (capped), grown only when a pinned count asks for
// more threads than were started.
//
// A job is a row of items (bands of the image). Workers and the calling
// thread take items in index order; the calling thread hands each item to
// its `done` step in index order, as soon as that item and every item
// before it has finished. Only the calling thread runs `done`, so progress,
// cancel and output stay on it. An exception from an item reaches the
// caller when that item's turn comes, as it would with one thread; an
// exception from `done` stops the job: no further item starts, the running
// ones are waited for, and the exception goes on.
//
// A job with a window starts no item until the item `window` places before
// it has had its done step, so that at most `window` items are between
// their start and their done step at once: an item may use one of
// `window` buffers, item % window, that its done step empties.
#pragma once

#include <utility>

namespace plat {

// Threads a job uses, the calling thread included: the pinned count, or
// the processor count capped at kMaxThreads.
int ThreadCount();
// Pins the count (1 = everything on the calling thread); 0 returns to the
// processor count. Takes effect with the next job.
void SetThreadCount(int threads);
int ProcessorCount();
constexpr int kMaxThreads = 32;

typedef void (*ItemFunction)(void* context, int item);

// The calling thread's next `jobs` jobs follow each other with only a
// short serial step between them (a write's transform, its tables, its
// coding): the workers that leave one of them keep spinning for the next
// a while longer (up to about ten times the usual moment) instead of
// going to sleep, so that it finds them awake. Each job started counts one.
void ExpectJobs(int jobs);

// Runs work(context, i) for i in 0..items-1 and done(context, i) in order
// on the calling thread. A job started while another one runs (another
// thread, or a job inside an item) runs on its calling thread alone.
// window 0: no window.
void RunJob(int items, ItemFunction work, ItemFunction done, void* context, int window = 0);

// The same over two callables.
template <class Work, class Done>
void RunBands(int items, Work&& work, Done&& done, int window = 0) {
  struct Pair {
    Work& work;
    Done& done;
  } pair{work, done};
  RunJob(
      items, [](void* c, int i) { static_cast<Pair*>(c)->work(i); },
      [](void* c, int i) { static_cast<Pair*>(c)->done(i); }, &pair, window);
}

}  // namespace plat
