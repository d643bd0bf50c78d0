// A locked global-memory block freed when the scope ends, unless the owner
// hands it on: the imaging functions' work buffers and results under
// construction.
#pragma once

#include <utility>

#include "platform/platform.h"

namespace ombj {

class LockedBlock {
 public:
  explicit LockedBlock(void* p) : p_(p) {}
  ~LockedBlock() { plat::MemFreeLocked(p_); }
  LockedBlock(const LockedBlock&) = delete;
  LockedBlock& operator=(const LockedBlock&) = delete;
  template <typename T>
  T* as() const { return static_cast<T*>(p_); }
  void* Release() { return std::exchange(p_, nullptr); }

 private:
  void* p_;
};

}  // namespace ombj
