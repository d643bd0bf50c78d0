// ombjpeg encode without a reconstruction to make: a binary PPM or PGM goes
// to the encoder band by band as the encoder asks for its rows, so the
// image is never held whole; the other formats are read whole as before.
#pragma once

#include <cstdint>
#include <string>

#include "encode_options.h"

namespace ombjpeg {

enum class BandEncodeResult {
  kNotBandReadable,  // not a binary PNM in a regular file: read it whole
  kEncoded,          // written into file; the caller commits it
  kInputFailed,      // *error is about the input
  kOutputFailed,     // *error is about the output
};

struct BandEncodeInfo {
  int width = 0, height = 0;
  uint32_t bytes = 0;  // the JPEG's size
};

BandEncodeResult EncodeByBands(const std::string& input, const JpegOptions& options, omb::ReplacingFile& file,
                               BandEncodeInfo* info, std::string* error);

}  // namespace ombjpeg
