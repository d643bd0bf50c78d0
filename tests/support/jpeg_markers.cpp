// The marker parser, PSNR and fingerprint of jpeg_markers.h.
#include "support/jpeg_markers.h"

#include <cmath>
#include <limits>

namespace omb_test {

// The pointers refer into segments, so they dangle once this ParsedJpeg is destroyed or its
// segments change.
std::vector<const JpegSegment*> ParsedJpeg::All(uint8_t marker) const {
  std::vector<const JpegSegment*> found;
  for (const JpegSegment& s : segments)
    if (s.marker == marker) found.push_back(&s);
  return found;
}

ParsedJpeg ParseJpegSegments(const std::vector<uint8_t>& data) {
  ParsedJpeg out;
  // Returns a copy of out, so a failed parse still carries the segments read before the error.
  auto fail = [&out](const std::string& why, size_t at) {
    out.ok = false;
    out.error = why + " at offset " + std::to_string(at);
    return out;
  };
  if (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8) return fail("no SOI", 0);
  out.segments.push_back(JpegSegment{0xD8, 0, {}, {}});
  size_t pos = 2;
  for (;;) {
    if (pos + 2 > data.size()) return fail("missing EOI", pos);
    if (data[pos] != 0xFF) return fail("expected a marker", pos);
    const uint8_t marker = data[pos + 1];
    if (marker == 0xD9) {
      out.segments.push_back(JpegSegment{marker, pos, {}, {}});
      if (pos + 2 != data.size()) return fail("bytes after EOI", pos + 2);
      out.ok = true;
      return out;
    }
    if (pos + 4 > data.size()) return fail("truncated segment length", pos);
    // The big-endian length counts its own two bytes but not the marker: 0x00 0x43 is 67, which
    // leaves 65 payload bytes and moves pos on by 69.
    const size_t length = (static_cast<size_t>(data[pos + 2]) << 8) | data[pos + 3];
    if (length < 2 || pos + 2 + length > data.size()) return fail("segment runs past the end", pos);
    JpegSegment segment;
    segment.marker = marker;
    segment.offset = pos;
    segment.payload.assign(data.begin() + static_cast<long>(pos + 4), data.begin() + static_cast<long>(pos + 2 + length));
    pos += 2 + length;
    if (marker == 0xDA) {
      const size_t start = pos;
      // A 0xFF followed by 0x00 is a coded data byte and is skipped as a pair; a 0xFF with another
      // byte after it ends the scan, and the outer loop takes it as the next marker.
      while (pos < data.size()) {
        if (data[pos] == 0xFF) {
          if (pos + 1 >= data.size()) return fail("0xFF at the end of the data", pos);
          if (data[pos + 1] != 0x00) break;
          pos += 2;
        } else {
          ++pos;
        }
      }
      segment.entropy_data.assign(data.begin() + static_cast<long>(start), data.begin() + static_cast<long>(pos));
    }
    out.segments.push_back(std::move(segment));
  }
}

std::vector<DhtTable> ParseDht(const JpegSegment& dht) {
  std::vector<DhtTable> tables;
  size_t p = 0;
  const std::vector<uint8_t>& b = dht.payload;
  // One payload may hold several tables, each with a class and id byte, 16 counts and then the
  // symbols. A byte of 0x11 gives class 1, id 1.
  while (p + 17 <= b.size()) {
    DhtTable t;
    t.table_class = b[p] >> 4;
    t.id = b[p] & 15;
    int codes = 0;
    for (int k = 1; k <= 16; ++k) codes += t.bits[k] = b[p + k];
    p += 17;
    // A table whose symbols are cut short is dropped, while those before it are kept.
    if (p + codes > b.size()) break;
    t.huffval.assign(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(p + codes));
    p += codes;
    tables.push_back(std::move(t));
  }
  return tables;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Size mismatch and empty input give 0 dB, so a test asking for a minimum quality fails on them.
  if (a.size() != b.size() || a.empty()) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (sum == 0.0) return std::numeric_limits<double>::infinity();
  // If every byte differs by 1, the mean squared error is 1 and the result is about 48.13 dB.
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

uint64_t Fnv1a64(const uint8_t* data, size_t size) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) {
    // The xor comes before the multiply, whose unsigned overflow wraps modulo 2^64.
    h ^= data[i];
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace omb_test
