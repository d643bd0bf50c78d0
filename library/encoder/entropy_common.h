// Helpers shared by the sequential and the progressive Huffman coders: the
// magnitude category, the bit writer over the encoder's output buffer, and
// the search for the nonzero coefficients of a block (which the preview's
// inverse DCT uses too).
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ombjplug/nim.h"

namespace ombj {

// Magnitude category of T.81 F.1.2: the number of significant bits of |v|.
// 2|v| + 1 has exactly one significant bit more than |v|, also for 0.
inline int MagnitudeCategory(int32_t v) {
  const uint32_t magnitude = static_cast<uint32_t>(v < 0 ? -v : v);
  return 31 - __builtin_clz(2 * magnitude + 1);
}

// The additional bits of v in its category: v itself, or v - 1 when
// negative (the low bits of the one's complement of |v|).
inline uint32_t AdditionalBits(int32_t v) { return static_cast<uint32_t>(v < 0 ? v - 1 : v); }

// The count low bits of value, count 0..31.
inline uint32_t LowBits(uint32_t value, int count) { return value & ((1u << count) - 1); }

// Bit i set when coefficient i of the block is nonzero. Saturating packs
// keep zero and nonzero apart, so one byte compare covers two coefficients.
inline uint64_t NonzeroMask(const int16_t* block) {
  const __m128i* v = reinterpret_cast<const __m128i*>(block);
  const __m128i zero = _mm_setzero_si128();
  uint64_t zeros = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_packs_epi16(_mm_loadu_si128(v + 2 * i), _mm_loadu_si128(v + 2 * i + 1));
    zeros |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))))
             << (16 * i);
  }
  return ~zeros;
}

inline int LowestBit(uint64_t mask) { return __builtin_ctzll(mask); }

// The T.81 bit writer (F.1.2.3) on a wide accumulator: codes are appended
// most significant bit first, whole bytes leave through the output buffer
// and every 0xFF byte is followed by a stuffed 0x00. Four bytes go out at
// once unless one of them is 0xFF or the buffer lacks room for them; the
// byte path then fills the buffer exactly and hands it to Flush when the
// next byte comes, so the stream sees the same writes as with single PUTCs.
template <class Flush>
class BitWriter {
 public:
  // Starts with `pending` (0..31) bits waiting in the low bits of `bits`.
  // Flush(n) hands the n bytes of the full buffer to the stream; the buffer
  // is empty afterwards.
  BitWriter(unsigned char* buffer, int32_t used, int32_t size, Flush flush, uint32_t bits, int pending)
      : buffer_(buffer), used_(used), size_(size), flush_(flush), accumulator_(bits), pending_(pending) {}

  // Appends the `size` low bits of code, which holds no higher bits;
  // size 0..31. Up to 63 bits wait; the 64th completes a word for the
  // output, and the bits of code beyond it start the next one (the bits of
  // the accumulator above pending_ are then stale and never read).
  void Put(uint32_t code, int size) {
    const int room = 64 - pending_;
    if (size < room) {
      accumulator_ = (accumulator_ << size) | code;
      pending_ += size;
      return;
    }
    const int rest = size - room;
    Drain64((accumulator_ << room) | (code >> rest));
    accumulator_ = code;
    pending_ = rest;
  }

  // Writes the whole bytes among the pending bits; 0..7 bits stay.
  void DrainBytes() {
    while (pending_ >= 8) {
      pending_ -= 8;
      PutStuffed(static_cast<uint8_t>(accumulator_ >> pending_));
    }
  }

  // Writes whole bytes until at most 31 bits are pending, as bits() needs.
  void DrainTo31() {
    while (pending_ >= 32) {
      pending_ -= 8;
      PutStuffed(static_cast<uint8_t>(accumulator_ >> pending_));
    }
  }

  // The pending bits, after DrainBytes or DrainTo31.
  uint32_t bits() const { return LowBits(static_cast<uint32_t>(accumulator_), pending_); }
  int pending() const { return pending_; }
  int32_t used() const { return used_; }

 private:
  void Drain64(uint64_t word) {
    // A byte of word is 0xFF exactly when that byte of ~word is zero.
    const bool hasFF = ((~word - 0x0101010101010101ull) & word & 0x8080808080808080ull) != 0;
    if (!hasFF && used_ + 8 <= size_) {
      const uint64_t bigEndian = __builtin_bswap64(word);
      std::memcpy(buffer_ + used_, &bigEndian, 8);
      used_ += 8;
      return;
    }
    for (int shift = 56; shift >= 0; shift -= 8) PutStuffed(static_cast<uint8_t>(word >> shift));
  }

  void PutStuffed(uint8_t c) {
    PutByte(c);
    if (c == 0xFF) PutByte(0);
  }

  void PutByte(uint8_t c) {
    if (used_ >= size_) {
      flush_(used_);
      used_ = 0;
    }
    buffer_[used_++] = c;
  }

  unsigned char* buffer_;
  int32_t used_;
  int32_t size_;
  Flush flush_;
  uint64_t accumulator_;  // pending bits in the low pending_ bits
  int pending_;           // 0..31 between calls
};

// A band of a scan coded on a worker into a buffer of its own, byte
// stuffing included, as it will sit in the output: the output has `phase`
// (0..7) bits of its current byte pending when the band comes, so the
// band's first byte begins with that many zero placeholder bits. `bytes`
// whole bytes are written, `tailBits` bits (the low bits of `tail`) remain.
struct BandBytes {
  int32_t bytes;
  uint32_t tail;
  int tailBits;
};

// Room for a band of `bits` bits at `phase` with a stuffed byte after each
// of its bytes, so that its buffer never fills.
inline uint64_t StuffedCapacity(int phase, uint64_t bits) { return 2 * ((phase + bits + 7) / 8) + 8; }

// The bit writer into a band's buffer of StuffedCapacity bytes, which
// never fills.
struct NeverFull {
  void operator()(int32_t) const { std::abort(); }
};

// Runs code(writer) over a bit writer into the band's buffer that goes on
// from where `band` was left, and leaves 0..7 bits pending. A band starts
// from {0, 0, phase}: the placeholder bits of its phase.
template <class Code>
void ContinueBand(uint8_t* buffer, int32_t capacity, BandBytes& band, Code code) {
  BitWriter<NeverFull> out(buffer, band.bytes, capacity, NeverFull(), band.tail, band.tailBits);
  code(out);
  out.DrainBytes();
  band = BandBytes{out.used(), out.bits(), out.pending()};
}

// A whole band in one run of code(writer).
template <class Code>
BandBytes CodeAtPhase(uint8_t* buffer, int32_t capacity, int phase, Code code) {
  BandBytes band{0, 0, phase};
  ContinueBand(buffer, capacity, band, code);
  return band;
}

// Appends a band to output that has exactly `phase` bits pending:
// put(code, size) adds bits, putBytes(bytes, n) whole stuffed bytes.
template <class Put, class PutBytes>
void AppendAtPhase(const uint8_t* buffer, int phase, const BandBytes& band, Put put, PutBytes putBytes) {
  if (band.bytes == 0) {
    // Fewer bits than complete the shared byte: the placeholder bits are
    // the high zeros of the tail.
    put(band.tail, band.tailBits - phase);
    return;
  }
  if (phase > 0) {
    // The first byte begins with zero placeholder bits, so it is never
    // 0xFF and was never stuffed; it completes the pending byte.
    put(LowBits(buffer[0], 8 - phase), 8 - phase);
    putBytes(buffer + 1, static_cast<size_t>(band.bytes - 1));
  } else {
    putBytes(buffer, static_cast<size_t>(band.bytes));
  }
  put(band.tail, band.tailBits);
}

// The codes of one Huffman table as the block coders use them: each code
// masked to its length, so a symbol without a code (length 0) adds nothing.
struct SymbolCodes {
  uint32_t code[256];
  uint8_t size[256];
};

inline void MakeSymbolCodes(const uint16_t* ehufco, const int8_t* ehufsi, SymbolCodes& codes) {
  for (int s = 0; s < 256; ++s) {
    const int size = ehufsi[s] > 0 ? ehufsi[s] : 0;
    codes.size[s] = static_cast<uint8_t>(size);
    codes.code[s] = LowBits(ehufco[s], size);
  }
}

// Where the sequential passes find the blocks of MCU i: luma + i * lumaStep
// (Y0..Y3 at 64-value steps), chroma + i * chromaStep (Cb, then Cr).
struct SeqLayout {
  int16_t* luma;
  int16_t* chroma;
  int64_t lumaStep;
  int64_t chromaStep;
  int blocksPerMcu;
  int64_t mcus;
  int32_t mcusPerRow;
  // quantize(block, divisors[t], recip[t], threshold) quantizes a block of
  // table t in place.
  void (*quantize)(int16_t* block, const int16_t* divisors, const uint16_t (*recip)[64], int32_t threshold);
  const int16_t* divisors[2];
  const uint16_t (*recip[2])[64];
  int32_t threshold;
};

struct SeqCodes {
  SymbolCodes dc[2];
  SymbolCodes ac[2];
};

// A bit writer without byte stuffing into 32-bit words, first bit in the
// most significant place; a band's bits are stuffed when they are appended
// to the output (AppendWords).
class WordBitWriter {
 public:
  explicit WordBitWriter(uint32_t* words) : next_(words) {}
  // size 0..31. A 32-bit accumulator, for the 32-bit build's registers:
  // its bits above the pending ones are stale and never read.
  void Put(uint32_t code, int size) {
    const int room = 32 - pending_;
    if (size < room) {
      accumulator_ = (accumulator_ << size) | code;
      pending_ += size;
      return;
    }
    // Some bits are pending here (room < 32), so the shift is defined.
    const int rest = size - room;
    *next_++ = (accumulator_ << room) | (code >> rest);
    accumulator_ = code;
    pending_ = rest;
  }
  // The bits put since it was made at `words`, before Finish.
  uint64_t BitsSince(const uint32_t* words) const { return 32 * static_cast<uint64_t>(next_ - words) + pending_; }
  // The last bits, left-aligned in one more word.
  void Finish() {
    if (pending_ > 0) *next_++ = accumulator_ << (32 - pending_);
    pending_ = 0;
  }

 private:
  uint32_t* next_;
  uint32_t accumulator_ = 0;
  int pending_ = 0;  // 0..31
};

// Appends the first `bits` bits of words as WordBitWriter left them.
template <class Writer>
void AppendWords(Writer& out, const uint32_t* words, uint64_t bits) {
  for (; bits >= 32; bits -= 32) {
    const uint32_t w = *words++;
    out.Put(w >> 16, 16);
    out.Put(w & 0xFFFF, 16);
  }
  uint32_t w = bits ? *words : 0;
  for (int left = static_cast<int>(bits); left > 0;) {
    const int k = left < 16 ? left : 16;
    out.Put(w >> (32 - k), k);
    w <<= k;
    left -= k;
  }
}

}  // namespace ombj

// The sequential coder keeps its pending bits between calls in the 24-bit
// form (left-aligned below bit 24, 0..7 of them) and the writer returns
// whole bytes before it stops; the progressive coder keeps up to 31 bits
// right-aligned from block to block and writes whole bytes only when a scan
// ends.
template <bool kWholeBytes, class Count, class Code>
void TNim::WithBitWriter(uint32_t& putBuffer, Count& putCount, Code code) {
  auto flush = [this](int32_t used) {
    count = used;
    flush_bytes();
  };
  const int pending = putCount;
  const uint32_t bits = kWholeBytes ? ombj::LowBits(putBuffer >> (24 - pending), pending) : putBuffer;
  ombj::BitWriter<decltype(flush)> writer(outBuf, count, bufSize, flush, bits, pending);
  code(writer);
  if (kWholeBytes)
    writer.DrainBytes();
  else
    writer.DrainTo31();
  count = writer.used();
  putBuffer = kWholeBytes ? writer.bits() << (24 - writer.pending()) : writer.bits();
  putCount = static_cast<Count>(writer.pending());
}
