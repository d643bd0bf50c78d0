// The AVX2 forms of the reconstruction's kernels (both builds, chosen at run
// time): the inverse transform and the colour output.
//
// The inverse transform sums a block's kernel inputs in four 256-bit
// registers, inputs 2j and 2j + 1 side by side: each nonzero coefficient adds
// into all of them through one sign table per position, instead of one scalar
// addition per input. The sums are the same 16-bit values in any order. The
// kernels and the rows then run on two blocks at once, one in each 128-bit
// half, with the SSE2 form's arithmetic, so the samples are the same. The
// colour output converts the two rows that share a chroma row side by side
// in the same way.
//
// Compiled with -mavx2, like transform_avx2.cpp and under its rules: it calls
// no inline function it shares with the other files (inverse_dct_kernel.h
// has internal linkage), and builds without OMBJ_WITH_AVX2 compile it to
// nothing.
#if defined(OMBJ_WITH_AVX2)
#if !defined(__AVX2__)
#error "reconstruct_avx2.cpp is compiled with -mavx2"
#endif

#include <immintrin.h>

#include "encoder/inverse_dct.h"
#include "encoder/inverse_dct_kernel.h"
#include "encoder/pixel_output.h"
#include "encoder/pixel_output_kernel.h"

namespace {

// By zigzag position, for each input pair j: the sign (-1, 0 or 1) with
// which the coefficient enters input 2j of each lane (low half) and input
// 2j + 1 (high half), the sum of its routing entries there.
struct InputSigns {
  alignas(32) int16_t sign[64][4][16];
  // The dequantization: bits shift.. of the coefficient times its
  // multiplier, 14 where the multiplier carries sqrt(2) with 14 fraction
  // bits. Bits 14..29 of the product are those of its low 32 bits, so the
  // product is taken modulo 2^32 and the same code serves every position.
  uint8_t shift[64];
};

InputSigns MakeInputSigns() {
  const ombj::idct::KernelInputRouting& routing = ombj::idct::Routing();
  InputSigns s{};
  for (int p = 0; p < 64; ++p) s.shift[p] = routing.scaled[p] ? 14 : 0;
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

// A block of DC alone: every kernel input but the even kernels' first is
// zero, and every sample is the DC term.
inline void FillDcOnly(int16_t* block, const int32_t* multipliers) {
  const int32_t dc = DequantizeOne(block[0], multipliers[0], false);
  const __m256i value = _mm256_set1_epi16(static_cast<int16_t>((dc + 4) >> 3));
  for (int i = 0; i < 4; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(block) + i, value);
}

// The kernel inputs of a block from its nonzero coefficients.
inline void KernelInputs(const int16_t* block, uint64_t nonzero, const int32_t* multipliers, __m256i inputs[4]) {
  const InputSigns& signs = Signs();
  for (int j = 0; j < 4; ++j) inputs[j] = _mm256_setzero_si256();
  for (uint64_t rest = nonzero; rest; rest &= rest - 1) {
    const int p = __builtin_ctzll(rest);
    const uint32_t product = static_cast<uint32_t>(block[p]) * static_cast<uint32_t>(multipliers[p]);
    const __m256i z = _mm256_set1_epi16(static_cast<int16_t>(product >> signs.shift[p]));
    const __m256i* sign = reinterpret_cast<const __m256i*>(signs.sign[p]);
    for (int j = 0; j < 4; ++j)
      inputs[j] = _mm256_add_epi16(inputs[j], _mm256_sign_epi16(z, _mm256_load_si256(sign + j)));
  }
}

// StoreRow for two blocks, the first's kernels in the low half of y.
template <int r>
inline void StorePairRow(__m256i y, int16_t* first, int16_t* second) {
  const __m128i negate128 =
      _mm_set_epi16(NegatedOdd(3, r), NegatedOdd(2, r), NegatedOdd(1, r), NegatedOdd(0, r), 0, 0, 0, 0);
  const __m256i negate = _mm256_broadcastsi128_si256(negate128);
  const __m256i signedY = _mm256_sub_epi16(_mm256_xor_si256(y, negate), negate);
  const __m256i swapped = _mm256_shuffle_epi32(signedY, 0x4E);
  const __m256i sums = _mm256_add_epi16(signedY, swapped);       // low quarter of each half: even + odd
  const __m256i differences = _mm256_sub_epi16(swapped, signedY);  // high quarter: even - odd
  __m256i row = _mm256_blend_epi32(differences, sums, 0x33);
  row = _mm256_srai_epi16(_mm256_add_epi16(_mm256_srai_epi16(row, 1), _mm256_set1_epi16(2)), 2);
  constexpr int kLow = RowLowShuffle(r), kHigh = RowHighShuffle(r);
  row = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(row, kLow), kHigh);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(first + 8 * r), _mm256_castsi256_si128(row));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(second + 8 * r), _mm256_extracti128_si256(row, 1));
}

// TransformEntry on sixteen outputs.
inline __m256i TransformEntries(__m256i x) {
  const __m256i centred = _mm256_add_epi16(_mm256_srai_epi16(_mm256_slli_epi16(x, 6), 6), _mm256_set1_epi16(128));
  return _mm256_min_epi16(_mm256_max_epi16(centred, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

// The sixteen luminance values of pixel row `row` (0 = top) of the MCU.
inline __m256i LumaRow(int16_t* const blocks[6], int row) {
  const int16_t* left = blocks[(row / 8) * 2] + (row % 8) * 8;
  const int16_t* right = blocks[(row / 8) * 2 + 1] + (row % 8) * 8;
  return TransformEntries(_mm256_inserti128_si256(_mm256_castsi128_si256(LoadRow(left)), LoadRow(right), 1));
}

// Each of eight chroma terms for its two neighbouring pixels.
inline __m256i Widen(__m128i term) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi16(term, term)),
                                 _mm_unpackhi_epi16(term, term), 1);
}

// Byte shuffles that interleave sixteen blue, green and red bytes (one row
// in each 128-bit half) into 48 bytes: output vector o takes channel c's
// bytes through kInterleave[o][c], -1 where another channel's byte goes.
struct InterleaveMasks {
  int8_t mask[3][3][32];
};

constexpr InterleaveMasks MakeInterleaveMasks() {
  InterleaveMasks m{};
  for (int o = 0; o < 3; ++o)
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < 32; ++j) {
        const int byte = 16 * o + j % 16;
        m.mask[o][c][j] = static_cast<int8_t>(byte % 3 == c ? byte / 3 : -1);
      }
  return m;
}

alignas(32) constexpr InterleaveMasks kInterleave = MakeInterleaveMasks();

// StoreBgr for two rows: the low halves of blue, green and red are one row's
// sixteen pixels, the high halves the other's; the second row is stored
// only when there is one.
inline void StoreBgrRows(__m256i blue, __m256i green, __m256i red, unsigned char* first, unsigned char* second) {
  const __m256i channels[3] = {blue, green, red};
  for (int o = 0; o < 3; ++o) {
    __m256i out = _mm256_setzero_si256();
    for (int c = 0; c < 3; ++c)
      out = _mm256_or_si256(out, _mm256_shuffle_epi8(channels[c], _mm256_load_si256(reinterpret_cast<const __m256i*>(
                                                                      kInterleave.mask[o][c]))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first) + o, _mm256_castsi256_si128(out));
    if (second) _mm_storeu_si128(reinterpret_cast<__m128i*>(second) + o, _mm256_extracti128_si256(out, 1));
  }
}

}  // namespace

void ombj::idct::InverseDctAvx2(int16_t* block, const int32_t* multipliers) {
  const uint64_t nonzero = NonzeroBits(block);
  if (nonzero <= 1) return FillDcOnly(block, multipliers);
  __m256i inputs[4];
  KernelInputs(block, nonzero, multipliers, inputs);
  __m128i x[8], y[8];
  for (int j = 0; j < 4; ++j) {
    x[2 * j] = _mm256_castsi256_si128(inputs[j]);
    x[2 * j + 1] = _mm256_extracti128_si256(inputs[j], 1);
  }
  LeeIdct8(x, y);
  StoreRows(y, block);
}

void ombj::idct::InverseDctPairAvx2(int16_t* first, int16_t* second, const int32_t* multipliers) {
  const uint64_t nonzeroFirst = NonzeroBits(first), nonzeroSecond = NonzeroBits(second);
  if (nonzeroFirst <= 1 || nonzeroSecond <= 1) {
    // A block of DC alone takes no kernel; the other runs on its own.
    InverseDctAvx2(first, multipliers);
    InverseDctAvx2(second, multipliers);
    return;
  }
  __m256i inputsFirst[4], inputsSecond[4];
  KernelInputs(first, nonzeroFirst, multipliers, inputsFirst);
  KernelInputs(second, nonzeroSecond, multipliers, inputsSecond);
  // Kernel input k of both blocks in one register, the first block's low.
  __m256i x[8], y[8];
  for (int j = 0; j < 4; ++j) {
    x[2 * j] = _mm256_permute2x128_si256(inputsFirst[j], inputsSecond[j], 0x20);
    x[2 * j + 1] = _mm256_permute2x128_si256(inputsFirst[j], inputsSecond[j], 0x31);
  }
  LeeIdct8(x, y);
  StorePairRow<0>(y[0], first, second);
  StorePairRow<1>(y[1], first, second);
  StorePairRow<2>(y[2], first, second);
  StorePairRow<3>(y[3], first, second);
  StorePairRow<4>(y[4], first, second);
  StorePairRow<5>(y[5], first, second);
  StorePairRow<6>(y[6], first, second);
  StorePairRow<7>(y[7], first, second);
}

void ombj::pixels::ColorMcuAvx2(int16_t* const blocks[6], int rows, unsigned char* top, ptrdiff_t step) {
  for (int pair = 0; pair < rows; pair += 2) {
    const ChromaTerms t = ChromaRowTerms(blocks, pair / 2);
    const __m256i yFirst = LumaRow(blocks, pair);
    const __m256i ySecond = pair + 1 < rows ? LumaRow(blocks, pair + 1) : yFirst;
    // Rows side by side after the unsigned packs, which clamp like the
    // sample entry of the range-limit table.
    auto channel = [&](__m128i term) {
      const __m256i wide = Widen(term);
      const __m256i packed =
          _mm256_packus_epi16(_mm256_add_epi16(yFirst, wide), _mm256_add_epi16(ySecond, wide));
      return _mm256_permute4x64_epi64(packed, 0xD8);
    };
    StoreBgrRows(channel(t.blue), channel(t.green), channel(t.red), top + pair * step,
                 pair + 1 < rows ? top + (pair + 1) * step : nullptr);
  }
}

#endif  // OMBJ_WITH_AVX2
