// Every exported function that takes a DIB, on DIBs of unusual but valid
// shapes (short palettes, headers longer than 40 bytes, top-down rows, no
// biSizeImage) and on headers that cannot be read, each in a buffer of exactly
// the size its header declares: AddressSanitizer sees any byte read past it.
// Readable shapes give their pixels back unchanged; unreadable ones are
// refused with 1002.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ombjplug/dib.h"
#include "ombjplug/errors.h"
#include "ombjplug/nim.h"
#include "ombjplug/thumbnail.h"
#include "ombjplug/write_info.h"
#include "support/error_codes.h"

namespace {

using omb_test::LibraryErrorOf;

struct Shape {
  const char* name;
  int bits;
  int width, height;         // height < 0: top-down rows
  uint32_t clrUsed;          // biClrUsed as written in the header
  uint32_t storedEntries;    // palette entries the buffer really holds
  uint32_t headerSize = 40;  // biSize; the buffer holds this many header bytes
  uint32_t compression = BI_RGB;
  uint32_t sizeImage = 0;    // biSizeImage as written
};

// Expected outcome of each call: 0, or the TOBError code.
struct Expect {
  int wrap, resample, crop, encode, flip;
};

struct Case {
  Shape shape;
  Expect expect;
};

constexpr int kRefused = ombj::kErrUnsupportedFormat;

const Case kCases[] = {
    // The usual shapes.
    {{"8-bit, biClrUsed 0 means 256", 8, 7, 5, 0, 256}, {0, 0, 0, 0, 0}},
    {{"8-bit, 256 entries", 8, 7, 5, 256, 256}, {0, 0, 0, 0, 0}},
    {{"24-bit, biSizeImage 0", 24, 7, 5, 0, 0}, {0, 0, 0, 0, 0}},
    {{"24-bit, biSizeImage far too large", 24, 7, 5, 0, 0, 40, BI_RGB, 0xFFFFFFF0u}, {0, 0, 0, 0, 0}},
    // Valid bitmaps the library reads where their header says.
    {{"8-bit, 16 gray entries", 8, 7, 5, 16, 16}, {0, 0, 0, kRefused, 0}},
    {{"8-bit, 2 gray entries, one row", 8, 9, 1, 2, 2}, {0, 0, 0, kRefused, 0}},
    {{"8-bit, 16 entries, 124-byte header", 8, 6, 4, 16, 16, 124}, {0, 0, 0, kRefused, 0}},
    {{"24-bit, 124-byte header", 24, 6, 4, 0, 0, 124}, {0, 0, 0, 0, 0}},
    {{"4-bit, biClrUsed 0 means 16", 4, 5, 3, 0, 16}, {0, kRefused, kRefused, kRefused, 0}},
    {{"4-bit, 3 entries", 4, 5, 3, 3, 3}, {0, kRefused, kRefused, kRefused, 0}},
    {{"1-bit, biClrUsed 0 means 2", 1, 13, 3, 0, 2}, {0, kRefused, kRefused, kRefused, 0}},
    // Top-down rows: the library works on bottom-up DIBs only.
    {{"24-bit, top-down", 24, 7, -5, 0, 0}, {0, kRefused, kRefused, kRefused, 0}},
    {{"8-bit, 16 entries, top-down", 8, 7, -5, 16, 16}, {0, kRefused, kRefused, kRefused, 0}},
    // Headers that do not say where their parts are.
    {{"8-bit, biClrUsed 257", 8, 7, 5, 257, 256}, {kRefused, kRefused, kRefused, kRefused, kRefused}},
    {{"8-bit, biClrUsed 0xFFFFFFFF", 8, 7, 5, 0xFFFFFFFFu, 256},
     {kRefused, kRefused, kRefused, kRefused, kRefused}},
    {{"4-bit, biClrUsed 17", 4, 5, 3, 17, 16}, {kRefused, kRefused, kRefused, kRefused, kRefused}},
    {{"8-bit, run-length compressed", 8, 7, 5, 16, 16, 40, 1}, {kRefused, kRefused, kRefused, kRefused, kRefused}},
    {{"24-bit, 12-byte core header", 24, 7, 5, 0, 0, 12}, {kRefused, kRefused, kRefused, kRefused, kRefused}},
    {{"24-bit, 4000-byte header of no known kind", 24, 7, 5, 0, 0, 4000}, {kRefused, kRefused, kRefused, kRefused, kRefused}},
    {{"24-bit, negative width", 24, -7, 5, 0, 0}, {kRefused, kRefused, kRefused, kRefused, kRefused}},
    {{"2-bit", 2, 7, 5, 0, 4}, {kRefused, kRefused, kRefused, kRefused, kRefused}},
};

int StrideOf(int width, int bits) { return ((bits * std::max(width, 0) + 31) / 32) * 4; }

// A packed DIB of the shape in a vector of exactly its size: header, the
// stored palette (entry i gray level i), the rows (pixel values below the
// palette size, so every index names an entry).
class ExactDib {
 public:
  explicit ExactDib(const Shape& s)
      : shape_(s), stride_(StrideOf(s.width, s.bits)), rows_(s.height < 0 ? -s.height : s.height) {
    const size_t headerBytes = std::max<uint32_t>(s.headerSize, 40);
    bytes_.assign(headerBytes + 4u * s.storedEntries + static_cast<size_t>(stride_) * rows_, 0);
    BITMAPINFOHEADER h{};
    h.biSize = s.headerSize;
    h.biWidth = s.width;
    h.biHeight = s.height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(s.bits);
    h.biCompression = s.compression;
    h.biSizeImage = s.sizeImage;
    h.biClrUsed = h.biClrImportant = s.clrUsed;
    std::memcpy(bytes_.data(), &h, sizeof h);
    auto* palette = reinterpret_cast<RGBQUAD*>(bytes_.data() + headerBytes);
    for (uint32_t i = 0; i < s.storedEntries; ++i) {
      const BYTE v = static_cast<BYTE>(i);
      palette[i] = RGBQUAD{v, v, v, 0};
    }
    const unsigned valueRange = s.storedEntries ? s.storedEntries : 256;
    for (size_t i = 0; i < static_cast<size_t>(stride_) * rows_; ++i)
      rows()[i] = static_cast<uint8_t>((i * 7 + i / stride_) % valueRange);
  }

  BITMAPINFO* bmi() { return reinterpret_cast<BITMAPINFO*>(bytes_.data()); }
  BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(bytes_.data()); }
  uint8_t* rows() { return bytes_.data() + std::max<uint32_t>(shape_.headerSize, 40) + 4u * shape_.storedEntries; }
  int stride() const { return stride_; }
  int rowCount() const { return rows_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // The used bytes of image row y (counted from the top of a bottom-up DIB).
  std::vector<uint8_t> Row(int y) {
    const uint8_t* p = rows() + static_cast<size_t>(rows_ - 1 - y) * stride_;
    return std::vector<uint8_t>(p, p + (shape_.bits * std::max(shape_.width, 0) + 7) / 8);
  }

 private:
  Shape shape_;
  int stride_;
  int rows_;
  std::vector<uint8_t> bytes_;
};

class DibRecord : public TOmbrelDib {
 public:
  using TOmbrelDib::TOmbrelDib;
};

// The used bytes of image row y of a DIB the library returned (40-byte
// header, biClrUsed entries).
std::vector<uint8_t> ResultRow(BITMAPINFOHEADER* h, int y) {
  const int stride = DibStride(h->biWidth, h->biBitCount);
  const uint8_t* p = reinterpret_cast<uint8_t*>(h) + 40 + 4 * h->biClrUsed +
                     static_cast<size_t>(h->biHeight - 1 - y) * stride;
  return std::vector<uint8_t>(p, p + (h->biBitCount * h->biWidth + 7) / 8);
}

TEST(DibBounds, WrapperFindsTheRowsBehindTheDeclaredPalette) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.shape.name);
    ExactDib dib(c.shape);
    int error = 0;
    try {
      DibRecord record(dib.bmi(), nullptr);
      EXPECT_EQ(record.GetNumClrs(), static_cast<int>(c.shape.storedEntries));
      EXPECT_EQ(record.GetBmiBits(), dib.rows());
      EXPECT_EQ(dib.header()->biClrUsed, c.shape.storedEntries);
      EXPECT_EQ(dib.header()->biSizeImage, static_cast<uint32_t>(dib.stride() * dib.rowCount()));
    } catch (const TOBError& e) {
      error = e.code;
    }
    EXPECT_EQ(error, c.expect.wrap);
  }
}

TEST(DibBounds, ResampleAndCropCopyThePixelsOrRefuse) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.shape.name);
    ExactDib dib(c.shape);
    const int width = std::max(c.shape.width, 1), height = std::max(dib.rowCount(), 1);
    BITMAPINFOHEADER* same = nullptr;
    EXPECT_EQ(LibraryErrorOf([&] {
                same = Resample(dib.header(), static_cast<unsigned short>(width),
                                static_cast<unsigned short>(height), false);
              }),
              c.expect.resample);
    if (same) {
      for (int y = 0; y < height; ++y) EXPECT_EQ(ResultRow(same, y), dib.Row(y)) << "row " << y;
      FreeDIB(same);
    }
    // A smaller result reads every source row and column too.
    EXPECT_EQ(LibraryErrorOf([&] { FreeDIB(Resample(dib.header(), 3, 2, false)); }), c.expect.resample);

    CVRect whole(0, 0, c.shape.width, dib.rowCount());
    BITMAPINFOHEADER* crop = nullptr;
    EXPECT_EQ(LibraryErrorOf([&] { crop = CropDib(dib.header(), &whole); }), c.expect.crop);
    if (crop) {
      EXPECT_EQ(crop->biClrUsed, c.shape.storedEntries);
      const uint8_t* from = dib.rows() - 4 * c.shape.storedEntries;
      EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(crop) + 40, from, 4 * c.shape.storedEntries), 0)
          << "the palette is copied";
      for (int y = 0; y < dib.rowCount(); ++y) EXPECT_EQ(ResultRow(crop, y), dib.Row(y)) << "row " << y;
      FreeDIB(crop);
    }
  }
}

TEST(DibBounds, EncoderReadsOnlyTheIdentityRampAndTwentyFourBits) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.shape.name);
    ExactDib dib(c.shape);
    std::vector<uint8_t> preview(static_cast<size_t>(dib.stride()) * dib.rowCount());
    EXPECT_EQ(LibraryErrorOf([&] {
                auto* stream = new TMemoryStream;
                TNim encoder(dib.bmi(), nullptr, stream, preview.data());
                TWriteInfo info{};
                ProgressData.progressCallback = nullptr;
                encoder.Write(info);
                EXPECT_GT(stream->GetSize(), 100);
              }),
              c.expect.encode);
  }
}

TEST(DibBounds, FlipsAndColourSwapsStayInsideTheRows) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.shape.name);
    ExactDib dib(c.shape);
    const std::vector<uint8_t> original = dib.bytes();
    const std::vector<uint8_t> top = dib.Row(0);
    const std::vector<uint8_t> bottom = dib.Row(dib.rowCount() - 1);
    EXPECT_EQ(LibraryErrorOf([&] { ExchangeRows(dib.bmi(), nullptr); }), c.expect.flip);
    if (c.expect.flip == 0 && c.shape.height >= 2) {
      EXPECT_EQ(dib.Row(0), bottom);
      EXPECT_EQ(dib.Row(dib.rowCount() - 1), top);
    }
    EXPECT_EQ(LibraryErrorOf([&] { ExchangeRows(dib.bmi(), nullptr); }), c.expect.flip);
    EXPECT_EQ(LibraryErrorOf([&] { RevertColors(dib.bmi(), nullptr); }), c.expect.flip);
    EXPECT_EQ(LibraryErrorOf([&] { RevertColors(dib.bmi(), nullptr); }), c.expect.flip);
    // Twice each gives the DIB back, header included.
    EXPECT_EQ(dib.bytes(), original);
    // The gray test reads the declared palette only.
    const bool gray = IsGrayScale(dib.header());
    EXPECT_EQ(gray, c.expect.wrap == 0 && c.shape.bits <= 8);
  }
}

}  // namespace
