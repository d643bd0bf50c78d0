// A scratch array of the encoder in a locked global-memory block, freed
// when it goes out of scope; no memory for it is TOBError 1005.
#pragma once

#include <cstdint>

#include "ombjplug/errors.h"
#include "platform/platform.h"

namespace ombj {

template <class T>
class LockedBuffer {
 public:
  explicit LockedBuffer(uint64_t count) {
    const uint64_t bytes = (count ? count : 1) * sizeof(T);
    if (bytes / sizeof(T) < count) ThrowError(kErrNoMemory);
    data_ = static_cast<T*>(plat::MemAllocLocked(plat::kMemMoveable, bytes));
    if (!data_) ThrowError(kErrNoMemory);
  }
  ~LockedBuffer() { plat::MemFreeLocked(data_); }
  LockedBuffer(const LockedBuffer&) = delete;
  LockedBuffer& operator=(const LockedBuffer&) = delete;

  T* data() { return data_; }
  T& operator[](int64_t i) { return data_[i]; }

 private:
  T* data_ = nullptr;
};

}  // namespace ombj
