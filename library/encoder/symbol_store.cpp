// The band symbol stores and strip buffers of the baseline write.
#include "encoder/symbol_store.h"

#include <emmintrin.h>

#include "encoder/locked_buffer.h"
#include "ombjplug/errors.h"
#include "platform/platform.h"

namespace ombj {
namespace {

std::atomic<bool> sharedBlockLock{false};

// Held only around one platform call, so spinning costs little.
class SharedBlockLock {
 public:
  SharedBlockLock() {
    while (sharedBlockLock.exchange(true, std::memory_order_acquire)) _mm_pause();
  }
  ~SharedBlockLock() { sharedBlockLock.store(false, std::memory_order_release); }
};

}  // namespace

void* AllocateShared(uint64_t bytes) {
  SharedBlockLock lock;
  return plat::MemAllocLocked(plat::kMemMoveable, bytes);
}

void FreeShared(void* block) {
  if (!block) return;
  SharedBlockLock lock;
  plat::MemFreeLocked(block);
}

void SymbolStore::Grow() {
  const int32_t capacity = chunkBytes > 0 ? chunkBytes : kChunkBytes;
  auto* chunk = static_cast<SymbolChunk*>(AllocateShared(offsetof(SymbolChunk, bytes) + capacity));
  if (!chunk) ThrowError(kErrNoMemory);
  chunk->next = nullptr;
  chunk->used = 0;
  chunk->capacity = capacity;
  Close();
  if (last)
    last->next = chunk;
  else
    first = chunk;
  last = chunk;
  write = chunk->bytes;
  end = chunk->bytes + capacity;
}

void SymbolStore::Release() {
  for (SymbolChunk* chunk = first; chunk;) {
    SymbolChunk* next = chunk->next;
    FreeShared(chunk);
    chunk = next;
  }
  const int32_t keep = chunkBytes;
  *this = SymbolStore{};
  chunkBytes = keep;
}

// The stores sit a cache line apart: each one's write position moves on
// its own worker.
BandStores::BandStores(int count)
    : block_(AllocateShared(static_cast<uint64_t>(count ? count : 1) * sizeof(SymbolStore) + alignof(SymbolStore))),
      count_(count) {
  if (!block_) ThrowError(kErrNoMemory);
  stores_ = static_cast<SymbolStore*>(AlignUp(block_, alignof(SymbolStore)));
  for (int b = 0; b < count_; ++b) stores_[b] = SymbolStore{};
}

BandStores::~BandStores() {
  for (int b = 0; b < count_; ++b) stores_[b].Release();
  FreeShared(block_);
}

StripBuffers::~StripBuffers() {
  for (int16_t* buffer : buffers_) FreeShared(buffer);
}

// At most one strip per thread is out at once, so a free slot is there.
int StripBuffers::Take() {
  uint64_t taken = taken_.load();
  int slot;
  do {
    slot = __builtin_ctzll(~taken);
  } while (!taken_.compare_exchange_weak(taken, taken | (uint64_t{1} << slot)));
  if (!buffers_[slot]) {
    buffers_[slot] = static_cast<int16_t*>(AllocateShared(bytes_));
    if (!buffers_[slot]) {
      taken_.fetch_and(~(uint64_t{1} << slot));
      ThrowError(kErrNoMemory);
    }
  }
  return slot;
}

}  // namespace ombj
