// ombjpeg encode without a reconstruction to make: an image file that can be
// read by rows (PPM, PGM, BMP, and natively PNG that is not interlaced and
// TIFF) goes to the encoder band by band as the encoder asks for its rows,
// so the image is never held whole.
#pragma once

#include <cstdint>
#include <string>

#include "encode_options.h"
#include "image_files.h"

namespace ombjpeg {

enum class BandEncodeResult {
  kEncoded,       // written into file; the caller commits it
  kInputFailed,   // *error is about the input
  kOutputFailed,  // *error is about the output
};

// The JPEG's size, when encoded.
BandEncodeResult EncodeByBands(ImageRows& rows, const JpegOptions& options, omb::ReplacingFile& file,
                               uint32_t* bytes, std::string* error);

}  // namespace ombjpeg
