// The inverse transform of one block of quantized coefficients, in place:
// dequantization, the 2-D inverse DCT (Cho and Lee) and the descaling to
// samples centred on 0, in 16-bit fixed point. The SSE2 and AVX2 forms give
// the same samples; InverseDct picks the widest the processor has.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace ombj {
namespace idct {

// A multiplier table split into the low and high 16 bits of each entry.
struct SplitMultipliers {
  __m128i low[8];
  __m128i high[8];
};

SplitMultipliers Split(const int32_t* multipliers);

// Where each coefficient enters the eight 1-D kernels (see inverse_dct.cpp).
struct KernelInputRouting {
  // Scatter form, by zigzag position: the kernel inputs (k * 8 + lane) it
  // adds to, and -1 where it adds its negation. Every position has four to
  // eight inputs; the unused entries add to spare inputs (a spare of their
  // own each, so that no chain of additions forms through one of them).
  uint8_t targets[64];
  uint8_t target[64][8];
  int16_t negate[64][8];
  // Gather form, by kernel input: the signed coefficients it sums (index
  // into the coefficients followed by their negations).
  uint16_t first[65];
  uint8_t source[64 * 8];
  // -1 in the lanes whose multiplier carries sqrt(2) with 14 fraction bits.
  alignas(16) int16_t scaled[64];
};

const KernelInputRouting& Routing();

// block: 64 quantized coefficients in zigzag order, replaced by the 64
// samples in natural order; split is Split(multipliers).
void InverseDct(int16_t* block, const SplitMultipliers& split, const int32_t* multipliers);
void InverseDctSse2(int16_t* block, const SplitMultipliers& split, const int32_t* multipliers);
// Two blocks of one table at once (side by side where the form can).
void InverseDctPair(int16_t* first, int16_t* second, const SplitMultipliers& split, const int32_t* multipliers);
#if defined(OMBJ_WITH_AVX2)
void InverseDctAvx2(int16_t* block, const int32_t* multipliers);
void InverseDctPairAvx2(int16_t* first, int16_t* second, const int32_t* multipliers);
#endif

}  // namespace idct
}  // namespace ombj
