// Padded and generated documents of the test host.
#include "host_document.h"

#include <cstring>

#include "shell/host_api.h"

namespace testhost {

// Prepares documents for a run: PadRows spreads existing rows apart, and GeneratedDocument sets
// only size, mode and planes.
void PadRows(HostImage* image, int padding) {
  if (image->pixels.empty() || padding <= 0) return;
  const size_t packed = static_cast<size_t>(image->width) * image->planes;
  const size_t stride = packed + static_cast<size_t>(padding);
  std::vector<uint8_t> padded(stride * image->height, 0xCD);
  for (int y = 0; y < image->height; ++y) {
    // Reads with the old stride, so rowBytes may change only after the loop. Width 5, 3 planes and
    // padding 4 give 15 bytes per 19-byte row.
    std::memcpy(&padded[y * stride], &image->pixels[y * image->Stride()], packed);
  }
  image->pixels.swap(padded);
  image->rowBytes = stride;
}

HostImage GeneratedDocument(int width, int height, int16_t mode) {
  HostImage image;
  image.width = width;
  image.height = height;
  image.mode = mode;
  image.planes = mode == host::kModeRGBColor ? 3 : 1;
  return image;
}

}  // namespace testhost
