// The colour output of the reconstruction on SSE2 registers: inverse-
// transform outputs through the range limit, the YCbCr-to-BGR conversion
// centred on 127.5, and rows of 16 BGR pixels put together. Included by each
// file that writes reconstructed pixels; everything here has internal
// linkage, so that the copies compiled with -mavx2 never stand in for the
// others'.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace {

// The transform entry of the range-limit table for eight inverse-DCT
// outputs: x & 1023 read as a signed 10-bit number, plus 128, clamped.
inline __m128i TransformEntry(__m128i x) {
  const __m128i centred = _mm_add_epi16(_mm_srai_epi16(_mm_slli_epi16(x, 6), 6), _mm_set1_epi16(128));
  return _mm_min_epi16(_mm_max_epi16(centred, _mm_setzero_si128()), _mm_set1_epi16(255));
}

inline __m128i LoadRow(const int16_t* samples) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples)); }

// (pair . factors + bias) >> 16 for the eight 16-bit pairs of lo/hi.
inline __m128i ChromaTerm(__m128i lo, __m128i hi, int32_t factors, int32_t bias) {
  const __m128i f = _mm_set1_epi32(factors);
  const __m128i b = _mm_set1_epi32(bias);
  return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(lo, f), b), 16),
                         _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(hi, f), b), 16));
}

constexpr int32_t Pair(int16_t low, int16_t high) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16 | static_cast<uint16_t>(low));
}

// The colour-conversion terms of eight chroma samples, in 16.16 fixed point
// centred on 127.5 (the entries of ycc_rgb_tab): red = Y + (91882 Cr -
// 11682187) >> 16, blue = Y + (116130 Cb - 14773807) >> 16, green = Y +
// (-22554 Cb - 46802 Cr + 8875658) >> 16. The factors above 2^15 are split
// over two 16-bit products of twice the sample.
struct ChromaTerms {
  __m128i red, green, blue;
};

inline ChromaTerms MakeChromaTerms(__m128i cb, __m128i cr) {
  const __m128i cb2 = _mm_add_epi16(cb, cb), cr2 = _mm_add_epi16(cr, cr);
  ChromaTerms t;
  t.red = ChromaTerm(_mm_unpacklo_epi16(cr2, cr2), _mm_unpackhi_epi16(cr2, cr2), Pair(22970, 22971), -11682187);
  t.blue = ChromaTerm(_mm_unpacklo_epi16(cb2, cb2), _mm_unpackhi_epi16(cb2, cb2), Pair(29032, 29033), -14773807);
  t.green = ChromaTerm(_mm_unpacklo_epi16(cb, cr2), _mm_unpackhi_epi16(cb, cr2), Pair(-22554, -23401), 2908403 + 5967255);
  return t;
}

// Four pixels (b, g, r, 0) packed into the low 12 bytes, the rest zero.
inline __m128i PackThreeBytes(__m128i bgr0) {
  const __m128i lowDword = _mm_set_epi32(0, -1, 0, -1);
  const __m128i secondPixel = _mm_set_epi32(0x0000FFFF, static_cast<int32_t>(0xFF000000u), 0x0000FFFF,
                                            static_cast<int32_t>(0xFF000000u));
  const __m128i sixBytes =
      _mm_or_si128(_mm_and_si128(bgr0, lowDword), _mm_and_si128(_mm_srli_epi64(bgr0, 8), secondPixel));
  const __m128i firstSix = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  return _mm_or_si128(_mm_and_si128(sixBytes, firstSix), _mm_andnot_si128(firstSix, _mm_srli_si128(sixBytes, 2)));
}

// Sixteen pixels of one row as 48 bytes blue, green, red.
inline void StoreBgr(__m128i blue, __m128i green, __m128i red, unsigned char* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bgLow = _mm_unpacklo_epi8(blue, green), bgHigh = _mm_unpackhi_epi8(blue, green);
  const __m128i rLow = _mm_unpacklo_epi8(red, zero), rHigh = _mm_unpackhi_epi8(red, zero);
  const __m128i p0 = PackThreeBytes(_mm_unpacklo_epi16(bgLow, rLow));
  const __m128i p1 = PackThreeBytes(_mm_unpackhi_epi16(bgLow, rLow));
  const __m128i p2 = PackThreeBytes(_mm_unpacklo_epi16(bgHigh, rHigh));
  const __m128i p3 = PackThreeBytes(_mm_unpackhi_epi16(bgHigh, rHigh));
  __m128i* o = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(o, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
  _mm_storeu_si128(o + 1, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
  _mm_storeu_si128(o + 2, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
}

// Pixel row `row` (0 = top) of a colour MCU, 16 pixels, with the terms of
// its chroma row.
inline void ColorRow(int16_t* const blocks[6], int row, const ChromaTerms& t, unsigned char* out) {
  const int16_t* left = blocks[(row / 8) * 2] + (row % 8) * 8;
  const int16_t* right = blocks[(row / 8) * 2 + 1] + (row % 8) * 8;
  const __m128i yLeft = TransformEntry(LoadRow(left)), yRight = TransformEntry(LoadRow(right));
  // Each chroma term serves two neighbouring pixels; the unsigned packs
  // clamp like the sample entry of the range-limit table.
  auto channel = [&](__m128i term) {
    return _mm_packus_epi16(_mm_add_epi16(yLeft, _mm_unpacklo_epi16(term, term)),
                            _mm_add_epi16(yRight, _mm_unpackhi_epi16(term, term)));
  };
  StoreBgr(channel(t.blue), channel(t.green), channel(t.red), out);
}

inline ChromaTerms ChromaRowTerms(int16_t* const blocks[6], int chromaRow) {
  return MakeChromaTerms(TransformEntry(LoadRow(blocks[4] + 8 * chromaRow)),
                         TransformEntry(LoadRow(blocks[5] + 8 * chromaRow)));
}

inline void GrayRow(const int16_t* samples, unsigned char* out) {
  const __m128i y = TransformEntry(LoadRow(samples));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(y, y));
}


}  // namespace
