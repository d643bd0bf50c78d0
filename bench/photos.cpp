/*
 * Turns image files into packed DIBs and builds the large synthetic one. Both loaders end in
 * FromImage, which takes top-down RGB or gray pixels and fills in the row layout that the rest of
 * the benchmark relies on. TwelveMegapixels therefore converts a photo's bottom-up BGR rows back
 * to that form first.
 */
#include "photos.h"

#include <stdexcept>

#include "image_files.h"

namespace omb_bench {

namespace {

Photo FromImage(const std::string& name, const ombjpeg::Image& image) {
  Photo p;
  p.name = name;
  p.width = image.width;
  p.height = image.height;
  p.gray = image.gray;
  // Rows are rounded up to 4 bytes: a width of 5 gives 16 bytes in colour and 8 in gray.
  p.stride = ((image.gray ? 8 : 24) * image.width + 31) / 32 * 4;
  p.dib = ombjpeg::MakePackedDib(image);
  return p;
}

}  // namespace

Photo LoadPhoto(const std::string& path) {
  ombjpeg::Image image;
  ombjpeg::ImageFileKind kind;
  std::string error;
  if (!ombjpeg::ReadImageFile(path, &image, &kind, &error)) throw std::runtime_error(path + ": " + error);
  // Without a separator find_last_of returns npos, and adding 1 wraps to 0, which keeps the whole
  // path as the name.
  return FromImage(path.substr(path.find_last_of("/\\") + 1), image);
}

Photo TwelveMegapixels(const std::vector<Photo>& photos) {
  std::vector<const Photo*> colour;
  for (const Photo& p : photos)
    if (!p.gray) colour.push_back(&p);
  if (colour.empty()) throw std::runtime_error("the 12-megapixel image needs a colour photograph");
  ombjpeg::Image big;
  big.width = 4000;
  big.height = 3000;
  big.pixels.resize(static_cast<size_t>(big.width) * big.height * 3);
  // Only the first colour photograph is tiled; the others do not contribute.
  const Photo& src = *colour.front();
  for (int y = 0; y < big.height; ++y) {
    const int tileY = y / src.height;
    int sy = y % src.height;
    // Odd tiles run backwards, so neighbours meet on the same row: with a source height of 1000, y
    // = 999 and y = 1000 both read row 999.
    if (tileY % 2) sy = src.height - 1 - sy;
    const uint8_t* row = src.bits() + static_cast<size_t>(src.height - 1 - sy) * src.stride;
    uint8_t* out = big.pixels.data() + static_cast<size_t>(y) * big.width * 3;
    for (int x = 0; x < big.width; ++x) {
      const int tileX = x / src.width;
      int sx = x % src.width;
      if (tileX % 2) sx = src.width - 1 - sx;
      out[3 * x] = row[3 * sx + 2];
      out[3 * x + 1] = row[3 * sx + 1];
      out[3 * x + 2] = row[3 * sx];
    }
  }
  return FromImage("synthetic-4000x3000 (tiled " + src.name + ")", big);
}

}  // namespace omb_bench
