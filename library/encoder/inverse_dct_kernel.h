// The 16-bit arithmetic of the inverse transform on SSE2 registers (and, in
// a file compiled with -mavx2, the kernel on 256-bit ones as well): the
// dequantization, B. G. Lee's 8-point kernel and the rows put in place.
// Included by each file that runs the inverse transform. Everything here has
// internal linkage, so that the copies compiled with -mavx2 (VEX-encoded,
// same results) never stand in for the others'.
#pragma once

#include <emmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

#include <cstdint>

#include "encoder/dct_common.h"
#include "encoder/inverse_dct.h"

namespace {

using ombj::idct::SplitMultipliers;

// Dequantization of eight coefficients b with multipliers m = high * 2^16 +
// low: the 16 low bits of b * m, or in the sqrt(2) lanes of b * m >> 14,
// assembled from 16-bit partial products.
inline __m128i Dequantize(__m128i b, const SplitMultipliers& m, int i, __m128i scaledLanes) {
  const __m128i low = _mm_mullo_epi16(b, m.low[i]);
  if (i > 4) return low;  // no first-row or first-column position beyond 39
  // b * low as a signed 32-bit product: its high half from the unsigned one.
  const __m128i highOfLow = _mm_sub_epi16(_mm_mulhi_epu16(b, m.low[i]), _mm_and_si128(_mm_srai_epi16(b, 15), m.low[i]));
  const __m128i shifted =
      _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(_mm_mullo_epi16(b, m.high[i]), highOfLow), 2), _mm_srli_epi16(low, 14));
  return _mm_or_si128(_mm_and_si128(scaledLanes, shifted), _mm_andnot_si128(scaledLanes, low));
}

// (a * k + 2^(s-1)) >> s kept to 16 bits, for 0 <= k < 2^15: 2^(16-s) times
// the high half of the product plus the rounded top bits of its low half.
template <int k, int s>
inline __m128i Product(__m128i a) {
  const __m128i factor = _mm_set1_epi16(k);
#if defined(__SSSE3__)
  // pmulhrsw: (a * k + 2^14) >> 15, the same 16 bits.
  if (s == 15) return _mm_mulhrs_epi16(a, factor);
#endif
  const __m128i high = _mm_mulhi_epi16(a, factor);
  const __m128i low = _mm_mullo_epi16(a, factor);
  const __m128i rounded = _mm_srli_epi16(_mm_add_epi16(_mm_srli_epi16(low, s - 1), _mm_set1_epi16(1)), 1);
  return _mm_add_epi16(_mm_slli_epi16(high, 16 - s), rounded);
}

inline __m128i Add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
inline __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }

#if defined(__AVX2__)
// The same on two sets of eight kernels, one in each 128-bit half.
template <int k, int s>
inline __m256i Product(__m256i a) {
  const __m256i factor = _mm256_set1_epi16(k);
  if (s == 15) return _mm256_mulhrs_epi16(a, factor);
  const __m256i high = _mm256_mulhi_epi16(a, factor);
  const __m256i low = _mm256_mullo_epi16(a, factor);
  const __m256i rounded = _mm256_srli_epi16(_mm256_add_epi16(_mm256_srli_epi16(low, s - 1), _mm256_set1_epi16(1)), 1);
  return _mm256_add_epi16(_mm256_slli_epi16(high, 16 - s), rounded);
}

inline __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
inline __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
#endif

// Eight 8-point inverse DCTs (y_n = sum x_k cos((2n + 1) k pi / 16), the DC
// term with weight 1): B. G. Lee's flow graph of the forward kernel, run
// backwards; 12 rounded multiplications per kernel.
template <class V>
void LeeIdct8(const V x[8], V y[8]) {
  const V w = Add(x[1], x[3]);
  const V g = Add(x[3], x[5]);
  const V odd = Add(Add(x[7], x[5]), w);
  const V oddC4 = Product<23171, 15>(odd);
  const V gC4 = Product<23171, 15>(g);
  const V f0 = Add(w, oddC4), f1 = Sub(w, oddC4);
  const V e0 = Add(x[1], gC4), e1 = Sub(x[1], gC4);
  const V f0C2 = Product<17734, 15>(f0);
  const V f1C6 = Product<21407, 14>(f1);
  const V d07 = Add(e0, f0C2), d34 = Sub(e0, f0C2);
  const V d16 = Add(e1, f1C6), d25 = Sub(e1, f1C6);

  const V evenHighC4 = Product<23171, 15>(Add(x[6], x[2]));
  const V t2 = Add(x[2], evenHighC4), t3 = Sub(x[2], evenHighC4);
  const V x4C4 = Product<23171, 15>(x[4]);
  const V t0 = Add(x[0], x4C4), t1 = Sub(x[0], x4C4);
  const V t2C2 = Product<17734, 15>(t2);
  const V t3C6 = Product<21407, 14>(t3);
  const V a0 = Add(t0, t2C2), a3 = Sub(t0, t2C2);
  const V a1 = Add(t1, t3C6), a2 = Sub(t1, t3C6);

  const V p07 = Product<16705, 15>(d07);
  const V p16 = Product<19705, 15>(d16);
  const V p25 = Product<29490, 15>(d25);
  const V p34 = Product<20995, 13>(d34);
  y[0] = Add(a0, p07);
  y[7] = Sub(a0, p07);
  y[1] = Add(a1, p16);
  y[6] = Sub(a1, p16);
  y[2] = Add(a2, p25);
  y[5] = Sub(a2, p25);
  y[3] = Add(a3, p34);
  y[4] = Sub(a3, p34);
}

// Lane shuffles of output row r: pair j's sum goes to column p, its
// difference to column 7 - p.
constexpr int RowLowShuffle(int r) {
  int imm = 0;
  for (int j = 0; j < 4; ++j) imm |= j << (2 * ombj::dct::kColumnPairs[j][r].column);
  return imm;
}
constexpr int RowHighShuffle(int r) {
  int imm = 0;
  for (int j = 0; j < 4; ++j) imm |= j << (2 * (3 - ombj::dct::kColumnPairs[j][r].column));
  return imm;
}
constexpr int16_t NegatedOdd(int j, int r) { return ombj::dct::kColumnPairs[j][r].negate ? -1 : 0; }

// Row r of the block from the kernel outputs y (lane = kernel): even +- odd
// of each pair, (t + 4) >> 3 computed as ((t >> 1) + 2) >> 2 so that it
// cannot overflow 16 bits, and the columns put in place.
template <int r>
inline void StoreRow(__m128i y, int16_t* block) {
  const __m128i negate = _mm_set_epi16(NegatedOdd(3, r), NegatedOdd(2, r), NegatedOdd(1, r), NegatedOdd(0, r), 0, 0, 0, 0);
  const __m128i signedY = _mm_sub_epi16(_mm_xor_si128(y, negate), negate);
  const __m128i swapped = _mm_shuffle_epi32(signedY, 0x4E);
  const __m128i sums = _mm_add_epi16(signedY, swapped);       // low half: even + odd
  const __m128i differences = _mm_sub_epi16(swapped, signedY);  // high half: even - odd
  __m128i row = _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(differences), _mm_castsi128_pd(sums)));
  row = _mm_srai_epi16(_mm_add_epi16(_mm_srai_epi16(row, 1), _mm_set1_epi16(2)), 2);
  constexpr int kLow = RowLowShuffle(r), kHigh = RowHighShuffle(r);
  row = _mm_shufflehi_epi16(_mm_shufflelo_epi16(row, kLow), kHigh);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * r), row);
}

// The block's eight rows from the kernel outputs.
inline void StoreRows(const __m128i y[8], int16_t* block) {
  StoreRow<0>(y[0], block);
  StoreRow<1>(y[1], block);
  StoreRow<2>(y[2], block);
  StoreRow<3>(y[3], block);
  StoreRow<4>(y[4], block);
  StoreRow<5>(y[5], block);
  StoreRow<6>(y[6], block);
  StoreRow<7>(y[7], block);
}

// One dequantized coefficient, as Dequantize computes it.
inline int16_t DequantizeOne(int16_t b, int32_t multiplier, bool scaled) {
  if (scaled) return static_cast<int16_t>((static_cast<int64_t>(b) * multiplier) >> 14);
  return static_cast<int16_t>(static_cast<uint32_t>(b) * static_cast<uint32_t>(multiplier));
}

}  // namespace
