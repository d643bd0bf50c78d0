// Where the parts of a packed DIB lie, as its header describes them. Every
// function that takes a caller's DIB finds its palette and rows here and
// reads nothing beyond what the header says the block holds.
#pragma once

#include <cstdint>

#include "ombjplug/win_types.h"

namespace ombj {

struct DibLayout {
  bool readable = false;
  uint32_t paletteEntries = 0;  // RGBQUADs behind the header
  uint32_t paletteOffset = 0;   // biSize
  uint32_t rowsOffset = 0;      // behind the palette
  int32_t stride = 0;
  uint32_t rows = 0;            // |biHeight|; biHeight < 0 stores them top-down
  uint64_t imageBytes = 0;      // stride * rows
};

// A header is readable when it is an uncompressed DIB of 1, 4, 8, 16, 24 or
// 32 bits with a header of 40 to 124 bytes (the longest header Windows
// defines), no negative width, a row stride that fits 31 bits and, at 8
// bits or fewer, a palette of biClrUsed entries (0: 2^bits) that is no
// longer than 2^bits. Deeper DIBs have no palette: their rows follow the
// header, whatever biClrUsed says. Nothing but the header is read.
DibLayout LayoutOf(const BITMAPINFOHEADER& header);

// The layout of a readable header; TOBError 1002 for any other.
DibLayout ReadableLayoutOf(const BITMAPINFOHEADER& header);

}  // namespace ombj
