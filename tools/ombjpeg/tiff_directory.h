// Reading a classic TIFF's image directories byte by byte, in the file's own
// byte order: what the Windows build checks of the strips before the imaging
// component sees the file, and where both builds find a TIFF's EXIF.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace ombjpeg {
namespace detail {

class TiffFile {
 public:
  // `bigEndian`: the header's "MM".
  TiffFile(std::FILE* f, bool bigEndian) : f_(f), bigEndian_(bigEndian) {}
  bool Bytes(uint64_t at, void* out, size_t n) {
    return at <= 0x7fffffff && std::fseek(f_, static_cast<long>(at), SEEK_SET) == 0 && std::fread(out, 1, n, f_) == n;
  }
  // An unsigned number of `size` bytes (at most 4) in the file's byte order.
  uint32_t Get(const uint8_t* p, int size) const {
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) v = bigEndian_ ? (v << 8) | p[i] : v | (uint32_t{p[i]} << (8 * i));
    return v;
  }
  bool bigEndian() const { return bigEndian_; }

 private:
  std::FILE* f_;
  bool bigEndian_;
};

}  // namespace detail
}  // namespace ombjpeg
