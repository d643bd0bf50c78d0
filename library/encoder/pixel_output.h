// The reconstruction's colour output of one MCU: the SSE2 form
// (reconstruct.cpp), the AVX2 form (reconstruct_avx2.cpp) with the same
// pixels, and ColorMcu, which picks the widest the processor has.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ombj {
namespace pixels {

// Rows 0..rows-1 (rows <= 16) of a colour MCU from its inverse-transformed
// blocks (four luminance, Cb, Cr), 48 bytes blue, green, red each: row r at
// top + r * step.
void ColorMcu(int16_t* const blocks[6], int rows, unsigned char* top, ptrdiff_t step);
void ColorMcuSse2(int16_t* const blocks[6], int rows, unsigned char* top, ptrdiff_t step);
#if defined(OMBJ_WITH_AVX2)
void ColorMcuAvx2(int16_t* const blocks[6], int rows, unsigned char* top, ptrdiff_t step);
#endif

}  // namespace pixels
}  // namespace ombj
