// Helpers shared by the sequential and the progressive Huffman coders.
#pragma once

#include <cstdint>

namespace ombj {

// Magnitude category of T.81 F.1.2: the number of significant bits of |v|.
inline int MagnitudeCategory(int32_t v) {
  uint32_t magnitude = static_cast<uint32_t>(v < 0 ? -v : v);
  int bits = 0;
  while (magnitude) {
    ++bits;
    magnitude >>= 1;
  }
  return bits;
}

// The additional bits of v in its category: v itself, or v - 1 when
// negative (the low bits of the one's complement of |v|).
inline uint32_t AdditionalBits(int32_t v) { return static_cast<uint32_t>(v < 0 ? v - 1 : v); }

}  // namespace ombj
