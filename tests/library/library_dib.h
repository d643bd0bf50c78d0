// Reading and making DIBs in the library's own blocks, for the thumbnail
// tests: an owner that frees a returned DIB, pixel access counted from the
// image top, and images in blocks of exactly their size, so that
// AddressSanitizer sees any read past the last row.
#pragma once

#include <cstddef>
#include <cstring>

#include "ombjplug/dib.h"

namespace omb_test {

// A DIB returned by the library, freed at the end of the scope.
struct OwnedDib {
  explicit OwnedDib(BITMAPINFOHEADER* h = nullptr) : header(h) {}
  ~OwnedDib() { FreeDIB(header); }
  OwnedDib(const OwnedDib&) = delete;
  OwnedDib& operator=(const OwnedDib&) = delete;
  BITMAPINFOHEADER* operator->() const { return header; }
  BITMAPINFOHEADER* get() const { return header; }
  BITMAPINFOHEADER* header;
};

inline int BytesPerPixel(const BITMAPINFOHEADER* h) { return h->biBitCount / 8; }
inline int Stride(const BITMAPINFOHEADER* h) { return DibStride(h->biWidth, h->biBitCount); }
inline unsigned char* Pixels(BITMAPINFOHEADER* h) {
  return reinterpret_cast<unsigned char*>(h) + 40 + (h->biBitCount == 8 ? 1024 : 0);
}
// Byte `channel` of pixel (x, y), y counted from the top of the image.
inline int Sample(BITMAPINFOHEADER* h, int x, int y, int channel = 0) {
  return Pixels(h)[static_cast<size_t>(h->biHeight - 1 - y) * Stride(h) + x * BytesPerPixel(h) + channel];
}

// A DIB made by CreateDIB (8-bit ones with the gray ramp); value(x, y,
// channel) gives each byte.
template <typename F>
BITMAPINFOHEADER* ExactDib(int width, int height, int bits, F value) {
  BITMAPINFOHEADER* h = CreateDIB(width, height, static_cast<uint16_t>(bits), bits == 8 ? 256 : 0, 2835, 2835);
  std::memset(Pixels(h), 0, static_cast<size_t>(Stride(h)) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < bits / 8; ++c)
        Pixels(h)[static_cast<size_t>(height - 1 - y) * Stride(h) + x * (bits / 8) + c] =
            static_cast<unsigned char>(value(x, y, c));
  return h;
}

}  // namespace omb_test
