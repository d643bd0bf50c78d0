// Thread primitives of the Windows build: kernel semaphores and CreateThread,
// which every Windows version the package loads on has (no condition
// variables or slim locks, which Windows XP lacks; no C runtime threads).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <new>

#include "platform/threads.h"

namespace plat {
namespace threads {

class Semaphore {
 public:
  HANDLE handle;
};

Semaphore* NewSemaphore() {
  HANDLE h = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
  if (!h) return nullptr;
  Semaphore* s = new (std::nothrow) Semaphore;
  if (!s) {
    CloseHandle(h);
    return nullptr;
  }
  s->handle = h;
  return s;
}

void FreeSemaphore(Semaphore* s) {
  if (!s) return;
  CloseHandle(s->handle);
  delete s;
}

void Post(Semaphore* s, int count) {
  if (count > 0) ReleaseSemaphore(s->handle, count, nullptr);
}
void Wait(Semaphore* s) { WaitForSingleObject(s->handle, INFINITE); }

namespace {
struct Start {
  void (*body)(void*);
  void* argument;
};

DWORD WINAPI ThreadMain(LPVOID p) {
  const Start start = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  start.body(start.argument);
  return 0;
}
}  // namespace

bool StartThread(void (*body)(void*), void* argument) {
  // The workers wait inside this module for as long as the process lives:
  // keep it loaded even when the host unloads the modules that use it.
  static const bool pinned = [] {
    HMODULE self;
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                              reinterpret_cast<LPCSTR>(&ThreadMain), &self) != 0;
  }();
  if (!pinned) return false;
  Start* start = new (std::nothrow) Start{body, argument};
  if (!start) return false;
  HANDLE thread =
      CreateThread(nullptr, 256 * 1024, ThreadMain, start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) {
    delete start;
    return false;
  }
  CloseHandle(thread);
  return true;
}

// The processors this process may run on.
int ProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process) {
    int n = 0;
    for (; process; process &= process - 1) ++n;
    return n;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

}  // namespace threads
}  // namespace plat
