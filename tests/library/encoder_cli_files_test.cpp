// The image files of ombjpeg: round trips of every kind, and refusal of bad
// headers, truncated data, unsupported depths and absurd dimensions.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dib_buffer.h"
#include "image_files.h"
#include "support/test_images.h"

namespace {

using ombjpeg::Image;
using ombjpeg::ImageFileKind;

// The assertion returns from this helper only: a test whose file cannot be opened has a failure
// recorded but carries on after the call. An empty vector gives an empty file, and the write is
// skipped because its data pointer may be null.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The bytes of a literal, embedded zeros included.
template <size_t N>
std::vector<uint8_t> Text(const char (&s)[N]) {
  // N counts the zero that ends the literal, so one is taken off: Text("P6\n") has N = 4 and gives
  // 3 bytes.
  return std::vector<uint8_t>(s, s + N - 1);
}

// Pixels go in from the top row down without padding, one byte each for gray (the green of the
// pattern) and red, green, blue for colour. The tests compare this layout directly with what the
// readers return.
Image Sample(bool gray, int w, int h) {
  Image image;
  image.width = w;
  image.height = h;
  image.gray = gray;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const omb_test::Rgb c = omb_test::PatternPixel(x, y, w, h);
      if (gray) image.pixels.push_back(c.g);
      else image.pixels.insert(image.pixels.end(), {c.r, c.g, c.b});
    }
  return image;
}

TEST(OmbjpegImageFiles, EveryKindRoundTrips) {
  struct Case {
    const char* name;
    bool gray;
    ImageFileKind kind;
  };
  // Both bitmap cases write to the same name, roundtrip.bmp, so the kind read back has to come
  // from the content and not from the extension.
  const Case cases[] = {{"ppm", false, ImageFileKind::kPpm},
                        {"pgm", true, ImageFileKind::kPgm},
                        {"bmp", false, ImageFileKind::kBmp24},
                        {"bmp", true, ImageFileKind::kBmp8}};
  for (const Case& c : cases) {
    // BMP rows are padded to a multiple of four bytes, and these widths need each amount of
    // padding: 24-bit rows of 3, 18 and 21 bytes take 1, 2 and 3 more, 8-bit rows of 1, 6 and 7
    // bytes take 3, 2 and 1.
    for (int w : {1, 6, 7}) {
      SCOPED_TRACE(std::string(c.name) + (c.gray ? " gray " : " colour ") + std::to_string(w));
      const Image image = Sample(c.gray, w, 5);
      const std::string path = omb_test::OutputPath(std::string("roundtrip.") + c.name);
      std::string error;
      ASSERT_TRUE(ombjpeg::WriteImageFile(path, image, c.kind, &error)) << error;
      Image back;
      ImageFileKind kind;
      ASSERT_TRUE(ombjpeg::ReadImageFile(path, &back, &kind, &error)) << error;
      EXPECT_EQ(kind, c.kind);
      EXPECT_EQ(back.width, image.width);
      EXPECT_EQ(back.height, image.height);
      EXPECT_EQ(back.gray, image.gray);
      EXPECT_EQ(back.pixels, image.pixels);
      // The DIB conversion keeps the pixels too.
      std::vector<uint8_t> dib = ombjpeg::MakePackedDib(image);
      const Image fromDib = ombjpeg::ImageFromDib(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()), nullptr);
      EXPECT_EQ(fromDib.pixels, image.pixels);
    }
  }
}

// Every split of a row between the reader's five-pixel steps and the
// pixels after them, colour into blue-green-red.
TEST(OmbjpegImageFiles, PpmRowsReachTheDibAsBlueGreenRed) {
  // Up to width 4 there is no full step; 5 is exactly one step, and 23 is four steps and three
  // pixels over.
  for (int w = 1; w <= 23; ++w) {
    SCOPED_TRACE(w);
    const int h = 3;
    const Image image = Sample(false, w, h);
    std::vector<uint8_t> file = Text("P6\n");
    const std::string size = std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    file.insert(file.end(), size.begin(), size.end());
    file.insert(file.end(), image.pixels.begin(), image.pixels.end());
    const std::string path = omb_test::OutputPath("bgr-rows.ppm");
    WriteBytes(path, file);
    ombjpeg::DibBuffer dib;
    ImageFileKind kind;
    std::string error;
    ASSERT_TRUE(ombjpeg::ReadImageIntoDib(path, {}, &dib, &kind, &error)) << error;
    for (int y = 0; y < h; ++y) {
      std::vector<uint8_t> expected;
      for (int x = 0; x < w; ++x) {
        const uint8_t* rgb = &image.pixels[3 * (static_cast<size_t>(y) * w + x)];
        expected.insert(expected.end(), {rgb[2], rgb[1], rgb[0]});
      }
      // Only the 3 * w bytes of pixels are compared, not the padding that may follow them in the
      // DIB row. Row y is matched with row y of the image counted from the top.
      EXPECT_EQ(std::vector<uint8_t>(dib.Row(y), dib.Row(y) + 3 * w), expected) << "row " << y;
    }
  }
}

TEST(OmbjpegImageFiles, CommentsAndTopDownBitmapsAreRead) {
  const std::string pgm = omb_test::OutputPath("comment.pgm");
  // One comment stands on its own line and one follows the width on the same line. A single
  // newline ends the header after 255, and the next two bytes are already the pixels.
  WriteBytes(pgm, Text("P5\n# a comment\n2 # width\n1\n255\n\x10\x20"));
  Image image;
  ImageFileKind kind;
  std::string error;
  ASSERT_TRUE(ombjpeg::ReadImageFile(pgm, &image, &kind, &error)) << error;
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0x10, 0x20}));

  // A 1 x 2 top-down 24-bit bitmap: the first stored row is the top one.
  std::vector<uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0,
                              0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 24, 0};
  // The bytes given so far end with the bit count, so the zeros filled in up to 54 include the
  // compression field, where 0 means uncompressed. The height is stored as 0xFFFFFFFE, which is
  // -2, and the minus sign marks the rows as top-down.
  bmp.resize(54, 0);
  // Each row is one pixel as blue, green, red and one byte of padding, so 1, 2, 3, 0 must be read
  // as 3, 2, 1.
  bmp.insert(bmp.end(), {1, 2, 3, 0, 4, 5, 6, 0});
  const std::string path = omb_test::OutputPath("topdown.bmp");
  WriteBytes(path, bmp);
  ASSERT_TRUE(ombjpeg::ReadImageFile(path, &image, &kind, &error)) << error;
  // The height comes back positive although the file stores -2.
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
}

// Builds the 14-byte file header and the 40-byte info header with no palette or pixels, which the
// caller appends. Fields not set here, such as the file size, stay zero.
std::vector<uint8_t> BmpHeader(int32_t w, int32_t h, uint16_t bits, uint32_t compression, uint32_t colors) {
  std::vector<uint8_t> b(54, 0);
  auto put32 = [&b](size_t at, uint32_t v) {
    // BMP numbers are little-endian: 1078, or 0x436, is stored as 36 04 00 00.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  // The pixels start after the headers and the palette of four bytes an entry. A colour count of 0
  // stands for 256 in an 8-bit file, so the offset is 54 + 1024 = 1078 then, 54 + 8 = 62 for two
  // entries, and 54 for the other depths.
  put32(10, 54 + (bits == 8 ? 4 * (colors ? colors : 256) : 0));
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  b[26] = 1;
  b[28] = static_cast<uint8_t>(bits);
  put32(30, compression);
  put32(46, colors);
  return b;
}

TEST(OmbjpegImageFiles, PalettesAndWideSamplesGiveTheirLevels) {
  // A 2 x 1 gray BMP whose palette runs backwards: index j is level 255 - j.
  std::vector<uint8_t> inverted = BmpHeader(2, 1, 8, 0, 0);
  for (int j = 0; j < 256; ++j)
    inverted.insert(inverted.end(), {static_cast<uint8_t>(255 - j), static_cast<uint8_t>(255 - j),
                                     static_cast<uint8_t>(255 - j), 0});
  // The indices are 0 and 200, which the palette turns into 255 and 55; the last two bytes pad the
  // row to four.
  inverted.insert(inverted.end(), {0, 200, 0, 0});
  // Two palette entries only: the rest of the indices read as black.
  std::vector<uint8_t> short_palette = BmpHeader(3, 1, 8, 0, 2);
  short_palette.insert(short_palette.end(), {40, 40, 40, 0, 90, 90, 90, 0});
  // Index 1 is level 90, index 0 is level 40, and index 7 lies beyond the two entries. The fourth
  // byte is padding.
  short_palette.insert(short_palette.end(), {1, 0, 7, 0});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> pixels;
  };
  // With maxval 65535 a level is the sample divided by 257: 0x0080 gives 0.498 and so 0, 0x8080
  // gives 128. With maxval 1000, the samples 1, 2, 500 and 1000 come to 0.255, 0.51, 127.5 and
  // 255, hence 0, 1, 128 and 255. A sample of 320 over a maxval of 300 is held at 255.
  const Case cases[] = {
      {"inverted bmp palette", inverted, {255, 55}},
      {"two-entry bmp palette", short_palette, {90, 40, 0}},
      // 16-bit samples, big-endian, rounded to the nearest 8-bit level.
      {"pgm maxval 65535", Text("P5\n4 1\n65535\n\x00\x00\x00\x80\x80\x80\xff\xff"), {0, 0, 128, 255}},
      {"pgm maxval 1000", Text("P5\n4 1\n1000\n\x00\x01\x00\x02\x01\xf4\x03\xe8"), {0, 1, 128, 255}},
      {"pgm samples above maxval", Text("P5\n1 1\n300\n\x01\x40"), {255}},
      {"ppm maxval 65535", Text("P6\n1 1\n65535\n\x12\x34\xab\xcd\xff\x00"), {0x12, 0xab, 0xfe}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = omb_test::OutputPath("levels-input");
    WriteBytes(path, c.bytes);
    Image image;
    ImageFileKind kind;
    std::string error;
    ASSERT_TRUE(ombjpeg::ReadImageFile(path, &image, &kind, &error)) << error;
    EXPECT_EQ(image.pixels, c.pixels);
  }
}

TEST(OmbjpegImageFiles, GrayPngWithAlphaIsReadAsGrayInBothBuilds) {
  // 3 x 1, 8-bit gray with alpha: (10, 255), (200, 128), (90, 0).
  const std::vector<uint8_t> png = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x08, 0x04, 0x00, 0x00, 0x00, 0xb1, 0xe9, 0xdc, 0x3f, 0x00, 0x00, 0x00,
      0x0f, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xe0, 0xfa, 0x7f, 0xa2, 0x21, 0x8a, 0x01, 0x00, 0x0a, 0x92,
      0x02, 0xac, 0xcb, 0x45, 0x9a, 0xa5, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  const std::string path = omb_test::OutputPath("gray-alpha.png");
  WriteBytes(path, png);
  struct Case {
    const char* name;
    ombjpeg::AlphaMode alpha;
    std::vector<uint8_t> pixels;
  };
  // Over white, level 200 at alpha 128 becomes (200 * 128 + 255 * 127) / 255 = 227.4, so 227, and
  // alpha 0 gives pure white. Dropping alpha leaves the stored levels, even the 90 that was fully
  // transparent.
  const Case cases[] = {{"over white", ombjpeg::AlphaMode::kOverWhite, {10, 227, 255}},
                        {"dropped", ombjpeg::AlphaMode::kDrop, {10, 200, 90}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ombjpeg::ReadOptions options;
    options.alpha = c.alpha;
    ombjpeg::DibBuffer dib;
    ImageFileKind kind;
    std::string error;
    ASSERT_TRUE(ombjpeg::ReadImageIntoDib(path, options, &dib, &kind, &error)) << error;
    EXPECT_EQ(kind, ImageFileKind::kPng);
    const Image image = ombjpeg::ImageFromDib(dib.header(), nullptr);
    // Blending with white must not turn the image into a colour one.
    EXPECT_TRUE(image.gray);
    EXPECT_EQ(image.pixels, c.pixels);
  }
}

TEST(OmbjpegImageFiles, BadFilesAreRefusedWithTheReason) {
  std::vector<uint8_t> colorPalette = BmpHeader(2, 2, 8, 0, 2);
  // Palette entries are blue, green, red and a spare byte, so the second one is pure red, which no
  // gray level matches.
  colorPalette.insert(colorPalette.end(), {0, 0, 0, 0, 0, 0, 255, 0});
  // Two rows of two indices, each padded to four bytes, make the pixel data complete, so the
  // palette is the only reason to refuse the file.
  colorPalette.resize(colorPalette.size() + 8, 0);
  std::vector<uint8_t> truncatedBmp = BmpHeader(4, 4, 24, 0, 0);
  // A 24-bit row of four pixels is 12 bytes and needs no padding, so four rows take 48 bytes and
  // the file is one short.
  truncatedBmp.resize(truncatedBmp.size() + 47, 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  // The bitmaps that are only a header show that the header is judged before the pixel data is
  // missed: they must be refused for their depth, compression or size, not as truncated. 70000 x 2
  // has few pixels, so a side has a limit of its own, while 60000 x 60000 is too much as a whole.
  // The number of twelve digits does not fit 32 bits, and its message leaves the dimensions out.
  const Case cases[] = {
      {"empty", {}, "not a PPM, PGM, BMP, PNG, TIFF or JPEG file"},
      {"unknown magic", Text("GIF89a"), "not a PPM, PGM, BMP, PNG, TIFF or JPEG file"},
      {"ascii ppm", Text("P3\n1 1\n255\n0 0 0\n"), "not a PPM, PGM, BMP, PNG, TIFF or JPEG file"},
      {"no dimensions", Text("P6\nwide high\n255\n"), "malformed PNM header"},
      {"missing maxval", Text("P6\n2 2\n"), "malformed PNM header"},
      {"maxval 65536", Text("P6\n1 1\n65536\n\0\0\0\0\0\0"), "maxval 65536 is not supported (only 255 to 65535)"},
      {"maxval 15", Text("P5\n1 1\n15\n\x01"), "maxval 15 is not supported (only 255 to 65535)"},
      {"truncated 16-bit ppm", Text("P6\n1 1\n65535\n\0\0\0\0\0"), "truncated pixel data (5 of 6 bytes)"},
      {"zero width", Text("P6\n0 5\n255\n"), "zero width or height"},
      {"huge", Text("P6\n100000 100000\n255\n"), "image dimensions 100000 x 100000 are too large"},
      {"too many pixels", Text("P5\n60000 60000\n255\n"), "image dimensions 60000 x 60000 are too large"},
      {"endless number", Text("P6\n123456789012 1\n255\n"), "image dimensions are too large"},
      {"truncated ppm", Text("P6\n2 2\n255\n\1\2\3\4\5\6\7"), "truncated pixel data (7 of 12 bytes)"},
      {"truncated bmp header", Text("BM\0\0\0\0"), "truncated BMP header"},
      {"16-bit bmp", BmpHeader(2, 2, 16, 0, 0), "BMP with 16 bits per pixel is not supported (only 24 and 8)"},
      {"compressed bmp", BmpHeader(2, 2, 8, 1, 0), "compressed BMP is not supported"},
      {"zero-height bmp", BmpHeader(2, 0, 24, 0, 0), "zero width or height"},
      {"huge bmp", BmpHeader(70000, 2, 24, 0, 0), "image dimensions 70000 x 2 are too large"},
      {"colour palette", colorPalette, "8-bit BMP with a colour palette is not supported (only gray)"},
      {"truncated bmp", truncatedBmp, "truncated pixel data (47 of 48 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = omb_test::OutputPath("bad-input");
    WriteBytes(path, c.bytes);
    Image image;
    ImageFileKind kind;
    std::string error;
    EXPECT_FALSE(ombjpeg::ReadImageFile(path, &image, &kind, &error));
    EXPECT_EQ(error, c.reason);
    // A refused file must leave no pixels in the image, which starts out empty in each case.
    EXPECT_TRUE(image.pixels.empty());
  }
  Image image;
  ImageFileKind kind;
  std::string error;
  EXPECT_FALSE(ombjpeg::ReadImageFile(omb_test::OutputPath("does-not-exist.ppm"), &image, &kind, &error));
  // For a file that cannot be opened only the presence of a reason is checked, not its wording.
  EXPECT_FALSE(error.empty());
}

}  // namespace
