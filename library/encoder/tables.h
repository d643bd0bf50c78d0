// Constant tables of the encoder: the zigzag order and the example
// quantization tables of ITU-T T.81 Annex K, stored in their natural shape.
#pragma once

#include <cstdint>

namespace ombj {

// kZigzagToNatural[k]: row-major index (row * 8 + column) of zigzag
// position k (T.81 Figure A.6).
extern const uint8_t kZigzagToNatural[64];

// T.81 Table K.1 (luminance) and Table K.2 (chrominance), row-major.
extern const uint8_t kLuminanceQuantBase[64];
extern const uint8_t kChrominanceQuantBase[64];

// True for the zigzag positions in the first row or the first column of a
// block, DC excluded: their DCT basis carries one factor C(0) = 1/sqrt(2).
bool IsFirstRowOrColumn(int zigzagPosition);

}  // namespace ombj
