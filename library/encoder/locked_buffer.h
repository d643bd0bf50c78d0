// A scratch array of the encoder in a locked global-memory block, freed
// when it goes out of scope; no memory for it is TOBError 1005.
#pragma once

#include <cstdint>

#include "ombjplug/errors.h"
#include "platform/platform.h"

namespace ombj {

// The first multiple of `alignment` (a power of two) after `at`: callers
// allocate that many bytes more.
inline void* AlignUp(void* at, uint64_t alignment) {
  const uintptr_t next = reinterpret_cast<uintptr_t>(at) + static_cast<uintptr_t>(alignment);
  return reinterpret_cast<void*>(next & ~static_cast<uintptr_t>(alignment - 1));
}

template <class T>
class LockedBuffer {
 public:
  explicit LockedBuffer(uint64_t count) {
    const uint64_t bytes = (count ? count : 1) * sizeof(T);
    if (bytes / sizeof(T) < count) ThrowError(kErrNoMemory);
    block_ = plat::MemAllocLocked(plat::kMemMoveable, bytes + kPad);
    if (!block_) ThrowError(kErrNoMemory);
    data_ = static_cast<T*>(kPad ? AlignUp(block_, kPad) : block_);
  }
  ~LockedBuffer() { plat::MemFreeLocked(block_); }
  LockedBuffer(const LockedBuffer&) = delete;
  LockedBuffer& operator=(const LockedBuffer&) = delete;

  T* data() { return data_; }
  T& operator[](int64_t i) { return data_[i]; }

 private:
  // Blocks are aligned for any scalar; a type that asks for more (a cache
  // line) gets room to be moved up to it.
  static constexpr uint64_t kPad = alignof(T) > 8 ? alignof(T) : 0;
  void* block_ = nullptr;
  T* data_ = nullptr;
};

}  // namespace ombj
