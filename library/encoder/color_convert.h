// Colour conversion of MCUs to natural-order sample blocks, written once
// over the vector operations of vector_ops.h: blue-green-red pixels to
// level-shifted Y and to Cb and Cr subsampled 2:1 in both directions, in one
// pass. Used by the transform (color_transform.cpp) with SSE2 and, where the
// processor has it, AVX2 (transform_avx2.cpp), which converts the two rows
// of a row pair side by side in its two 128-bit sets and, having byte
// shuffles, picks the channels of each pixel in place of sorting the row
// into planes. Both give the same products of the same pairs.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "encoder/vector_ops.h"

namespace ombj {
namespace color {

// How the chroma sample of a 2 x 2 pixel group is formed.
enum ChromaMode {
  kChromaAlternating,  // full MCUs of full strips: (sum + 1 or 2) >> 2
  kChromaEdge,         // right edge and bottom strip: (sum + 3) >> 2
  kChromaCorner,       // the bottom-right MCU: the group's top-left pixel
};

// The pixels of one MCU: 16 rows (top first) of 16 blue-green-red pixels.
struct McuSource {
  const uint8_t* rows[16];
  ChromaMode mode;
};

// MCUs converted before their blocks are transformed together.
constexpr int kGroupMcus = 8;

// The 16.16 fixed-point JFIF coefficients 0.299, 0.587, 0.114, 0.16874,
// 0.33126, 0.5, 0.41869, 0.08131, as pmaddwd pairs (each factor below 2^15,
// so 0.587 and 0.5 are split in two):
//   Y  = (19595 R + 38470 G + 7471 B - 8355840) >> 16, rounded to the
//        nearest and level-shifted by the -127.5 (x 65536) of the constant;
//   Cb = (-11059 R - 21709 G + 32768 B) >> 16 and
//   Cr = (32768 R - 27439 G - 5329 B) >> 16, truncated, both already minus
//        128 (the +128 x 65536 of the unshifted form would only come back
//        off before the DCT).
// A chroma sample of a pixel group is the sum of its four values plus the
// bias, shifted right by 2, or in the corner MCU its top-left value.

// One row of 16 pixels per set: its Y samples in natural order (pixels
// 0..7, 8..15) and its part of the chroma samples of the row's 8 pixel
// groups (32-bit, groups 0..3 and 4..7): the sum of the two values of each
// group, or in the corner MCU the left one.
template <class Ops>
struct ConvertedRow {
  typename Ops::V y[2], cb[2], cr[2];
};

// The factors of the formulas above as pairs of 16-bit lanes, and the Y, Cb
// and Cr of the pixels whose (G, B), (R, G) and (R, B) pairs lie in gb, rg
// and rb (32-bit lanes, one pixel each).
template <class Ops>
struct PairFactors {
  using V = typename Ops::V;
  const V yFromGB = Ops::Set32(simd::Pair(19235, 7471)), yFromRG = Ops::Set32(simd::Pair(19595, 19235));
  const V yOffset = Ops::Set32(-8355840);
  const V cbFromGB = Ops::Set32(simd::Pair(-21709, 16384)), cbFromRB = Ops::Set32(simd::Pair(-11059, 16384));
  const V crFromRG = Ops::Set32(simd::Pair(16384, -27439)), crFromRB = Ops::Set32(simd::Pair(16384, -5329));

  OMBJ_ALWAYS_INLINE void Samples(V gb, V rg, V rb, V* y, V* cb, V* cr) const {
    *y = Ops::template ShiftRightSigned32<16>(
        Ops::Add32(Ops::Add32(Ops::MulAddPairs(gb, yFromGB), Ops::MulAddPairs(rg, yFromRG)), yOffset));
    *cb = Ops::template ShiftRightSigned32<16>(Ops::Add32(Ops::MulAddPairs(gb, cbFromGB), Ops::MulAddPairs(rb, cbFromRB)));
    *cr = Ops::template ShiftRightSigned32<16>(Ops::Add32(Ops::MulAddPairs(rg, crFromRG), Ops::MulAddPairs(rb, crFromRB)));
  }
};

// Without byte shuffles: the pixels sorted into planes of the even and the
// odd pixels, whose pair products give the samples of both parities.
template <class Ops>
OMBJ_ALWAYS_INLINE ConvertedRow<Ops> ConvertColorRowByPlanes(const uint8_t* set0, const uint8_t* set1, bool corner) {
  using V = typename Ops::V;
  const V zero = Ops::Zero();
  // 16 pixels of blue-green-red bytes. Three perfect shuffles of the 48
  // bytes (byte i moves to 2i mod 47) sort them into the planes of the even
  // and of the odd pixels: 8 x (3p + c) = 24p + 8c (mod 47).
  V a = Ops::LoadSets(set0, set1), b = Ops::LoadSets(set0 + 16, set1 + 16), c = Ops::LoadSets(set0 + 32, set1 + 32);
  for (int round = 0; round < 3; ++round) {
    const V na = Ops::UnpackLo8(a, Ops::template BytesRight<8>(b));
    const V nb = Ops::UnpackHi8(a, Ops::template BytesLeft<8>(c));
    const V nc = Ops::UnpackLo8(b, Ops::template BytesRight<8>(c));
    a = na;
    b = nb;
    c = nc;
  }
  // plane[parity][channel]: pixels parity, parity + 2, ..., parity + 14.
  const V plane[2][3] = {
      {Ops::UnpackLo8(a, zero), Ops::UnpackHi8(a, zero), Ops::UnpackLo8(b, zero)},
      {Ops::UnpackHi8(b, zero), Ops::UnpackLo8(c, zero), Ops::UnpackHi8(c, zero)},
  };
  const PairFactors<Ops> factors;
  V y[2], cb[2][2], cr[2][2];  // y[parity]; cb, cr [parity][half]
  for (int parity = 0; parity < 2; ++parity) {
    const V blue = plane[parity][0], green = plane[parity][1], red = plane[parity][2];
    V y32[2];
    for (int half = 0; half < 2; ++half) {
      const V gb = half ? Ops::UnpackHi16(green, blue) : Ops::UnpackLo16(green, blue);
      const V rg = half ? Ops::UnpackHi16(red, green) : Ops::UnpackLo16(red, green);
      const V rb = half ? Ops::UnpackHi16(red, blue) : Ops::UnpackLo16(red, blue);
      factors.Samples(gb, rg, rb, &y32[half], &cb[parity][half], &cr[parity][half]);
    }
    y[parity] = Ops::PackSigned32(y32[0], y32[1]);
  }
  ConvertedRow<Ops> row;
  row.y[0] = Ops::UnpackLo16(y[0], y[1]);
  row.y[1] = Ops::UnpackHi16(y[0], y[1]);
  for (int half = 0; half < 2; ++half) {
    row.cb[half] = corner ? cb[0][half] : Ops::Add32(cb[0][half], cb[1][half]);
    row.cr[half] = corner ? cr[0][half] : Ops::Add32(cr[0][half], cr[1][half]);
  }
  return row;
}

// With byte shuffles: each quarter of the row (4 pixels) is moved to the
// front of a register and its (G, B), (R, G) and (R, B) pairs are picked
// out in pixel order, so that Y comes out in order and each pixel group's
// two chroma values are neighbours.
template <class Ops>
OMBJ_ALWAYS_INLINE ConvertedRow<Ops> ConvertColorRowByQuarters(const uint8_t* set0, const uint8_t* set1, bool corner) {
  using V = typename Ops::V;
  const V a = Ops::LoadSets(set0, set1), b = Ops::LoadSets(set0 + 16, set1 + 16), c = Ops::LoadSets(set0 + 32, set1 + 32);
  // Pixels 4q..4q + 3 in bytes 0..11 of quarter[q].
  const V quarter[4] = {a, Ops::template AlignBytes<12>(b, a), Ops::template AlignBytes<8>(c, b),
                        Ops::template BytesRight<4>(c)};
  // Byte 3p + channel (0 blue, 1 green, 2 red) of pixel p, zero-extended
  // into 16-bit lanes 2p (first channel) and 2p + 1 (second); -1 gives 0.
  const V pickGB = Ops::Broadcast128(_mm_setr_epi8(1, -1, 0, -1, 4, -1, 3, -1, 7, -1, 6, -1, 10, -1, 9, -1));
  const V pickRG = Ops::Broadcast128(_mm_setr_epi8(2, -1, 1, -1, 5, -1, 4, -1, 8, -1, 7, -1, 11, -1, 10, -1));
  const V pickRB = Ops::Broadcast128(_mm_setr_epi8(2, -1, 0, -1, 5, -1, 3, -1, 8, -1, 6, -1, 11, -1, 9, -1));
  const PairFactors<Ops> factors;
  V y32[4], cb32[4], cr32[4];
  for (int q = 0; q < 4; ++q) {
    const V gb = Ops::ShuffleBytes(quarter[q], pickGB);
    const V rg = Ops::ShuffleBytes(quarter[q], pickRG);
    const V rb = Ops::ShuffleBytes(quarter[q], pickRB);
    factors.Samples(gb, rg, rb, &y32[q], &cb32[q], &cr32[q]);
  }
  ConvertedRow<Ops> row;
  for (int half = 0; half < 2; ++half) {
    const int q = 2 * half;
    row.y[half] = Ops::PackSigned32(y32[q], y32[q + 1]);
    row.cb[half] = corner ? Ops::EvenLanes32(cb32[q], cb32[q + 1]) : Ops::PairSums32(cb32[q], cb32[q + 1]);
    row.cr[half] = corner ? Ops::EvenLanes32(cr32[q], cr32[q + 1]) : Ops::PairSums32(cr32[q], cr32[q + 1]);
  }
  return row;
}

template <class Ops>
OMBJ_ALWAYS_INLINE ConvertedRow<Ops> ConvertColorRow(const uint8_t* set0, const uint8_t* set1, bool corner) {
  if constexpr (Ops::kByteShuffle)
    return ConvertColorRowByQuarters<Ops>(set0, set1, corner);
  else
    return ConvertColorRowByPlanes<Ops>(set0, set1, corner);
}

// Rows 2i and 2i + 1 of an MCU: its four Y blocks (luma) get these rows,
// its Cb and Cr blocks (chroma) their row i.
template <class Ops>
OMBJ_ALWAYS_INLINE void ConvertColorRowPair(const uint8_t* top, const uint8_t* bottom, int i, int16_t (*luma)[64],
                         int16_t (*chroma)[64], ChromaMode mode) {
  const bool corner = mode == kChromaCorner;
  int16_t (*blocks)[64] = luma + (i < 4 ? 0 : 2);
  int16_t* const yTop = blocks[0] + 8 * ((2 * i) & 7);
  int16_t* const yTopRight = blocks[1] + 8 * ((2 * i) & 7);
  // The chroma parts of the two rows, groups 0..3 and 4..7.
  __m128i cb[2][2], cr[2][2];  // [row][half]
  if constexpr (Ops::kSets == 2) {
    // Both rows at once; in each Y block they are neighbours.
    const ConvertedRow<Ops> both = ConvertColorRow<Ops>(top, bottom, corner);
    Ops::Store(yTop, both.y[0]);
    Ops::Store(yTopRight, both.y[1]);
    for (int row = 0; row < 2; ++row) {
      for (int half = 0; half < 2; ++half) {
        cb[row][half] = Ops::Set128(row, both.cb[half]);
        cr[row][half] = Ops::Set128(row, both.cr[half]);
      }
    }
  } else {
    const ConvertedRow<Ops> rows[2] = {ConvertColorRow<Ops>(top, top, corner),
                                       ConvertColorRow<Ops>(bottom, bottom, corner)};
    for (int row = 0; row < 2; ++row) {
      Ops::Store(yTop + 8 * row, rows[row].y[0]);
      Ops::Store(yTopRight + 8 * row, rows[row].y[1]);
      for (int half = 0; half < 2; ++half) {
        cb[row][half] = rows[row].cb[half];
        cr[row][half] = rows[row].cr[half];
      }
    }
  }
  __m128i cbOut[2], crOut[2];
  if (corner) {
    for (int half = 0; half < 2; ++half) {
      cbOut[half] = cb[0][half];
      crOut[half] = cr[0][half];
    }
  } else {
    // Biases of 1 and 2 in alternate chroma columns average to a half, so
    // the subsampled chroma has no overall rounding drift.
    const __m128i bias = mode == kChromaEdge ? _mm_set1_epi32(3) : _mm_set_epi32(2, 1, 2, 1);
    for (int half = 0; half < 2; ++half) {
      cbOut[half] = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(cb[0][half], cb[1][half]), bias), 2);
      crOut[half] = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(cr[0][half], cr[1][half]), bias), 2);
    }
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma[0] + 8 * i), _mm_packs_epi32(cbOut[0], cbOut[1]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma[1] + 8 * i), _mm_packs_epi32(crOut[0], crOut[1]));
}

// The MCUs of a group, row pair by row pair across them so that the pixels
// are read row by row: luma gets four blocks per MCU, chroma a Cb and a Cr
// block.
template <class Ops>
void ConvertColorGroup(const McuSource* mcus, int count, int16_t (*luma)[64], int16_t (*chroma)[64]) {
  for (int pair = 0; pair < 8; ++pair)
    for (int m = 0; m < count; ++m)
      ConvertColorRowPair<Ops>(mcus[m].rows[2 * pair], mcus[m].rows[2 * pair + 1], pair, luma + 4 * m,
                               chroma + 2 * m, mcus[m].mode);
}

// ConvertColorGroup for each instruction set.
void ConvertColorGroupSse2(const McuSource* mcus, int count, int16_t (*luma)[64], int16_t (*chroma)[64]);
#if defined(OMBJ_WITH_AVX2)
void ConvertColorGroupAvx2(const McuSource* mcus, int count, int16_t (*luma)[64], int16_t (*chroma)[64]);
#endif

}  // namespace color
}  // namespace ombj
