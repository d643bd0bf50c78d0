// The forward DCT entry points: TNim::fwd_dct for one block, the scalar
// form of the arithmetic that the tests take as reference, and FdctBlocks,
// the same arithmetic on eight blocks at a time in SSE2 lanes (sixteen with
// AVX2, in transform_avx2.cpp), which the transform of the image uses.
#include "encoder/fdct.h"

#include <algorithm>

#include "encoder/fdct_lanes.h"
#include "ombjplug/nim.h"

void TNim::fwd_dct(int16_t* block) {
  ombj::dct::Lane<ombj::dct::ScalarOps> v[64];
  for (int i = 0; i < 64; ++i) v[i].v = block[i];
  ombj::dct::FdctLanes(v);
  for (int i = 0; i < 64; ++i) block[i] = v[i].v;
}

namespace ombj {

void FdctBlocksSse2(const int16_t* blocks, int16_t* out, int count) {
  static_assert(kFdctBatchBlocks % 8 == 0, "whole SSE2 batches");
  for (int b = 0; b < count; b += 8)
    dct::FdctBatch<simd::Sse2>(blocks + 64 * b, out + 64 * b, std::min(8, count - b));
}

void FdctBlocks(const int16_t* blocks, int16_t* out, int count) {
#if defined(OMBJ_WITH_AVX2)
  static const bool avx2 = ombj::simd::HasAvx2();
  if (avx2) return FdctBlocksAvx2(blocks, out, count);
#endif
  FdctBlocksSse2(blocks, out, count);
}

}  // namespace ombj
