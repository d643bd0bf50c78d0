// Quality to quantization tables, and the adaptive quantizer.
//
// The tables are the T.81 Annex K examples scaled by a quality curve; the
// quantizer gives smooth blocks a dead zone of one whole step and rounds busy
// blocks normally, the boundary between the two being detail_threshold
// (derived from the sharpen setting by Write).
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "encoder/tables.h"
#include "ombjplug/nim.h"

namespace {

// Quality 0 (finest) .. 255 (coarsest) to a scale in 1/256 of the base
// table; linear on each side with a step between 127 and 128.
int32_t QualityScale(int32_t quality) {
  const int32_t q = std::clamp<int32_t>(quality, 1, 255);
  const int32_t scale = q <= 127 ? 2 * q : 7 * q - 633;
  return std::max<int32_t>(scale, 1);
}

// The reconstruction folds the sqrt(2) of the first row and column into its
// multipliers: 23171 / 16384 = 1.41422 (applied with a shift by 14).
constexpr int32_t kSqrt2Q14 = 23171;

}  // namespace

void TNim::FillTables() {
  const uint8_t* const bases[2] = {ombj::kLuminanceQuantBase, ombj::kChrominanceQuantBase};
  const int32_t qualities[2] = {lum_quality, chrom_quality};
  for (int t = 0; t < 2; ++t) {
    const int32_t scale = QualityScale(qualities[t]);
    for (int k = 0; k < 64; ++k) {
      const int32_t base = bases[t][ombj::kZigzagToNatural[k]];
      const int32_t v = std::clamp<int32_t>((base * scale + 128) / 256, 1, 255);
      quant_tbl[t][k] = static_cast<int16_t>(v);
      dequant_tbl[t][k] = ombj::IsFirstRowOrColumn(k) ? v * kSqrt2Q14 : v;
    }
  }
}

// The transform delivers coefficients scaled by 8; the quantizer divides by
// the DQT values scaled the same way.
void TNim::ScaleQTables() {
  for (int t = 0; t < 2; ++t) {
    for (int16_t& v : quant_tbl[t]) v = static_cast<int16_t>(v << 3);
    ComputeReciprocals(quant_tbl[t], quant_recip[t]);
  }
}

// The quantizer divides with two unsigned 16-bit high multiplies,
// floor(n / d) = floor(floor(n * R / 2^16) * 2^(16 - k) / 2^16), where
// R = ceil(2^(16 + k) / d) with the largest k that keeps R below 2^16. This
// is exact for every divisor from 3 to 32767 and every n up to 32768 + d / 2
// (checked exhaustively), which covers |v| + d / 2 for all 16-bit v. The
// divisors 1 and 2 would need k <= 0. They multiply by 2^16 - 1, which takes
// one off any value from 1 to 2^16, starting from |v| + 2: the first multiply
// gives |v| + 1 = |v| + d / 2 for d = 2, halved by S = 2^15; for d = 1 the
// second multiply, S = 2^16 - 1, takes the other one off. The encoder's
// divisors are 8 x DQT values, 8..2040.
void TNim::ComputeReciprocals(const int16_t* table, uint16_t recip[3][64]) {
  for (int k = 0; k < 64; ++k) {
    const uint32_t d = static_cast<uint16_t>(table[k]);
    uint32_t bias = d / 2, multiplier = 65535, shiftMultiplier;
    if (d <= 2) {
      bias = 2;
      shiftMultiplier = d == 1 ? 65535 : 32768;
    } else {
      int shift = 0;
      while (((uint64_t{1} << (17 + shift)) + d - 1) / d <= 65535) ++shift;
      multiplier = static_cast<uint32_t>(((uint64_t{1} << (16 + shift)) + d - 1) / d);
      shiftMultiplier = 1u << (16 - shift);
    }
    recip[0][k] = static_cast<uint16_t>(bias);
    recip[1][k] = static_cast<uint16_t>(multiplier);
    recip[2][k] = static_cast<uint16_t>(shiftMultiplier);
  }
}

void TNim::QuntizeDCTBlock(int16_t* block, int16_t* table) {
  uint16_t local[3][64];
  const uint16_t(*recip)[64] = local;
  if (table == quant_tbl[0] || table == quant_tbl[1]) {
    recip = quant_recip[table == quant_tbl[0] ? 0 : 1];
  } else {
    ComputeReciprocals(table, local);
  }
  auto load = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
  const __m128i zero = _mm_setzero_si128();
  __m128i value[8], magnitude[8];
  for (int i = 0; i < 8; ++i) {
    value[i] = load(block + 8 * i);
    // As unsigned 16-bit values this is |v| for every v, -32768 included.
    magnitude[i] = _mm_max_epi16(value[i], _mm_sub_epi16(zero, value[i]));
  }
  // Activity over positions 10..63. pmaddwd multiplies signed words, so the
  // magnitudes enter offset by -32768 (an exact xor) and the offset of the
  // 56 summed words (8, 9 masked to 0) is added back.
  const __m128i offset = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  const __m128i ones = _mm_set1_epi16(1);
  __m128i sum = _mm_madd_epi16(
      _mm_xor_si128(_mm_and_si128(magnitude[1], _mm_set_epi16(-1, -1, -1, -1, -1, -1, 0, 0)), offset), ones);
  for (int i = 2; i < 8; ++i) sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_xor_si128(magnitude[i], offset), ones));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  const int32_t activity = _mm_cvtsi128_si32(sum) + 56 * 32768;

  // A busy block is rounded to the nearest step; a smooth one (and every
  // block while the threshold is at its maximum) loses what is below a step.
  // Rounding needs no cut-off of its own: below d - h the quotient is 0.
  const bool busy = activity > detail_threshold && detail_threshold < 6000;
  for (int i = 0; i < 8; ++i) {
    const __m128i n = _mm_add_epi16(magnitude[i], load(recip[0] + 8 * i));
    __m128i q = _mm_mulhi_epu16(_mm_mulhi_epu16(n, load(recip[1] + 8 * i)), load(recip[2] + 8 * i));
    if (!busy) {
      // Keep the quotient where |v| >= d: d - |v| saturates to 0 exactly there.
      const __m128i below = _mm_subs_epu16(load(table + 8 * i), magnitude[i]);
      q = _mm_and_si128(q, _mm_cmpeq_epi16(below, zero));
    }
    const __m128i sign = _mm_srai_epi16(value[i], 15);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i), _mm_sub_epi16(_mm_xor_si128(q, sign), sign));
  }
}
