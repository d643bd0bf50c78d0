// The host's display routine (displayPixels of the records), as the fake
// hosts give it: the test host's session and the dialog host's.
#pragma once

#include <cstdint>

#include "shell/host_api.h"

namespace testhost {

// Draws srcRect of the RGB or gray pixel map with its top-left corner at
// (dstRow, dstCol) of the device context platformContext, reading each
// sample through the map's bounds, rowBytes, colBytes and planeBytes.
// kHostBadRequest, with nothing drawn, when there is no map, no pixels, no
// rectangle or an empty one, a rectangle outside the bounds or another mode.
host::Result DrawPixelMap(const host::PixelMap* source, const host::Rect* srcRect, int32_t dstRow,
                          int32_t dstCol, void* platformContext);

}  // namespace testhost
