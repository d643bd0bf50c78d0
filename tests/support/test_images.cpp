/*
 * Builds uncompressed bottom-up DIBs in one vector, header first, then the palette for 8-bit
 * images, then the padded rows, and reads pixels back with the same offset arithmetic. Color and
 * Gray ask a callback for pixels in top-down coordinates and flip the rows as they store them; At
 * and GrayAt undo the flip. PatternRgb gathers PatternPixel, which depends on nothing but its
 * arguments, into unpadded bytes. The last two helpers read a file whole and hand out an output
 * path.
 */
#include "support/test_images.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace omb_test {

namespace {
// Rounds a row up to whole 32-bit words, as DIBs require: 97 pixels of 24 bits are 291 bytes and
// give 292.
int StrideOf(int width, int bits) { return ((bits * width + 31) / 32) * 4; }
}  // namespace

PackedDib PackedDib::Color(int width, int height, const std::function<Rgb(int, int)>& pixel) {
  PackedDib d;
  d.width_ = width;
  d.height_ = height;
  d.bit_count_ = 24;
  d.stride_ = StrideOf(width, 24);
  d.bits_offset_ = 40;
  d.bytes_.assign(40 + static_cast<size_t>(d.stride_) * height, 0xA5);  // padding holds a sentinel
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 24;
  std::memcpy(d.bytes_.data(), &h, sizeof h);
  for (int y = 0; y < height; ++y) {
    // A positive biHeight means bottom-up rows, so with height 3 image row 0 lands at 2 * stride.
    uint8_t* row = d.bits() + static_cast<size_t>(height - 1 - y) * d.stride_;
    for (int x = 0; x < width; ++x) {
      Rgb c = pixel(x, y);
      row[3 * x] = c.b;
      row[3 * x + 1] = c.g;
      row[3 * x + 2] = c.r;
    }
  }
  return d;
}

PackedDib PackedDib::Gray(int width, int height, const std::function<uint8_t(int, int)>& value,
                          const std::vector<RGBQUAD>* palette) {
  PackedDib d;
  d.width_ = width;
  d.height_ = height;
  d.bit_count_ = 8;
  d.stride_ = StrideOf(width, 8);
  d.bits_offset_ = 40 + 1024;
  d.bytes_.assign(d.bits_offset_ + static_cast<size_t>(d.stride_) * height, 0xA5);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 8;
  h.biClrUsed = 256;
  std::memcpy(d.bytes_.data(), &h, sizeof h);
  auto* pal = reinterpret_cast<RGBQUAD*>(d.bytes_.data() + 40);
  for (int i = 0; i < 256; ++i) {
    // A given palette needs at least 256 entries; its size is not checked.
    pal[i] = palette ? (*palette)[i]
                     : RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
  }
  for (int y = 0; y < height; ++y) {
    uint8_t* row = d.bits() + static_cast<size_t>(height - 1 - y) * d.stride_;
    for (int x = 0; x < width; ++x) row[x] = value(x, y);
  }
  return d;
}

Rgb PackedDib::At(int x, int y) const {
  const uint8_t* p = bytes_.data() + bits_offset_ + static_cast<size_t>(height_ - 1 - y) * stride_ + 3 * x;
  return Rgb{p[2], p[1], p[0]};
}

uint8_t PackedDib::GrayAt(int x, int y) const {
  return bytes_[bits_offset_ + static_cast<size_t>(height_ - 1 - y) * stride_ + x];
}

std::vector<uint8_t> PatternRgb(int width, int height) {
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb p = PatternPixel(x, y, width, height);
      rgb.insert(rgb.end(), {p.r, p.g, p.b});
    }
  return rgb;
}

Rgb PatternPixel(int x, int y, int width, int height) {
  // Unsigned products wrap, so the hash is well defined for large coordinates.
  unsigned h = (static_cast<unsigned>(x) * 73856093u) ^ (static_cast<unsigned>(y) * 19349663u);
  h = (h ^ (h >> 13)) * 0x5bd1e995u;
  // Four hash bits give noise from -8 to 7.
  const int noise = static_cast<int>((h >> 24) & 15) - 8;
  auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  // A single column would divide by zero, so it takes the middle value.
  const int fx = width > 1 ? x * 255 / (width - 1) : 128;
  const int fy = height > 1 ? y * 255 / (height - 1) : 128;
  // The radius is a fifth of the width, compared squared to stay in integers.
  const bool disc = (x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2) < (width * width) / 25;
  return Rgb{clamp(fx + noise), clamp(fy + noise), clamp(disc ? 230 : 40 + (fx + fy) / 4 + noise)};
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, just like an empty file.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string OutputPath(const std::string& name) {
  std::string path = std::string(OMB_TEST_OUTPUT_DIR) + "/" + name;
  // Removing a leftover keeps an earlier run's output from passing as new.
  std::remove(path.c_str());
  return path;
}

}  // namespace omb_test
