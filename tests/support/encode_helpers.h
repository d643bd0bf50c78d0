// Small helpers for encoder tests: settings records and one-call encodes of
// a test DIB into memory, with or without the preview buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "ombjplug/ombjplug.h"
#include "support/test_images.h"

namespace omb_test {

inline TWriteInfo Settings(int lum, int chrom, int sharpen = 0, bool progressive = false) {
  TWriteInfo info{};
  info.version = 1;
  info.thumbWidth = info.thumbHeight = 100;
  info.lumQuality = static_cast<int16_t>(lum);
  info.chromQuality = static_cast<int16_t>(chrom);
  info.sharpen = static_cast<int16_t>(sharpen);
  info.progressive = progressive ? 1 : 0;
  return info;
}

inline std::vector<uint8_t> StreamBytes(TMemoryStream& stream) {
  const auto* p = static_cast<const uint8_t*>(static_cast<void*>(stream));
  return std::vector<uint8_t>(p, p + stream.GetSize());
}

struct Encoded {
  std::vector<uint8_t> jpeg;
  std::vector<uint8_t> preview;  // the DIB's pixel array layout; empty without preview
};

// Encodes with progress reports switched off. The preview buffer starts
// filled with `sentinel` so that tests can see which bytes were written.
inline Encoded Encode(PackedDib& dib, TWriteInfo info, bool withPreview = false, uint8_t sentinel = 0x5A) {
  Encoded out;
  if (withPreview) out.preview.assign(dib.image_size(), sentinel);
  auto* stream = new TMemoryStream();
  TNim nim(dib.bmi(), nullptr, stream, withPreview ? out.preview.data() : nullptr);
  ProgressData.progressCallback = nullptr;
  ProgressData.cancel = 0;
  nim.Write(info);
  out.jpeg = StreamBytes(*stream);
  return out;
}

inline PackedDib ColorPattern(int w, int h) {
  return PackedDib::Color(w, h, [w, h](int x, int y) { return PatternPixel(x, y, w, h); });
}

inline PackedDib GrayPattern(int w, int h) {
  return PackedDib::Gray(w, h, [w, h](int x, int y) {
    const Rgb c = PatternPixel(x, y, w, h);
    return static_cast<uint8_t>((c.r + 2 * c.g + c.b) / 4);
  });
}

}  // namespace omb_test
