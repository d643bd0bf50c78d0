// A JPEG marker parser of our own for tests in both builds: the segments
// (DQT, SOF, DHT, SOS, ...) of a file and the entropy-coded data between
// them, plus the PSNR of two images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace omb_test {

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

// FNV-1a, 64 bits: a fingerprint of output bytes that is the same in both
// builds.
uint64_t Fnv1a64(const uint8_t* data, size_t size);
inline uint64_t Fnv1a64(const std::vector<uint8_t>& data) { return Fnv1a64(data.data(), data.size()); }

}  // namespace omb_test
