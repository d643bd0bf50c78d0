// The ombjpeg program end to end (native build): exit codes and one-line
// messages for bad input and bad usage, no file left behind by a failed
// encode, files (and previews) identical to the library's own output, and
// thumbnails of the three fit modes, byte for byte those of the plug-ins'
// final thumbnail write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_files.h"
#include "support/cli_runner.h"
#include "ombjplug/ombjplug.h"
#include "support/encode_helpers.h"
#include "support/jpeg_decode.h"
#include "support/test_images.h"

namespace {

using Result = omb_test::CliResult;
using omb_test::Exists;
using omb_test::Quote;
using omb_test::ReadText;
using omb_test::RunOmbjpeg;

// Returns the path even if writing failed: gtest's ASSERT macros need a function returning void,
// so a failure here is recorded with EXPECT and the calling test carries on. The default pixel
// function draws the pattern that the library comparison relies on.
std::string WritePpm(const std::string& name, int w, int h,
                     omb_test::Rgb (*pixel)(int x, int y, int w, int h) = omb_test::PatternPixel) {
  ombjpeg::Image image;
  image.width = w;
  image.height = h;
  // Rows are the outer loop, giving three bytes a pixel, row after row, with no padding between
  // rows.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const omb_test::Rgb c = pixel(x, y, w, h);
      image.pixels.insert(image.pixels.end(), {c.r, c.g, c.b});
    }
  const std::string path = omb_test::OutputPath(name);
  std::string error;
  EXPECT_TRUE(ombjpeg::WriteImageFile(path, image, ombjpeg::ImageFileKind::kPpm, &error)) << error;
  return path;
}

// All cases share one output path that must not exist after any of them, so a file left by one
// case also fails those after it. Exit code 1 stands for files that can't be read or written, 2
// for a command line that is refused.
TEST(OmbjpegProgram, BadInputAndUsageFailWithOneLine) {
  const std::string good = WritePpm("cli-good.ppm", 20, 10);
  const std::string truncated = omb_test::OutputPath("cli-truncated.ppm");
  {
    std::FILE* f = std::fopen(truncated.c_str(), "wb");
    // The header promises 20 * 10 * 3 = 600 bytes and only the three of "abc" follow, which gives
    // the "3 of 600" in the expected message.
    std::fputs("P6\n20 10\n255\nabc", f);
    std::fclose(f);
  }
  const std::string missing = omb_test::OutputPath("cli-missing.ppm");
  const std::string out = omb_test::OutputPath("cli-bad.jpg");
  struct Case {
    const char* name;
    std::string arguments;
    int exit_code;
    std::string message;  // the whole stderr
  };
  const Case cases[] = {
      {"missing input", "encode " + Quote(missing) + " " + Quote(out), 1,
       missing + ": No such file or directory\n"},
      {"truncated input", "encode " + Quote(truncated) + " " + Quote(out), 1,
       truncated + ": truncated pixel data (3 of 600 bytes)\n"},
      {"unwritable output", "encode " + Quote(good) + " " + Quote(out + ".dir/none/x.jpg"), 1,
       out + ".dir/none/x.jpg: cannot be created: No such file or directory\n"},
      {"quality out of range", "encode " + Quote(good) + " " + Quote(out) + " --quality 256", 2,
       "ombjpeg encode: --quality expects a number from 0 to 255, not '256'\n"},
      {"sharpen not a number", "encode " + Quote(good) + " " + Quote(out) + " --sharpen x", 2,
       "ombjpeg encode: --sharpen expects a number from 0 to 100, not 'x'\n"},
      {"quality with lum", "encode " + Quote(good) + " " + Quote(out) + " --quality 3 --lum 4", 2,
       "ombjpeg encode: --quality cannot be combined with --lum or --chrom\n"},
      {"unknown option", "encode " + Quote(good) + " " + Quote(out) + " --fast", 2,
       "ombjpeg encode: unknown option '--fast'\n"},
      {"one file", "encode " + Quote(good), 2, "ombjpeg encode: expected IN and OUT.jpg\n"},
      {"unwritable preview: the JPEG is not kept either",
       "encode " + Quote(good) + " " + Quote(out) + " --preview " + Quote(out + ".dir/none/p.ppm"), 1,
       out + ".dir/none/p.ppm: cannot be created: No such file or directory\n"},
      {"modem speed zero", "encode " + Quote(good) + " " + Quote(out) + " --report --modem 0", 2,
       "ombjpeg encode: --modem expects bits per second from 1 to 1000000000, not '0'\n"},
      {"unknown alpha mode", "encode " + Quote(good) + " " + Quote(out) + " --alpha black", 2,
       "ombjpeg encode: --alpha expects white or drop, not 'black'\n"},
      {"unknown report form", "encode " + Quote(good) + " " + Quote(out) + " --report=xml", 2,
       "ombjpeg encode: unknown option '--report=xml'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = RunOmbjpeg(c.arguments);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.message);
    EXPECT_FALSE(Exists(out));
    // Neither the final name nor the one with .partial added may remain, so a failure halfway
    // through can't leave a fragment under either.
    EXPECT_FALSE(Exists(out + ".partial"));
  }
  const Result unknown = RunOmbjpeg("squash");
  EXPECT_EQ(unknown.exit_code, 2);
  // Only the first line is compared, so text printed after it doesn't matter here; without a
  // newline, substr takes the whole output.
  EXPECT_EQ(unknown.err.substr(0, unknown.err.find('\n')), "ombjpeg: unknown command 'squash'");
}

// Complements the cases above, where no output existed: a failed encode must not truncate or
// remove what the user already had under that name.
TEST(OmbjpegProgram, FailedEncodeKeepsAnExistingOutput) {
  const std::string out = omb_test::OutputPath("cli-existing.jpg");
  {
    std::FILE* f = std::fopen(out.c_str(), "wb");
    std::fputs("old", f);
    std::fclose(f);
  }
  const std::string bad = omb_test::OutputPath("cli-bad.pgm");
  {
    std::FILE* f = std::fopen(bad.c_str(), "wb");
    // No pixels follow the header, but the maxval above 65535 has to be reported first, as the
    // expected message shows.
    std::fputs("P5\n4 4\n70000\n", f);
    std::fclose(f);
  }
  const Result r = RunOmbjpeg("encode " + Quote(bad) + " " + Quote(out));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, bad + ": maxval 70000 is not supported (only 255 to 65535)\n");
  EXPECT_EQ(ReadText(out), "old");
}

// Encodes the same picture twice with the same settings, once through the program and once in this
// process, and compares JPEG and preview. The sizes are no multiples of 8: 45 columns leave 5 over
// and 31 rows leave 7, so partly filled blocks at both edges are covered.
TEST(OmbjpegProgram, WritesTheLibrarysFileAndPreview) {
  const int w = 45, h = 31;
  const std::string in = WritePpm("cli-in.ppm", w, h);
  const std::string out = omb_test::OutputPath("cli-out.jpg");
  const std::string preview = omb_test::OutputPath("cli-preview.ppm");
  const Result r = RunOmbjpeg("encode " + Quote(in) + " " + Quote(out) +
                       " --lum 30 --chrom 60 --sharpen 50 --progressive --progress --preview " + Quote(preview));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("progress 100/100\n"), std::string::npos) << r.out;

  // Must show the same picture as the file from WritePpm. If one of the two patterns changes, the
  // byte comparison below fails with nothing wrong in the program.
  omb_test::PackedDib dib = omb_test::ColorPattern(w, h);
  // Luminance 30, chrominance 60, sharpening 50 and progressive repeat the command line above; the
  // two have to be changed together.
  const omb_test::Encoded expected = omb_test::Encode(dib, omb_test::Settings(30, 60, 50, true), true);
  const auto jpeg = omb_test::ReadFileBytes(out);
  EXPECT_EQ(jpeg, expected.jpeg);
  // Equality shows only that program and library agree, so the file is also decoded, to show that
  // it is a valid JPEG and really progressive.
  const auto decoded = omb_test::DecodeJpeg(jpeg);
  EXPECT_TRUE(decoded.ok) << decoded.error;
  EXPECT_TRUE(decoded.warnings.empty());
  EXPECT_TRUE(decoded.progressive);

  ombjpeg::Image back;
  ombjpeg::ImageFileKind kind;
  std::string error;
  ASSERT_TRUE(ombjpeg::ReadImageFile(preview, &back, &kind, &error)) << error;
  EXPECT_EQ(kind, ombjpeg::ImageFileKind::kPpm);
  // The library's preview is in DIB form and the file read back is an Image, so it is converted
  // before the pixels are compared.
  const ombjpeg::Image expectedPreview = ombjpeg::ImageFromDib(dib.header(), expected.preview.data());
  EXPECT_EQ(back.pixels, expectedPreview.pixels);
  EXPECT_FALSE(Exists(out + ".partial"));
}

TEST(OmbjpegProgram, ThumbnailRefusesBadGeometry) {
  const std::string in = WritePpm("cli-thumb-in.ppm", 40, 20);
  const std::string out = omb_test::OutputPath("cli-thumb-bad.ppm");
  struct Case {
    const char* name;
    std::string options;
    std::string message;
  };
  // Shared by every bad size and cut off before the part that quotes the value, which is why the
  // check below compares only the start of the message.
  const std::string size = "ombjpeg thumbnail: --size expects WxH with sides from 1 to 65535";
  // 70000 breaks the limit on one side, while 60000x60000 keeps both sides in range and is refused
  // for its 3,600,000,000 pixels. Positions 101 and -1 are the first values outside either end.
  const Case cases[] = {
      {"zero side", "--size 0x10", size},
      {"side too long", "--size 70000x10", size},
      {"too many pixels", "--size 60000x60000", size},
      {"no height", "--size 10x", size},
      {"position above 100", "--size 10x10 --position 101",
       "ombjpeg thumbnail: --position expects a number from 0 to 100, not '101'"},
      {"negative position", "--size 10x10 --position -1",
       "ombjpeg thumbnail: --position expects a number from 0 to 100, not '-1'"},
      {"unknown fit", "--size 10x10 --fit crop",
       "ombjpeg thumbnail: --fit expects none, stretch or smartcut, not 'crop'"},
      {"no size", "", "ombjpeg thumbnail: --size WxH is required"},
      {"encode options without a JPEG", "--size 10x10 --quality 5",
       "ombjpeg thumbnail: encode options need an OUT ending in .jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = RunOmbjpeg("thumbnail " + Quote(in) + " " + Quote(out) + " " + c.options);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
    // Comparing the start alone would let extra lines through; counting exactly one newline rules
    // them out.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(Exists(out));
  }
}

TEST(OmbjpegProgram, ThumbnailFitModesGiveTheirSizes) {
  const std::string in = WritePpm("cli-thumb-src.ppm", 64, 32);  // 2:1
  struct Case {
    const char* fit;
    int width, height;  // expected for a 30 x 30 box
  };
  // With none the 2:1 shape is kept and the width is the limit: 30 / 64 * 32 = 15 rows. Stretch
  // ignores the shape, and smartcut fills the box and cuts the surplus, so both give the full 30 x
  // 30.
  for (Case c : {Case{"none", 30, 15}, Case{"stretch", 30, 30}, Case{"smartcut", 30, 30}}) {
    SCOPED_TRACE(c.fit);
    const std::string out = omb_test::OutputPath(std::string("cli-thumb-") + c.fit + ".ppm");
    const Result r = RunOmbjpeg("thumbnail " + Quote(in) + " " + Quote(out) + " --size 30x30 --fit " + c.fit);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ombjpeg::Image thumb;
    ombjpeg::ImageFileKind kind;
    std::string error;
    ASSERT_TRUE(ombjpeg::ReadImageFile(out, &thumb, &kind, &error)) << error;
    EXPECT_EQ(thumb.width, c.width);
    EXPECT_EQ(thumb.height, c.height);
  }

  const std::string jpeg = omb_test::OutputPath("cli-thumb.jpg");
  // The same kind of encode options that are refused for a .ppm output are accepted here, because
  // OUT ends in .jpg.
  const Result r = RunOmbjpeg("thumbnail " + Quote(in) + " " + Quote(jpeg) +
                              " --size 30x30 --fit smartcut --position 0 --quality 20 --progressive");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto decoded = omb_test::DecodeJpeg(omb_test::ReadFileBytes(jpeg));
  ASSERT_TRUE(decoded.ok) << decoded.error;
  EXPECT_TRUE(decoded.warnings.empty());
  EXPECT_TRUE(decoded.progressive);
  EXPECT_EQ(decoded.width, 30);
  EXPECT_EQ(decoded.height, 30);
}

// Red grows by 4 a column and green by 4 a row, so a pixel of the thumbnail
// tells which source column and row it came from.
omb_test::Rgb RampPixel(int x, int y, int, int) {
  // The longest side used is 64, so the highest level is 4 * 63 = 252. From coordinate 64 on, the
  // cast to uint8_t would wrap round to 0 and a level would no longer name one place.
  return omb_test::Rgb{static_cast<uint8_t>(4 * x), static_cast<uint8_t>(4 * y), 100};
}

TEST(OmbjpegProgram, ThumbnailSmartCutKeepsThePartThePositionChooses) {
  // A 30 x 30 box: a 64 x 32 image scales to 60 x 30 and 30 of its 60
  // columns are kept, starting at column 30 * position / 100; a 32 x 64 one
  // keeps 30 of 60 rows the same way. Each kept column or row averages about
  // 64 / 60 source samples around its own place in the source.
  const std::string wide = WritePpm("cli-cut-wide.ppm", 64, 32, RampPixel);
  const std::string tall = WritePpm("cli-cut-tall.ppm", 32, 64, RampPixel);
  // The flag tall selects the source image, the direction of the cut and the colour channel that
  // carries the ramp along it.
  struct Case {
    const char* name;
    bool tall;
    int position;
  };
  const Case cases[] = {
      {"wide, left edge kept", false, 0},   {"wide, centre kept", false, 50},
      {"wide, right edge kept", false, 100}, {"tall, top kept", true, 0},
      {"tall, middle kept", true, 50},       {"tall, bottom kept", true, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = omb_test::OutputPath("cli-cut-" + std::to_string(c.position) + (c.tall ? "-tall" : "-wide") + ".ppm");
    const Result r = RunOmbjpeg("thumbnail " + Quote(c.tall ? tall : wide) + " " + Quote(out) +
                                " --size 30x30 --fit smartcut --position " + std::to_string(c.position));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ombjpeg::Image thumb;
    ombjpeg::ImageFileKind kind;
    std::string error;
    ASSERT_TRUE(ombjpeg::ReadImageFile(out, &thumb, &kind, &error)) << error;
    ASSERT_EQ(thumb.width, 30);
    ASSERT_EQ(thumb.height, 30);
    // Along the cut direction: the ramp level the first and last kept line
    // should show, from their place in the source.
    const int shift = 30 * c.position / 100;
    // Maps centre to centre: the middle of a kept line in the scaled image, times 64 / 60, less
    // the half line, is a source coordinate, and each of those is worth 4 levels. At position 50
    // the shift is 15, so the first kept line gives 4 * (15.5 * 64 / 60 - 0.5), about 64.1.
    auto level = [&](int kept) { return 4.0 * ((shift + kept + 0.5) * 64.0 / 60.0 - 0.5); };
    // Takes coordinates relative to the cut and swaps them for tall images. Channel 0 is red, the
    // ramp over columns; channel 1 is green, the ramp over rows.
    auto sample = [&](int along, int across) {
      const int x = c.tall ? across : along, y = c.tall ? along : across;
      return thumb.pixels[3 * (static_cast<size_t>(y) * 30 + x) + (c.tall ? 1 : 0)];
    };
    // The ramp doesn't change across the cut, so both edges and the middle must show the same
    // level.
    for (int across : {0, 15, 29}) {
      // The tolerance of 6 is one and a half source lines. Neighbouring positions in the table lie
      // 15 scaled lines or 64 levels apart, so a wrong cut can't pass.
      EXPECT_NEAR(sample(0, across), level(0), 6) << "first kept line, at " << across;
      EXPECT_NEAR(sample(29, across), level(29), 6) << "last kept line, at " << across;
    }
    // The ends of the source are kept exactly where the position says.
    const bool keepsStart = c.position == 0, keepsEnd = c.position == 100;
    // Comparing two booleans tests both directions: the first line must be near 0 at position 0
    // and must not be at 50 or 100, where about 64 and 128 are expected.
    EXPECT_EQ(sample(0, 15) <= 6, keepsStart) << int(sample(0, 15));
    // At position 100 the last kept line is about 251.9, at 50 only about 187.9, so 246 separates
    // them clearly.
    EXPECT_EQ(sample(29, 15) >= 246, keepsEnd) << int(sample(29, 15));
  }
}

// The JPEG thumbnail of ombjpeg is the file the export run's final write
// makes with the same settings (WriteThumbnail, reconstruction included).
TEST(OmbjpegProgram, ThumbnailJpegIsThePluginsFinalWrite) {
  // Each row describes one job for both sides. The text in size goes to the program and the
  // numbers in width and height to WriteThumbnail, so they must agree, as "64x48" does with 64 and
  // 48.
  struct Case {
    const char* name;
    int imageWidth, imageHeight;
    const char* size;
    unsigned short width, height;
    const char* fit;
    int position;
    int lum, chrom, sharpen;
    bool progressive;
  };
  // In the third row the box's width sets the scale: 53 * 100 / 62 is about 85.48 rows, not a
  // whole number, so both sides must round it alike before cutting to 75.
  const Case cases[] = {
      {"smart cut, baseline", 160, 90, "64x48", 64, 48, "smartcut", 30, 20, 40, 30, false},
      {"smart cut, portrait, progressive", 90, 160, "50x50", 50, 50, "smartcut", 100, 60, 60, 0, true},
      {"smart cut where the fit rounding differs", 62, 53, "100x75", 100, 75, "smartcut", 0, 10, 10, 50, false},
      {"stretched", 160, 90, "40x40", 40, 40, "stretch", 50, 90, 120, 10, true},
      {"scaled inside the box", 160, 90, "40x40", 40, 40, "none", 50, 0, 0, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Named by size, so the three rows with a 160 x 90 image rewrite the same picture under the
    // same name.
    const std::string in = WritePpm("cli-final-write-" + std::to_string(c.imageWidth) + "x" +
                                        std::to_string(c.imageHeight) + ".ppm",
                                    c.imageWidth, c.imageHeight);
    // Every row writes to this path, so the exit code check below matters: after a failed run, the
    // file of the previous row could still be there.
    const std::string jpeg = omb_test::OutputPath("cli-final-write.jpg");
    std::string options = std::string(" --size ") + c.size + " --fit " + c.fit + " --position " +
                          std::to_string(c.position) + " --lum " + std::to_string(c.lum) + " --chrom " +
                          std::to_string(c.chrom) + " --sharpen " + std::to_string(c.sharpen);
    if (c.progressive) options += " --progressive";
    const Result r = RunOmbjpeg("thumbnail " + Quote(in) + " " + Quote(jpeg) + options);
    ASSERT_EQ(r.exit_code, 0) << r.err;

    ombjpeg::Image image;
    ombjpeg::ImageFileKind kind;
    std::string error;
    // Reads back the file given to the program instead of drawing the pattern again, so both sides
    // start from the same pixels.
    ASSERT_TRUE(ombjpeg::ReadImageFile(in, &image, &kind, &error)) << error;
    // Holds header and pixels in one buffer. WriteThumbnail is given a pointer into it, so the
    // vector has to outlive that call and must not be resized before it.
    std::vector<uint8_t> dib = ombjpeg::MakePackedDib(image);
    // The braces zero every field, so settings not assigned below have a known value.
    TWriteInfo settings{};
    settings.version = 1;
    settings.createThumbnail = 1;
    settings.thumbWidth = c.width;
    settings.thumbHeight = c.height;
    settings.lumQuality = static_cast<int16_t>(c.lum);
    settings.chromQuality = static_cast<int16_t>(c.chrom);
    settings.sharpen = static_cast<int16_t>(c.sharpen);
    settings.progressive = c.progressive ? 1 : 0;
    TThumbnailFit fit;
    // Two flags express the three modes: none clears both, stretch sets only fitThumbnail, and
    // smartcut sets both.
    fit.fitThumbnail = std::string(c.fit) != "none";
    fit.smartCut = std::string(c.fit) == "smartcut";
    fit.smartCutPosition = c.position;
    TMemoryStream stream;
    BITMAPINFOHEADER* resampled = nullptr;
    BITMAPINFOHEADER* thumb = nullptr;
    WriteThumbnail(reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), settings, fit, stream, resampled, thumb);
    std::vector<uint8_t> written(static_cast<size_t>(stream.GetSize()));
    // ReadBuffer reads from the current position, so the stream goes back to its start to give the
    // whole file.
    stream.SetPosition(0);
    stream.ReadBuffer(written.data(), static_cast<int32_t>(written.size()));

    const std::vector<uint8_t> file = omb_test::ReadFileBytes(jpeg);
    // Two empty results would compare as equal, so an empty file has to fail before the
    // comparison.
    ASSERT_FALSE(file.empty());
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes rather than the contents
    // of both vectors.
    EXPECT_TRUE(file == written) << "ombjpeg wrote " << file.size() << " bytes, the final write " << written.size();
    const auto decoded = omb_test::DecodeJpeg(file);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.progressive, c.progressive);
    // Without fitting, the thumbnail only has to lie inside the box: 160 x 90 in 40 x 40 comes to
    // 22.5 rows, so the box's height would be the wrong expectation.
    if (fit.fitThumbnail) {
      EXPECT_EQ(decoded.width, c.width);
      EXPECT_EQ(decoded.height, c.height);
    }
  }
}

}  // namespace
