// Where a preview is drawn in its pane and which part of it is visible:
// the image at one screen pixel per image pixel, centred when it fits, else
// drawn from one pixel inside the pane's edges and panned by an offset.
// Both axes follow the same rules, so everything here works on one axis.
// Portable: tested natively.
#pragma once

#include <cstdint>

namespace dialog {

// One axis of the placement of an image of `image` pixels in a pane of
// `pane` pixels (the client width or height).
struct AxisPlacement {
  int32_t destLow;   // destRect.left / top
  int32_t destHigh;  // destRect.right / bottom
  int32_t maxPan;    // (image - pane) / 2: negative when the image fits
  bool pans;         // the image is larger than the pane
};

AxisPlacement PlaceAxis(int32_t image, int32_t pane);

// A pan offset brought within -maxPan .. maxPan; 0 on an axis that does not pan.
int32_t ClampPan(int32_t offset, const AxisPlacement& axis);

// The visible span of the image on one axis, image coordinates counted from
// the top or left: centred on the image and moved by the pan offset when
// the axis pans, else the whole image.
struct Span {
  int32_t low;
  int32_t high;
};
Span VisibleSpan(int32_t image, int32_t pane, bool pans, int32_t pan);

// Whether a pane coordinate lies within the drawn image, both ends included.
bool InsideDrawn(int32_t coordinate, int32_t destLow, int32_t destHigh);

// Row stride of the pixel map handed to the host's display routine.
int32_t HostRowBytes(int bitCount, int32_t width);

}  // namespace dialog
