// The test host's documents from image files: the natural mode of a file
// and its conversion to the mode a run asks for.
#include "host_image.h"

#include "shell/host_api.h"

namespace testhost {
namespace {

// Turns a loaded image file into the pixels of a document in a chosen mode. NaturalMode picks the
// mode that suits the file, and ConvertImage fills one plane of gray levels or palette indices, or
// three of RGB. Luma supplies the gray level for sources that are not gray; its weights add up to
// 1000 and the 500 rounds, so pure red gives (76245 + 500) / 1000 = 76.
uint8_t Luma(const uint8_t* rgb) {
  return static_cast<uint8_t>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
}

}  // namespace

int16_t NaturalMode(const LoadedImage& image) {
  switch (image.kind) {
    case SourceKind::kGray:
      return host::kModeGrayScale;
    case SourceKind::kIndexed:
      return host::kModeIndexedColor;
    case SourceKind::kColor:
    default:
      return host::kModeRGBColor;
  }
}

HostImage ConvertImage(const LoadedImage& image, int16_t mode) {
  HostImage out;
  out.width = image.width;
  out.height = image.height;
  out.mode = mode;
  size_t count = static_cast<size_t>(image.width) * image.height;
  if (mode == host::kModeGrayScale) {
    out.planes = 1;
    out.pixels.resize(count);
    for (size_t i = 0; i < count; ++i) {
      out.pixels[i] = image.kind == SourceKind::kGray ? image.indices[i] : Luma(&image.rgb[3 * i]);
    }
  } else if (mode == host::kModeIndexedColor) {
    out.planes = 1;
    out.pixels.resize(count);
    if (image.kind != SourceKind::kColor) {
      out.palette = image.palette;
      out.pixels = image.indices;
    } else {
      // A 3-3-2 colour cube: red and green in 8 steps, blue in 4.
      out.palette.resize(256);
      for (int i = 0; i < 256; ++i) {
        // RGBQUAD starts with blue, so the low two bits come first, then green from bits 2 to 4
        // and red from the top three.
        out.palette[i] = RGBQUAD{static_cast<BYTE>((i & 3) * 255 / 3),
                                 static_cast<BYTE>(((i >> 2) & 7) * 255 / 7),
                                 static_cast<BYTE>((i >> 5) * 255 / 7), 0};
      }
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* rgb = &image.rgb[3 * i];
        // Rounds each channel to a step, in the bit layout of the palette loop above. (255, 128,
        // 0) gives steps 7, 4 and 0, so index 224 + 16 + 0 = 240, whose palette entry is red 255,
        // green 145, blue 0.
        out.pixels[i] = static_cast<uint8_t>(((rgb[0] * 7 + 127) / 255) << 5 |
                                             ((rgb[1] * 7 + 127) / 255) << 2 |
                                             ((rgb[2] * 3 + 127) / 255));
      }
    }
  } else {
    out.planes = 3;
    out.pixels = image.rgb;
  }
  return out;
}

}  // namespace testhost
