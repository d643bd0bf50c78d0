// The last part of the dialog's preview step: drawing the visible window of
// the reconstructed image into a pane-sized surface, 1:1. Natively a copy of
// the window's rows into a pane-sized buffer; on Windows StretchDIBits into
// a memory device context holding a pane-sized DIB section, as the pane's
// paint does (without the host's display routine).
#pragma once

#include <cstdint>

namespace omb_bench {

class PanePainter {
 public:
  PanePainter(int paneWidth, int paneHeight);
  ~PanePainter();
  PanePainter(const PanePainter&) = delete;
  PanePainter& operator=(const PanePainter&) = delete;

  // Draws the pane-sized window centred on a top-down 24-bit image (rows
  // `stride` bytes apart), or all of a smaller image.
  void Paint(const uint8_t* topDownRows, int width, int height, int stride);
  // A byte of the surface, so that the work cannot be optimised away.
  uint8_t Probe() const;
  const char* Describe() const;

 private:
  struct Surface;
  int paneWidth_, paneHeight_;
  Surface* surface_;
};

}  // namespace omb_bench
