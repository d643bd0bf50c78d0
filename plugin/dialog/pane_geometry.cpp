/*
 * Works out, one axis at a time, where an image lies in its pane and which part shows: PlaceAxis
 * sets the pan limit, ClampPan enforces it, and VisibleSpan turns the offset into image
 * coordinates.
 */
#include "dialog/pane_geometry.h"

namespace dialog {

// Halvings are arithmetic shifts, as the placement of odd sizes relies on.
AxisPlacement PlaceAxis(int32_t image, int32_t pane) {
  AxisPlacement axis{};
  axis.maxPan = (image - pane) >> 1;
  axis.pans = image > pane;
  if (axis.pans) {
    axis.destLow = 1;
    axis.destHigh = pane - 1;
  } else {
    axis.destLow = (pane - image) >> 1;
    axis.destHigh = (pane + image) >> 1;
  }
  return axis;
}

int32_t ClampPan(int32_t offset, const AxisPlacement& axis) {
  if (!axis.pans) return 0;
  if (offset > axis.maxPan) return axis.maxPan;
  if (offset < -axis.maxPan) return -axis.maxPan;
  return offset;
}

Span VisibleSpan(int32_t image, int32_t pane, bool pans, int32_t pan) {
  if (!pans) return Span{0, image};
  return Span{((image - pane) >> 1) + pan, ((image + pane) >> 1) + pan};
}

bool InsideDrawn(int32_t coordinate, int32_t destLow, int32_t destHigh) {
  return destLow <= coordinate && coordinate <= destHigh;
}

// Rounds a row up to whole groups of four bytes: 5 pixels of 24 bits give (120 + 31) / 8 = 18,
// masked to 16.
int32_t HostRowBytes(int bitCount, int32_t width) { return ((bitCount * width + 31) / 8) & ~3; }

}  // namespace dialog
