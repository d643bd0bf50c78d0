// The ombjpeg program end to end (native build): exit codes and one-line
// messages for bad input and bad usage, no file left behind by a failed
// encode, files (and previews) identical to the library's own output, and
// thumbnails of the three fit modes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_files.h"
#include "support/encode_helpers.h"
#include "support/jpeg_decode.h"
#include "support/test_images.h"

namespace {

// What one run of the program leaves behind. RunOmbjpeg fills it with the exit code and the full
// text of both output streams, and the tests compare these, together with the files on disk,
// against fixed messages or against the library called directly.
struct Result {
  int exit_code;
  std::string out, err;
};

std::string ReadText(const std::string& path) {
  const auto bytes = omb_test::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Tests for a file by opening it for reading, so one that cannot be opened counts as absent.
bool Exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// Runs the program through the shell and waits for it to end before reading the captured text. It
// must be called inside a running test, whose name forms the capture file names. A second call in
// the same test overwrites those files, which is why their contents are copied into the Result at
// once.
Result RunOmbjpeg(const std::string& arguments) {
  // ctest runs the cases of this file side by side: each gets its own capture files.
  const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string out = omb_test::OutputPath(test + ".out"), err = omb_test::OutputPath(test + ".err");
  // The arguments go in unquoted so that the shell splits them into words; callers wrap each path
  // with Quote.
  const std::string command = std::string("'") + OMBJPEG_PATH + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
  // system() returns a wait status, not the exit code, so it has to be unpacked. Anything but a
  // normal exit becomes -1, a value no case expects.
  const int status = std::system(command.c_str());
  return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
}

// Keeps a path with spaces as one shell word. The path itself must not contain a single quote,
// which would end the quoting early.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Writes the w x h test pattern and returns its path. A failed write is recorded with EXPECT,
// since gtest's ASSERT macros cannot be used in a function that returns a value; the caller then
// carries on with the path.
std::string WritePpm(const std::string& name, int w, int h) {
  ombjpeg::Image image;
  image.width = w;
  image.height = h;
  image.pixels = omb_test::PatternRgb(w, h);
  const std::string path = omb_test::OutputPath(name);
  std::string error;
  EXPECT_TRUE(ombjpeg::WriteImageFile(path, image, ombjpeg::ImageFileKind::kPpm, &error)) << error;
  return path;
}

TEST(OmbjpegProgram, BadInputAndUsageFailWithOneLine) {
  const std::string good = WritePpm("cli-good.ppm", 20, 10);
  const std::string truncated = omb_test::OutputPath("cli-truncated.ppm");
  {
    std::FILE* f = std::fopen(truncated.c_str(), "wb");
    // The header promises 20 * 10 * 3 = 600 bytes of pixels but only "abc" follows, hence "3 of
    // 600" in the expected message.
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
  // Exit code 1 stands for files that cannot be read or written, 2 for a wrong command line. The
  // cases share one output path, so none of them may create it.
  const Case cases[] = {
      {"missing input", "encode " + Quote(missing) + " " + Quote(out), 1,
       missing + ": No such file or directory\n"},
      {"truncated input", "encode " + Quote(truncated) + " " + Quote(out), 1,
       truncated + ": truncated pixel data (3 of 600 bytes)\n"},
      {"unwritable output", "encode " + Quote(good) + " " + Quote(out + ".dir/none/x.jpg"), 1,
       out + ".dir/none/x.jpg: the file could not be created\n"},
      {"quality out of range", "encode " + Quote(good) + " " + Quote(out) + " --quality 256", 2,
       "ombjpeg encode: --quality expects a number from 0 to 255, not '256'\n"},
      {"sharpen not a number", "encode " + Quote(good) + " " + Quote(out) + " --sharpen x", 2,
       "ombjpeg encode: --sharpen expects a number from 0 to 100, not 'x'\n"},
      {"quality with lum", "encode " + Quote(good) + " " + Quote(out) + " --quality 3 --lum 4", 2,
       "ombjpeg encode: --quality cannot be combined with --lum or --chrom\n"},
      {"unknown option", "encode " + Quote(good) + " " + Quote(out) + " --fast", 2,
       "ombjpeg encode: unknown option '--fast'\n"},
      {"one file", "encode " + Quote(good), 2, "ombjpeg encode: expected IN and OUT.jpg\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = RunOmbjpeg(c.arguments);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.message);
    EXPECT_FALSE(Exists(out));
    EXPECT_FALSE(Exists(out + ".partial"));
  }
  const Result unknown = RunOmbjpeg("squash");
  EXPECT_EQ(unknown.exit_code, 2);
  // Only the first line is compared here, so further text may follow it.
  EXPECT_EQ(unknown.err.substr(0, unknown.err.find('\n')), "ombjpeg: unknown command 'squash'");
}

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
    // No pixel bytes follow the header either, so the expected message also requires maxval to be
    // rejected before the pixel data is measured.
    std::fputs("P5\n4 4\n65535\n", f);
    std::fclose(f);
  }
  const Result r = RunOmbjpeg("encode " + Quote(bad) + " " + Quote(out));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, bad + ": maxval 65535 is not supported (only 255)\n");
  EXPECT_EQ(ReadText(out), "old");
}

TEST(OmbjpegProgram, WritesTheLibrarysFileAndPreview) {
  // Neither side is a multiple of 8, so the blocks at the right and bottom edges are only partly
  // covered. A DIB row also needs padding, from 45 * 3 = 135 to 136 bytes, which the PPM does not
  // have.
  const int w = 45, h = 31;
  const std::string in = WritePpm("cli-in.ppm", w, h);
  const std::string out = omb_test::OutputPath("cli-out.jpg");
  const std::string preview = omb_test::OutputPath("cli-preview.ppm");
  const Result r = RunOmbjpeg("encode " + Quote(in) + " " + Quote(out) +
                       " --lum 30 --chrom 60 --sharpen 50 --progressive --progress --preview " + Quote(preview));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("progress 100/100\n"), std::string::npos) << r.out;

  omb_test::PackedDib dib = omb_test::ColorPattern(w, h);
  // These settings repeat the command line above (lum 30, chrom 60, sharpen 50, progressive) and
  // must change with it. The byte comparison also relies on ColorPattern and the PatternRgb pixels
  // in the input file being the same picture.
  const omb_test::Encoded expected = omb_test::Encode(dib, omb_test::Settings(30, 60, 50, true), true);
  const auto jpeg = omb_test::ReadFileBytes(out);
  EXPECT_EQ(jpeg, expected.jpeg);
  const auto decoded = omb_test::DecodeJpeg(jpeg);
  EXPECT_TRUE(decoded.ok) << decoded.error;
  EXPECT_TRUE(decoded.warnings.empty());
  EXPECT_TRUE(decoded.progressive);

  ombjpeg::Image back;
  ombjpeg::ImageFileKind kind;
  std::string error;
  ASSERT_TRUE(ombjpeg::ReadImageFile(preview, &back, &kind, &error)) << error;
  EXPECT_EQ(kind, ombjpeg::ImageFileKind::kPpm);
  // The library's preview is in DIB layout, with the bottom row first and blue before red, so it
  // is converted before being compared with the pixels read from the PPM.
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
  const std::string size = "ombjpeg thumbnail: --size expects WxH with sides from 1 to 65535";
  // 60000x60000 has both sides within 65535 and is refused for its area, 3.6 billion pixels, with
  // the same message as a bad side.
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
    // Compares the start of the message only; the newline count below makes sure that it is still
    // a single line.
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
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
  // Fitting 64 x 32 into the box without distortion scales by 30/64, which gives 30 x 15 for
  // "none". The other two modes must fill the whole box.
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
  // The .jpg ending is what permits the encode options here. The checks cover size, progressive
  // mode and a decode without warnings, not the picture's content.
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

}  // namespace
