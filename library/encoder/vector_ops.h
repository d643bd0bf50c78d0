// The vector operations of the transform under one set of names, so that
// the forward DCT (eight blocks at once, one per 16-bit lane) and the colour
// conversion are written once against them. Sse2 works on 128-bit
// registers; SSE2 is present on every target of the library, the 32-bit
// Windows build included.
//
// A register holds kSets independent 128-bit sets: the kernels only combine
// values within a set, and LoadSets/StoreSet give each set its own address.
#pragma once

#include <cpuid.h>
#include <emmintrin.h>

#include <cstdint>

// For the per-row steps of a kernel whose loop is short: inlined, the
// loop keeps its constants in registers across the rows.
#define OMBJ_ALWAYS_INLINE inline __attribute__((always_inline))

namespace ombj {
namespace simd {

#if defined(OMBJ_WITH_AVX2)
// Whether the AVX2 forms of transform_avx2.cpp can run: the processor has
// AVX and AVX2, and the system saves the YMM registers on a thread switch
// (OSXSAVE set, XCR0 with the SSE and AVX state bits). A system that does
// not keep the upper halves keeps the SSE2 forms.
inline bool HasAvx2() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const unsigned kOsxsave = 1u << 27, kAvx = 1u << 28;
  if ((c & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) return false;
  unsigned xcr0Low, xcr0High;
  __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  if ((xcr0Low & 6) != 6) return false;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & (1u << 5)) != 0;
}
#endif

// A 32-bit lane holding the 16-bit pair (low, high), as pmaddwd multiplies it.
constexpr int32_t Pair(int low, int high) {
  return static_cast<int32_t>((static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFFu));
}

struct Sse2 {
  using V = __m128i;
  static constexpr int kSets = 1;
  static constexpr bool kRoundingHighMultiply = false;  // pmulhrsw needs SSSE3
  static constexpr bool kByteShuffle = false;           // pshufb, palignr, phaddd too

  static V Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  static V LoadSets(const void* set0, const void*) { return Load(set0); }
  static void Store(void* p, V v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
  static void StoreSet(int, void* p, V v) { Store(p, v); }

  static V Zero() { return _mm_setzero_si128(); }
  static V Set16(int16_t v) { return _mm_set1_epi16(v); }
  static V Set32(int32_t v) { return _mm_set1_epi32(v); }
  static V Set32Alternating(int32_t even, int32_t odd) { return _mm_set_epi32(odd, even, odd, even); }

  static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
  static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  static V Add32(V a, V b) { return _mm_add_epi32(a, b); }
  static V MulHi16(V a, V b) { return _mm_mulhi_epi16(a, b); }
  static V MulLo16(V a, V b) { return _mm_mullo_epi16(a, b); }
  static V MulHiUnsigned16(V a, V b) { return _mm_mulhi_epu16(a, b); }
  static V MulAddPairs(V a, V b) { return _mm_madd_epi16(a, b); }
  static V SubSaturatedUnsigned16(V a, V b) { return _mm_subs_epu16(a, b); }
  static V Equal16(V a, V b) { return _mm_cmpeq_epi16(a, b); }
  static V And(V a, V b) { return _mm_and_si128(a, b); }
  // magnitude with the sign of v: -magnitude where v < 0 (psignw would also
  // give 0 where v is 0; callers pass a magnitude of 0 there).
  static V CopySign16(V magnitude, V v) {
    const V sign = _mm_srai_epi16(v, 15);
    return _mm_sub_epi16(_mm_xor_si128(magnitude, sign), sign);
  }
  static V Abs16(V a) { return _mm_max_epi16(a, _mm_sub_epi16(_mm_setzero_si128(), a)); }
  static V AddSaturatedUnsigned16(V a, V b) { return _mm_adds_epu16(a, b); }
  // The unsigned saturating sum of the eight 16-bit lanes.
  static int32_t SumLanesSaturatedUnsigned16(V a) {
    a = _mm_adds_epu16(a, _mm_srli_si128(a, 8));
    a = _mm_adds_epu16(a, _mm_srli_si128(a, 4));
    a = _mm_adds_epu16(a, _mm_srli_si128(a, 2));
    return _mm_extract_epi16(a, 0);
  }
  template <int n>
  static V ShiftLeft16(V a) {
    return _mm_slli_epi16(a, n);
  }
  template <int n>
  static V ShiftRight16(V a) {
    return _mm_srli_epi16(a, n);
  }
  template <int n>
  static V ShiftRightSigned16(V a) {
    return _mm_srai_epi16(a, n);
  }
  template <int n>
  static V ShiftRightSigned32(V a) {
    return _mm_srai_epi32(a, n);
  }
  // Whole-set byte shifts (toward lower addresses for Right).
  template <int n>
  static V BytesRight(V a) {
    return _mm_srli_si128(a, n);
  }
  template <int n>
  static V BytesLeft(V a) {
    return _mm_slli_si128(a, n);
  }
  static V PackSigned32(V a, V b) { return _mm_packs_epi32(a, b); }

  static V UnpackLo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
  static V UnpackHi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
  static V UnpackLo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  static V UnpackHi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
  static V UnpackLo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
  static V UnpackHi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
  static V UnpackLo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
  static V UnpackHi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
};

// Transposes an 8 x 8 matrix of 16-bit values given as eight rows into out,
// per set. The rows come as values and every step names its registers, so
// that no loop of whole-vector copies is left for the compiler to turn into
// a memory copy (which it does in pieces narrower than the register, and the
// full-width reloads then wait for the pieces to reach memory).
template <class Ops>
inline void Transpose8x8(typename Ops::V r0, typename Ops::V r1, typename Ops::V r2, typename Ops::V r3,
                         typename Ops::V r4, typename Ops::V r5, typename Ops::V r6, typename Ops::V r7,
                         typename Ops::V out[8]) {
  using V = typename Ops::V;
  const V t0 = Ops::UnpackLo16(r0, r1), t1 = Ops::UnpackHi16(r0, r1);
  const V t2 = Ops::UnpackLo16(r2, r3), t3 = Ops::UnpackHi16(r2, r3);
  const V t4 = Ops::UnpackLo16(r4, r5), t5 = Ops::UnpackHi16(r4, r5);
  const V t6 = Ops::UnpackLo16(r6, r7), t7 = Ops::UnpackHi16(r6, r7);
  // u0..u3: columns 0-1, 2-3, 4-5, 6-7 of rows 0..3; u4..u7 of rows 4..7.
  const V u0 = Ops::UnpackLo32(t0, t2), u1 = Ops::UnpackHi32(t0, t2);
  const V u2 = Ops::UnpackLo32(t1, t3), u3 = Ops::UnpackHi32(t1, t3);
  const V u4 = Ops::UnpackLo32(t4, t6), u5 = Ops::UnpackHi32(t4, t6);
  const V u6 = Ops::UnpackLo32(t5, t7), u7 = Ops::UnpackHi32(t5, t7);
  out[0] = Ops::UnpackLo64(u0, u4);
  out[1] = Ops::UnpackHi64(u0, u4);
  out[2] = Ops::UnpackLo64(u1, u5);
  out[3] = Ops::UnpackHi64(u1, u5);
  out[4] = Ops::UnpackLo64(u2, u6);
  out[5] = Ops::UnpackHi64(u2, u6);
  out[6] = Ops::UnpackLo64(u3, u7);
  out[7] = Ops::UnpackHi64(u3, u7);
}

}  // namespace simd
}  // namespace ombj
