// The host's handle suite as the modules use it: usable only when its version
// is 1 and its first four procedures are there; locking falls back to the
// system's global-memory lock when the suite has no lock and unlock.
#pragma once

#include <cstdint>

#include "shell/host_api.h"

namespace shell {

class HostHandles {
 public:
  explicit HostHandles(const host::HandleProcs* procs) : procs_(procs) {}

  // Version 1, at least 4 procedures, new, dispose, get size and set size present.
  bool Usable() const;

  // Each returns null / 0 / false when the suite is not usable.
  host::Handle New(int32_t size) const;
  void Dispose(host::Handle handle) const;
  int32_t Size(host::Handle handle) const;
  bool SetSize(host::Handle handle, int32_t size) const;
  // Through the suite when it has at least 6 procedures with lock and unlock
  // present, else GlobalLock / GlobalUnlock on the handle.
  void* Lock(host::Handle handle) const;
  void Unlock(host::Handle handle) const;

 private:
  bool HasOwnLocking() const;

  const host::HandleProcs* procs_;
};

// The handle suite of the current call's record.
HostHandles CurrentHostHandles();

// Keeps a host handle locked for its lifetime.
class HostHandleLock {
 public:
  HostHandleLock(const HostHandles& handles, host::Handle handle)
      : handles_(handles), handle_(handle), address_(handle ? handles.Lock(handle) : nullptr) {}
  ~HostHandleLock() {
    if (address_) handles_.Unlock(handle_);
  }
  HostHandleLock(const HostHandleLock&) = delete;
  HostHandleLock& operator=(const HostHandleLock&) = delete;

  void* address() const { return address_; }

 private:
  const HostHandles& handles_;
  host::Handle handle_;
  void* address_;
};

}  // namespace shell
