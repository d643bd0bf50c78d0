// Quality to quantization tables, and the adaptive quantizer.
//
// The tables are the T.81 Annex K examples scaled by a quality curve; the
// quantizer gives smooth blocks a dead zone of one whole step and rounds busy
// blocks normally, the boundary between the two being detail_threshold
// (derived from the sharpen setting by Write).
#include <algorithm>
#include <cstdint>

#include "encoder/quantize_lanes.h"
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

ombj::quant::BlockQuantizer ombj::quant::SelectedBlockQuantizer() {
#if defined(OMBJ_WITH_AVX2)
  static const BlockQuantizer quantize = simd::HasAvx2() ? QuantizeBlockAvx2 : QuantizeBlockSse2;
#else
  static const BlockQuantizer quantize = QuantizeBlockSse2;
#endif
  return quantize;
}

void TNim::QuntizeDCTBlock(int16_t* block, int16_t* table) {
  static const ombj::quant::BlockQuantizer quantize = ombj::quant::SelectedBlockQuantizer();
  if (table == quant_tbl[0] || table == quant_tbl[1]) {
    quantize(block, table, quant_recip[table == quant_tbl[0] ? 0 : 1], detail_threshold);
  } else {
    uint16_t recip[3][64];
    ComputeReciprocals(table, recip);
    quantize(block, table, recip, detail_threshold);
  }
}

void ombj::quant::QuantizeBlockSse2(int16_t* block, const int16_t* divisors, const uint16_t (*recip)[64],
                                    int32_t threshold) {
  QuantizeBlock<simd::Sse2>(block, divisors, recip, threshold);
}
