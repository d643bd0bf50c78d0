// The AVX2 form of the inverse transform (both builds, chosen at run time).
// The kernel inputs are summed in four 256-bit registers, inputs 2j and
// 2j + 1 side by side: each nonzero coefficient adds into all of them with
// one sign table per position, instead of one scalar addition per input.
// The sums are the same 16-bit values in any order, and the rest is the SSE2
// form's arithmetic, so the samples are the same.
//
// Compiled with -mavx2, like transform_avx2.cpp and under its rules: it calls
// no inline function it shares with the other files (inverse_dct_kernel.h
// has internal linkage), and builds without OMBJ_WITH_AVX2 compile it to
// nothing.
#if defined(OMBJ_WITH_AVX2)
#if !defined(__AVX2__)
#error "inverse_dct_avx2.cpp is compiled with -mavx2"
#endif

#include <immintrin.h>

#include "encoder/inverse_dct.h"
#include "encoder/inverse_dct_kernel.h"

namespace {

// By zigzag position, for each input pair j: the sign (-1, 0 or 1) with
// which the coefficient enters input 2j of each lane (low half) and input
// 2j + 1 (high half). A coefficient that reaches one input twice reaches it
// with opposite signs, which cancel.
struct InputSigns {
  alignas(32) int16_t sign[64][4][16];
};

InputSigns MakeInputSigns() {
  const ombj::idct::KernelInputRouting& routing = ombj::idct::Routing();
  InputSigns s{};
  for (int p = 0; p < 64; ++p)
    for (int i = 0; i < routing.targets[p]; ++i) {
      const int k = routing.target[p][i] / 8, lane = routing.target[p][i] % 8;
      int16_t& sign = s.sign[p][k / 2][(k % 2) * 8 + lane];
      sign = static_cast<int16_t>(sign + (routing.negate[p][i] ? -1 : 1));
    }
  return s;
}

const InputSigns& Signs() {
  static const InputSigns signs = MakeInputSigns();
  return signs;
}

// Bit p set where coefficient p is nonzero.
inline uint64_t NonzeroBits(const int16_t* block) {
  const __m256i* v = reinterpret_cast<const __m256i*>(block);
  const __m256i zero = _mm256_setzero_si256();
  uint64_t bits = 0;
  for (int half = 0; half < 2; ++half) {
    // Saturating packs keep zero and nonzero apart; the lanes come out in
    // the order 0, 2, 1, 3 of the quarters.
    const __m256i packed = _mm256_packs_epi16(_mm256_loadu_si256(v + 2 * half), _mm256_loadu_si256(v + 2 * half + 1));
    const __m256i ordered = _mm256_permute4x64_epi64(packed, 0xD8);
    const uint32_t zeros = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(ordered, zero)));
    bits |= static_cast<uint64_t>(~zeros) << (32 * half);
  }
  return bits;
}

}  // namespace

void ombj::idct::InverseDctAvx2(int16_t* block, const int32_t* multipliers) {
  const KernelInputRouting& routing = Routing();
  const InputSigns& signs = Signs();
  const uint64_t nonzero = NonzeroBits(block);
  if (nonzero <= 1) {
    const int32_t dc = DequantizeOne(block[0], multipliers[0], false);
    const __m256i value = _mm256_set1_epi16(static_cast<int16_t>((dc + 4) >> 3));
    for (int i = 0; i < 4; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(block) + i, value);
    return;
  }
  __m256i inputs[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                       _mm256_setzero_si256()};
  for (uint64_t rest = nonzero; rest; rest &= rest - 1) {
    const int p = __builtin_ctzll(rest);
    const __m256i z = _mm256_set1_epi16(DequantizeOne(block[p], multipliers[p], routing.scaled[p] != 0));
    const __m256i* sign = reinterpret_cast<const __m256i*>(signs.sign[p]);
    for (int j = 0; j < 4; ++j)
      inputs[j] = _mm256_add_epi16(inputs[j], _mm256_sign_epi16(z, _mm256_load_si256(sign + j)));
  }
  __m128i x[8], y[8];
  for (int j = 0; j < 4; ++j) {
    x[2 * j] = _mm256_castsi256_si128(inputs[j]);
    x[2 * j + 1] = _mm256_extracti128_si256(inputs[j], 1);
  }
  LeeIdct8(x, y);
  StoreRow<0>(y[0], block);
  StoreRow<1>(y[1], block);
  StoreRow<2>(y[2], block);
  StoreRow<3>(y[3], block);
  StoreRow<4>(y[4], block);
  StoreRow<5>(y[5], block);
  StoreRow<6>(y[6], block);
  StoreRow<7>(y[7], block);
}

#endif  // OMBJ_WITH_AVX2
