// JPEG files as ombjpeg's input (native build): baseline, progressive,
// subsampled and gray files written by libjpeg-turbo encode to the same
// bytes as their libjpeg-turbo decoding given as PPM or PGM; their ICC
// profile and EXIF come out of the reader as stored; CMYK, YCCK, 12-bit and
// truncated files are refused with one line and nothing written.
#include <gtest/gtest.h>

#include <stdio.h>

#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_files.h"
#include "support/cli_runner.h"
#include "support/jpeg_decode.h"
#include "support/test_images.h"

namespace {

using omb_test::Quote;
using omb_test::RunOmbjpeg;

// Both sizes leave a remainder: 61 is 7 blocks of 8 plus 5, or 3 MCUs of 16 plus 13, and 37 is 4
// blocks plus 5, or 2 MCUs plus 5. The right and bottom edges therefore need padding whether the
// luma is subsampled or not.
constexpr int kWidth = 61, kHeight = 37;  // partial blocks and MCUs

// A default-constructed recipe gives a baseline 4:2:0 colour file without restarts or metadata;
// the tests change just the fields they need. `input` also sets the number of channels per pixel
// that WriteJpeg supplies, so `stored` has to be a space libjpeg can convert it to.
struct JpegRecipe {
  J_COLOR_SPACE input = JCS_RGB;   // JCS_GRAYSCALE, JCS_RGB or JCS_CMYK
  J_COLOR_SPACE stored = JCS_YCbCr;
  bool progressive = false;
  int subsampling = 2;             // luma sampling factor, both directions
  int restartRows = 0;
  std::vector<uint8_t> icc;
  std::vector<uint8_t> exif;       // from the TIFF header on
};

// A JPEG file of the test pattern written by libjpeg-turbo.
std::vector<uint8_t> WriteJpeg(const JpegRecipe& recipe) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  const int channels = recipe.input == JCS_GRAYSCALE ? 1 : recipe.input == JCS_CMYK ? 4 : 3;
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = channels;
  cinfo.in_color_space = recipe.input;
  // The order matters from here on. jpeg_set_defaults needs the input colour space,
  // jpeg_set_colorspace refills the component table including its sampling factors, and so the
  // luma factor can be overridden only after it. The progressive scan script depends on the
  // components too and comes last.
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, recipe.stored);
  jpeg_set_quality(&cinfo, 85, TRUE);
  cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = recipe.subsampling;
  cinfo.restart_in_rows = recipe.restartRows;
  if (recipe.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // Extra markers must be written between jpeg_start_compress and the first scanline, so that they
  // land ahead of the frame header. The six bytes Exif, 0, 0 are what marks an APP1 segment as
  // EXIF; the recipe holds only what follows them.
  if (!recipe.exif.empty()) {
    std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), recipe.exif.begin(), recipe.exif.end());
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
  }
  if (!recipe.icc.empty()) jpeg_write_icc_profile(&cinfo, recipe.icc.data(), static_cast<unsigned>(recipe.icc.size()));
  std::vector<uint8_t> row(static_cast<size_t>(kWidth) * channels);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const omb_test::Rgb c = omb_test::PatternPixel(x, y, kWidth, kHeight);
      // The fourth value gives the CMYK inputs a varying K channel, while a gray file takes the
      // pattern's green as its one sample.
      const uint8_t values[4] = {c.r, c.g, c.b, static_cast<uint8_t>(255 - c.g)};
      for (int k = 0; k < channels; ++k) row[x * channels + k] = channels == 1 ? c.g : values[k];
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // jpeg_mem_dest allocates the buffer and leaves it to the caller; its pointer and size are final
  // once jpeg_finish_compress has run. Destroying the compressor does not release it, hence the
  // copy and the free.
  std::vector<uint8_t> bytes(buffer, buffer + size);
  free(buffer);
  return bytes;
}

// The fatal assertions need a function returning void, and a failing one leaves this helper but
// not the test that called it.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

TEST(OmbjpegJpegInput, EncodesLikeItsDecodingAsPnm) {
  struct Case {
    const char* name;
    JpegRecipe recipe;
  };
  JpegRecipe progressive, gray, full, restarts;
  progressive.progressive = true;
  // Gray needs both colour spaces set, since the default `stored` would ask for YCbCr, and a
  // factor of 1 because there is no chroma to subsample against.
  gray.input = gray.stored = JCS_GRAYSCALE;
  gray.subsampling = 1;
  full.subsampling = 1;
  restarts.restartRows = 1;
  const Case cases[] = {{"baseline-420", JpegRecipe()}, {"progressive-420", progressive}, {"gray", gray},
                        {"baseline-444", full},       {"restarts", restarts}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> jpeg = WriteJpeg(c.recipe);
    // The test's own decoding becomes the PNM, so the two encoder runs below differ in nothing but
    // the input format. If the tool decoded the JPEG differently, by another chroma upsampling for
    // instance, its pixels and then its output could differ.
    const omb_test::DecodedJpeg decoded = omb_test::DecodeJpeg(jpeg);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ombjpeg::Image image;
    image.width = decoded.width;
    image.height = decoded.height;
    image.gray = decoded.components == 1;
    image.pixels = decoded.pixels;
    const std::string stem = omb_test::OutputPath(std::string("jpeg-input-") + c.name);
    std::string error;
    WriteBytes(stem + ".jpg", jpeg);
    ASSERT_TRUE(ombjpeg::WriteImageFile(stem + ".pnm", image,
                                        image.gray ? ombjpeg::ImageFileKind::kPgm : ombjpeg::ImageFileKind::kPpm,
                                        &error))
        << error;
    for (const char* options : {"--quality 40", "--quality 10 --progressive"}) {
      const auto fromJpeg = RunOmbjpeg("encode " + Quote(stem + ".jpg") + " " + Quote(stem + ".out1.jpg") + " " + options);
      const auto fromPnm = RunOmbjpeg("encode " + Quote(stem + ".pnm") + " " + Quote(stem + ".out2.jpg") + " " + options);
      ASSERT_EQ(fromJpeg.exit_code, 0) << fromJpeg.err;
      ASSERT_EQ(fromPnm.exit_code, 0) << fromPnm.err;
      EXPECT_EQ(omb_test::ReadFileBytes(stem + ".out1.jpg"), omb_test::ReadFileBytes(stem + ".out2.jpg")) << options;
    }
  }
}

TEST(OmbjpegJpegInput, ProfileAndExifComeOutAsStored) {
  // A profile over three APP2 segments, and an EXIF block; the reader does
  // not interpret either, so plain patterns suffice here.
  JpegRecipe recipe;
  // An APP2 segment holds at most 65519 profile bytes, so 150000 split into 65519, 65519 and
  // 18962. The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte
  // 256 is 1, which helps a misplaced piece show up.
  for (int i = 0; i < 150000; ++i) recipe.icc.push_back(static_cast<uint8_t>(i * 7 + i / 251));
  // Big-endian TIFF header, IFD0 at offset 8 with one entry, tag 0x0112 (Orientation) as a SHORT
  // of value 6, then a zero offset for no next IFD.
  recipe.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 1, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
  const std::string path = omb_test::OutputPath("jpeg-input-metadata.jpg");
  WriteBytes(path, WriteJpeg(recipe));
  ombjpeg::DibBuffer dib;
  ombjpeg::ImageFileKind kind;
  ombjpeg::ImageMetadata metadata;
  std::string error;
  ASSERT_TRUE(ombjpeg::ReadImageIntoDib(path, ombjpeg::ReadOptions(), &dib, &kind, &error, &metadata)) << error;
  EXPECT_EQ(kind, ombjpeg::ImageFileKind::kJpeg);
  EXPECT_EQ(metadata.icc, recipe.icc);
  // The comparison is with the recipe's bytes, so the reader must have dropped the Exif prefix
  // that WriteJpeg put in front.
  EXPECT_EQ(metadata.exif, recipe.exif);
  EXPECT_TRUE(metadata.notes.empty());
}

TEST(OmbjpegJpegInput, RefusedFilesGiveOneLineAndNoOutput) {
  JpegRecipe cmyk, ycck;
  cmyk.input = cmyk.stored = JCS_CMYK;
  cmyk.subsampling = 1;
  ycck.input = JCS_CMYK;
  ycck.stored = JCS_YCCK;
  ycck.subsampling = 1;
  std::vector<uint8_t> twelveBit = WriteJpeg(JpegRecipe());
  // The search starts behind the two SOI bytes. After the marker FF C0 come two length bytes, so
  // the precision is at i + 4. Just the header's claim changes; the coded data stays 8-bit.
  for (size_t i = 2; i + 4 < twelveBit.size(); ++i)
    if (twelveBit[i] == 0xFF && twelveBit[i + 1] == 0xC0) {
      twelveBit[i + 4] = 12;  // the frame header's sample precision
      break;
    }
  std::vector<uint8_t> truncated = WriteJpeg(JpegRecipe());
  truncated.resize(truncated.size() * 2 / 3);
  std::vector<uint8_t> headerOnly = WriteJpeg(JpegRecipe());
  // SOI takes 2 bytes, APP0 18 and the first quantization table 69, which makes 89; a cut at 100
  // falls inside the second table, before any frame header. This is why the expected reason
  // differs from that of the two-thirds cut.
  headerOnly.resize(100);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"cmyk", WriteJpeg(cmyk), "CMYK JPEG is not supported"},
      {"ycck", WriteJpeg(ycck), "YCCK JPEG is not supported"},
      {"12-bit", twelveBit, "12-bit JPEG is not supported"},
      {"truncated", truncated, "unreadable JPEG data: Premature end of JPEG file"},
      {"header-only", headerOnly, "truncated JPEG header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = omb_test::OutputPath(std::string("jpeg-refused-") + c.name + ".jpg");
    const std::string out = in + ".out.jpg";
    WriteBytes(in, c.bytes);
    // An output left by an earlier run would make the final Exists check fail; that there may be
    // nothing to remove does not matter.
    std::remove(out.c_str());
    const auto r = RunOmbjpeg("encode " + Quote(in) + " " + Quote(out));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(omb_test::Exists(out));
  }
}

}  // namespace
