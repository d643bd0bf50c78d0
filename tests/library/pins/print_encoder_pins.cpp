// Prints ../encoder_pins.inc with the fingerprints this build gives for its
// cases (names and inputs are read from the file itself). Run it through
// regenerate-encoder-pins.sh after a deliberate change of the output bytes,
// and review the decoded images before committing the new file.
#include <cinttypes>
#include <cstdio>

#include "encoder_pin_case.h"

namespace {

const omb_test::PinCase kPins[] = {
#include "../encoder_pins.inc"
};

}  // namespace

int main() {
  std::printf("// Written by tests/library/pins/regenerate-encoder-pins.sh from a reviewed build.\n");
  for (const omb_test::PinCase& c : kPins) {
    const omb_test::PinFingerprints f = omb_test::Fingerprints(c);
    std::printf("    {\"%s\", %s, %d, %d, %d, %d, %d, %s, 0x%" PRIx64 "ull, 0x%" PRIx64 "ull},\n", c.name,
                c.gray ? "true" : "false", c.w, c.h, c.lum, c.chrom, c.sharpen, c.progressive ? "true" : "false",
                f.jpeg, f.preview);
  }
  return 0;
}
