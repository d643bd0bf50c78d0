// The adaptive quantizer of one block, written once over the vector
// operations of vector_ops.h (SSE2 in quantize.cpp, AVX2 in
// transform_avx2.cpp). The divisions are exact reciprocal multiplications
// prepared by TNim::ComputeReciprocals.
#pragma once

#include <cstdint>

#include "encoder/vector_ops.h"

namespace ombj {
namespace quant {

// -1 at the positions whose magnitudes make up the activity, 10..63.
alignas(32) inline constexpr int16_t kActivityPositions[64] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// block: 64 coefficients, quantized in place. divisors: the 64 divisors
// (8 x DQT values); recip: their rounding biases, multipliers and shift
// multipliers. A block whose activity (the sum of |block[k]| over k = 10..63)
// exceeds threshold, while threshold < 6000, is rounded to the nearest step;
// any other block loses the values below one step.
template <class Ops>
void QuantizeBlock(int16_t* block, const int16_t* divisors, const uint16_t (*recip)[64], int32_t threshold) {
  using V = typename Ops::V;
  constexpr int kLanes = 8 * Ops::kSets;
  constexpr int kVectors = 64 / kLanes;
  const V zero = Ops::Zero();
  V value[kVectors], magnitude[kVectors];
  for (int i = 0; i < kVectors; ++i) {
    value[i] = Ops::Load(block + kLanes * i);
    // As unsigned 16-bit values this is |v| for every v, -32768 included.
    magnitude[i] = Ops::Abs16(value[i]);
  }
  // Unsigned saturating sums of the magnitudes give min(activity, 65535)
  // exactly (a sum that reaches 65535 stays there), which exceeds a
  // threshold below 6000 just when the activity does.
  V sum = Ops::And(magnitude[0], Ops::Load(kActivityPositions));
  for (int i = 1; i < kVectors; ++i)
    sum = Ops::AddSaturatedUnsigned16(sum, Ops::And(magnitude[i], Ops::Load(kActivityPositions + kLanes * i)));
  const int32_t cappedActivity = Ops::SumLanesSaturatedUnsigned16(sum);

  // Rounding needs no cut-off of its own: below d - h the quotient is 0.
  const bool busy = threshold < 6000 && cappedActivity > threshold;
  for (int i = 0; i < kVectors; ++i) {
    const V n = Ops::Add16(magnitude[i], Ops::Load(recip[0] + kLanes * i));
    V q = Ops::MulHiUnsigned16(Ops::MulHiUnsigned16(n, Ops::Load(recip[1] + kLanes * i)),
                               Ops::Load(recip[2] + kLanes * i));
    if (!busy) {
      // Keep the quotient where |v| >= d: d - |v| saturates to 0 exactly there.
      const V below = Ops::SubSaturatedUnsigned16(Ops::Load(divisors + kLanes * i), magnitude[i]);
      q = Ops::And(q, Ops::Equal16(below, zero));
    }
    // A value of 0 has a quotient of 0, as CopySign16 wants.
    Ops::Store(block + kLanes * i, Ops::CopySign16(q, value[i]));
  }
}

// QuantizeBlock for each instruction set.
void QuantizeBlockSse2(int16_t* block, const int16_t* divisors, const uint16_t (*recip)[64], int32_t threshold);
#if defined(OMBJ_WITH_AVX2)
void QuantizeBlockAvx2(int16_t* block, const int16_t* divisors, const uint16_t (*recip)[64], int32_t threshold);
#endif

// The QuantizeBlock this processor runs best; chosen once.
using BlockQuantizer = void (*)(int16_t*, const int16_t*, const uint16_t (*)[64], int32_t);
BlockQuantizer SelectedBlockQuantizer();

}  // namespace quant
}  // namespace ombj
