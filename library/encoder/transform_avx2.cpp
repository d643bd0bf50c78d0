// The AVX2 forms of the transform's kernels, chosen at run time on
// processors and systems that have AVX2 (both builds): the forward DCT of 16
// blocks at once, two sets of eight in the two 128-bit halves, the colour
// conversion of both rows of a row pair side by side, and the quantizer. They
// instantiate the templates the SSE2 forms use, with the same arithmetic in
// every lane, so the results are the same.
//
// This file alone is compiled with -mavx2. Nothing of it may stand in for
// code of the other files: the operation set lives in an anonymous
// namespace, which gives every template instance made with it internal
// linkage, and the file calls no inline function it shares with them
// (128-bit work is done with intrinsics, which are always inlined). Builds
// that do not select it (OMBJ_WITH_AVX2 with -mavx2) compile it to nothing.
#if defined(OMBJ_WITH_AVX2)
#if !defined(__AVX2__)
#error "transform_avx2.cpp is compiled with -mavx2"
#endif

#include <immintrin.h>

#include "encoder/color_convert.h"
#include "encoder/fdct.h"
#include "encoder/fdct_lanes.h"
#include "encoder/quantize_lanes.h"

namespace {

struct Avx2 {
  using V = __m256i;
  static constexpr int kSets = 2;
  static constexpr bool kRoundingHighMultiply = true;
  static constexpr bool kByteShuffle = true;

  static V Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  static V LoadSets(const void* set0, const void* set1) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(set0))),
                                   _mm_loadu_si128(static_cast<const __m128i*>(set1)), 1);
  }
  static void Store(void* p, V v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
  static __m128i Set128(int set, V v) { return set ? _mm256_extracti128_si256(v, 1) : _mm256_castsi256_si128(v); }
  static void StoreSet(int set, void* p, V v) { _mm_storeu_si128(static_cast<__m128i*>(p), Set128(set, v)); }

  static V Zero() { return _mm256_setzero_si256(); }
  static V Set16(int16_t v) { return _mm256_set1_epi16(v); }
  static V Set32(int32_t v) { return _mm256_set1_epi32(v); }

  static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
  static V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
  static V MulHi16(V a, V b) { return _mm256_mulhi_epi16(a, b); }
  static V MulLo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
  static V MulHiRound16(V a, V b) { return _mm256_mulhrs_epi16(a, b); }
  static V MulHiUnsigned16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
  static V MulAddPairs(V a, V b) { return _mm256_madd_epi16(a, b); }
  static V SubSaturatedUnsigned16(V a, V b) { return _mm256_subs_epu16(a, b); }
  static V Equal16(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
  static V And(V a, V b) { return _mm256_and_si256(a, b); }
  // Exact for CopySign16's callers: their magnitude is 0 where v is 0.
  static V CopySign16(V magnitude, V v) { return _mm256_sign_epi16(magnitude, v); }
  static V Abs16(V a) { return _mm256_abs_epi16(a); }
  static V AddSaturatedUnsigned16(V a, V b) { return _mm256_adds_epu16(a, b); }
  static int32_t SumLanesSaturatedUnsigned16(V a) {
    __m128i s = _mm_adds_epu16(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    s = _mm_adds_epu16(s, _mm_srli_si128(s, 8));
    s = _mm_adds_epu16(s, _mm_srli_si128(s, 4));
    s = _mm_adds_epu16(s, _mm_srli_si128(s, 2));
    return _mm_extract_epi16(s, 0);
  }
  template <int n>
  static V ShiftLeft16(V a) {
    return _mm256_slli_epi16(a, n);
  }
  template <int n>
  static V ShiftRight16(V a) {
    return _mm256_srli_epi16(a, n);
  }
  template <int n>
  static V ShiftRightSigned16(V a) {
    return _mm256_srai_epi16(a, n);
  }
  template <int n>
  static V ShiftRightSigned32(V a) {
    return _mm256_srai_epi32(a, n);
  }
  template <int n>
  static V BytesRight(V a) {
    return _mm256_srli_si256(a, n);
  }
  template <int n>
  static V BytesLeft(V a) {
    return _mm256_slli_si256(a, n);
  }
  static V PackSigned32(V a, V b) { return _mm256_packs_epi32(a, b); }

  // Per 128-bit set, like the rest: the same 16-byte pattern in both.
  static V Broadcast128(__m128i a) { return _mm256_broadcastsi128_si256(a); }
  static V ShuffleBytes(V a, V pattern) { return _mm256_shuffle_epi8(a, pattern); }
  // Bytes n.. of the 32-byte pair (high, low) of each set.
  template <int n>
  static V AlignBytes(V high, V low) {
    return _mm256_alignr_epi8(high, low, n);
  }
  // (a0 + a1, a2 + a3, b0 + b1, b2 + b3) of the 32-bit lanes of each set.
  static V PairSums32(V a, V b) { return _mm256_hadd_epi32(a, b); }
  // (a0, a2, b0, b2) of each set.
  static V EvenLanes32(V a, V b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
  }

  static V UnpackLo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
  static V UnpackHi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
  static V UnpackLo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
  static V UnpackHi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
  static V UnpackLo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
  static V UnpackHi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
  static V UnpackLo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
  static V UnpackHi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
};

}  // namespace

void ombj::FdctBlocksAvx2(const int16_t* blocks, int16_t* out, int count) {
  static_assert(kFdctBatchBlocks % 16 == 0, "whole AVX2 batches");
  for (int b = 0; b < count; b += 16)
    dct::FdctBatch<Avx2>(blocks + 64 * b, out + 64 * b, count - b < 16 ? count - b : 16);
}

void ombj::quant::QuantizeBlockAvx2(int16_t* block, const int16_t* divisors, const uint16_t (*recip)[64],
                                     int32_t threshold) {
  QuantizeBlock<Avx2>(block, divisors, recip, threshold);
}

void ombj::color::ConvertColorGroupAvx2(const McuSource* mcus, int count, int16_t (*luma)[64], int16_t (*chroma)[64]) {
  ConvertColorGroup<Avx2>(mcus, count, luma, chroma);
}

#endif  // OMBJ_WITH_AVX2
