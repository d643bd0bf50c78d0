// The few thread primitives the worker pool needs: a counting semaphore and
// detached threads. The Windows build uses Win32 objects that Windows XP
// has (semaphores, CreateThread); the native build the standard library.
#pragma once

namespace plat {
namespace threads {

class Semaphore;
Semaphore* NewSemaphore();  // count 0; null when none can be made
void FreeSemaphore(Semaphore* s);  // nobody waits on it any more
// Adds `count` to the semaphore in one call, waking up to that many
// waiters at once (waking a pool's workers one post at a time puts the
// last one a few tens of microseconds behind the first).
void Post(Semaphore* s, int count = 1);
void Wait(Semaphore* s);

// Starts a thread that runs body(argument) and is never joined; false
// when no thread could be started.
bool StartThread(void (*body)(void*), void* argument);

int ProcessorCount();

}  // namespace threads
}  // namespace plat
