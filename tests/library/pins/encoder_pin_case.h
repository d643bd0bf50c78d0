// One pinned encoder output: a test pattern encoded with fixed settings, and
// the FNV-1a 64 fingerprints of its file and of its preview reconstruction.
// The cases live in ../encoder_pins.inc; print_encoder_pins (the same
// inputs and the same Fingerprints call) writes that file anew.
#pragma once

#include <cstdint>

#include "support/encode_helpers.h"
#include "support/jpeg_markers.h"

namespace omb_test {

struct PinCase {
  const char* name;
  bool gray;
  int w, h;
  int lum, chrom, sharpen;
  bool progressive;
  uint64_t jpeg_hash;
  uint64_t preview_hash;
};

struct PinFingerprints {
  uint64_t jpeg, preview;
};

inline PinFingerprints Fingerprints(const PinCase& c) {
  PackedDib dib = c.gray ? GrayPattern(c.w, c.h) : ColorPattern(c.w, c.h);
  const Encoded out = Encode(dib, Settings(c.lum, c.chrom, c.sharpen, c.progressive), true);
  return PinFingerprints{Fnv1a64(out.jpeg), Fnv1a64(out.preview)};
}

}  // namespace omb_test
