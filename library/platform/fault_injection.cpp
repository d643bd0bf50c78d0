// Allocation failure injection shared by both platform implementations.
#include "platform/platform.h"

#include "ombjplug/fault_hooks.h"

namespace plat {
namespace testing {
namespace {
// Simulates failed allocations and a full disk on demand, counts block bytes, and pairs allocating
// with locking. The native allocator asks AllocationAllowed first and reports size changes to
// CountBlockBytes, while FileWrite passes its count through FileWriteAllowance. The counters are
// plain globals without locking.
int allocations_until_failure = -1;
int64_t file_bytes_until_full = -1;
uint64_t live_block_bytes = 0;
uint64_t peak_block_bytes = 0;
}  // namespace

uint64_t LiveBlockBytes() { return live_block_bytes; }
uint64_t PeakBlockBytes() { return peak_block_bytes; }
void ResetPeakBlockBytes() { peak_block_bytes = live_block_bytes; }
void CountBlockBytes(int64_t delta) {
  // A block allocated outside this layer may be freed through it.
  if (delta < 0 && static_cast<uint64_t>(-delta) > live_block_bytes) delta = -static_cast<int64_t>(live_block_bytes);
  // A negative delta wraps when cast, so the unsigned addition subtracts it.
  live_block_bytes += static_cast<uint64_t>(delta);
  if (live_block_bytes > peak_block_bytes) peak_block_bytes = live_block_bytes;
}

void FailAllocationAfter(int after) { allocations_until_failure = after; }

void FailFileWritesAfter(int64_t bytes) { file_bytes_until_full = bytes; }

int32_t FileWriteAllowance(int32_t count) {
  if (file_bytes_until_full < 0 || count <= 0) return count;
  // With 100 bytes left, a request for 300 gets 100 and the next gets 0, which the native
  // FileWrite returns as -1. The disk stays full until the budget is set again.
  const int32_t allowed = file_bytes_until_full < count ? static_cast<int32_t>(file_bytes_until_full) : count;
  file_bytes_until_full -= allowed;
  return allowed;
}

bool AllocationAllowed() {
  if (allocations_until_failure < 0) return true;
  if (allocations_until_failure == 0) {
    // Disarms after one failure: set to 2, two allocations pass, the third fails and later ones
    // succeed.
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
  // The caller receives only the pointer, so an unlockable block would leak.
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

void OMBJ_CDECL OmbjFailAllocationAfter(int after) { plat::testing::FailAllocationAfter(after); }

void OMBJ_CDECL OmbjFailFileWritesAfter(int64_t bytes) { plat::testing::FailFileWritesAfter(bytes); }
