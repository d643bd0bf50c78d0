// The few thread primitives the worker pool needs: a counting semaphore and
// detached threads. The Windows build uses Win32 objects that Windows XP
// has (semaphores, CreateThread); the native build the standard library.
#pragma once

namespace plat {
namespace threads {

class Semaphore;
Semaphore* NewSemaphore();  // count 0; null when none can be made
void Post(Semaphore* s);
void Wait(Semaphore* s);

// Starts a thread that runs body(argument) and is never joined; false
// when no thread could be started.
bool StartThread(void (*body)(void*), void* argument);

int ProcessorCount();

}  // namespace threads
}  // namespace plat
