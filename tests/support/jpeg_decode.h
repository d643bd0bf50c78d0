// Test helpers around libjpeg-turbo (native tests only): decoding our JPEG
// files to pixels or to their quantized coefficients with every decoder
// warning captured, and a marker parser of our own for checking the
// segments (DQT, SOF, DHT, SOS) and the entropy-coded data between them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// One marker segment. For SOS, `entropy_data` holds the coded bytes that
// follow it up to the next marker (stuffed bytes included).
struct JpegSegment {
  uint8_t marker = 0;             // the byte after 0xFF
  size_t offset = 0;              // of the 0xFF
  std::vector<uint8_t> payload;   // after the two length bytes
  std::vector<uint8_t> entropy_data;
};

struct ParsedJpeg {
  bool ok = false;
  std::string error;
  std::vector<JpegSegment> segments;  // SOI and EOI included, with empty payloads
  // Segments with this marker, in file order.
  std::vector<const JpegSegment*> All(uint8_t marker) const;
};

// Walks the file from SOI to EOI. Fails on a missing SOI, a length running
// past the end, a 0xFF in entropy-coded data followed by anything but 0x00,
// bytes after EOI, or a missing EOI.
ParsedJpeg ParseJpegSegments(const std::vector<uint8_t>& data);

// The code lengths of a DHT payload's table (bits[1..16]) and its symbols.
struct DhtTable {
  int table_class = 0, id = 0;
  uint8_t bits[17] = {};
  std::vector<uint8_t> huffval;
};
std::vector<DhtTable> ParseDht(const JpegSegment& dht);

// Peak signal-to-noise ratio of two equally sized byte arrays, in dB
// (infinity when they are equal).
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace omb_test
