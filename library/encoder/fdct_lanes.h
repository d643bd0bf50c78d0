// The forward DCT written once over lanes: Lane<Ops> holds one value of
// the transform per lane, a plain int16 for one block (ScalarOps, the
// reference that fwd_dct runs) or a vector register with one block per
// 16-bit lane (eight blocks at once with SSE2, sixteen with AVX2). The
// arithmetic is the same sequence of 16-bit additions and fixed-point
// products in every lane, so a vector lane gives exactly the scalar result
// for its block.
//
// The 2-D transform follows Cho and Lee: a pre-addition stage folds the
// block into the inputs of eight 1-D 8-point DCTs K0..K7 (each done with
// B. G. Lee's fast algorithm), and a post-addition stage combines their
// outputs into the 64 coefficients. The output is 8 * F(u, v) of T.81 A.3.3
// in zigzag order (the DC coefficient is the sum of the 64 samples). Every
// step of the arithmetic is fixed: the coefficients feed the quantizer and
// so the bytes of the file.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "encoder/dct_common.h"
#include "encoder/vector_ops.h"

namespace ombj {
namespace dct {

// One block in a plain int16 per value.
struct ScalarOps {
  using V = int16_t;
  static constexpr int kSets = 1;
  static V Add16(V a, V b) { return Narrow(a + b); }
  static V Sub16(V a, V b) { return Narrow(a - b); }
};

template <class Ops>
constexpr bool kIsScalar = std::is_integral_v<typename Ops::V>;

template <class Ops>
struct Lane {
  typename Ops::V v;
};

template <class Ops>
inline Lane<Ops> operator+(Lane<Ops> a, Lane<Ops> b) {
  return {Ops::Add16(a.v, b.v)};
}

template <class Ops>
inline Lane<Ops> operator-(Lane<Ops> a, Lane<Ops> b) {
  return {Ops::Sub16(a.v, b.v)};
}

// (a * K + 2^(S-1)) >> S, truncated to 16 bits. The vector form takes the
// high half of (a << (17 - S)) * K, which is floor(a * K / 2^(S-1)), and
// rounds it with (t + 1) >> 1. That is exact while a << (17 - S) fits 16
// bits, |a| < 2^(S-2): 8192, 4096 and 2048 for S = 15, 14, 13. For samples
// in -128..127 the inputs of the kernel products stay below 2340, 1023 and
// 512 (bounds propagated through the kernel), so the kernels are exact.
template <int32_t K, int S, class Ops>
inline Lane<Ops> Product(Lane<Ops> a) {
  static_assert(K > 0 && K < 32768 && S >= 13 && S <= 15, "16-bit multiplier, shifts of the kernel");
  if constexpr (kIsScalar<Ops>) {
    return {ombj::dct::Product(a.v, K, S)};
  } else if constexpr (Ops::kRoundingHighMultiply) {
    // pmulhrsw: (a * K + 2^14) >> 15, the same product for S = 15; for
    // S = 14, 13 on a << (15 - S), exact while that fits 16 bits, |a| <
    // 2^S (which the kernels' bounds above satisfy with room).
    return {Ops::MulHiRound16(Ops::template ShiftLeft16<15 - S>(a.v), Ops::Set16(K))};
  } else {
    const auto t = Ops::MulHi16(Ops::template ShiftLeft16<17 - S>(a.v), Ops::Set16(K));
    return {Ops::template ShiftRightSigned16<1>(Ops::Add16(t, Ops::Set16(1)))};
  }
}

// The same product for any 16-bit a, from the full 32-bit a * K = hi 2^16 +
// lo: hi 2^(16-S) + ((lo >> (S-1)) + 1) >> 1. The sums of the post-addition
// are not bounded tightly enough for the short form.
template <int32_t K, int S, class Ops>
inline Lane<Ops> ExactProduct(Lane<Ops> a) {
  if constexpr (kIsScalar<Ops>) {
    return {ombj::dct::Product(a.v, K, S)};
  } else {
    const auto k = Ops::Set16(K);
    const auto hi = Ops::template ShiftLeft16<16 - S>(Ops::MulHi16(a.v, k));
    const auto lo = Ops::template ShiftRight16<S - 1>(Ops::MulLo16(a.v, k));
    return {Ops::Add16(hi, Ops::template ShiftRight16<1>(Ops::Add16(lo, Ops::Set16(1))))};
  }
}

// One 8-point DCT-II (unnormalized: y_k = sum x_n cos((2n + 1) k pi / 16)).
// The multipliers are 1/(2 cos(k pi / 16)), 1/(2 cos(k pi / 8)) and
// 1/(2 cos(pi / 4)) in 1.15, 1.14 and 3.13 fixed point.
template <class Ops>
inline void LeeDct8(const Lane<Ops> x[8], Lane<Ops> y[8]) {
  const Lane<Ops> a0 = x[0] + x[7], a1 = x[1] + x[6];
  const Lane<Ops> a2 = x[2] + x[5], a3 = x[3] + x[4];
  const Lane<Ops> t0 = a0 + a3, t1 = a1 + a2;
  const Lane<Ops> t2 = Product<17734, 15>(a0 - a3);
  const Lane<Ops> t3 = Product<21407, 14>(a1 - a2);
  const Lane<Ops> d07 = Product<16705, 15>(x[0] - x[7]);
  const Lane<Ops> d34 = Product<20995, 13>(x[3] - x[4]);
  const Lane<Ops> d25 = Product<29490, 15>(x[2] - x[5]);
  const Lane<Ops> d16 = Product<19705, 15>(x[1] - x[6]);
  const Lane<Ops> e0 = d07 + d34, e1 = d25 + d16;
  const Lane<Ops> f0 = Product<17734, 15>(d07 - d34);
  const Lane<Ops> f1 = Product<21407, 14>(d16 - d25);
  y[0] = t0 + t1;
  y[4] = Product<23171, 15>(t0 - t1);
  y[6] = Product<23171, 15>(t2 - t3);
  y[2] = y[6] + t2 + t3;
  y[7] = Product<23171, 15>(f0 - f1);
  const Lane<Ops> g = Product<23171, 15>(e0 - e1);
  y[5] = g + y[7];
  const Lane<Ops> w = y[7] + f0 + f1;
  y[3] = w + g;
  y[1] = w + e0 + e1;
}

// The first row and column carry sqrt(2) once: (sum * 23171 + 8192) >> 14.
// For samples in -128..127 these sums stay within +-5773 (affine bounds of
// every value as a form in the 64 samples, each product's rounding counted,
// propagated through the pre-addition, the kernels and the post-addition).
// pmulhrsw's product of sum << 1 is exact below 16384, so it serves where
// there is one; the plain high multiply would need 4096, so without
// pmulhrsw the product of the full 32 bits stands in.
template <class Ops>
inline Lane<Ops> Sqrt2(Lane<Ops> sum) {
  if constexpr (kIsScalar<Ops>) {
    return ExactProduct<23171, 14>(sum);
  } else if constexpr (Ops::kRoundingHighMultiply) {
    return Product<23171, 14>(sum);
  } else {
    return ExactProduct<23171, 14>(sum);
  }
}

// Pre-addition of block row R (its eight samples, natural order): input R
// of K(2J) is the sum, input R of K(2J + 1) the (possibly negated)
// difference, of the column pair that row R and J select. Both are
// constants, so that the row compiles to eight additions on registers
// rather than to a table walk over samples kept in memory.
template <int R, int J, class Ops>
inline void PreAddPair(const typename Ops::V row[8], Lane<Ops> in[8][8]) {
  constexpr ColumnPair pair = kColumnPairs[J][R];
  const Lane<Ops> left{row[pair.column]};
  const Lane<Ops> right{row[7 - pair.column]};
  in[2 * J][R] = left + right;
  in[2 * J + 1][R] = pair.negate ? right - left : left - right;
}

template <int R, class Ops>
inline void PreAddRow(const typename Ops::V row[8], Lane<Ops> in[8][8]) {
  PreAddPair<R, 0>(row, in);
  PreAddPair<R, 1>(row, in);
  PreAddPair<R, 2>(row, in);
  PreAddPair<R, 3>(row, in);
}

// The kernels on the pre-added inputs, then the post-addition into the 64
// coefficients v, zigzag order.
template <class Ops>
void KernelsAndPostAdd(const Lane<Ops> in[8][8], Lane<Ops> v[64]) {
  Lane<Ops> k[8][8];
  for (int c = 0; c < 8; ++c) LeeDct8(in[c], k[c]);

  // Post-addition: coefficient k of the zigzag order, (v, u) = (vertical,
  // horizontal frequency), from the kernel outputs k[c][i]. The outputs
  // enter in pairs, K0 with K6 and K2 with K4 at the same output i, K1 with
  // K7 and K3 with K5 at outputs i and 8 - i, so each pair's sum and
  // difference is formed once and every coefficient adds two to four of
  // them. The sums wrap modulo 2^16, so their order does not change a bit.
  Lane<Ops> sum06[8], diff06[8], sum24[8], diff24[8];
  for (int i = 0; i < 8; ++i) {
    sum06[i] = k[0][i] + k[6][i], diff06[i] = k[0][i] - k[6][i];
    sum24[i] = k[2][i] + k[4][i], diff24[i] = k[2][i] - k[4][i];
  }
  Lane<Ops> sum17[8], diff17[8], sum35[8], diff35[8];  // index 0 unused
  for (int i = 1; i < 8; ++i) {
    sum17[i] = k[1][i] + k[7][8 - i], diff17[i] = k[1][i] - k[7][8 - i];
    sum35[i] = k[3][i] + k[5][8 - i], diff35[i] = k[3][i] - k[5][8 - i];
  }
  v[0] = sum06[0] + sum24[0];  // (0, 0)
  v[1] = Sqrt2(sum17[1] + sum35[3]);  // (0, 1)
  v[2] = Sqrt2(sum06[1] + sum24[1]);  // (1, 0)
  v[3] = Sqrt2(sum06[2] + sum24[2]);  // (2, 0)
  v[4] = k[1][0] + sum17[2] + sum35[2] + sum35[4];  // (1, 1)
  v[5] = Sqrt2(diff06[2] + diff24[6]);  // (0, 2)
  v[6] = Sqrt2(diff17[3] - sum35[7]);  // (0, 3)
  v[7] = diff06[1] + diff06[3] + diff24[5] + diff24[7];  // (1, 2)
  v[8] = diff17[1] + sum17[3] + sum35[1] + sum35[5];  // (2, 1)
  v[9] = Sqrt2(sum06[3] + sum24[3]);  // (3, 0)
  v[10] = Sqrt2(sum06[4] + sum24[4]);  // (4, 0)
  v[11] = diff17[2] + sum17[4] + k[3][0] + sum35[6];  // (3, 1)
  v[12] = diff06[0] + diff06[4] + diff24[4];  // (2, 2)
  v[13] = diff17[2] + diff17[4] - sum35[6] - k[5][0];  // (1, 3)
  v[14] = Sqrt2(sum06[4] - sum24[4]);  // (0, 4)
  v[15] = Sqrt2(sum17[5] - diff35[1]);  // (0, 5)
  v[16] = sum06[3] + sum06[5] - sum24[3] - sum24[5];  // (1, 4)
  v[17] = diff17[1] + diff17[5] - sum35[5] + diff35[7];  // (2, 3)
  v[18] = diff06[1] + diff06[5] + diff24[3] - diff24[7];  // (3, 2)
  v[19] = diff17[3] + sum17[5] + diff35[1] + sum35[7];  // (4, 1)
  v[20] = Sqrt2(sum06[5] + sum24[5]);  // (5, 0)
  v[21] = Sqrt2(sum06[6] + sum24[6]);  // (6, 0)
  v[22] = diff17[4] + sum17[6] + diff35[2] + k[5][0];  // (5, 1)
  v[23] = diff06[2] + diff06[6] + diff24[2] - diff24[6];  // (4, 2)
  v[24] = k[1][0] + diff17[6] - sum35[4] + diff35[6];  // (3, 3)
  v[25] = sum06[2] + sum06[6] - sum24[2] - sum24[6];  // (2, 4)
  v[26] = sum17[4] + sum17[6] - k[3][0] - diff35[2];  // (1, 5)
  v[27] = Sqrt2(diff06[6] - diff24[2]);  // (0, 6)
  v[28] = Sqrt2(diff17[7] - diff35[5]);  // (0, 7)
  v[29] = diff06[5] + diff06[7] - diff24[1] - diff24[3];  // (1, 6)
  v[30] = sum17[3] + sum17[7] - sum35[1] - diff35[3];  // (2, 5)
  v[31] = sum06[1] + sum06[7] - sum24[1] - sum24[7];  // (3, 4)
  v[32] = sum17[1] + diff17[7] - sum35[3] + diff35[5];  // (4, 3)
  v[33] = diff06[3] + diff06[7] + diff24[1] - diff24[5];  // (5, 2)
  v[34] = diff17[5] + sum17[7] + diff35[3] - diff35[7];  // (6, 1)
  v[35] = Sqrt2(sum06[7] + sum24[7]);  // (7, 0)
  v[36] = diff17[6] + diff35[4] - diff35[6] + k[7][0];  // (7, 1)
  v[37] = diff06[4] + diff24[0] - diff24[4];  // (6, 2)
  v[38] = sum17[2] - sum35[2] + diff35[4] - k[7][0];  // (5, 3)
  v[39] = sum06[0] - sum24[0];  // (4, 4)
  v[40] = sum17[2] - sum35[2] - diff35[4] + k[7][0];  // (3, 5)
  v[41] = diff06[4] - diff24[0] - diff24[4];  // (2, 6)
  v[42] = diff17[6] - diff35[4] - diff35[6] - k[7][0];  // (1, 7)
  v[43] = diff17[5] - sum17[7] - diff35[3] - diff35[7];  // (2, 7)
  v[44] = diff06[3] - diff06[7] - diff24[1] - diff24[5];  // (3, 6)
  v[45] = sum17[1] - diff17[7] - sum35[3] - diff35[5];  // (4, 5)
  v[46] = sum06[1] - sum06[7] - sum24[1] + sum24[7];  // (5, 4)
  v[47] = sum17[3] - sum17[7] - sum35[1] + diff35[3];  // (6, 3)
  v[48] = diff06[5] - diff06[7] + diff24[1] - diff24[3];  // (7, 2)
  v[49] = sum17[4] - sum17[6] - k[3][0] + diff35[2];  // (7, 3)
  v[50] = sum06[2] - sum06[6] - sum24[2] + sum24[6];  // (6, 4)
  v[51] = k[1][0] - diff17[6] - sum35[4] - diff35[6];  // (5, 5)
  v[52] = diff06[2] - diff06[6] - diff24[2] - diff24[6];  // (4, 6)
  v[53] = diff17[4] - sum17[6] - diff35[2] + k[5][0];  // (3, 7)
  v[54] = diff17[3] - sum17[5] - diff35[1] + sum35[7];  // (4, 7)
  v[55] = diff06[1] - diff06[5] - diff24[3] - diff24[7];  // (5, 6)
  v[56] = diff17[1] - diff17[5] - sum35[5] - diff35[7];  // (6, 5)
  v[57] = sum06[3] - sum06[5] - sum24[3] + sum24[5];  // (7, 4)
  v[58] = diff17[2] - diff17[4] - sum35[6] + k[5][0];  // (7, 5)
  v[59] = diff06[0] - diff06[4] - diff24[4];  // (6, 6)
  v[60] = diff17[2] - sum17[4] - k[3][0] + sum35[6];  // (5, 7)
  v[61] = diff17[1] - sum17[3] - sum35[1] + sum35[5];  // (6, 7)
  v[62] = diff06[1] - diff06[3] - diff24[5] + diff24[7];  // (7, 6)
  v[63] = k[1][0] - sum17[2] - sum35[2] + sum35[4];  // (7, 7)
}

template <int R, class Ops>
inline void PreAddRowOf(const Lane<Ops> v[64], Lane<Ops> in[8][8]) {
  const Lane<Ops>* s = v + 8 * R;
  const typename Ops::V row[8] = {s[0].v, s[1].v, s[2].v, s[3].v, s[4].v, s[5].v, s[6].v, s[7].v};
  PreAddRow<R>(row, in);
}

template <class Ops, int... R>
inline void PreAddRows(const Lane<Ops> v[64], Lane<Ops> in[8][8], std::integer_sequence<int, R...>) {
  (PreAddRowOf<R>(v, in), ...);
}

// Row R of the 8 x kSets blocks of a batch, transposed to one sample per
// lane, pre-added at once.
template <int R, class Ops>
inline void TransposeAndPreAddRow(const int16_t* blocks, Lane<Ops> in[8][8]) {
  constexpr int kSetBlocks = 8 * 64;  // the blocks of one set
  auto row = [blocks](int b) {
    const int16_t* p = blocks + 64 * b + 8 * R;
    return Ops::LoadSets(p, Ops::kSets > 1 ? p + kSetBlocks : p);
  };
  typename Ops::V samples[8];
  simd::Transpose8x8<Ops>(row(0), row(1), row(2), row(3), row(4), row(5), row(6), row(7), samples);
  PreAddRow<R>(samples, in);
}

template <class Ops, int... R>
inline void TransposeAndPreAddRows(const int16_t* blocks, Lane<Ops> in[8][8], std::integer_sequence<int, R...>) {
  (TransposeAndPreAddRow<R>(blocks, in), ...);
}

// The transform of v in place: 64 level-shifted samples (-128..127) in
// natural row order in, 64 coefficients in zigzag order out.
template <class Ops>
void FdctLanes(Lane<Ops> v[64]) {
  Lane<Ops> in[8][8];
  PreAddRows(v, in, std::make_integer_sequence<int, 8>{});
  KernelsAndPostAdd(in, v);
}

// The transform of up to 8 x kSets blocks at once, one block per lane.
// blocks: 8 x kSets natural-order blocks of 64 samples (all of them are
// read; those from count on only fill lanes). out: the first count blocks
// receive their coefficients in zigzag order.
template <class Ops>
void FdctBatch(const int16_t* blocks, int16_t* out, int count) {
  using V = typename Ops::V;
  Lane<Ops> in[8][8];
  TransposeAndPreAddRows<Ops>(blocks, in, std::make_integer_sequence<int, 8>{});
  Lane<Ops> v[64];
  KernelsAndPostAdd(in, v);
  for (int part = 0; part < 8; ++part) {
    const Lane<Ops>* c = v + 8 * part;
    V m[8];
    simd::Transpose8x8<Ops>(c[0].v, c[1].v, c[2].v, c[3].v, c[4].v, c[5].v, c[6].v, c[7].v, m);
    if (count == 8 * Ops::kSets) {
      for (int s = 0; s < Ops::kSets; ++s)
        for (int b = 0; b < 8; ++b) Ops::StoreSet(s, out + 64 * (8 * s + b) + 8 * part, m[b]);
    } else {
      for (int s = 0; s < Ops::kSets; ++s)
        for (int b = 0; b < 8 && 8 * s + b < count; ++b) Ops::StoreSet(s, out + 64 * (8 * s + b) + 8 * part, m[b]);
    }
  }
}

}  // namespace dct
}  // namespace ombj
