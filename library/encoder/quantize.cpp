// Quality to quantization tables, and the adaptive quantizer.
//
// The tables are the T.81 Annex K examples scaled by a quality curve; the
// quantizer gives smooth blocks a dead zone of one whole step and rounds busy
// blocks normally, the boundary between the two being detail_threshold
// (derived from the sharpen setting by Write).
#include <algorithm>
#include <cstdlib>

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
  for (auto& table : quant_tbl)
    for (int16_t& v : table) v = static_cast<int16_t>(v << 3);
}

void TNim::QuntizeDCTBlock(int16_t* block, int16_t* table) {
  int32_t activity = 0;
  for (int k = 10; k < 64; ++k) activity += std::abs(block[k]);
  // A busy block is rounded to the nearest step; a smooth one (and every
  // block while the threshold is at its maximum) loses what is below a step.
  const bool busy = activity > detail_threshold && detail_threshold < 6000;
  for (int k = 0; k < 64; ++k) {
    const int32_t d = table[k];
    const int32_t h = d / 2;
    const int32_t v = block[k];
    const int32_t magnitude = v < 0 ? -v : v;
    const int32_t cutoff = busy ? d - h : d;
    int32_t q = magnitude < cutoff ? 0 : (magnitude + h) / d;
    block[k] = static_cast<int16_t>(v < 0 ? -q : q);
  }
}
