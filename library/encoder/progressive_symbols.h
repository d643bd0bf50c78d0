// What the progressive band coder's counting pass emits for one band of one
// scan, kept so that the output pass codes the band without reading its
// coefficients again. A store is a SymbolStore's chain of chunks, grown
// while the band is counted; every unit (a block, or an MCU of a DC scan)
// is reserved whole, so no entry straddles two chunks.
//
// Entries, one after the other:
// - a symbol: one byte, then its additional bits in one byte when there
//   are 1..8 of them, two when more, none when none. A DC symbol is its own
//   count of bits; an AC symbol has its low four bits of them, or, with
//   those zero, the high four (an EOBn run length), ZRL none.
// - in a refinement scan every symbol is followed by the correction bits
//   that go out with it: a count (one byte, or 255 and two bytes), then the
//   bits packed eight to a byte from the high bit. A newly significant
//   coefficient's symbol (low four bits 1) has its sign bit and the count
//   in one byte instead, the count times two: its correction bits are
//   those of the same block before it, fewer than 64.
// - a DC refinement bit: one byte.
// - a leading block of a refinement scan (before the band's first block
//   that ends a run): its count of correction bits (0..63) in one byte,
//   then the bits packed.
#pragma once

#include <cstdint>
#include <cstring>

#include "encoder/symbol_store.h"

namespace ombj {

// The bits of an AC symbol beside its code.
inline int AcExtraBits(int symbol) {
  if (symbol & 15) return symbol & 15;
  return symbol == 0xF0 ? 0 : symbol >> 4;
}

// Appends entries through the baseline store's cursor (kept in a register;
// the store's write position is brought up to date when the writer goes).
class ScanSymbolWriter : private SymbolWriter {
 public:
  using SymbolWriter::SymbolWriter;
  using SymbolWriter::Put;

  // Room for one more unit's entries; throws kErrNoMemory. A store's first
  // chunk is of its chunkBytes (FirstChunkBytes), and each chunk after it
  // doubles the one before up to SymbolStore::kMaxChunkBytes.
  void ReserveUnit() {
    if (end_ - write_ >= SymbolStore::kMcuBytes) return;
    const int32_t before = store_.last ? store_.last->capacity : 0;
    store_.chunkBytes = before == 0 ? (store_.chunkBytes > 0 ? store_.chunkBytes : kFirstChunkBytes)
                        : before >= SymbolStore::kMaxChunkBytes / 2 ? SymbolStore::kMaxChunkBytes
                                                                   : 2 * before + 64;
    ReserveMcu();
  }
  void Byte(uint32_t value) { *write_++ = static_cast<uint8_t>(value); }
  // Correction bits as the coder buffers them, one per byte: their count,
  // then the bits.
  void CorrectionBits(const char* bits, unsigned count) {
    if (count < 255) {
      *write_++ = static_cast<uint8_t>(count);
    } else {
      write_[0] = 255;
      write_[1] = static_cast<uint8_t>(count);
      write_[2] = static_cast<uint8_t>(count >> 8);
      write_ += 3;
    }
    Packed(bits, count);
  }
  // A refinement's newly significant coefficient: its symbol, sign and
  // correction bits.
  void RefinedSymbol(int symbol, uint32_t sign, const char* bits, unsigned count) {
    write_[0] = static_cast<uint8_t>(symbol);
    write_[1] = static_cast<uint8_t>(count << 1 | (sign & 1));
    write_ += 2;
    Packed(bits, count);
  }
  // `count` bits, one per byte, packed without a count.
  void Packed(const char* bits, unsigned count) {
    for (; count >= 8; count -= 8, bits += 8) {
      uint32_t byte = 0;
      for (int i = 0; i < 8; ++i) byte = (byte << 1) | static_cast<uint32_t>(bits[i] & 1);
      *write_++ = static_cast<uint8_t>(byte);
    }
    if (count == 0) return;
    uint32_t byte = 0;
    for (unsigned i = 0; i < count; ++i) byte = (byte << 1) | static_cast<uint32_t>(bits[i] & 1);
    *write_++ = static_cast<uint8_t>(byte << (8 - count));
  }
  // A leading block's `count` (0..63) correction bits, the first in bit
  // count - 1 of `bits`.
  void LeadingBlock(uint64_t bits, int count) {
    *write_++ = static_cast<uint8_t>(count);
    for (int left = count; left > 0; left -= 8) {
      const int shift = left - 8;
      *write_++ = static_cast<uint8_t>(shift >= 0 ? bits >> shift : bits << -shift);
    }
  }

  static constexpr int32_t kFirstChunkBytes = 4 * 1024 - 64;
  // A first chunk for a store that will hold about as much as one of
  // `bytes`: the bands of a scan tend to hold alike, and a store in one
  // chunk wastes least.
  static int32_t FirstChunkBytes(uint64_t bytes) {
    const uint64_t wanted = bytes + bytes / 16 + SymbolStore::kMcuBytes;
    return wanted < kFirstChunkBytes                    ? kFirstChunkBytes
           : wanted > SymbolStore::kMaxChunkBytes ? SymbolStore::kMaxChunkBytes
                                                        : static_cast<int32_t>(wanted);
  }
};

// Reads a closed store's entries in the order they were written.
class ScanSymbolReader : private SymbolReader {
 public:
  using SymbolReader::SymbolReader;

  // Before each entry: the next chunk starts at a unit.
  void Next() { StartMcu(); }
  // A refinement's newly significant coefficient: its symbol in the low
  // byte, its sign above; the count of its correction bits, which follow.
  uint32_t RefinedSymbol(unsigned* count) {
    const uint32_t symbol = at_[0];
    const uint32_t packed = at_[1];
    *count = packed >> 1;
    at_ += 2;
    return symbol | (packed & 1) << 8;
  }
  // Whether the next symbol is a refinement's newly significant one.
  bool NextIsRefined() const { return (at_[0] & 15) == 1; }
  // A symbol in the low byte, its bits above (to be masked to `size`).
  uint32_t Symbol(bool dc, int* size) {
    uint32_t word;
    std::memcpy(&word, at_, 4);
    const int symbol = static_cast<int>(word & 0xFF);
    *size = dc ? symbol : AcExtraBits(symbol);
    at_ += SymbolStore::StoredBytes(*size);
    return word;
  }
  uint32_t Byte() { return *at_++; }
  void Skip(unsigned bytes) { at_ += bytes; }
  unsigned CorrectionCount() {
    const unsigned count = *at_++;
    if (count < 255) return count;
    const unsigned wide = static_cast<unsigned>(at_[0]) | static_cast<unsigned>(at_[1]) << 8;
    at_ += 2;
    return wide;
  }
  // `count` packed bits, handed to put(bits, n) up to 24 at a time.
  template <class Put>
  void PackedBits(unsigned count, Put put) {
    for (; count >= 24; count -= 24, at_ += 3)
      put(static_cast<uint32_t>(at_[0]) << 16 | static_cast<uint32_t>(at_[1]) << 8 | at_[2], 24);
    if (count == 0) return;
    uint32_t word = 0;
    const unsigned bytes = (count + 7) / 8;
    for (unsigned i = 0; i < bytes; ++i) word = word << 8 | at_[i];
    at_ += bytes;
    put(word >> (8 * bytes - count), static_cast<int>(count));
  }
  // `count` packed bits back into one per byte.
  void Unpack(char* bits, unsigned count) {
    for (unsigned i = 0; i < count; ++i) bits[i] = static_cast<char>(at_[i >> 3] >> (7 - (i & 7)) & 1);
    at_ += (count + 7) / 8;
  }
};

}  // namespace ombj
