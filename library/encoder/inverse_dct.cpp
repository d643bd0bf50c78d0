// The inverse transform in SSE2 registers, the table of where each
// coefficient goes, and the choice between the SSE2 and AVX2 forms.
//
// The inverse of the forward transform is its transpose (Cho and Lee): the
// coefficients are distributed over the inputs of eight 1-D kernels
// K0..K7, each kernel is B. G. Lee's 8-point inverse DCT, and the outputs of
// the kernel pair K(2j), K(2j + 1) give the column pair (p, 7 - p) of each
// row as their sum and difference. The kernels run side by side, one per
// lane; lane L holds K(2L) for L < 4 and K(2L - 7) above, so the low half
// holds the even kernels of the four pairs and the high half the odd ones.
#include "encoder/inverse_dct.h"

#include <initializer_list>

#include "encoder/entropy_common.h"
#include "encoder/inverse_dct_kernel.h"
#include "encoder/tables.h"
#include "encoder/vector_ops.h"

namespace {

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
ombj::idct::KernelInputRouting MakeRouting() {
  ombj::idct::KernelInputRouting r{};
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

}  // namespace

const ombj::idct::KernelInputRouting& ombj::idct::Routing() {
  static const KernelInputRouting routing = MakeRouting();
  return routing;
}
namespace {

// Up to this many nonzero coefficients, adding each one into its kernel
// inputs is cheaper than summing every input.
constexpr int kScatterLimit = 24;

}  // namespace

ombj::idct::SplitMultipliers ombj::idct::Split(const int32_t* multipliers) {
  SplitMultipliers s;
  for (int i = 0; i < 8; ++i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(multipliers + 8 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(multipliers + 8 * i + 4));
    s.low[i] = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
    s.high[i] = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
  }
  return s;
}

void ombj::idct::InverseDctSse2(int16_t* block, const SplitMultipliers& split, const int32_t* multipliers) {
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
  StoreRows(y, block);
}

namespace {
#if defined(OMBJ_WITH_AVX2)
const bool kAvx2 = ombj::simd::HasAvx2();
#endif
}  // namespace

void ombj::idct::InverseDct(int16_t* block, const SplitMultipliers& split, const int32_t* multipliers) {
#if defined(OMBJ_WITH_AVX2)
  if (kAvx2) return InverseDctAvx2(block, multipliers);
#endif
  InverseDctSse2(block, split, multipliers);
}

void ombj::idct::InverseDctPair(int16_t* first, int16_t* second, const SplitMultipliers& split,
                                const int32_t* multipliers) {
#if defined(OMBJ_WITH_AVX2)
  if (kAvx2) return InverseDctPairAvx2(first, second, multipliers);
#endif
  InverseDctSse2(first, split, multipliers);
  InverseDctSse2(second, split, multipliers);
}
