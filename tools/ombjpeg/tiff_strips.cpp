// What both builds check of a TIFF's strips before the DIB is allocated, and
// the Windows build's own look at the first image directory (the imaging
// component would otherwise hand over the declared size before a single
// strip is read).
#include <algorithm>
#include <vector>

#include "image_readers.h"

namespace ombjpeg {
namespace detail {

int64_t LargestTiffRatio(uint16_t compression) {
  switch (compression) {
    case 1: return 1;                       // none
    case 5: return 4096 * 8 / 12 + 1;       // LZW
    case 8: case 32946: return 1032;        // Deflate
    case 32773: return 64;                  // PackBits
    default: return 0;
  }
}

bool CheckTiffStrips(const std::vector<TiffStrip>& strips, int64_t fileSize, int64_t ratio, int64_t needed,
                     std::string* error) {
  int64_t total = 0;
  for (size_t s = 0; s < strips.size(); ++s) {
    const uint64_t offset = strips[s].offset, count = strips[s].bytes;
    if (offset > static_cast<uint64_t>(fileSize) || count > static_cast<uint64_t>(fileSize) - offset) {
      *error = "TIFF strip " + std::to_string(s) + " lies past the end of the file";
      return false;
    }
    total = std::min<int64_t>(needed, total + static_cast<int64_t>(count));  // no overflow
  }
  if (total * ratio >= needed) return true;
  if (ratio == 1)
    *error = "truncated pixel data (" + std::to_string(total) + " of " + std::to_string(needed) + " bytes)";
  else
    *error = "the file is too small to hold the image it declares";
  return false;
}

#if defined(_WIN32)
namespace {

class TiffFile {
 public:
  TiffFile(std::FILE* f, bool big) : f_(f), big_(big) {}
  bool Bytes(uint64_t at, void* out, size_t n) {
    return std::fseek(f_, static_cast<long>(at), SEEK_SET) == 0 && std::fread(out, 1, n, f_) == n;
  }
  uint32_t Get(const uint8_t* p, int size) const {
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) v = big_ ? (v << 8) | p[i] : v | (uint32_t{p[i]} << (8 * i));
    return v;
  }

 private:
  std::FILE* f_;
  bool big_;
};

// One directory entry: its type's size (SHORT 2, LONG 4; 0 for others),
// value count and the offset of its values (the entry's own field when they fit).
struct Entry {
  int size = 0;
  uint32_t count = 0;
  uint64_t valuesAt = 0;
};

}  // namespace

bool CheckTiffLayout(std::FILE* f, std::string* error) {
  uint8_t head[8];
  if (std::fseek(f, 0, SEEK_SET) != 0) return true;  // the decoder says why
  const int64_t fileSize = RemainingBytes(f);
  if (std::fread(head, 1, 8, f) != 8) return true;
  TiffFile file(f, head[0] == 'M');
  const uint32_t directory = file.Get(head + 4, 4);
  uint8_t countBytes[2];
  if (!file.Bytes(directory, countBytes, 2)) return true;
  Entry width, height, bits, compression, samples, offsets, counts, tiles;
  for (uint32_t i = 0, n = file.Get(countBytes, 2); i < n; ++i) {
    uint8_t raw[12];
    if (!file.Bytes(directory + 2 + 12ull * i, raw, 12)) return true;
    const uint32_t type = file.Get(raw + 2, 2);
    Entry e;
    e.size = type == 3 ? 2 : type == 4 ? 4 : 0;
    e.count = file.Get(raw + 4, 4);
    e.valuesAt = uint64_t{e.count} * e.size <= 4 ? directory + 2 + 12ull * i + 8 : file.Get(raw + 8, 4);
    switch (file.Get(raw, 2)) {
      case 256: width = e; break;
      case 257: height = e; break;
      case 258: bits = e; break;
      case 259: compression = e; break;
      case 273: offsets = e; break;
      case 277: samples = e; break;
      case 279: counts = e; break;
      case 322: tiles = e; break;
    }
  }
  auto first = [&](const Entry& e, uint32_t otherwise) -> int64_t {
    uint8_t v[4];
    if (e.size == 0 || e.count == 0) return otherwise;
    return file.Bytes(e.valuesAt, v, e.size) ? file.Get(v, e.size) : -1;
  };
  const int64_t w = first(width, 0), h = first(height, 0), depth = first(bits, 1), spp = first(samples, 1);
  const int64_t ratio = LargestTiffRatio(static_cast<uint16_t>(first(compression, 1)));
  // Tiles, other codecs and broken entries are the decoder's to refuse.
  if (w <= 0 || h <= 0 || depth <= 0 || spp <= 0 || ratio == 0 || tiles.count || !offsets.size ||
      offsets.count != counts.count || !counts.size)
    return true;
  if (!CheckDimensions(w, h, error)) return false;
  if (uint64_t{offsets.count} * (offsets.size + counts.size) > static_cast<uint64_t>(fileSize)) {
    *error = "the file is too small to hold the image it declares";
    return false;
  }
  std::vector<TiffStrip> strips(offsets.count);
  std::vector<uint8_t> values(uint64_t{offsets.count} * 4);
  if (!file.Bytes(offsets.valuesAt, values.data(), size_t{offsets.count} * offsets.size)) return true;
  for (uint32_t s = 0; s < offsets.count; ++s) strips[s].offset = file.Get(&values[size_t{s} * offsets.size], offsets.size);
  if (!file.Bytes(counts.valuesAt, values.data(), size_t{counts.count} * counts.size)) return true;
  for (uint32_t s = 0; s < counts.count; ++s) {
    strips[s].bytes = file.Get(&values[size_t{s} * counts.size], counts.size);
    // A zero count is read as unknown (libtiff estimates it): the strip may
    // hold the rest of the file, no more.
    if (strips[s].bytes == 0 && strips[s].offset <= static_cast<uint64_t>(fileSize))
      strips[s].bytes = static_cast<uint64_t>(fileSize) - strips[s].offset;
  }
  const int64_t rowBytes = (w * spp * depth + 7) / 8;
  return CheckTiffStrips(strips, fileSize, ratio, rowBytes * h, error);
}
#endif

}  // namespace detail
}  // namespace ombjpeg
