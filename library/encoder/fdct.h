// The forward DCT of many blocks, the form the transform of the image uses.
#pragma once

#include <cstdint>

namespace ombj {

// Blocks are read in whole batches: the array behind `blocks` holds count
// rounded up to a multiple of kFdctBatchBlocks natural-order blocks of 64
// samples (the ones past count only fill vector lanes and must be readable).
constexpr int kFdctBatchBlocks = 16;

// The transform of count blocks of level-shifted samples (-128..127), each
// giving its 64 coefficients in zigzag order at out + 64 * b, exactly as
// TNim::fwd_dct would. Blocks and out do not overlap.
void FdctBlocks(const int16_t* blocks, int16_t* out, int count);

// FdctBlocks with each instruction set; FdctBlocks picks the widest the
// processor has.
void FdctBlocksSse2(const int16_t* blocks, int16_t* out, int count);
#if defined(OMBJ_WITH_AVX2)
void FdctBlocksAvx2(const int16_t* blocks, int16_t* out, int count);
#endif

}  // namespace ombj
