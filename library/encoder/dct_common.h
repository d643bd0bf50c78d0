// Fixed-point helpers and the column pairing shared by the forward DCT and
// the inverse DCT of the preview, which is its transpose.
#pragma once

#include <cstdint>

namespace ombj {
namespace dct {

// Truncation to 16 bits: every intermediate of both transforms is int16.
inline int16_t Narrow(int32_t v) { return static_cast<int16_t>(v); }

// (a * k + 2^(s-1)) >> s in 32 bits, of a 16-bit a, truncated to 16 bits.
inline int16_t Product(int32_t a, int32_t k, int s) {
  return Narrow((static_cast<int32_t>(Narrow(a)) * k + (1 << (s - 1))) >> s);
}

// The column pair (p, 7 - p) that row r feeds to kernels K(2j) and K(2j + 1):
// with q = ((2r + 1)(2j + 1)) mod 32, 2p + 1 = +-q (mod 16); the difference
// is negated when 9 <= q <= 23 (the cosine of that pair is negative).
struct ColumnPair {
  uint8_t column;
  bool negate;
};

constexpr ColumnPair PairFor(int j, int r) {
  const int q = ((2 * r + 1) * (2 * j + 1)) % 32;
  const int m = q % 16;
  const int column = m < 8 ? (m - 1) / 2 : (16 - m - 1) / 2;
  return ColumnPair{static_cast<uint8_t>(column), q >= 9 && q <= 23};
}

struct ColumnPairTable {
  ColumnPair pairs[4][8];
  constexpr const ColumnPair* operator[](int j) const { return pairs[j]; }
};

constexpr ColumnPairTable MakeColumnPairs() {
  ColumnPairTable t{};
  for (int j = 0; j < 4; ++j)
    for (int r = 0; r < 8; ++r) t.pairs[j][r] = PairFor(j, r);
  return t;
}

inline constexpr ColumnPairTable kColumnPairs = MakeColumnPairs();

}  // namespace dct
}  // namespace ombj
