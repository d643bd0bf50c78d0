/*
 * Copies the centred window of an image, row by row, into a plain memory buffer that each Paint
 * overwrites and Probe samples.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "pane_paint.h"

namespace omb_bench {

struct PanePainter::Surface {
  std::vector<uint8_t> pixels;
  int stride = 0;
};

PanePainter::PanePainter(int paneWidth, int paneHeight)
    : paneWidth_(paneWidth), paneHeight_(paneHeight), surface_(new Surface) {
  surface_->stride = paneWidth * 3;
  surface_->pixels.assign(static_cast<size_t>(surface_->stride) * paneHeight, 0);
}

PanePainter::~PanePainter() { delete surface_; }

void PanePainter::Paint(const uint8_t* rows, int width, int height, int stride) {
  const int w = std::min(width, paneWidth_), h = std::min(height, paneHeight_);
  // A 4000 x 3000 image in a 340 x 225 pane gives left 1830 and top 1387. An image smaller than
  // the pane gives 0 for both and fills only the surface's upper-left part.
  const int left = (width - w) / 2, top = (height - h) / 2;
  for (int y = 0; y < h; ++y)
    std::memcpy(surface_->pixels.data() + static_cast<size_t>(y) * surface_->stride,
                rows + static_cast<size_t>(top + y) * stride + 3 * left, static_cast<size_t>(3 * w));
}

uint8_t PanePainter::Probe() const { return surface_->pixels[surface_->pixels.size() / 2]; }

const char* PanePainter::Describe() const { return "copy of the visible window"; }

}  // namespace omb_bench
