// The coded bands of a scan on their way to the output. Workers code each
// band into one of a few buffers of this writer's; the calling thread
// appends the bands to the output in order, each as soon as every band
// before it is out. The pool's window (RunBands(..., window())) bounds the
// bands between their coding and their append, so that band b can have
// buffer b % window(), which the band before it there has left: the
// buffers, not the image, set what the coded bands hold at once.
#pragma once

#include <cstdint>

#include "encoder/entropy_common.h"
#include "platform/thread_pool.h"

namespace ombj {

class BandOutput {
 public:
  // Two buffers for each thread: a band that codes slowly holds up the
  // appends, not the threads, for as long as the others have bands to code.
  explicit BandOutput(int threads);
  ~BandOutput();
  BandOutput(const BandOutput&) = delete;
  BandOutput& operator=(const BandOutput&) = delete;

  int window() const { return window_; }

  // On a worker: band b, of `bits` bits that start `phase` (0..7) bits into
  // a byte of the output, from code(writer); kErrNoMemory when its buffer
  // cannot grow to the band's room (stuffing included).
  template <class Code>
  void CodeBand(int b, int phase, uint64_t bits, Code code) {
    Slot& slot = slots_[b % window_];
    const int32_t capacity = Reserve(slot, StuffedCapacity(phase, bits));
    slot.phase = phase;
    slot.coded = CodeAtPhase(slot.buffer, capacity, phase, code);
  }

  // On the calling thread, in band order: band b to the output, which has
  // exactly the band's phase of bits pending; put(code, size) adds bits,
  // putBytes(bytes, n) whole stuffed bytes.
  template <class Put, class PutBytes>
  void Append(int b, Put put, PutBytes putBytes) {
    const Slot& slot = slots_[b % window_];
    AppendAtPhase(slot.buffer, slot.phase, slot.coded, put, putBytes);
  }

 private:
  // A cache line each: neighbouring bands are coded on different workers.
  struct alignas(64) Slot {
    uint8_t* buffer = nullptr;
    int32_t capacity = 0;
    int phase = 0;
    BandBytes coded = {};
  };
  // Grows the slot's buffer to `bytes`, which it returns.
  static int32_t Reserve(Slot& slot, uint64_t bytes);

  int window_;
  Slot slots_[2 * plat::kMaxThreads];
};

}  // namespace ombj
