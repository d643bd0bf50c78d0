// The symbols of a band of the baseline scan, kept between its statistics
// and its coding in place of its coefficients: per symbol one byte (the DC
// category, or the AC run/size byte), then its additional bits in one byte
// when its size is 1..8, in two when it is larger, in none when it is 0.
// The coder walks a block's symbols until an EOB or until they reach
// coefficient 63.
//
// A band's store is a chain of chunks that grows while the band is
// counted, on whichever thread counts it. The memory is global memory
// blocks like every other buffer of the encoder; the platform's block
// bookkeeping is not made for threads, so every block these stores and
// the strip buffers take or give back goes through one lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/thread_pool.h"

namespace ombj {

// A block from the platform layer under the lock: null on failure.
void* AllocateShared(uint64_t bytes);
void FreeShared(void* block);

struct SymbolChunk {
  SymbolChunk* next;
  int32_t used;
  int32_t capacity;
  uint8_t bytes[1];  // capacity bytes follow
};

// One band's symbols, plain data: all zero is an empty store. A cache line
// of its own, since the bands' stores grow on different workers.
struct alignas(64) SymbolStore {
  SymbolChunk* first;
  SymbolChunk* last;
  uint8_t* write;  // in last, or null
  uint8_t* end;    // last's capacity end
  int32_t chunkBytes;  // 0: kChunkBytes

  // The most one MCU takes: six blocks of a DC and 63 AC symbols of three
  // bytes each, and the four-byte writes of the last one.
  static constexpr int32_t kMcuBytes = 6 * 64 * 3 + 4;
  // Every band leaves part of its last chunk unused, and a small image
  // has few bands over which to spread that: chunks of 16 KB, not less.
  static constexpr int32_t kChunkBytes = 16 * 1024 - 64;
  static constexpr int32_t kMaxChunkBytes = 128 * 1024 - 64;
  // Chunks for a band of `blocks` blocks: every chunk takes the shared
  // lock, and the bands of a wide image, each many times larger than
  // 16 KB, would take it hundreds of times a write. A band's unused end
  // stays a small part of it.
  static int32_t ChunkBytesFor(int64_t blocks) {
    const int64_t bytes = blocks * 16 - 64;
    return bytes < kChunkBytes ? kChunkBytes : bytes > kMaxChunkBytes ? kMaxChunkBytes : static_cast<int32_t>(bytes);
  }

  // Room for one more MCU at write; throws kErrNoMemory. Symbols go in
  // through a SymbolWriter.
  void ReserveMcu() {
    if (end - write >= kMcuBytes) return;
    Grow();
  }
  static int StoredBytes(int size) { return 1 + (size > 0) + (size > 8); }
  // Records how far the last chunk is filled; before the store is read.
  void Close() {
    if (last) last->used = static_cast<int32_t>(write - last->bytes);
  }
  void Release();

 private:
  void Grow();
};

// Appends symbols to a store through a cursor of its own, which the
// compiler keeps in a register: the store's field, written through bytes,
// would be read again after every symbol. The store's write position is
// brought up to date when the writer goes, however its scope ends.
class SymbolWriter {
 public:
  explicit SymbolWriter(SymbolStore& store) : store_(store), write_(store.write), end_(store.end) {}
  ~SymbolWriter() { store_.write = write_; }
  SymbolWriter(const SymbolWriter&) = delete;
  SymbolWriter& operator=(const SymbolWriter&) = delete;

  void ReserveMcu() {
    if (end_ - write_ >= SymbolStore::kMcuBytes) return;
    store_.write = write_;
    store_.ReserveMcu();
    write_ = store_.write;
    end_ = store_.end;
  }
  void Put(int symbol, uint32_t bits, int size) {
    const uint32_t word = static_cast<uint32_t>(symbol) | (bits << 8);
    std::memcpy(write_, &word, 4);
    write_ += SymbolStore::StoredBytes(size);
  }

 protected:
  SymbolStore& store_;
  uint8_t* write_;
  uint8_t* end_;
};

// Owns the stores of a row of bands and frees them however it ends.
class BandStores {
 public:
  // Every store's chunks of SymbolStore::ChunkBytesFor(blocks(band)).
  template <class Blocks>
  BandStores(int count, Blocks blocks) : BandStores(count) {
    for (int b = 0; b < count_; ++b) stores_[b].chunkBytes = SymbolStore::ChunkBytesFor(blocks(b));
  }
  explicit BandStores(int count);  // chunks of kChunkBytes
  ~BandStores();
  BandStores(const BandStores&) = delete;
  BandStores& operator=(const BandStores&) = delete;
  SymbolStore& operator[](int band) { return stores_[band]; }

 private:
  void* block_;
  SymbolStore* stores_;
  int count_;
};

// Reads a store symbol by symbol; the next chunk starts at an MCU.
class SymbolReader {
 public:
  explicit SymbolReader(const SymbolStore& store)
      : chunk_(store.first), at_(chunk_ ? chunk_->bytes : nullptr), end_(chunk_ ? at_ + chunk_->used : nullptr) {}
  void StartMcu() {
    if (at_ == end_ && chunk_ && chunk_->next) {
      chunk_ = chunk_->next;
      at_ = chunk_->bytes;
      end_ = at_ + chunk_->used;
    }
  }
  // The next symbol in the low byte, the 24 bits after it above (its
  // additional bits, to be masked to its size); moves past it. A DC
  // category (up to 11) is its own size, an AC symbol's size its low four
  // bits, so the low four bits tell how many bits follow.
  uint32_t Next() {
    uint32_t word;
    std::memcpy(&word, at_, 4);
    at_ += SymbolStore::StoredBytes(static_cast<int>(word & 15));
    return word;
  }

 protected:
  const SymbolChunk* chunk_;
  const uint8_t* at_;
  const uint8_t* end_;
};

// Strip-sized coefficient buffers for the threads that transform: one
// taken per strip and given back after it, made on first need.
class StripBuffers {
 public:
  explicit StripBuffers(uint64_t values) : bytes_(values * sizeof(int16_t)) {}
  ~StripBuffers();
  StripBuffers(const StripBuffers&) = delete;
  StripBuffers& operator=(const StripBuffers&) = delete;
  int Take();  // a slot; throws kErrNoMemory
  int16_t* Buffer(int slot) const { return buffers_[slot]; }
  void Give(int slot) { taken_.fetch_and(~(uint64_t{1} << slot)); }

 private:
  uint64_t bytes_;
  std::atomic<uint64_t> taken_{0};
  int16_t* buffers_[plat::kMaxThreads + 1] = {};
};

}  // namespace ombj
