// The progressive coder's choice between its two coders: the band coder
// (the scans cut into the pool's bands) for every image of more than one
// band, the serial coder (each scan in two passes over the whole image)
// otherwise. Both write the same bytes.
#pragma once

namespace ombj::testing {

// True: every progressive write takes the serial coder, so that tests can
// hold the band coder's bytes against a coder written apart from it.
void UseSerialProgressiveCoder(bool serial);

}  // namespace ombj::testing
