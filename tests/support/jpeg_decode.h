// Test helpers around libjpeg-turbo (native tests only): decoding our JPEG
// files to pixels or to their quantized coefficients with every decoder
// warning captured. The marker parser of our own (jpeg_markers.h) comes
// with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/jpeg_markers.h"

namespace omb_test {

struct DecodeOptions {
  // Off: chroma is replicated over 2 x 2 pixels instead of interpolated.
  bool fancy_upsampling = true;
};

struct DecodedJpeg {
  bool ok = false;
  std::string error;                  // set when !ok
  std::vector<std::string> warnings;  // every warning the decoder emitted
  int width = 0, height = 0, components = 0;
  bool progressive = false;
  std::vector<uint8_t> pixels;        // top row first, RGB triples or gray
};

DecodedJpeg DecodeJpeg(const std::vector<uint8_t>& data, const DecodeOptions& options = {});

// The quantized coefficients of every component, as the decoder holds them:
// per component its blocks in raster order of the component, each block 64
// values in natural (row-major) order.
struct JpegCoefficients {
  bool ok = false;
  std::string error;
  std::vector<std::string> warnings;
  struct Component {
    int width_in_blocks = 0, height_in_blocks = 0;
    std::vector<int16_t> coefficients;
    std::vector<uint16_t> quant_table;  // natural order
  };
  std::vector<Component> components;
};

JpegCoefficients ReadJpegCoefficients(const std::vector<uint8_t>& data);

}  // namespace omb_test
