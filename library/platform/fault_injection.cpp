// Allocation failure injection shared by both platform implementations.
#include "platform/platform.h"

namespace plat {
namespace testing {
namespace {
int allocations_until_failure = -1;
}

void FailAllocationAfter(int after) { allocations_until_failure = after; }

bool AllocationAllowed() {
  if (allocations_until_failure < 0) return true;
  if (allocations_until_failure == 0) {
    allocations_until_failure = -1;
    return false;
  }
  --allocations_until_failure;
  return true;
}
}  // namespace testing

void* MemAllocLocked(unsigned flags, uint64_t bytes) {
  MemHandle block = MemAlloc(flags, bytes);
  if (!block) return nullptr;
  void* p = MemLock(block);
  if (!p) MemFree(block);
  return p;
}

void MemFreeLocked(void* lockedPointer) {
  if (!lockedPointer) return;
  MemHandle block = MemHandleOf(lockedPointer);
  MemUnlock(block);
  MemFree(block);
}
}  // namespace plat
