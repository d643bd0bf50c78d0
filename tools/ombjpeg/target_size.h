// --target-size: the finest quality whose JPEG file fits in a byte budget,
// found by bisection over the quality scale with in-memory encodes of one
// encoder. The encoder's output is exact, so sizes need no decoding.
#pragma once

#include <cstdint>
#include <string>

#include "encode_options.h"

namespace ombjpeg {

// "N", "NK" or "NM" (decimal thousands and millions, as the statistics
// count), 1 to 2^31 - 1 bytes. False for anything else.
bool ParseByteCount(const std::string& text, uint32_t* bytes);

struct TargetQuality {
  bool fits = false;  // false: even quality 255 is larger than the target
  int lum = 0, chrom = 0;
  uint32_t bytes = 0;         // the file size at lum/chrom (at 255 when !fits)
  int encodes = 0;            // in-memory encodes the search made
};

// Searches lum over 0..255 with chrom = lum + (options.chrom - options.lum),
// held within 0..255; the other options (sharpen, progressive) apply to
// every encode. The result's quality fits and, unless it is 0, one step
// finer does not. False with *error set on a library failure.
bool FindTargetQuality(BITMAPINFO* dib, const JpegOptions& options, uint32_t target, TargetQuality* result,
                       std::string* error);

}  // namespace ombjpeg
