// The band buffers of the ordered band output.
#include "encoder/band_output.h"

#include "encoder/symbol_store.h"
#include "ombjplug/errors.h"

namespace ombj {

BandOutput::BandOutput(int threads) {
  const int window = 2 * (threads < 1 ? 1 : threads);
  window_ = window < 2 * plat::kMaxThreads ? window : 2 * plat::kMaxThreads;
}

BandOutput::~BandOutput() {
  for (Slot& slot : slots_) FreeShared(slot.buffer);
}

// The buffer is made on the worker that first needs it, under the block
// lock, and only ever grows: its old bytes were appended already.
int32_t BandOutput::Reserve(Slot& slot, uint64_t bytes) {
  if (bytes > INT32_MAX) ThrowError(kErrNoMemory);
  if (bytes <= static_cast<uint64_t>(slot.capacity)) return slot.capacity;
  FreeShared(slot.buffer);
  slot.buffer = nullptr;
  slot.capacity = 0;
  slot.buffer = static_cast<uint8_t*>(AllocateShared(bytes));
  if (!slot.buffer) ThrowError(kErrNoMemory);
  slot.capacity = static_cast<int32_t>(bytes);
  return slot.capacity;
}

}  // namespace ombj
