// The handle suite with its usability rules and the global-memory fallback.
#include "shell/host_handles.h"

#include <windows.h>

#include "shell/host_record.h"

namespace shell {

// Guards each call into the host's handle procedures, so callers get null, 0 or false instead of a
// jump through a missing pointer. The checks run left to right: the record pointer, then version
// and count, and only then the procedure fields. Lock and Unlock pick their route by the same
// test, so a handle locked through the suite is also unlocked through it.
bool HostHandles::Usable() const {
  return procs_ && procs_->version == host::kHandleProcsVersion && procs_->numProcs >= 4 &&
         procs_->newProc && procs_->disposeProc && procs_->getSizeProc && procs_->setSizeProc;
}

// Reads procs_ without a null check, so call it only after Usable() has returned true, as Lock and
// Unlock do.
bool HostHandles::HasOwnLocking() const {
  return procs_->numProcs >= 6 && procs_->lockProc && procs_->unlockProc;
}

host::Handle HostHandles::New(int32_t size) const {
  return Usable() ? procs_->newProc(size) : nullptr;
}

void HostHandles::Dispose(host::Handle handle) const {
  if (Usable() && handle) procs_->disposeProc(handle);
}

int32_t HostHandles::Size(host::Handle handle) const {
  return Usable() && handle ? procs_->getSizeProc(handle) : 0;
}

bool HostHandles::SetSize(host::Handle handle, int32_t size) const {
  return Usable() && handle && procs_->setSizeProc(handle, size) == host::kResultOk;
}

void* HostHandles::Lock(host::Handle handle) const {
  if (!Usable() || !handle) return nullptr;
  if (HasOwnLocking()) return procs_->lockProc(handle);
  return GlobalLock(static_cast<HGLOBAL>(handle));
}

void HostHandles::Unlock(host::Handle handle) const {
  if (!Usable() || !handle) return;
  if (HasOwnLocking()) {
    procs_->unlockProc(handle);
  } else {
    GlobalUnlock(static_cast<HGLOBAL>(handle));
  }
}

HostHandles CurrentHostHandles() { return HostHandles(CurrentHandleProcs()); }

}  // namespace shell
