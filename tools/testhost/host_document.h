// The document as the test host keeps it for a run: rows padded the way
// hosts pad them, or a generated picture of any size that holds no pixels
// (its samples are computed as they are delivered), for images larger than
// the host could keep twice.
#pragma once

#include <cstdint>

#include "host_image.h"

namespace testhost {

// Rewrites the rows padding bytes apart more than packed; the padding bytes
// carry 0xCD, so a module that copies them shows it.
void PadRows(HostImage* image, int padding);

// A generated document of width x height in RGB or grayscale.
HostImage GeneratedDocument(int width, int height, int16_t mode);

}  // namespace testhost
