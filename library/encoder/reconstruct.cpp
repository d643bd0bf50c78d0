// The preview reconstruction: the image a decoder would show, rebuilt from
// the quantized coefficients the write left in the coefficient buffer, into
// the caller's buffer in the DIB's own layout.
//
// Each block is dequantized and inverse-transformed in place (rev_dct), then
// converted to pixels: gray directly, colour through the YCbCr-to-BGR
// conversion centred on 127.5 with every chroma sample serving a 2 x 2 pixel
// group. Nothing is decoded from the stream; the coefficients are the
// stream's.
//
// The whole image is reconstructed at the end of a write, in bands on the
// pool; or, for a caller that shows a part at a time, each MCU when a region
// holding it is first asked for (FillPreviewRegion), from the coefficients
// the write kept. Either way an MCU's pixels depend on its own blocks only
// (chroma is replicated, not interpolated) and its DC values, which the
// sequential coder left as differences in scan order: a strip's are undone
// whole, from the predictors it starts with, before any of its MCUs.
//
// An encoder whose coefficients live in the preview buffer keeps none
// past the write: the pixels overwrite them. Its MCUs are transformed and
// quantized again from the image's pixels (RecomputeRegion), which gives
// the write's blocks, DC values absolute, and from there the same pixels.
//
// Both stages run eight 16-bit lanes at a time (SSE2, present on every
// target). Every intermediate is the 16-bit value of the fixed-point
// arithmetic below, so the pixels do not depend on the instruction set.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "encoder/bands.h"
#include "encoder/dct_common.h"
#include "encoder/entropy_common.h"
#include "encoder/tables.h"
#include "ombjplug/errors.h"
#include "ombjplug/nim.h"
#include "platform/thread_pool.h"
#include "progress/progress.h"

namespace {

// --- Inverse DCT ------------------------------------------------------------
//
// The inverse of the forward transform is its transpose (Cho and Lee): the
// coefficients are distributed over the inputs of eight 1-D kernels
// K0..K7, each kernel is B. G. Lee's 8-point inverse DCT, and the outputs of
// the kernel pair K(2j), K(2j + 1) give the column pair (p, 7 - p) of each
// row as their sum and difference. The kernels run side by side, one per
// lane; lane L holds K(2L) for L < 4 and K(2L - 7) above, so the low half
// holds the even kernels of the four pairs and the high half the odd ones.

constexpr int KernelOfLane(int lane) { return lane < 4 ? 2 * lane : 2 * lane - 7; }

// Four spare kernel inputs after the 64 real ones.
constexpr int kSpareInput = 64;

// Where each coefficient goes. Coefficient (v, u) reaches the kernels of the
// parity of u; for kernel K(2j) or K(2j + 1), with m = 2j + 1, row r of
// the pair sees cos((2r + 1) v pi/16) cos((2r + 1) m u pi/16), that is half
// of cos((2r + 1) n pi/16) for n = v + mu and n = v - mu. Each n folds onto
// a kernel input k = 0..7 with a sign, or vanishes (n = 8); on the first
// row and column both halves land on one input, where the sqrt(2) of the
// multipliers gives it its full weight.
struct KernelInputRouting {
  // Scatter form, by zigzag position: the kernel inputs (k * 8 + lane) it
  // adds to, and -1 where it adds its negation. Every position has four to
  // eight inputs; the unused entries add to spare inputs (a spare of their
  // own each, so that no chain of additions forms through one of them).
  uint8_t targets[64];
  uint8_t target[64][8];
  int16_t negate[64][8];
  // Gather form, by kernel input: the signed coefficients it sums (index
  // into the coefficients followed by their negations).
  uint16_t first[65];
  uint8_t source[64 * 8];
  // -1 in the lanes whose multiplier carries sqrt(2) with 14 fraction bits.
  alignas(16) int16_t scaled[64];
};

KernelInputRouting MakeRouting() {
  KernelInputRouting r{};
  for (int p = 0; p < 64; ++p) {
    const int v = ombj::kZigzagToNatural[p] / 8, u = ombj::kZigzagToNatural[p] % 8;
    r.scaled[p] = ombj::IsFirstRowOrColumn(p) ? -1 : 0;
    for (int lane = 0; lane < 8; ++lane) {
      const int kernel = KernelOfLane(lane);
      if (kernel % 2 != u % 2) continue;
      const int m = kernel / 2 * 2 + 1;
      int inputs[2], count = 0;
      bool negative[2];
      for (const int n : {v + m * u, v - m * u}) {
        // cos((2r + 1) n pi/16) has period 32 in n, is even in n, and
        // cos((2r + 1) (16 - n) pi/16) = -cos((2r + 1) n pi/16).
        int folded = ((n % 32) + 32) % 32;
        if (folded > 16) folded = 32 - folded;
        if (folded == 8) continue;
        const int k = folded < 8 ? folded : 16 - folded;
        if (count == 1 && inputs[0] == k && negative[0] == (folded > 8)) continue;  // both halves on one input
        inputs[count] = k;
        negative[count++] = folded > 8;
      }
      for (int i = 0; i < count; ++i) {
        r.target[p][r.targets[p]] = static_cast<uint8_t>(inputs[i] * 8 + lane);
        r.negate[p][r.targets[p]++] = static_cast<int16_t>(negative[i] ? -1 : 0);
      }
    }
  }
  for (int p = 0; p < 64; ++p)
    for (int i = r.targets[p]; i < 8; ++i) r.target[p][i] = static_cast<uint8_t>(kSpareInput + i - 4);
  int n = 0;
  for (int t = 0; t < 64; ++t) {
    r.first[t] = static_cast<uint16_t>(n);
    for (int p = 0; p < 64; ++p)
      for (int i = 0; i < r.targets[p]; ++i)
        if (r.target[p][i] == t) r.source[n++] = static_cast<uint8_t>(p + (r.negate[p][i] ? 64 : 0));
  }
  r.first[64] = static_cast<uint16_t>(n);
  return r;
}

const KernelInputRouting& Routing() {
  static const KernelInputRouting routing = MakeRouting();
  return routing;
}

// Up to this many nonzero coefficients, adding each one into its kernel
// inputs is cheaper than summing every input.
constexpr int kScatterLimit = 24;

// A multiplier table split into the low and high 16 bits of each entry.
struct SplitMultipliers {
  __m128i low[8];
  __m128i high[8];
};

SplitMultipliers Split(const int32_t* multipliers) {
  SplitMultipliers s;
  for (int i = 0; i < 8; ++i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(multipliers + 8 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(multipliers + 8 * i + 4));
    s.low[i] = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
    s.high[i] = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
  }
  return s;
}

// Dequantization of eight coefficients b with multipliers m = high * 2^16 +
// low: the 16 low bits of b * m, or in the sqrt(2) lanes of b * m >> 14,
// assembled from 16-bit partial products.
inline __m128i Dequantize(__m128i b, const SplitMultipliers& m, int i, __m128i scaledLanes) {
  const __m128i low = _mm_mullo_epi16(b, m.low[i]);
  if (i > 4) return low;  // no first-row or first-column position beyond 39
  // b * low as a signed 32-bit product: its high half from the unsigned one.
  const __m128i highOfLow = _mm_sub_epi16(_mm_mulhi_epu16(b, m.low[i]), _mm_and_si128(_mm_srai_epi16(b, 15), m.low[i]));
  const __m128i shifted =
      _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(_mm_mullo_epi16(b, m.high[i]), highOfLow), 2), _mm_srli_epi16(low, 14));
  return _mm_or_si128(_mm_and_si128(scaledLanes, shifted), _mm_andnot_si128(scaledLanes, low));
}

// (a * k + 2^(s-1)) >> s kept to 16 bits, for 0 <= k < 2^15: 2^(16-s) times
// the high half of the product plus the rounded top bits of its low half.
template <int k, int s>
inline __m128i Product(__m128i a) {
  const __m128i factor = _mm_set1_epi16(k);
  const __m128i high = _mm_mulhi_epi16(a, factor);
  const __m128i low = _mm_mullo_epi16(a, factor);
  const __m128i rounded = _mm_srli_epi16(_mm_add_epi16(_mm_srli_epi16(low, s - 1), _mm_set1_epi16(1)), 1);
  return _mm_add_epi16(_mm_slli_epi16(high, 16 - s), rounded);
}

inline __m128i Add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
inline __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }

// Eight 8-point inverse DCTs (y_n = sum x_k cos((2n + 1) k pi / 16), the DC
// term with weight 1): B. G. Lee's flow graph of the forward kernel, run
// backwards; 12 rounded multiplications per kernel.
void LeeIdct8(const __m128i x[8], __m128i y[8]) {
  const __m128i w = Add(x[1], x[3]);
  const __m128i g = Add(x[3], x[5]);
  const __m128i odd = Add(Add(x[7], x[5]), w);
  const __m128i oddC4 = Product<23171, 15>(odd);
  const __m128i gC4 = Product<23171, 15>(g);
  const __m128i f0 = Add(w, oddC4), f1 = Sub(w, oddC4);
  const __m128i e0 = Add(x[1], gC4), e1 = Sub(x[1], gC4);
  const __m128i f0C2 = Product<17734, 15>(f0);
  const __m128i f1C6 = Product<21407, 14>(f1);
  const __m128i d07 = Add(e0, f0C2), d34 = Sub(e0, f0C2);
  const __m128i d16 = Add(e1, f1C6), d25 = Sub(e1, f1C6);

  const __m128i evenHighC4 = Product<23171, 15>(Add(x[6], x[2]));
  const __m128i t2 = Add(x[2], evenHighC4), t3 = Sub(x[2], evenHighC4);
  const __m128i x4C4 = Product<23171, 15>(x[4]);
  const __m128i t0 = Add(x[0], x4C4), t1 = Sub(x[0], x4C4);
  const __m128i t2C2 = Product<17734, 15>(t2);
  const __m128i t3C6 = Product<21407, 14>(t3);
  const __m128i a0 = Add(t0, t2C2), a3 = Sub(t0, t2C2);
  const __m128i a1 = Add(t1, t3C6), a2 = Sub(t1, t3C6);

  const __m128i p07 = Product<16705, 15>(d07);
  const __m128i p16 = Product<19705, 15>(d16);
  const __m128i p25 = Product<29490, 15>(d25);
  const __m128i p34 = Product<20995, 13>(d34);
  y[0] = Add(a0, p07);
  y[7] = Sub(a0, p07);
  y[1] = Add(a1, p16);
  y[6] = Sub(a1, p16);
  y[2] = Add(a2, p25);
  y[5] = Sub(a2, p25);
  y[3] = Add(a3, p34);
  y[4] = Sub(a3, p34);
}

// Lane shuffles of output row r: pair j's sum goes to column p, its
// difference to column 7 - p.
constexpr int RowLowShuffle(int r) {
  int imm = 0;
  for (int j = 0; j < 4; ++j) imm |= j << (2 * ombj::dct::kColumnPairs[j][r].column);
  return imm;
}
constexpr int RowHighShuffle(int r) {
  int imm = 0;
  for (int j = 0; j < 4; ++j) imm |= j << (2 * (3 - ombj::dct::kColumnPairs[j][r].column));
  return imm;
}
constexpr int16_t NegatedOdd(int j, int r) { return ombj::dct::kColumnPairs[j][r].negate ? -1 : 0; }

// Row r of the block from the kernel outputs y (lane = kernel): even +- odd
// of each pair, (t + 4) >> 3 computed as ((t >> 1) + 2) >> 2 so that it
// cannot overflow 16 bits, and the columns put in place.
template <int r>
inline void StoreRow(__m128i y, int16_t* block) {
  const __m128i negate = _mm_set_epi16(NegatedOdd(3, r), NegatedOdd(2, r), NegatedOdd(1, r), NegatedOdd(0, r), 0, 0, 0, 0);
  const __m128i signedY = _mm_sub_epi16(_mm_xor_si128(y, negate), negate);
  const __m128i swapped = _mm_shuffle_epi32(signedY, 0x4E);
  const __m128i sums = _mm_add_epi16(signedY, swapped);       // low half: even + odd
  const __m128i differences = _mm_sub_epi16(swapped, signedY);  // high half: even - odd
  __m128i row = _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(differences), _mm_castsi128_pd(sums)));
  row = _mm_srai_epi16(_mm_add_epi16(_mm_srai_epi16(row, 1), _mm_set1_epi16(2)), 2);
  constexpr int kLow = RowLowShuffle(r), kHigh = RowHighShuffle(r);
  row = _mm_shufflehi_epi16(_mm_shufflelo_epi16(row, kLow), kHigh);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * r), row);
}

// One dequantized coefficient, as Dequantize computes it.
inline int16_t DequantizeOne(int16_t b, int32_t multiplier, bool scaled) {
  if (scaled) return static_cast<int16_t>((static_cast<int64_t>(b) * multiplier) >> 14);
  return static_cast<int16_t>(static_cast<uint32_t>(b) * static_cast<uint32_t>(multiplier));
}

void InverseDct(int16_t* block, const SplitMultipliers& split, const int32_t* multipliers) {
  const KernelInputRouting& routing = Routing();
  const uint64_t nonzero = ombj::NonzeroMask(block);
  if (nonzero <= 1) {
    // DC alone: every kernel input but the even kernels' first is zero, and
    // every output is the DC term.
    const int32_t dc = DequantizeOne(block[0], multipliers[0], false);
    const __m128i value = _mm_set1_epi16(static_cast<int16_t>((dc + 4) >> 3));
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(block) + i, value);
    return;
  }

  // Kernel inputs, input k of lane L at k * 8 + L; 16-bit sums wrap like
  // the arithmetic they stand for.
  alignas(16) int16_t in[kSpareInput + 8];
  if (__builtin_popcountll(nonzero) <= kScatterLimit) {
    // Written out: as a loop the compiler makes it a memset, which starts
    // slowly.
    __m128i* zeroed = reinterpret_cast<__m128i*>(in);
    const __m128i zero = _mm_setzero_si128();
    zeroed[0] = zero, zeroed[1] = zero, zeroed[2] = zero, zeroed[3] = zero, zeroed[4] = zero;
    zeroed[5] = zero, zeroed[6] = zero, zeroed[7] = zero, zeroed[8] = zero;
    for (uint64_t rest = nonzero; rest; rest &= rest - 1) {
      const int p = ombj::LowestBit(rest);
      const int16_t z = DequantizeOne(block[p], multipliers[p], routing.scaled[p] != 0);
      for (int i = 0; i < 8; ++i) {
        const int16_t negate = routing.negate[p][i];
        int16_t& input = in[routing.target[p][i]];
        input = static_cast<int16_t>(input + ((z ^ negate) - negate));
      }
    }
  } else {
    // The dequantized coefficients, then their negations.
    alignas(16) int16_t z[128];
    for (int i = 0; i < 8; ++i) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block) + i);
      const __m128i scaled = _mm_load_si128(reinterpret_cast<const __m128i*>(routing.scaled) + i);
      const __m128i d = Dequantize(b, split, i, scaled);
      _mm_store_si128(reinterpret_cast<__m128i*>(z) + i, d);
      _mm_store_si128(reinterpret_cast<__m128i*>(z + 64) + i, _mm_sub_epi16(_mm_setzero_si128(), d));
    }
    for (int t = 0; t < 64; ++t) {
      int32_t sum = 0;
      for (int i = routing.first[t]; i < routing.first[t + 1]; ++i) sum += z[routing.source[i]];
      in[t] = static_cast<int16_t>(sum);
    }
  }

  __m128i x[8], y[8];
  for (int k = 0; k < 8; ++k) x[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(in) + k);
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

// --- Colour output ------------------------------------------------------------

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

void TNim::rev_dct(int16_t* block, const int32_t* multipliers) { InverseDct(block, Split(multipliers), multipliers); }

// What the reconstruction of one write needs beyond the coefficients: the
// DC predictor each strip starts from (the sequential coder leaves DC
// differences in scan order), whether a strip's differences have been
// undone, and which MCUs have been reconstructed (the inverse transform
// overwrites their coefficients, so each runs once per write).
struct TReconstructionState {
  bool valid = false;
  int64_t strips = 0;
  int32_t mcusPerRow = 0;
  std::vector<std::array<uint16_t, 3>> startDc;  // by strip
  std::vector<uint8_t> absolute;                 // by strip
  std::vector<uint8_t> done;                     // by MCU, in scan order
};

// The sum of the DC differences of one strip (modulo 2^16, as they were
// taken), per component.
std::array<uint16_t, 3> TNim::StripDcSum(int64_t strip, int32_t mcusPerRow) const {
  const int blocksPerMcu = is_gray ? 1 : 6;
  std::array<uint16_t, 3> sum{};
  for (int64_t mcu = strip * mcusPerRow; mcu < (strip + 1) * mcusPerRow; ++mcu) {
    for (int b = 0; b < 4 && b < blocksPerMcu; ++b)
      sum[0] = static_cast<uint16_t>(sum[0] + coef_buffer[mcu * mcu_y_step + 64 * b]);
    for (int c = 1; c < 3 && blocksPerMcu > 1; ++c)
      sum[c] = static_cast<uint16_t>(sum[c] + chroma_coefs[mcu * mcu_c_step + 64 * (c - 1)]);
  }
  return sum;
}

void TNim::StartReconstruction(TReconstructionState& state) {
  const int32_t m = is_gray ? 8 : 16;
  const int32_t fullStrips = strip_start > 0 ? strip_start / m + 1 : 0;
  state.valid = false;
  state.strips = fullStrips + (rest_rows > 0);
  state.mcusPerRow = padded_width / m;
  try {
    state.startDc.assign(static_cast<size_t>(state.strips), {});
    state.absolute.assign(static_cast<size_t>(state.strips), progressive_mode ? 1 : 0);
    state.done.assign(static_cast<size_t>(state.strips * state.mcusPerRow), 0);
  } catch (const std::bad_alloc&) {
    ombj::ThrowError(ombj::kErrNoMemory);
  }
  if (coefs_in_preview) {
    // The blocks are made again, their DC values absolute.
    std::fill(state.absolute.begin(), state.absolute.end(), 1);
  } else if (!progressive_mode) {
    // Each strip's sum side by side; every strip starts from the sum of
    // those above it.
    const ombj::BandGrid bands(state.strips, ombj::kBandMcuRows);
    std::vector<std::array<uint16_t, 3>> sums;
    try {
      sums.resize(static_cast<size_t>(state.strips));
    } catch (const std::bad_alloc&) {
      ombj::ThrowError(ombj::kErrNoMemory);
    }
    plat::RunBands(
        bands.count(),
        [&](int band) {
          for (int64_t strip = bands.First(band); strip < bands.End(band); ++strip)
            sums[static_cast<size_t>(strip)] = StripDcSum(strip, state.mcusPerRow);
        },
        [](int) {});
    for (size_t strip = 1; strip < static_cast<size_t>(state.strips); ++strip)
      for (int c = 0; c < 3; ++c)
        state.startDc[strip][c] = static_cast<uint16_t>(state.startDc[strip - 1][c] + sums[strip - 1][c]);
  }
  state.valid = true;
}

size_t TNim::DeferredPreviewBytes(const BITMAPINFOHEADER& header) {
  const int64_t width = header.biWidth, height = header.biHeight;
  if (width < 1 || height < 1) return 0;
  const uint64_t pixelBytes = static_cast<uint64_t>(DibStride(header.biWidth, header.biBitCount)) * height;
  return static_cast<size_t>(std::max(pixelBytes, CoefficientBytes(width, height, header.biBitCount == 8)));
}

void TNim::FillQuantizedImage(unsigned char* target) {
  TReconstructionState state;
  StartReconstruction(state);
  const int32_t m = is_gray ? 8 : 16;
  ombj::ProgressPacer pacer(30, strip_start, m);
  if (coefs_in_preview)
    RecomputeRegion(state, target, 0, state.strips, 0, state.mcusPerRow, ombj::kBandMcuRows, &pacer);
  else
    ReconstructRegion(state, target, 0, state.strips, 0, state.mcusPerRow, ombj::kBandMcuRows, &pacer);
}

void TNim::DeferPreview(bool defer) {
  defer_preview = defer;
  if (!defer) DiscardDeferredPreview();
}

void TNim::DeferReconstruction() {
  if (!deferred_preview) deferred_preview = new (std::nothrow) TReconstructionState;
  if (!deferred_preview) ombj::ThrowError(ombj::kErrNoMemory);
  StartReconstruction(*deferred_preview);
}

// Also the destructor's: the state without the coefficients it describes
// is worthless.
void TNim::DiscardDeferredPreview() {
  if (!deferred_preview) return;
  if (defer_preview) {
    deferred_preview->valid = false;
  } else {
    delete deferred_preview;
    deferred_preview = nullptr;
  }
}

void TNim::FillPreviewRegion(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  if (!deferred_preview || !deferred_preview->valid || !preview_bits) return;
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, image_height);
  right = std::min(right, image_width);
  if (top >= bottom || left >= right) return;
  const int32_t m = is_gray ? 8 : 16;
  // One strip per item: a pane's worth of strips is a few dozen MCUs each.
  if (coefs_in_preview)
    RecomputeRegion(*deferred_preview, preview_bits, top / m, (bottom - 1) / m + 1, left / m, (right - 1) / m + 1, 1,
                    nullptr);
  else
    ReconstructRegion(*deferred_preview, preview_bits, top / m, (bottom - 1) / m + 1, left / m, (right - 1) / m + 1,
                      1, nullptr);
}

void TNim::ReconstructRegion(TReconstructionState& state, unsigned char* target, int64_t first, int64_t end,
                             int32_t firstMcu, int32_t endMcu, int64_t stripsPerItem, ombj::ProgressPacer* pacer) {
  const int blocksPerMcu = is_gray ? 1 : 6;
  const int32_t m = is_gray ? 8 : 16;
  const int64_t fullStrips = strip_start > 0 ? strip_start / m + 1 : 0;
  auto blockOf = [&](int64_t mcu, int b) {
    return b < 4 ? coef_buffer + mcu * mcu_y_step + 64 * b : chroma_coefs + mcu * mcu_c_step + 64 * (b - 4);
  };
  const ombj::BandGrid items(end - first, stripsPerItem);
  plat::RunBands(
      items.count(),
      [&](int item) {
        const SplitMultipliers multipliers[2] = {Split(dequant_tbl[0]), Split(dequant_tbl[1])};
        for (int64_t strip = first + items.First(item); strip < first + items.End(item); ++strip) {
          const int64_t rowStart = strip * state.mcusPerRow;
          if (!state.absolute[static_cast<size_t>(strip)]) {
            // The whole strip's differences, so that any of its MCUs can
            // be reconstructed later.
            std::array<uint16_t, 3> lastDc = state.startDc[static_cast<size_t>(strip)];
            for (int64_t mcu = rowStart; mcu < rowStart + state.mcusPerRow; ++mcu)
              for (int b = 0; b < blocksPerMcu; ++b) {
                const int component = b < 4 ? 0 : b - 3;
                int16_t* block = blockOf(mcu, b);
                lastDc[component] = static_cast<uint16_t>(lastDc[component] + static_cast<uint16_t>(block[0]));
                block[0] = static_cast<int16_t>(lastDc[component]);
              }
            state.absolute[static_cast<size_t>(strip)] = 1;
          }
          for (int32_t mcu = firstMcu; mcu < endMcu; ++mcu) {
            uint8_t& done = state.done[static_cast<size_t>(rowStart + mcu)];
            if (done) continue;
            int16_t* blocks[6];
            for (int b = 0; b < blocksPerMcu; ++b) {
              blocks[b] = blockOf(rowStart + mcu, b);
              const int t = b < 4 ? 0 : 1;
              InverseDct(blocks[b], multipliers[t], dequant_tbl[t]);
            }
            const int32_t x = mcu * m;
            const int32_t cols = image_width - x < m ? image_width - x : m;
            if (strip < fullStrips)
              WriteMcuPixels(target, strip_start - m * static_cast<int32_t>(strip) + m - 1, x, m, cols, blocks);
            else
              WriteMcuPixels(target, rest_rows - 1, x, rest_rows, cols, blocks);
            done = 1;
          }
        }
      },
      [&](int item) {
        if (!pacer) return;
        for (int64_t strip = first + items.First(item); strip < std::min(first + items.End(item), fullStrips); ++strip)
          pacer->Tick();
      });
}

// The write's transform and quantization of each block depend on the
// block's own pixels and its place in the image only (the chroma rounding
// and the edge padding on whether its MCU is at the right or bottom edge,
// the quantizer's dead zone on its own coefficients), so the MCUs of a
// window come out as the write made them when the transform is run over
// the window as if it were the image: its columns from the first MCU not
// yet made to the last, the right edge only where the image's is.
void TNim::RecomputeRegion(TReconstructionState& state, unsigned char* target, int64_t first, int64_t end,
                           int32_t firstMcu, int32_t endMcu, int64_t stripsPerItem, ombj::ProgressPacer* pacer) {
  const int32_t m = is_gray ? 8 : 16;
  const int32_t fullStrips = strip_start > 0 ? strip_start / m + 1 : 0;
  int32_t low = endMcu, high = firstMcu;
  for (int64_t strip = first; strip < end; ++strip)
    for (int32_t mcu = firstMcu; mcu < endMcu; ++mcu)
      if (!state.done[static_cast<size_t>(strip * state.mcusPerRow + mcu)]) {
        low = std::min(low, mcu);
        high = std::max(high, mcu + 1);
      }
  const int32_t width = image_width;
  if (low < high) {
    // The geometry the transform reads, narrowed to the window and put back
    // on every way out.
    struct Window {
      TNim& nim;
      unsigned char* data;
      int32_t imageWidth, fullWidth, restCols, fullBytes;
      ~Window() {
        nim.image_data = data;
        nim.image_width = imageWidth;
        nim.full_width = fullWidth;
        nim.rest_cols = restCols;
        nim.full_bytes = fullBytes;
      }
    } window{*this, image_data, image_width, full_width, rest_cols, full_bytes};
    image_data = pixels + static_cast<ptrdiff_t>(low) * m * (is_gray ? 1 : 3);
    image_width = std::min(high * m, width) - low * m;
    if (!is_gray) {
      const bool edge = rest_cols > 0 && high > full_width / m;
      full_width = edge ? full_width - low * m : (high - low) * m;
      rest_cols = edge ? rest_cols : 0;
      full_bytes = full_width * 3;
    }
    const int blocksPerMcu = is_gray ? 1 : 6;
    const size_t windowValues = static_cast<size_t>(high - low) * (mcu_y_step + mcu_c_step);
    const ombj::BandGrid items(end - first, stripsPerItem);
    plat::RunBands(
        items.count(),
        [&](int item) {
          std::vector<int16_t> coefficients;
          try {
            coefficients.resize(windowValues);
          } catch (const std::bad_alloc&) {
            ombj::ThrowError(ombj::kErrNoMemory);
          }
          int16_t* const luma = coefficients.data();
          int16_t* const chroma = luma + static_cast<size_t>(high - low) * mcu_y_step;
          const SplitMultipliers multipliers[2] = {Split(dequant_tbl[0]), Split(dequant_tbl[1])};
          for (int64_t strip = first + items.First(item); strip < first + items.End(item); ++strip) {
            const uint8_t* done = state.done.data() + strip * state.mcusPerRow;
            if (std::all_of(done + low, done + high, [](uint8_t made) { return made != 0; })) continue;
            const bool full = strip < fullStrips;
            const int32_t topRow = full ? strip_start - m * static_cast<int32_t>(strip) + m - 1 : rest_rows - 1;
            const int32_t rows = full ? m : rest_rows;
            TransformMcuRow(topRow, rows, full, luma, chroma);
            for (int32_t mcu = low; mcu < high; ++mcu) {
              if (done[mcu]) continue;
              int16_t* blocks[6];
              for (int b = 0; b < blocksPerMcu; ++b) {
                const int t = b < 4 ? 0 : 1;
                blocks[b] = b < 4 ? luma + (mcu - low) * mcu_y_step + 64 * b
                                  : chroma + (mcu - low) * mcu_c_step + 64 * (b - 4);
                QuntizeDCTBlock(blocks[b], quant_tbl[t]);
                InverseDct(blocks[b], multipliers[t], dequant_tbl[t]);
              }
              const int32_t x = mcu * m;
              WriteMcuPixels(target, topRow, x, rows, std::min(m, width - x), blocks);
              state.done[static_cast<size_t>(strip * state.mcusPerRow + mcu)] = 1;
            }
          }
        },
        [&](int item) {
          if (!pacer) return;
          for (int64_t strip = first + items.First(item); strip < std::min<int64_t>(first + items.End(item), fullStrips);
               ++strip)
            pacer->Tick();
        });
  } else if (pacer) {
    for (int64_t strip = first; strip < std::min<int64_t>(end, fullStrips); ++strip) pacer->Tick();
  }
}

// Writes the rows x cols pixels of the MCU at pixel column `column` that lie
// inside the image; row padding and everything outside stay untouched. A
// partial MCU's rows are converted whole into a scratch row first.
void TNim::WriteMcuPixels(unsigned char* target, int32_t topRow, int32_t column, int32_t rows, int32_t cols,
                          int16_t* const* blocks) {
  const int32_t m = is_gray ? 8 : 16;
  const int32_t bytesPerPixel = is_gray ? 1 : 3;
  unsigned char scratch[48];
  auto rowOut = [&](int32_t r) {
    return target + static_cast<ptrdiff_t>(topRow - r) * row_bytes + static_cast<ptrdiff_t>(column) * bytesPerPixel;
  };
  const bool whole = cols == m;
  if (is_gray) {
    for (int32_t r = 0; r < rows; ++r) {
      GrayRow(blocks[0] + 8 * r, whole ? rowOut(r) : scratch);
      if (!whole) std::memcpy(rowOut(r), scratch, static_cast<size_t>(cols));
    }
    return;
  }
  // Rows 2c and 2c + 1 share chroma row c.
  for (int32_t pair = 0; pair < rows; pair += 2) {
    const ChromaTerms terms = ChromaRowTerms(blocks, pair / 2);
    for (int32_t row = pair; row < pair + 2 && row < rows; ++row) {
      ColorRow(blocks, row, terms, whole ? rowOut(row) : scratch);
      if (!whole) std::memcpy(rowOut(row), scratch, static_cast<size_t>(cols * 3));
    }
  }
}
