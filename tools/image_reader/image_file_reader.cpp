// Reading image files: BMP, PPM and PGM by hand, other formats (PNG, TIFF,
// JPEG, and BMPs of other depths) through the imaging-component reader
// that ombjpeg shares.
#include "image_file_reader.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "wic_image_reader.h"

namespace image_reader {
namespace {

// Fills a LoadedImage from a file, as RGB rows from the top down and, for gray or palette sources,
// as indices with a 256-entry palette. LoadImageFile reads the file into memory and lets its first
// two bytes pick the parser; what LoadBmp declines, and files with other signatures, go to the
// imaging component, which hands its rows to an RgbSink. The loaders write straight into the
// caller's image and give their reason through Fail, so a failed attempt can leave the image
// partly filled.
bool Fail(std::string* error, const std::string& reason) {
  *error = reason;
  return false;
}

// Works from the last byte back to the first, so the bytes 36 00 give 0x0036 = 54 on a host of
// either byte order. There is no bounds check: the caller makes sure that offset + width lies
// inside the file.
uint32_t ReadLe(const std::vector<uint8_t>& bytes, size_t offset, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[offset + i];
  return value;
}

// Gray means equal channels in each entry, in whatever order the levels come; black padding
// entries pass too.
bool PaletteIsGray(const std::vector<RGBQUAD>& palette) {
  for (const RGBQUAD& entry : palette) {
    if (entry.rgbRed != entry.rgbGreen || entry.rgbGreen != entry.rgbBlue) return false;
  }
  return true;
}

std::vector<RGBQUAD> IdentityGrayPalette() {
  std::vector<RGBQUAD> palette(256);
  for (int i = 0; i < 256; ++i) {
    palette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
  }
  return palette;
}

// A gray image's indices become the levels their palette entries give, over
// the identity ramp: a gray document holds levels, whatever order the
// file's palette has.
void UseGrayLevels(LoadedImage* image) {
  // With an inverted palette, whose entry 0 is white, index 0 becomes 255. This has to happen
  // before the palette is replaced below.
  for (uint8_t& index : image->indices) index = image->palette[index].rgbRed;
  image->palette = IdentityGrayPalette();
}

// Needs a palette of 256 entries, since an index can be any byte value. For gray images it runs
// after UseGrayLevels, so rgb and indices agree.
void FillRgbFromIndices(LoadedImage* image) {
  image->rgb.resize(image->indices.size() * 3);
  for (size_t i = 0; i < image->indices.size(); ++i) {
    const RGBQUAD& entry = image->palette[image->indices[i]];
    image->rgb[3 * i] = entry.rgbRed;
    image->rgb[3 * i + 1] = entry.rgbGreen;
    image->rgb[3 * i + 2] = entry.rgbBlue;
  }
}

bool LoadBmp(const std::vector<uint8_t>& file, LoadedImage* image, std::string* error) {
  // 54 is the 14-byte file header plus the 40-byte info header; the fixed reads below end at byte
  // 50.
  if (file.size() < 54) return Fail(error, "BMP too short");
  uint32_t bitsOffset = ReadLe(file, 10, 4);
  uint32_t headerSize = ReadLe(file, 14, 4);
  int32_t width = static_cast<int32_t>(ReadLe(file, 18, 4));
  int32_t height = static_cast<int32_t>(ReadLe(file, 22, 4));
  int bitCount = static_cast<int>(ReadLe(file, 28, 2));
  uint32_t compression = ReadLe(file, 30, 4);
  uint32_t colorsUsed = ReadLe(file, 46, 4);
  if (headerSize < 40 || compression != BI_RGB) return Fail(error, "unsupported BMP header");
  if (bitCount != 24 && bitCount != 8) return Fail(error, "only 24-bit and 8-bit BMP");
  // A positive height means the bottom row is stored first, a negative one the top row. Zero stays
  // zero here and is refused below.
  bool bottomUp = height > 0;
  if (!bottomUp) height = -height;
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) {
    return Fail(error, "bad BMP size");
  }
  // Rows are padded to whole 4-byte units: at 24 bits a width of 5 is 120 bits, (120 + 31) / 32 =
  // 4 units, so 16 bytes of which 15 hold pixels.
  size_t stride = ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4;
  // The offset is compared first, so that the unsigned subtraction cannot wrap.
  if (bitsOffset > file.size() || file.size() - bitsOffset < stride * height) {
    return Fail(error, "BMP pixels cut short");
  }
  image->width = width;
  image->height = height;
  if (bitCount == 8) {
    // A count of zero stands for the full 256 colours.
    size_t entries = colorsUsed ? colorsUsed : 256;
    size_t paletteOffset = 14 + headerSize;
    if (entries > 256 || paletteOffset + 4 * entries > bitsOffset) {
      return Fail(error, "bad BMP palette");
    }
    // Padded with black to 256 entries, so that a pixel index beyond the file's own colours still
    // finds an entry.
    image->palette.assign(256, RGBQUAD{0, 0, 0, 0});
    std::memcpy(image->palette.data(), file.data() + paletteOffset, 4 * entries);
    image->indices.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      // With a height of 10 stored bottom-up, y = 0 takes file row 9. Only width bytes are copied,
      // which leaves the row's padding out.
      const uint8_t* row = file.data() + bitsOffset + stride * (bottomUp ? height - 1 - y : y);
      std::memcpy(image->indices.data() + static_cast<size_t>(y) * width, row, width);
    }
    image->kind = PaletteIsGray(image->palette) ? SourceKind::kGray : SourceKind::kIndexed;
    if (image->kind == SourceKind::kGray) UseGrayLevels(image);
    FillRgbFromIndices(image);
    return true;
  }
  image->kind = SourceKind::kColor;
  image->rgb.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = file.data() + bitsOffset + stride * (bottomUp ? height - 1 - y : y);
    uint8_t* out = image->rgb.data() + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      // BMP pixels are stored blue, green, red.
      out[3 * x] = row[3 * x + 2];
      out[3 * x + 1] = row[3 * x + 1];
      out[3 * x + 2] = row[3 * x];
    }
  }
  return true;
}

// Netpbm header fields: whitespace and comments between numbers.
bool ReadNetpbmNumber(const std::vector<uint8_t>& file, size_t* pos, int* value) {
  while (*pos < file.size()) {
    uint8_t c = file[*pos];
    // The skip stops at the newline, which the next turn takes as whitespace.
    if (c == '#') {
      while (*pos < file.size() && file[*pos] != '\n') ++*pos;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++*pos;
    } else {
      break;
    }
  }
  if (*pos >= file.size() || file[*pos] < '0' || file[*pos] > '9') return false;
  long number = 0;
  while (*pos < file.size() && file[*pos] >= '0' && file[*pos] <= '9') {
    number = number * 10 + (file[*pos] - '0');
    // Tested after each digit, so number never passes 10,000,009 and cannot overflow a 32-bit
    // long.
    if (number > 1000000) return false;
    ++*pos;
  }
  *value = static_cast<int>(number);
  return true;
}

bool LoadNetpbm(const std::vector<uint8_t>& file, LoadedImage* image, std::string* error) {
  // LoadImageFile has already seen P5 or P6, so anything but 6 is gray.
  bool color = file[1] == '6';
  size_t pos = 2;
  int width = 0, height = 0, maxValue = 0;
  if (!ReadNetpbmNumber(file, &pos, &width) || !ReadNetpbmNumber(file, &pos, &height) ||
      !ReadNetpbmNumber(file, &pos, &maxValue)) {
    return Fail(error, "bad PPM/PGM header");
  }
  ++pos;  // the single whitespace before the samples
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) {
    return Fail(error, "bad PPM/PGM size");
  }
  if (maxValue != 255) return Fail(error, "only 8-bit PPM/PGM");
  size_t samples = static_cast<size_t>(width) * height * (color ? 3 : 1);
  // If the file ends with the last header digit, pos is now one past its size; the first test
  // catches that before the subtraction could wrap.
  if (pos > file.size() || file.size() - pos < samples) return Fail(error, "PPM/PGM cut short");
  image->width = width;
  image->height = height;
  if (color) {
    image->kind = SourceKind::kColor;
    image->rgb.assign(file.begin() + pos, file.begin() + pos + samples);
    return true;
  }
  image->kind = SourceKind::kGray;
  // With the identity ramp as palette, a gray sample is its own index.
  image->indices.assign(file.begin() + pos, file.begin() + pos + samples);
  image->palette = IdentityGrayPalette();
  FillRgbFromIndices(image);
  return true;
}

// Colour pixels from the shared imaging-component reader; the alpha channel
// is dropped.
class RgbSink : public omb_wic::RowSink {
 public:
  explicit RgbSink(LoadedImage* image) : image_(image) {}

  // Has to come before Rows, which writes into the buffer sized here.
  bool Begin(const omb_wic::FrameInfo& frame, std::string* error) override {
    if (frame.width == 0 || frame.height == 0 || frame.width > 32767 || frame.height > 32767)
      return Fail(error, "bad image size");
    image_->width = static_cast<int>(frame.width);
    image_->height = static_cast<int>(frame.height);
    image_->kind = SourceKind::kColor;
    image_->rgb.resize(static_cast<size_t>(frame.width) * frame.height * 3);
    return true;
  }

  // Takes a band of count rows that starts at image row top; stride is the distance in bytes
  // between input rows, which may exceed width * 4.
  void Rows(uint32_t top, uint32_t count, const uint8_t* bgra, size_t stride) override {
    for (uint32_t r = 0; r < count; ++r) {
      const uint8_t* in = bgra + r * stride;
      uint8_t* out = image_->rgb.data() + static_cast<size_t>(top + r) * image_->width * 3;
      for (int x = 0; x < image_->width; ++x, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    }
  }

 private:
  LoadedImage* image_;
};

bool LoadWithImagingComponent(const std::string& path, LoadedImage* image, std::string* error) {
  RgbSink sink(image);
  std::string reason;
  if (omb_wic::DecodeImageFile(path, sink, &reason)) return true;
  return Fail(error, "the imaging component cannot read " + path + ": " + reason);
}

}  // namespace

bool LoadImageFile(const std::string& path, LoadedImage* image, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot open " + path);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  *image = LoadedImage();
  if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') {
    // Depths and compressions of our own reader's choosing; the imaging
    // component may read the others.
    if (LoadBmp(file, image, error)) return true;
    // Kept because the second attempt overwrites *error; if both fail, the caller gets the reason
    // from LoadBmp.
    std::string bmpError = *error;
    *image = LoadedImage();
    if (LoadWithImagingComponent(path, image, error)) return true;
    *error = bmpError;
    return false;
  }
  // A failure in here is final, unlike for BMP: the imaging component is not tried.
  if (file.size() >= 2 && file[0] == 'P' && (file[1] == '5' || file[1] == '6')) {
    return LoadNetpbm(file, image, error);
  }
  return LoadWithImagingComponent(path, image, error);
}

}  // namespace image_reader
