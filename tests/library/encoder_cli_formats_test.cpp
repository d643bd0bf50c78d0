// The input formats of ombjpeg end to end (native build): PNG of every
// colour type and depth, TIFF of every supported compression and depth and
// 16-bit PNM, each encoding to the same bytes as the same pixels given as an
// 8-bit PPM or PGM, read whole or by rows; and malformed or truncated files of each format (BMP and
// 8-bit PNM too) failing with one line and nothing written.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image_files.h"
#include "support/cli_runner.h"
#include "support/crafted_image_files.h"
#include "support/test_images.h"

namespace {

using omb_test::Quote;
using omb_test::RunOmbjpeg;

// A 24-bit row is 39 bytes and is padded to 40, an 8-bit row goes from 13 to 16, and neither side
// is a multiple of 8. In a 1-bit PNG the 13 pixels leave three bits of the second byte unused.
constexpr int kWidth = 13, kHeight = 11;  // odd: DIB row padding, partial blocks

omb_test::Rgb Pixel(int x, int y) { return omb_test::PatternPixel(x, y, kWidth, kHeight); }
// Alpha moves by 53 for a step to the right and by 97 for a step down, modulo 256, so neighbouring
// pixels differ strongly: 0 at (0, 0), 53 at (1, 0) and 97 at (0, 1).
uint8_t AlphaAt(int x, int y) { return static_cast<uint8_t>((x * 53 + y * 97) % 256 == 7 ? 0 : (x * 53 + y * 97) % 256); }
// The 127 rounds the division to the nearest level. Alpha 255 returns c unchanged and alpha 0
// returns 255; c = 200 with a = 128 gives 58112 / 255, so 227.
uint8_t OnWhite(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255); }

// One image in the file's own samples (channels per pixel, 8 or 16 bits),
// and the 8-bit image that ombjpeg must see.
struct Source {
  int channels = 3;
  int depth = 8;
  // The channels of a pixel lie next to each other, alpha last. Values are in the range of the
  // depth, 0 to 3 at depth 2 for instance; for an indexed image they are palette indices.
  std::vector<uint16_t> samples;  // top row first
  // This image never has an alpha channel: alpha is already blended or left out here.
  ombjpeg::Image expected;
};

// With kNone the file has no alpha at all. The other two store it: kComposite expects the colours
// blended with white, kDrop expects them as stored.
enum class AlphaUse { kNone, kComposite, kDrop };

// Gray (1 or 2 channels) or colour (3 or 4) samples of the pattern at depth.
Source MakeSource(bool gray, AlphaUse alpha, int depth) {
  // The samples and the expected pixels are filled in the same loop from the same rounded levels,
  // so what a reader should return is known exactly. Alpha is stored as 8 or 16 bits only, so
  // sources with alpha must use one of those depths.
  Source s;
  s.channels = (gray ? 1 : 3) + (alpha == AlphaUse::kNone ? 0 : 1);
  s.depth = depth;
  s.expected.width = kWidth;
  s.expected.height = kHeight;
  s.expected.gray = gray;
  // A 16-bit source also has just 256 levels, so that each of its samples has an exact 8-bit value
  // and no rounding in the reader enters the comparison.
  const int levels = (1 << (depth > 8 ? 8 : depth)) - 1;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const omb_test::Rgb c = Pixel(x, y);
      std::vector<uint8_t> colors = gray ? std::vector<uint8_t>{c.g} : std::vector<uint8_t>{c.r, c.g, c.b};
      const uint8_t a = AlphaAt(x, y);
      for (uint8_t& v : colors) {
        // At depth 2, a value of 200 becomes level 200 * 3 / 255 = 2, which stands for 2 * 255 / 3
        // = 170. The division back is exact, since 1, 3, 15 and 255 all divide 255.
        const int level = v * levels / 255;  // what the depth can hold
        v = static_cast<uint8_t>(level * 255 / levels);
        // Multiplying by 257 repeats the byte: 200 becomes 51400, or 0xC8C8.
        s.samples.push_back(static_cast<uint16_t>(depth == 16 ? v * 257 : level));
        s.expected.pixels.push_back(alpha == AlphaUse::kComposite ? OnWhite(v, a) : v);
      }
      if (alpha != AlphaUse::kNone) s.samples.push_back(static_cast<uint16_t>(depth == 16 ? a * 257 : a));
    }
  return s;
}

void WritePng(const std::string& path, const Source& s, int colorType, bool interlaced,
              const std::vector<png_color>& palette = {}, const std::vector<png_byte>& trns = {},
              const png_color_16* trnsColor = nullptr) {
  // The colour type has to agree with the channels of the source, since the rows below are laid
  // out by the channel count while libpng reads them by the type.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, where setjmp then returns nonzero. The
  // normal ending is not reached in that case, so the write structure and the file are released
  // here. The failure is recorded, but the calling test goes on.
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << "libpng could not write " << path;
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, kWidth, kHeight, s.depth, colorType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  // An indexed image passes one alpha byte per palette entry; a gray image passes a single
  // transparent level instead and no array.
  if (!trns.empty() || trnsColor)
    png_set_tRNS(png, info, trns.empty() ? nullptr : trns.data(), static_cast<int>(trns.size()), trnsColor);
  png_write_info(png, info);
  // The rows hold one sample per byte, and packing makes libpng squeeze them into 1, 2 or 4 bits.
  // Both this call and the swap below test the bit depth that libpng takes from the header, so
  // they come after png_write_info; made earlier, the swap would have no effect.
  if (s.depth < 8) png_set_packing(png);
  if (s.depth == 16) png_set_swap(png);  // our samples are little-endian words in memory
  const int bytesPerSample = s.depth == 16 ? 2 : 1;
  std::vector<png_byte> image(static_cast<size_t>(kWidth) * kHeight * s.channels * bytesPerSample);
  for (size_t i = 0; i < s.samples.size(); ++i) {
    if (bytesPerSample == 2) {
      // The low byte goes first whatever the machine's own order, which is what the swap above
      // expects; PNG itself stores the high byte first.
      image[2 * i] = static_cast<png_byte>(s.samples[i]);
      image[2 * i + 1] = static_cast<png_byte>(s.samples[i] >> 8);
    } else {
      image[i] = static_cast<png_byte>(s.samples[i]);
    }
  }
  std::vector<png_bytep> rows(kHeight);
  // png_write_image wants a pointer to every row because an interlaced image is written in several
  // passes over the whole picture, which it runs by itself.
  for (int y = 0; y < kHeight; ++y) rows[y] = image.data() + static_cast<size_t>(y) * kWidth * s.channels * bytesPerSample;
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// An indexed image of `entries` pattern colours, with alpha per entry.
Source MakePaletteSource(int depth, bool withTrns, AlphaUse alpha, std::vector<png_color>* palette,
                         std::vector<png_byte>* trns) {
  // The caller gets the palette and the alpha table back to hand to WritePng, so both are emptied
  // first and filled with 2, 4, 16 or 256 entries. The source itself holds indices only, while its
  // expected image holds the colours they lead to.
  const int entries = 1 << depth;
  palette->clear();
  trns->clear();
  for (int i = 0; i < entries; ++i) {
    // The position in the pattern repeats after 13 * 11 = 143 entries, so at depth 8 some entries
    // share a colour and differ only in alpha.
    const omb_test::Rgb c = Pixel((i * 7) % kWidth, (i * 3) % kHeight);
    palette->push_back(png_color{c.r, c.g, c.b});
    // Alpha climbs evenly from transparent to opaque: the four entries of depth 2 get 0, 85, 170
    // and 255.
    if (withTrns) trns->push_back(static_cast<png_byte>(i * 255 / (entries - 1)));
  }
  Source s;
  s.channels = 1;
  s.depth = depth;
  s.expected.width = kWidth;
  s.expected.height = kHeight;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // Up to depth 4 the modulo keeps the index inside the palette. At depth 8 it changes
      // nothing, as the largest index is 12 * 5 + 10 * 3 = 90.
      const int index = (x * 5 + y * 3) % entries;
      s.samples.push_back(static_cast<uint16_t>(index));
      const png_color& c = (*palette)[index];
      // Without a transparency table every entry is opaque. With one, the alpha changes the
      // expected colour only when it is composited, not when it is dropped.
      const uint8_t a = withTrns ? (*trns)[index] : 255;
      for (uint8_t v : {c.red, c.green, c.blue})
        s.expected.pixels.push_back(alpha == AlphaUse::kComposite ? OnWhite(v, a) : v);
    }
  return s;
}

void WriteTiff(const std::string& path, const Source& s, uint16_t compression, uint16_t photometric,
               uint16_t extra = 0) {
  // Writes the samples line by line through libtiff. The photometric value must suit the channel
  // count, and extra names the kind of the last channel, with 0 leaving the tag out.
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.depth);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.channels);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  // The predictor stores each sample as the difference from its left neighbour, so the LZW cases
  // also need the reader to undo that.
  if (compression == COMPRESSION_LZW) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // Eleven rows at four to a strip make strips of 4, 4 and 3 rows, the last one short.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);  // several strips
  if (extra) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  const size_t perRow = static_cast<size_t>(kWidth) * s.channels;
  std::vector<uint8_t> bytes(perRow);
  std::vector<uint16_t> words(perRow);
  for (int y = 0; y < kHeight; ++y) {
    for (size_t i = 0; i < perRow; ++i) {
      uint16_t v = s.samples[y * perRow + i];
      // Where the smallest value means white, the levels are stored inverted, 200 as 55, while the
      // expected image keeps 200. The inversion would reach an alpha channel too, so this
      // photometric is for sources without one.
      if (photometric == PHOTOMETRIC_MINISWHITE) v = static_cast<uint16_t>((s.depth == 16 ? 65535 : 255) - v);
      // Both widths are filled and the depth chooses which buffer is written. The 16-bit words are
      // in the machine's own order, which is what libtiff takes.
      words[i] = v;
      bytes[i] = static_cast<uint8_t>(v);
    }
    ASSERT_EQ(TIFFWriteScanline(tif, s.depth == 16 ? static_cast<void*>(words.data()) : bytes.data(), y, 0), 1);
  }
  // Closing writes the image directory, so the file cannot be read before this.
  TIFFClose(tif);
}

// For 16-bit sources without alpha: one channel gives a P5 file and anything else a P6, neither of
// which has room for a fourth sample. Each sample is written high byte first, as PNM requires.
void WritePnm16(const std::string& path, const Source& s) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "%s\n%d %d\n65535\n", s.channels == 1 ? "P5" : "P6", kWidth, kHeight);
  for (uint16_t v : s.samples) {
    std::fputc(v >> 8, f);
    std::fputc(v & 0xFF, f);
  }
  std::fclose(f);
}

// The file does not exist until the test calls write with a path. The source it returns carries
// the expected pixels that the test turns into the reference file.
struct FormatCase {
  std::string name;
  std::function<Source(const std::string& path)> write;  // writes the file, returns what it holds
  // This text is pasted into the command line as it stands, so it is empty when there is nothing
  // to add. The test also searches it for "--alpha drop".
  const char* options;                                   // besides the quality
};

// The two helpers below turn a row of parameters into a case; cases that need a palette, a
// transparent level or changed samples are added by hand. To add a plain format, one more call of
// a helper is enough.
std::vector<FormatCase> FormatCases() {
  std::vector<FormatCase> cases;
  auto png = [&cases](const char* name, bool gray, AlphaUse alpha, int depth, bool interlaced, const char* options) {
    const int type = gray ? (alpha == AlphaUse::kNone ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_GRAY_ALPHA)
                          : (alpha == AlphaUse::kNone ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA);
    // The parameters are captured by value because the function runs long after this helper has
    // returned.
    cases.push_back({name, [=](const std::string& path) {
                       Source s = MakeSource(gray, alpha, depth);
                       WritePng(path, s, type, interlaced);
                       return s;
                     },
                     options});
  };
  png("png gray 1", true, AlphaUse::kNone, 1, false, "");
  png("png gray 2", true, AlphaUse::kNone, 2, false, "");
  png("png gray 4", true, AlphaUse::kNone, 4, false, "");
  png("png gray 8", true, AlphaUse::kNone, 8, false, "");
  png("png gray 16", true, AlphaUse::kNone, 16, false, "");
  png("png gray 8 interlaced", true, AlphaUse::kNone, 8, true, "");
  png("png gray alpha 8 on white", true, AlphaUse::kComposite, 8, false, "");
  png("png gray alpha 16 on white", true, AlphaUse::kComposite, 16, false, "");
  png("png gray alpha 8 dropped", true, AlphaUse::kDrop, 8, false, "--alpha drop");
  png("png rgb 8", false, AlphaUse::kNone, 8, false, "");
  png("png rgb 16", false, AlphaUse::kNone, 16, false, "");
  png("png rgb 8 interlaced", false, AlphaUse::kNone, 8, true, "");
  png("png rgba 8 on white", false, AlphaUse::kComposite, 8, false, "");
  // Here the white background is asked for by name, while the 8-bit case above relies on the
  // default; both must give the same blending.
  png("png rgba 16 on white", false, AlphaUse::kComposite, 16, false, "--alpha white");
  png("png rgba 8 interlaced on white", false, AlphaUse::kComposite, 8, true, "");
  png("png rgba 8 dropped", false, AlphaUse::kDrop, 8, false, "--alpha drop");
  png("png rgba 16 dropped", false, AlphaUse::kDrop, 16, false, "--alpha drop");
  for (int depth : {1, 2, 4, 8}) {
    struct Variant {
      const char* name;
      bool trns;
      AlphaUse alpha;
      const char* options;
    };
    const Variant variants[] = {{"", false, AlphaUse::kNone, ""},
                                {" with transparency", true, AlphaUse::kComposite, ""},
                                {" transparency dropped", true, AlphaUse::kDrop, "--alpha drop"}};
    for (const Variant& variant : variants) {
      // The copy taken by the capture includes the variant, whose array is gone by the time the
      // file is written.
      cases.push_back({"png palette " + std::to_string(depth) + variant.name, [=](const std::string& path) {
                         std::vector<png_color> palette;
                         std::vector<png_byte> trns;
                         Source s = MakePaletteSource(depth, variant.trns, variant.alpha, &palette, &trns);
                         WritePng(path, s, PNG_COLOR_TYPE_PALETTE, false, palette, trns);
                         return s;
                       },
                       variant.options});
    }
  }
  cases.push_back({"png gray with a transparent level", [](const std::string& path) {
                     Source s = MakeSource(true, AlphaUse::kNone, 8);
                     // Level of the first pixel is transparent: white wherever it occurs.
                     const uint16_t level = s.samples[0];
                     png_color_16 key{};
                     // For a gray image libpng uses only the gray field of the key, in the
                     // sample's own range. At 8 bits the sample and the expected level are the
                     // same number.
                     key.gray = level;
                     for (size_t i = 0; i < s.samples.size(); ++i)
                       if (s.samples[i] == level) s.expected.pixels[i] = 255;
                     WritePng(path, s, PNG_COLOR_TYPE_GRAY, false, {}, {}, &key);
                     return s;
                   },
                   ""});
  auto tiff = [&cases](const char* name, bool gray, AlphaUse alpha, int depth, uint16_t compression,
                       uint16_t photometric, const char* options) {
    // Alpha is marked as unassociated here, meaning that the colours are stored unmultiplied, just
    // as MakeSource makes them.
    cases.push_back({name, [=](const std::string& path) {
                       Source s = MakeSource(gray, alpha, depth);
                       WriteTiff(path, s, compression, photometric,
                                 alpha == AlphaUse::kNone ? 0 : EXTRASAMPLE_UNASSALPHA);
                       return s;
                     },
                     options});
  };
  tiff("tiff rgb 8 uncompressed", false, AlphaUse::kNone, 8, COMPRESSION_NONE, PHOTOMETRIC_RGB, "");
  tiff("tiff rgb 8 lzw", false, AlphaUse::kNone, 8, COMPRESSION_LZW, PHOTOMETRIC_RGB, "");
  tiff("tiff rgb 8 deflate", false, AlphaUse::kNone, 8, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, "");
  tiff("tiff rgb 16 uncompressed", false, AlphaUse::kNone, 16, COMPRESSION_NONE, PHOTOMETRIC_RGB, "");
  tiff("tiff rgb 16 lzw", false, AlphaUse::kNone, 16, COMPRESSION_LZW, PHOTOMETRIC_RGB, "");
  tiff("tiff rgb 16 deflate", false, AlphaUse::kNone, 16, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, "");
  tiff("tiff gray 8 uncompressed", true, AlphaUse::kNone, 8, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, "");
  tiff("tiff gray 8 lzw", true, AlphaUse::kNone, 8, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, "");
  tiff("tiff gray 8 deflate", true, AlphaUse::kNone, 8, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISBLACK, "");
  tiff("tiff gray 16 deflate", true, AlphaUse::kNone, 16, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISBLACK, "");
  // The source is an ordinary gray one. WriteTiff does the inverting, so the reader has to turn
  // the levels back to match.
  tiff("tiff gray 8 white is zero", true, AlphaUse::kNone, 8, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, "");
  tiff("tiff rgba 8 on white", false, AlphaUse::kComposite, 8, COMPRESSION_LZW, PHOTOMETRIC_RGB, "");
  tiff("tiff rgba 16 dropped", false, AlphaUse::kDrop, 16, COMPRESSION_NONE, PHOTOMETRIC_RGB, "--alpha drop");
  tiff("tiff gray alpha 8 on white", true, AlphaUse::kComposite, 8, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, "");
  tiff("tiff gray alpha 16 on white", true, AlphaUse::kComposite, 16, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, "");
  for (const int depth : {8, 16}) {
    // Associated alpha: the colours are stored multiplied by alpha, and over
    // white they become c + 255 - a.
    cases.push_back({"tiff rgba " + std::to_string(depth) + " associated alpha on white",
                     [depth](const std::string& path) {
                       // MakeSource gives unmultiplied colours, so this loop rewrites both sides:
                       // the stored colours are multiplied by alpha and the expected pixels are
                       // worked out anew from the rounded products. Alpha itself stays as it was.
                       Source s = MakeSource(false, AlphaUse::kComposite, depth);
                       const int scale = depth == 16 ? 257 : 1;
                       for (size_t p = 0; p < s.expected.pixels.size() / 3; ++p) {
                         // Dividing by 257 recovers the 8-bit value exactly, as the 16-bit samples
                         // are multiples of it.
                         const unsigned a = s.samples[4 * p + 3] / scale;
                         for (int c = 0; c < 3; ++c) {
                           // Colour 200 with alpha 128 is stored as (25600 + 127) / 255 = 100, and
                           // over white it is 100 + 255 - 128 = 227. The rounding is done in 8
                           // bits even for the 16-bit file, so both depths expect the same pixels.
                           const unsigned premultiplied = (s.samples[4 * p + c] / scale * a + 127) / 255;
                           s.samples[4 * p + c] = static_cast<uint16_t>(premultiplied * scale);
                           s.expected.pixels[3 * p + c] = static_cast<uint8_t>(std::min(255u, premultiplied + 255 - a));
                         }
                       }
                       WriteTiff(path, s, COMPRESSION_NONE, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA);
                       return s;
                     },
                     ""});
  }
  cases.push_back({"ppm 16", [](const std::string& path) {
                     Source s = MakeSource(false, AlphaUse::kNone, 16);
                     WritePnm16(path, s);
                     return s;
                   },
                   ""});
  cases.push_back({"pgm 16", [](const std::string& path) {
                     Source s = MakeSource(true, AlphaUse::kNone, 16);
                     WritePnm16(path, s);
                     return s;
                   },
                   ""});
  return cases;
}

// Each case is checked by four routes against one source: encoded with a preview, encoded without
// one, read whole into a DIB, and read row by row. The two encodes are compared with a JPEG made
// from the plain 8-bit file, the two reads with the expected pixels.
TEST(OmbjpegFormats, EveryFormatEncodesLikeThe8BitFile) {
  int index = 0;
  for (const FormatCase& c : FormatCases()) {
    SCOPED_TRACE(c.name);
    // The running number gives every case its own set of files, so no case can pass on the output
    // of another.
    const std::string stem = omb_test::OutputPath("format-" + std::to_string(index++));
    const Source source = c.write(stem + ".in");
    const std::string reference = stem + (source.expected.gray ? ".pgm" : ".ppm");
    std::string error;
    ASSERT_TRUE(ombjpeg::WriteImageFile(reference, source.expected,
                                        source.expected.gray ? ombjpeg::ImageFileKind::kPgm : ombjpeg::ImageFileKind::kPpm,
                                        &error))
        << error;
    const auto run = RunOmbjpeg("encode " + Quote(stem + ".in") + " " + Quote(stem + ".jpg") + " --quality 10 " +
                                c.options + " --preview " + Quote(stem + ".preview.pgm"));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The reference run uses the same quality but no alpha option, since its pixels are already
    // blended or stripped of alpha.
    const auto expected = RunOmbjpeg("encode " + Quote(reference) + " " + Quote(stem + ".ref.jpg") + " --quality 10");
    ASSERT_EQ(expected.exit_code, 0) << expected.err;
    EXPECT_EQ(omb_test::ReadFileBytes(stem + ".jpg"), omb_test::ReadFileBytes(stem + ".ref.jpg"));
    // Without a preview the file is read by rows where its format allows.
    const auto banded = RunOmbjpeg("encode " + Quote(stem + ".in") + " " + Quote(stem + ".bands.jpg") +
                                   " --quality 10 " + c.options);
    ASSERT_EQ(banded.exit_code, 0) << banded.err;
    EXPECT_EQ(omb_test::ReadFileBytes(stem + ".bands.jpg"), omb_test::ReadFileBytes(stem + ".ref.jpg"));
    // The pixels themselves, so that a difference has a place.
    ombjpeg::ReadOptions options;
    // The library calls below do not see the command line, so the alpha choice is carried over by
    // hand.
    if (std::string(c.options).find("--alpha drop") != std::string::npos) options.alpha = ombjpeg::AlphaMode::kDrop;
    ombjpeg::DibBuffer dib;
    ombjpeg::ImageFileKind kind;
    ASSERT_TRUE(ombjpeg::ReadImageIntoDib(stem + ".in", options, &dib, &kind, &error)) << error;
    const ombjpeg::Image read = ombjpeg::ImageFromDib(dib.header(), nullptr);
    EXPECT_EQ(read.gray, source.expected.gray);
    EXPECT_EQ(read.pixels, source.expected.pixels);
    // And row by row: only an interlaced PNG must be read whole.
    ombjpeg::ImageMetadata metadata;
    std::unique_ptr<ombjpeg::ImageRows> rows = ombjpeg::OpenImageRows(stem + ".in", options, &kind, &metadata, &error);
    // The name of the case decides what is expected: without rows if it contains "interlaced",
    // with rows otherwise. A new case must be named with that in mind.
    EXPECT_EQ(!rows, std::string(c.name).find("interlaced") != std::string::npos) << error;
    if (rows) {
      // The row buffer is sized from these values, so a wrong one ends the test before any row is
      // read.
      ASSERT_EQ(rows->gray, read.gray);
      ASSERT_EQ(rows->width, read.width);
      ASSERT_EQ(rows->height, read.height);
      const size_t rowBytes = static_cast<size_t>(rows->width) * (rows->gray ? 1 : 3);
      std::vector<uint8_t> row(rowBytes), rgb;
      for (int32_t y = 0; y < rows->height; ++y) {
        // Next is called once per row from the top, and each row holds the pixels alone, without
        // the padding of a DIB.
        ASSERT_TRUE(rows->Next(row.data(), &error)) << error;
        for (size_t i = 0; i < rowBytes; i += rows->gray ? 1 : 3) {
          // The rows come blue first, as in the DIB.
          if (rows->gray) rgb.push_back(row[i]);
          else rgb.insert(rgb.end(), {row[i + 2], row[i + 1], row[i]});
        }
      }
      EXPECT_EQ(rgb, source.expected.pixels);
    }
  }
}

// The vector is taken by value, so the source file stays whole for the next cut. The size must not
// exceed its length, since a larger one would append zeros.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// Valid files are written first and read back, then damaged in memory, so each case has only the
// fault given to it. The reason may vary here; the form of the failure may not.
TEST(OmbjpegFormats, MalformedFilesFailWithOneLineAndWriteNothing) {
  const std::string pngPath = omb_test::OutputPath("malformed-source.png");
  WritePng(pngPath, MakeSource(false, AlphaUse::kNone, 8), PNG_COLOR_TYPE_RGB, false);
  const std::string tiffPath = omb_test::OutputPath("malformed-source.tif");
  WriteTiff(tiffPath, MakeSource(false, AlphaUse::kNone, 8), COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB);
  const std::string tiff16Path = omb_test::OutputPath("malformed-source16.tif");
  WriteTiff(tiff16Path, MakeSource(true, AlphaUse::kNone, 16), COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK);
  const std::vector<uint8_t> png = omb_test::ReadFileBytes(pngPath);
  const std::vector<uint8_t> tiff = omb_test::ReadFileBytes(tiffPath);
  const std::vector<uint8_t> tiff16 = omb_test::ReadFileBytes(tiff16Path);
  std::vector<uint8_t> badCrc = png;
  // The signature takes 8 bytes, the chunk length and type 4 each, and the header data 13, so its
  // checksum starts at byte 29.
  badCrc[29] ^= 0xFF;  // the IHDR's CRC
  std::vector<uint8_t> zeroWidth = png;
  // The width is the first field of the header data, at byte 8 + 4 + 4 = 16. The checksum is not
  // updated to match, so this case does not tell which of the two led to the refusal.
  zeroWidth[16] = zeroWidth[17] = zeroWidth[18] = zeroWidth[19] = 0;
  std::vector<uint8_t> badIfd = Cut(tiff, 8);
  // Bytes 4 to 7 of a TIFF hold the offset of its first directory. In a little-endian file these
  // three bytes alone move it to at least 16777215, while the file ends after 8.
  badIfd[4] = badIfd[5] = badIfd[6] = 0xFF;
  ombjpeg::Image small = MakeSource(false, AlphaUse::kNone, 8).expected;
  std::string error;
  const std::string ppmPath = omb_test::OutputPath("malformed-source.ppm");
  const std::string bmpPath = omb_test::OutputPath("malformed-source.bmp");
  ASSERT_TRUE(ombjpeg::WriteImageFile(ppmPath, small, ombjpeg::ImageFileKind::kPpm, &error)) << error;
  ASSERT_TRUE(ombjpeg::WriteImageFile(bmpPath, small, ombjpeg::ImageFileKind::kBmp24, &error)) << error;
  const std::vector<uint8_t> ppm8 = omb_test::ReadFileBytes(ppmPath);
  const std::vector<uint8_t> bmp = omb_test::ReadFileBytes(bmpPath);
  std::vector<uint8_t> pgm16 = {'P', '5', '\n', '3', ' ', '2', '\n', '6', '5', '5', '3', '5', '\n'};
  // Three by two samples of 16 bits need 12 bytes.
  pgm16.resize(pgm16.size() + 11, 0x80);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The last 12 bytes of a PNG are its whole IEND chunk: an empty chunk is just length, type and
  // checksum of 4 bytes each. That file still has all its pixels and must be refused all the same.
  const Case cases[] = {
      {"png signature only", Cut(png, 8)},
      {"png cut in the header", Cut(png, 20)},
      {"png cut in the pixels", Cut(png, png.size() / 2)},
      {"png without its end", Cut(png, png.size() - 12)},
      {"png with a broken header checksum", badCrc},
      {"png of zero width", zeroWidth},
      {"tiff header only", Cut(tiff, 8)},
      {"tiff directory out of the file", badIfd},
      {"tiff cut in the strips", Cut(tiff, tiff.size() / 3)},
      {"16-bit tiff cut short", Cut(tiff16, tiff16.size() - 200)},
      {"16-bit pgm one byte short", pgm16},
      {"8-bit ppm cut in the pixels", Cut(ppm8, ppm8.size() - 1)},
      {"bmp cut in the pixels", Cut(bmp, bmp.size() - 3)},
      {"bmp cut in the header", Cut(bmp, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share these names, so a file left behind by one case would also show up as a
    // failure in the cases after it.
    const std::string in = omb_test::OutputPath("malformed.in");
    const std::string out = omb_test::OutputPath("malformed.jpg");
    const std::string preview = omb_test::OutputPath("malformed-preview.ppm");
    std::FILE* f = std::fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    std::fclose(f);
    const auto r = RunOmbjpeg("encode " + Quote(in) + " " + Quote(out) + " --preview " + Quote(preview));
    // Exit code 1 is the program's own refusal; a crash would give another value.
    EXPECT_EQ(r.exit_code, 1);
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the message begins with the input's path.
    EXPECT_EQ(r.err.rfind(in + ": ", 0), 0u) << r.err;
    // A single newline means that the libraries' own warnings do not reach the user next to the
    // message.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
    // The check covers both outputs under their final names and under the same names with
    // ".partial", so neither a finished nor a half-written file may remain.
    for (const std::string& written : {out, out + ".partial", preview, preview + ".partial"})
      EXPECT_FALSE(omb_test::Exists(written)) << written;
  }
}

// A chunk that declares more than the file holds, a large image over a few
// bytes of data, strips outside the file: each is refused at once with what
// is wrong, before anything the size of the declaration is allocated (the
// run's allocations are capped at 64 MB where the sanitizer can cap them).
TEST(OmbjpegFormats, CraftedFilesAreRefusedAtOnceWithTheirReason) {
  using omb_test::PngChunk;
  using omb_test::TiffFile;
  using omb_test::TinyTiff;
  auto concat = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Signature, a 1 x 1 header, then a chunk of length 0x7fffffff: 75 bytes.
  auto hugeChunk = [&](const char* type) {
    std::vector<uint8_t> file = concat({omb_test::PngSignature(), omb_test::PngHeader(1, 1, 8, 2)});
    // This is 2147483647, the largest length that PNG allows for a chunk, and the number that the
    // expected messages quote.
    omb_test::PutBe32(&file, 0x7FFFFFFFu);
    // Four bytes are copied, the chunk type without the zero that ends the string.
    file.insert(file.end(), type, type + 4);
    file.resize(75, 'x');
    return file;
  };
  const std::vector<uint8_t> pixels = {10, 20, 30, 40, 50, 60};
  // At three bytes a pixel the declared image would take about 400 MB, while its data unpacks to
  // 100 bytes.
  const std::vector<uint8_t> largeImagePng =
      concat({omb_test::PngSignature(), omb_test::PngHeader(65535, 2048, 8, 2),
              PngChunk("IDAT", omb_test::StoredZlib(std::vector<uint8_t>(100, 0))), PngChunk("IEND", {})});
  TinyTiff largeTiff;
  largeTiff.width = 65535;
  largeTiff.height = 2048;
  largeTiff.strip = std::vector<uint8_t>(64, 0);
  // The copy differs only in its compression, yet another reason is expected. An uncompressed
  // strip has a length that follows from the image's size, so strip 0 itself is found to run past
  // the end; a compressed one has to be judged by the size of the file.
  TinyTiff largeLzwTiff = largeTiff;
  largeLzwTiff.compression = COMPRESSION_LZW;
  TinyTiff stripPastTheEnd;
  stripPastTheEnd.width = 3;
  stripPastTheEnd.height = 2;
  stripPastTheEnd.strip = std::vector<uint8_t>(6, 0);
  // The offset is close to 4 GB, in a file with only six bytes of pixels.
  stripPastTheEnd.stripOffset = 0xFFFF0000u;
  TinyTiff noDirectory = stripPastTheEnd;
  noDirectory.stripOffset = 0;
  // An offset of 0 in the header means that there is no first directory to go to.
  noDirectory.directoryOffset = 0;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;  // the line after "IN: "
  };
  // The four ancillary chunk types have to be refused with the same words. In the two checksum
  // cases the flags choose which chunk is damaged, and the message must name that very chunk.
  const Case cases[] = {
      {"png tEXt of 2 GB", hugeChunk("tEXt"),
       "unreadable PNG data: chunk tEXt of 2147483647 bytes lies past the end of the file"},
      {"png zTXt of 2 GB", hugeChunk("zTXt"),
       "unreadable PNG data: chunk zTXt of 2147483647 bytes lies past the end of the file"},
      {"png iTXt of 2 GB", hugeChunk("iTXt"),
       "unreadable PNG data: chunk iTXt of 2147483647 bytes lies past the end of the file"},
      {"png sPLT of 2 GB", hugeChunk("sPLT"),
       "unreadable PNG data: chunk sPLT of 2147483647 bytes lies past the end of the file"},
      {"png of 65535 x 2048 in 100 bytes of data", largeImagePng, "the file is too small to hold the image it declares"},
      {"png with a broken image data checksum", omb_test::PngRgb8(2, 1, pixels, false, true),
       "unreadable PNG data: chunk IDAT is damaged (its CRC does not match)"},
      {"png with a broken header checksum", omb_test::PngRgb8(2, 1, pixels, true, false),
       "unreadable PNG data: chunk IHDR is damaged (its CRC does not match)"},
      {"uncompressed tiff of 65535 x 2048 in 64 bytes", TiffFile(largeTiff),
       "TIFF strip 0 lies past the end of the file"},
      {"lzw tiff of 65535 x 2048 in 64 bytes", TiffFile(largeLzwTiff),
       "the file is too small to hold the image it declares"},
      {"tiff strip past the end", TiffFile(stripPastTheEnd), "TIFF strip 0 lies past the end of the file"},
      {"tiff without a directory", TiffFile(noDirectory),
       "unreadable TIFF data: the header points to no image directory"},
  };
  const char* previous = std::getenv("ASAN_OPTIONS");
  // The text is copied before setenv is called, because changing the variable may invalidate the
  // pointer from getenv. After that the pointer only tells whether the variable was set.
  const std::string saved = previous ? previous : "";
  // The limits are appended to the options already there, so those stay in force for the runs,
  // which inherit this environment. With allocator_may_return_null a request over 64 MB fails with
  // a null pointer instead of ending the program, so the exit code and message still show how the
  // program itself reacts.
  setenv("ASAN_OPTIONS", (saved + ":max_allocation_size_mb=64:allocator_may_return_null=1").c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = omb_test::OutputPath("crafted.in");
    const std::string out = omb_test::OutputPath("crafted.jpg");
    std::FILE* f = std::fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    std::fclose(f);
    const auto r = RunOmbjpeg("encode " + Quote(in) + " " + Quote(out));
    EXPECT_EQ(r.exit_code, 1);
    // The whole error output is compared, so an extra line or a different reason fails the case.
    EXPECT_EQ(r.err, in + ": " + c.reason + "\n");
    EXPECT_FALSE(omb_test::Exists(out));
  }
  // The later tests of this process must see the environment as it was, and a variable that was
  // not set is removed rather than left empty.
  if (previous) setenv("ASAN_OPTIONS", saved.c_str(), 1);
  else unsetenv("ASAN_OPTIONS");
}

// A pipe cannot be read by readers that seek: it is refused as such, not
// parsed as a damaged file.
TEST(OmbjpegFormats, PipeInputNeedsASeekableFile) {
  const std::string out = omb_test::OutputPath("pipe.jpg");
  const std::string err = omb_test::OutputPath("pipe.err");
  // The doubled backslashes leave \n for the shell's printf to turn into newlines. The 2 x 1 image
  // is complete with its six bytes, so only the pipe can be the reason for the refusal.
  const std::string command = "printf 'P6\\n2 1\\n255\\nabcdef' | '" + std::string(OMBJPEG_PATH) +
                              "' encode /dev/stdin " + Quote(out) + " 2>" + Quote(err);
  // The status of a pipeline is that of its last command, here ombjpeg. If the shell did not exit
  // normally, -1 is compared instead and the check fails.
  const int status = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
  EXPECT_EQ(omb_test::ReadText(err), "/dev/stdin: needs a seekable file (not a pipe, FIFO or device)\n");
  EXPECT_FALSE(omb_test::Exists(out));
}

}  // namespace
