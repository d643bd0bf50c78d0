// PPM, PGM and BMP files of ombjpeg, and their conversion to and from DIBs.
#include "image_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ombjpeg {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int64_t FileSize(std::FILE* f) {
  const long here = std::ftell(f);
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  return size;
}

int32_t Stride(int32_t width, int bits) { return ((bits * width + 31) / 32) * 4; }

bool CheckDimensions(int64_t width, int64_t height, std::string* error) {
  if (width <= 0 || height <= 0) {
    *error = "zero width or height";
    return false;
  }
  if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
    *error = "image dimensions " + std::to_string(width) + " x " + std::to_string(height) + " are too large";
    return false;
  }
  return true;
}

bool CheckRemaining(int64_t available, int64_t needed, std::string* error) {
  if (available < needed) {
    *error = "truncated pixel data (" + std::to_string(available < 0 ? 0 : available) + " of " +
             std::to_string(needed) + " bytes)";
    return false;
  }
  return true;
}

// --- PNM ---------------------------------------------------------------------

// Skips whitespace and comments, then reads a decimal number; -1 when there
// is none, -2 when it has more digits than any sane dimension.
int64_t ReadPnmNumber(std::FILE* f) {
  int c = std::fgetc(f);
  for (;;) {
    if (c == '#') {
      while (c != '\n' && c != '\r' && c != EOF) c = std::fgetc(f);
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      c = std::fgetc(f);
    } else {
      break;
    }
  }
  if (c < '0' || c > '9') return -1;
  int64_t value = 0;
  int digits = 0;
  while (c >= '0' && c <= '9') {
    if (++digits > 9) return -2;
    value = value * 10 + (c - '0');
    c = std::fgetc(f);
  }
  // The single whitespace byte after a number ends it; after maxval it is
  // the last byte of the header.
  if (c != EOF && !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) return -1;
  return value;
}

bool ReadPnm(std::FILE* f, bool gray, Image* image, std::string* error) {
  const int64_t width = ReadPnmNumber(f);
  const int64_t height = width >= 0 ? ReadPnmNumber(f) : -1;
  const int64_t maxval = height >= 0 ? ReadPnmNumber(f) : -1;
  if (width == -2 || height == -2) {
    *error = "image dimensions are too large";
    return false;
  }
  if (width < 0 || height < 0 || maxval < 0) {
    *error = "malformed PNM header";
    return false;
  }
  if (maxval != 255) {
    *error = "maxval " + std::to_string(maxval) + " is not supported (only 255)";
    return false;
  }
  if (!CheckDimensions(width, height, error)) return false;
  const int64_t needed = width * height * (gray ? 1 : 3);
  if (!CheckRemaining(FileSize(f) - std::ftell(f), needed, error)) return false;
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->gray = gray;
  image->pixels.resize(static_cast<size_t>(needed));
  if (std::fread(image->pixels.data(), 1, image->pixels.size(), f) != image->pixels.size()) {
    *error = "read error";
    return false;
  }
  return true;
}

// --- BMP ---------------------------------------------------------------------

uint32_t Le32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool ReadBmp(std::FILE* f, Image* image, ImageFileKind* kind, std::string* error) {
  const int64_t fileSize = FileSize(f);
  uint8_t head[14 + 40];
  if (std::fread(head, 1, sizeof head, f) != sizeof head) {
    *error = "truncated BMP header";
    return false;
  }
  const uint32_t dataOffset = Le32(head + 10);
  const uint8_t* info = head + 14;
  const uint32_t infoSize = Le32(info);
  const int32_t width = static_cast<int32_t>(Le32(info + 4));
  const int32_t rawHeight = static_cast<int32_t>(Le32(info + 8));
  const uint16_t planes = Le16(info + 12);
  const uint16_t bitCount = Le16(info + 14);
  const uint32_t compression = Le32(info + 16);
  const uint32_t colorsUsed = Le32(info + 32);
  if (infoSize < 40 || infoSize > 124 || planes != 1) {
    *error = "malformed BMP header";
    return false;
  }
  if (bitCount != 24 && bitCount != 8) {
    *error = "BMP with " + std::to_string(bitCount) + " bits per pixel is not supported (only 24 and 8)";
    return false;
  }
  if (compression != 0) {
    *error = "compressed BMP is not supported";
    return false;
  }
  const bool topDown = rawHeight < 0;
  const int64_t height = topDown ? -static_cast<int64_t>(rawHeight) : rawHeight;
  if (!CheckDimensions(width, height, error)) return false;

  uint8_t grayOf[256] = {};
  if (bitCount == 8) {
    const uint32_t entries = colorsUsed == 0 ? 256 : colorsUsed;
    if (entries > 256) {
      *error = "malformed BMP palette";
      return false;
    }
    uint8_t palette[256 * 4];
    if (std::fseek(f, static_cast<long>(14 + infoSize), SEEK_SET) != 0 ||
        std::fread(palette, 4, entries, f) != entries) {
      *error = "truncated BMP palette";
      return false;
    }
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t* p = palette + 4 * i;
      if (p[0] != p[1] || p[1] != p[2]) {
        *error = "8-bit BMP with a colour palette is not supported (only gray)";
        return false;
      }
      grayOf[i] = p[0];
    }
  }
  const int32_t stride = Stride(width, bitCount);
  const int64_t needed = static_cast<int64_t>(stride) * height;
  if (dataOffset < 14 + infoSize || !CheckRemaining(fileSize - dataOffset, needed, error)) {
    if (error->empty()) *error = "malformed BMP header";
    return false;
  }
  std::vector<uint8_t> rows(static_cast<size_t>(needed));
  if (std::fseek(f, static_cast<long>(dataOffset), SEEK_SET) != 0 ||
      std::fread(rows.data(), 1, rows.size(), f) != rows.size()) {
    *error = "read error";
    return false;
  }
  image->width = width;
  image->height = static_cast<int32_t>(height);
  image->gray = bitCount == 8;
  const int channels = image->gray ? 1 : 3;
  image->pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * channels);
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* src = rows.data() + static_cast<size_t>(topDown ? y : height - 1 - y) * stride;
    uint8_t* dst = image->pixels.data() + static_cast<size_t>(y) * width * channels;
    if (image->gray) {
      for (int32_t x = 0; x < width; ++x) dst[x] = grayOf[src[x]];
    } else {
      for (int32_t x = 0; x < width; ++x) {
        dst[3 * x] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x];
      }
    }
  }
  *kind = image->gray ? ImageFileKind::kBmp8 : ImageFileKind::kBmp24;
  return true;
}

std::vector<uint8_t> EncodeBmp(const Image& image, bool gray) {
  const int bits = gray ? 8 : 24;
  const int32_t stride = Stride(image.width, bits);
  const uint32_t paletteBytes = gray ? 1024 : 0;
  const uint32_t imageBytes = static_cast<uint32_t>(stride) * static_cast<uint32_t>(image.height);
  std::vector<uint8_t> out;
  out.reserve(54 + paletteBytes + imageBytes);
  out.push_back('B');
  out.push_back('M');
  PutLe32(out, 54 + paletteBytes + imageBytes);
  PutLe32(out, 0);
  PutLe32(out, 54 + paletteBytes);
  Image color;
  if (!gray && image.gray) {
    color.width = image.width;
    color.height = image.height;
    color.pixels.resize(image.pixels.size() * 3);
    for (size_t i = 0; i < image.pixels.size(); ++i)
      color.pixels[3 * i] = color.pixels[3 * i + 1] = color.pixels[3 * i + 2] = image.pixels[i];
  }
  const std::vector<uint8_t> dib = MakePackedDib(!gray && image.gray ? color : image);
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

}  // namespace

bool ReadImageFile(const std::string& path, Image* image, ImageFileKind* kind, std::string* error) {
  error->clear();
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    *error = std::strerror(errno);
    return false;
  }
  uint8_t magic[2];
  if (std::fread(magic, 1, 2, f.get()) != 2) {
    *error = "not a PPM, PGM or BMP file";
    return false;
  }
  if (magic[0] == 'P' && (magic[1] == '6' || magic[1] == '5')) {
    *kind = magic[1] == '6' ? ImageFileKind::kPpm : ImageFileKind::kPgm;
    return ReadPnm(f.get(), magic[1] == '5', image, error);
  }
  if (magic[0] == 'B' && magic[1] == 'M') {
    std::rewind(f.get());
    return ReadBmp(f.get(), image, kind, error);
  }
  *error = "not a PPM, PGM or BMP file";
  return false;
}

bool WriteImageFile(const std::string& path, const Image& image, ImageFileKind kind, std::string* error) {
  const bool wantGray = kind == ImageFileKind::kPgm || kind == ImageFileKind::kBmp8;
  if (wantGray && !image.gray) {
    *error = "a colour image cannot be written as a gray file";
    return false;
  }
  std::vector<uint8_t> bytes;
  if (kind == ImageFileKind::kBmp24 || kind == ImageFileKind::kBmp8) {
    bytes = EncodeBmp(image, wantGray);
  } else {
    const bool gray = kind == ImageFileKind::kPgm;
    const std::string header = std::string(gray ? "P5\n" : "P6\n") + std::to_string(image.width) + " " +
                               std::to_string(image.height) + "\n255\n";
    bytes.assign(header.begin(), header.end());
    if (gray || !image.gray) {
      bytes.insert(bytes.end(), image.pixels.begin(), image.pixels.end());
    } else {
      for (uint8_t v : image.pixels) bytes.insert(bytes.end(), {v, v, v});
    }
  }
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) {
    *error = std::string("cannot be created: ") + std::strerror(errno);
    return false;
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size() || std::fflush(f.get()) != 0) {
    *error = "could not be written";
    return false;
  }
  return true;
}

std::vector<uint8_t> MakePackedDib(const Image& image) {
  const int bits = image.gray ? 8 : 24;
  const int32_t stride = Stride(image.width, bits);
  const size_t paletteBytes = image.gray ? 1024 : 0;
  std::vector<uint8_t> dib(40 + paletteBytes + static_cast<size_t>(stride) * image.height, 0);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = image.width;
  h.biHeight = image.height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(stride) * static_cast<DWORD>(image.height);
  h.biClrUsed = h.biClrImportant = image.gray ? 256 : 0;
  std::memcpy(dib.data(), &h, sizeof h);
  uint8_t* palette = dib.data() + 40;
  for (size_t i = 0; i < paletteBytes / 4; ++i) {
    palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<uint8_t>(i);
  }
  uint8_t* rows = dib.data() + 40 + paletteBytes;
  const int channels = image.gray ? 1 : 3;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* src = image.pixels.data() + static_cast<size_t>(y) * image.width * channels;
    uint8_t* dst = rows + static_cast<size_t>(image.height - 1 - y) * stride;
    if (image.gray) {
      std::memcpy(dst, src, static_cast<size_t>(image.width));
    } else {
      for (int32_t x = 0; x < image.width; ++x) {
        dst[3 * x] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x];
      }
    }
  }
  return dib;
}

Image ImageFromDib(const BITMAPINFOHEADER* header, const uint8_t* bits) {
  Image image;
  image.width = header->biWidth;
  image.height = header->biHeight;
  image.gray = header->biBitCount == 8;
  const int channels = image.gray ? 1 : 3;
  const int32_t stride = Stride(image.width, header->biBitCount);
  if (!bits) {
    const uint32_t colors = header->biBitCount == 8 ? (header->biClrUsed ? header->biClrUsed : 256) : 0;
    bits = reinterpret_cast<const uint8_t*>(header) + header->biSize + 4 * colors;
  }
  image.pixels.resize(static_cast<size_t>(image.width) * image.height * channels);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* src = bits + static_cast<size_t>(image.height - 1 - y) * stride;
    uint8_t* dst = image.pixels.data() + static_cast<size_t>(y) * image.width * channels;
    if (image.gray) {
      std::memcpy(dst, src, static_cast<size_t>(image.width));
    } else {
      for (int32_t x = 0; x < image.width; ++x) {
        dst[3 * x] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x];
      }
    }
  }
  return image;
}

}  // namespace ombjpeg
