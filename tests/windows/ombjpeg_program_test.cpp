// ombjpeg.exe in the 32-bit build, under Wine: failures end with one line
// and their exit status and leave no file; target sizes and reports give
// the native build's output and file; a 100-megapixel PPM encodes with and
// without a preview, and with a report as well it either succeeds or ends
// with one line and exit status 1, never with an abort. JPEG input through
// the imaging component: its decoding encodes as the same pixels from PPM;
// CMYK and 12-bit frames are refused with one line; its EXIF and a profile
// over three APP2 segments come out after APP0 as they went in. A batch of
// a folder with a bad file: child processes give the single-file encodes,
// the bad file is listed and the status is 1.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "image_files.h"
#include "shell_test_support.h"
#include "support/jpeg_markers.h"
#include "support/ombjpeg_cross_build_runs.h"
#include "support/test_images.h"

namespace {

constexpr int kSide = 10000;  // 100 megapixels, 300 MB of pixels

// Opens the file for reading to find out, so a file that is there but cannot be opened also counts
// as absent.
bool Exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// Sixteen different pattern rows, repeated: quick to write, not trivial to code.
std::string WriteLargePpm() {
  // Returns the path, or an empty string when the file cannot be opened or a row is written short;
  // the caller asserts on that. Only the 16 rows, 480,000 bytes, are held in memory, while the
  // file gets 10,000 rows of 30,000 bytes after its header.
  const std::string path = omb_test::OutputPath("large-100mp.ppm");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "";
  std::fprintf(f, "P6\n%d %d\n255\n", kSide, kSide);
  std::vector<std::vector<uint8_t>> rows(16, std::vector<uint8_t>(kSide * 3));
  for (int r = 0; r < 16; ++r)
    for (int x = 0; x < kSide; ++x) {
      // The arguments stay inside the 640 x 112 pattern: x wraps at 640, and the last row asks for
      // y = 15 * 7 = 105.
      const omb_test::Rgb c = omb_test::PatternPixel(x % 640, r * 7, 640, 112);
      rows[r][3 * x] = c.r;
      rows[r][3 * x + 1] = c.g;
      rows[r][3 * x + 2] = c.b;
    }
  bool ok = true;
  // File row y is pattern row y % 16, so row 17 repeats row 1. The first short write ends the loop
  // through ok.
  for (int y = 0; y < kSide && ok; ++y) ok = std::fwrite(rows[y % 16].data(), 1, rows[y % 16].size(), f) == rows[y % 16].size();
  std::fclose(f);
  return ok ? path : "";
}

// The bytes travel in a std::string with its own length, so zero bytes inside them are written
// too. ASSERT_NE needs a void function and leaves only this helper: the calling test carries on
// after a failed open.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

TEST(OmbjpegProgram, FailuresEndWithOneLine) {
  const std::string good = omb_test::OutputPath("program-good.ppm");
  // Two pixels of three bytes each make up the six bytes of data.
  WriteBytes(good, std::string("P6\n2 1\n255\n") + std::string(6, '\x40'));
  const std::string damagedPng = omb_test::OutputPath("program-damaged.png");
  // The explicit length keeps the zero bytes, where a plain literal would stop at the first one.
  // The 18 bytes are the 8-byte signature, the chunk length 13, the name IHDR and just 2 of those
  // 13 bytes.
  WriteBytes(damagedPng, std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0", 18));
  const std::string damagedTiff = omb_test::OutputPath("program-damaged.tif");
  // The header points to a directory at offset 8, which announces one entry; the file ends there,
  // before the entry.
  WriteBytes(damagedTiff, std::string("II*\0\x08\0\0\0\x01\0", 10));
  const std::string out = omb_test::OutputPath("program-out.jpg");
  const std::string preview = omb_test::OutputPath("program-preview.ppm");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    unsigned long exitCode;
    std::string start;  // of the one line
  };
  // Failures on files or sizes expect status 1, a rejected option value expects 2. The two
  // unwritable paths lie in folders this test never creates. In the preview case the JPEG path
  // itself is usable, yet the check below wants no JPEG either: a failed preview must not leave
  // half of the result behind.
  const Case cases[] = {
      {"missing input", {"encode", good + ".none", out}, 1, good + ".none: "},
      {"damaged PNG", {"encode", damagedPng, out, "--preview", preview}, 1, damagedPng + ": "},
      {"damaged TIFF", {"encode", damagedTiff, out}, 1, damagedTiff + ": "},
      {"unwritable output", {"encode", good, out + ".dir\\none\\x.jpg"}, 1, out + ".dir\\none\\x.jpg: "},
      {"unwritable preview", {"encode", good, out, "--preview", preview + ".dir\\none\\p.ppm"}, 1,
       preview + ".dir\\none\\p.ppm: "},
      {"target below quality 255", {"encode", good, out, "--target-size", "10"}, 1, out + ": even quality 255"},
      {"bad option", {"encode", good, out, "--quality", "300"}, 2, "ombjpeg encode: --quality"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const shell_test::HostRun run = shell_test::RunTestHost("ombjpeg.exe", c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
    // rfind with position 0 can match only at the very start, so this is a prefix test; the rest
    // of the message may vary.
    EXPECT_EQ(run.errors.rfind(c.start, 0), 0u) << run.errors;
    // Counting line ends demands that the message ends with one and that no second line follows.
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    for (const std::string& p : {out, out + ".partial", preview, preview + ".partial"}) EXPECT_FALSE(Exists(p)) << p;
  }
}

TEST(OmbjpegProgram, TargetSizeAndReportAsTheNativeBuild) {
  // The expected output, size and checksum come with each run from the shared table, and the input
  // is generated again here. All runs reuse the same file names, so each one overwrites the files
  // of the run before.
  for (const omb_test::CrossBuildRun& run : omb_test::CrossBuildRuns()) {
    SCOPED_TRACE(run.name);
    const std::string in = omb_test::OutputPath(run.gray ? "program-cross-build.pgm" : "program-cross-build.ppm");
    const std::string out = omb_test::OutputPath("program-cross-build.jpg");
    const std::vector<uint8_t> input = omb_test::CrossBuildInput(run.gray);
    WriteBytes(in, std::string(input.begin(), input.end()));
    std::vector<std::string> arguments = {"encode", in, out};
    arguments.insert(arguments.end(), run.options.begin(), run.options.end());
    const shell_test::HostRun result = shell_test::RunTestHost("ombjpeg.exe", arguments);
    ASSERT_EQ(result.exitCode, 0u) << result.errors;
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.Output(), run.standardOutput);
    const std::vector<uint8_t> jpeg = omb_test::ReadFileBytes(out);
    EXPECT_EQ(jpeg.size(), run.jpegBytes);
    // On a mismatch the message shows the checksum actually found, in hex.
    EXPECT_EQ(omb_test::FileCrc(jpeg), run.jpegCrc) << std::hex << omb_test::FileCrc(jpeg);
  }
}

// Makes a JPEG with the program, decodes it in this process with ReadImageFile and saves the
// pixels as PPM. The JPEG and the PPM are then encoded with the same options, and the two results
// must agree byte for byte. This works only while the JPEG carries no EXIF or profile, since those
// would be copied into one output and not the other.
TEST(OmbjpegProgram, JpegInputEncodesLikeItsDecodingAsPpm) {
  const std::string ppm = omb_test::OutputPath("program-jpeg-source.ppm");
  const std::string jpeg = omb_test::OutputPath("program-jpeg-input.jpg");
  ombjpeg::Image source;
  // Neither side is a multiple of 8 (45 = 5 * 8 + 5, 29 = 3 * 8 + 5), so incomplete blocks at the
  // right and bottom edges are covered too.
  source.width = 45;
  source.height = 29;
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x) {
      const omb_test::Rgb c = omb_test::PatternPixel(x, y, source.width, source.height);
      source.pixels.insert(source.pixels.end(), {c.r, c.g, c.b});
    }
  std::string error;
  ASSERT_TRUE(ombjpeg::WriteImageFile(ppm, source, ombjpeg::ImageFileKind::kPpm, &error)) << error;
  const shell_test::HostRun made = shell_test::RunTestHost("ombjpeg.exe", {"encode", ppm, jpeg, "--quality", "20"});
  ASSERT_EQ(made.exitCode, 0u) << made.errors;

  ombjpeg::Image decoded;
  ombjpeg::ImageFileKind kind;
  ASSERT_TRUE(ombjpeg::ReadImageFile(jpeg, &decoded, &kind, &error)) << error;
  EXPECT_EQ(kind, ombjpeg::ImageFileKind::kJpeg);
  const std::string decodedPpm = omb_test::OutputPath("program-jpeg-decoded.ppm");
  ASSERT_TRUE(ombjpeg::WriteImageFile(decodedPpm, decoded, ombjpeg::ImageFileKind::kPpm, &error)) << error;
  const std::string fromJpeg = omb_test::OutputPath("program-from-jpeg.jpg");
  const std::string fromPpm = omb_test::OutputPath("program-from-ppm.jpg");
  ASSERT_EQ(shell_test::RunTestHost("ombjpeg.exe", {"encode", jpeg, fromJpeg, "--quality", "40"}).exitCode, 0u);
  ASSERT_EQ(shell_test::RunTestHost("ombjpeg.exe", {"encode", decodedPpm, fromPpm, "--quality", "40"}).exitCode, 0u);
  EXPECT_EQ(omb_test::ReadFileBytes(fromJpeg), omb_test::ReadFileBytes(fromPpm));

  // A frame header with 4 components, and the same file claiming 12 bits.
  const std::vector<uint8_t> bytes = omb_test::ReadFileBytes(jpeg);
  // SOI, then a frame header of length 0x14 = 20: 8 bits, 16 x 16 pixels, 4 components of 3 bytes
  // each, followed by a bare scan marker. The length 28 is needed because of the zero bytes. There
  // are no quantization or Huffman tables, so the file could not be decoded anyway; the expected
  // reason has to come from the frame header.
  std::string cmyk("\xFF\xD8\xFF\xC0\x00\x14\x08\x00\x10\x00\x10\x04"
                   "\x01\x11\x00\x02\x11\x00\x03\x11\x00\x04\x11\x00\xFF\xDA\x00\x02",
                   28);
  cmyk += std::string(64, '\0') + "\xFF\xD9";
  std::string twelveBit(bytes.begin(), bytes.end());
  const size_t sof = twelveBit.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // The sample precision follows the two marker bytes and the two length bytes, hence offset 4.
  // Only this byte changes; the coded data stays 8-bit.
  twelveBit[sof + 4] = 12;
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {{"cmyk", cmyk, "CMYK JPEG is not supported"},
                        {"12-bit", twelveBit, "12-bit JPEG is not supported"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = omb_test::OutputPath(std::string("program-refused-") + c.name + ".jpg");
    const std::string out = in + ".out.jpg";
    WriteBytes(in, c.bytes);
    const shell_test::HostRun run = shell_test::RunTestHost("ombjpeg.exe", {"encode", in, out});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.errors.rfind(in + ": " + c.reason, 0), 0u) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_FALSE(Exists(out));
  }
}

TEST(OmbjpegProgram, JpegInputKeepsItsProfileAndExif) {
  const std::string ppm = omb_test::OutputPath("program-meta-source.ppm");
  const std::string plain = omb_test::OutputPath("program-meta-plain.jpg");
  // 8 x 8 pixels of 3 bytes are the 192 bytes of data.
  WriteBytes(ppm, std::string("P6\n8 8\n255\n") + std::string(192, '\x70'));
  ASSERT_EQ(shell_test::RunTestHost("ombjpeg.exe", {"encode", ppm, plain}).exitCode, 0u);
  // The same file with APP1 and three APP2 segments after its APP0.
  std::vector<uint8_t> segments;
  // Appends one marker segment. The length is big-endian and counts its own two bytes but not the
  // marker: the 20 EXIF bytes give 22, written as 00 16. A payload may therefore hold at most
  // 65533 bytes.
  auto add = [&](uint8_t marker, const std::vector<uint8_t>& payload) {
    const size_t length = payload.size() + 2;
    segments.insert(segments.end(), {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    segments.insert(segments.end(), payload.begin(), payload.end());
  };
  // The EXIF identifier, a little-endian TIFF header pointing to offset 8, and there a directory
  // with no entries and no successor.
  const std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  add(0xE1, exif);
  std::vector<uint8_t> profile(140000);
  // i * 13 alone would repeat every 256 bytes; i / 509 shifts the pattern along the way, so that
  // misplaced pieces show up.
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<uint8_t>(i * 13 + i / 509);
  // 65519 bytes of profile plus the 14 bytes of identifier, part number and part count fill a
  // segment to its limit of 65533. The 140000 bytes split into 65519, 65519 and 8962. The part
  // count 3 is fixed in the payload, so another profile size may need another count.
  for (size_t part = 0, at = 0; at < profile.size(); ++part, at += 65519) {
    std::vector<uint8_t> payload = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0,
                                    static_cast<uint8_t>(part + 1), 3};
    payload.insert(payload.end(), profile.begin() + at, profile.begin() + std::min(profile.size(), at + 65519));
    add(0xE2, payload);
  }
  std::vector<uint8_t> tagged = omb_test::ReadFileBytes(plain);
  // Offset 20 is the end of APP0: 2 bytes of SOI, 2 of marker and 16 of segment. The same offset
  // is used below to find the segments in the output.
  tagged.insert(tagged.begin() + 20, segments.begin(), segments.end());
  const std::string in = omb_test::OutputPath("program-meta-tagged.jpg");
  const std::string out = omb_test::OutputPath("program-meta-out.jpg");
  WriteBytes(in, std::string(tagged.begin(), tagged.end()));
  const shell_test::HostRun run = shell_test::RunTestHost("ombjpeg.exe", {"encode", in, out});
  ASSERT_EQ(run.exitCode, 0u) << run.errors;
  const std::vector<uint8_t> written = omb_test::ReadFileBytes(out);
  // Guards the comparison and the erase below, which both reach 20 + segments.size() bytes into
  // the file.
  ASSERT_GT(written.size(), 20 + segments.size());
  EXPECT_TRUE(std::equal(segments.begin(), segments.end(), written.begin() + 20));
  // Writes over the same output path, which is why the first result was read into memory
  // beforehand.
  const shell_test::HostRun stripped = shell_test::RunTestHost("ombjpeg.exe", {"encode", in, out, "--strip"});
  ASSERT_EQ(stripped.exitCode, 0u) << stripped.errors;
  std::vector<uint8_t> rest = written;
  rest.erase(rest.begin() + 20, rest.begin() + 20 + segments.size());
  EXPECT_EQ(rest, omb_test::ReadFileBytes(out));  // nothing else moved
  const omb_test::ParsedJpeg parsed = omb_test::ParseJpegSegments(omb_test::ReadFileBytes(out));
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_TRUE(parsed.All(0xE1).empty());
  EXPECT_TRUE(parsed.All(0xE2).empty());
}

// A 2 x 2 RGB TIFF carrying `profile` in tag 34675, written by hand.
std::string TiffWithProfile(const std::string& profile) {
  std::string t("II*\0\x08\0\0\0", 8);
  auto put16 = [&](unsigned v) { t += static_cast<char>(v & 0xFF), t += static_cast<char>(v >> 8); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  // The layout is header 8, entry count 2, eleven entries of 12, next-directory offset 4, giving
  // 146 for the bit depths, 152 for the pixels and 164 for the profile. Data must be appended
  // below in just this order, and a further entry means changing the 11 here and in put16(11).
  const uint32_t bitsAt = 8 + 2 + 11 * 12 + 4, pixelsAt = bitsAt + 6, profileAt = pixelsAt + 12;
  struct Entry {
    unsigned tag, type;
    uint32_t count, value;
  };
  // TIFF wants the entries in ascending tag order. Entry 258 has three 16-bit values, too many for
  // the 4-byte value field, so it holds their offset instead.
  const Entry entries[] = {{256, 3, 1, 2},        {257, 3, 1, 2},   {258, 3, 3, bitsAt}, {259, 3, 1, 1},
                           {262, 3, 1, 2},        {273, 4, 1, pixelsAt}, {277, 3, 1, 3},   {278, 3, 1, 2},
                           {279, 4, 1, 12},       {284, 3, 1, 1},
                           {34675, 7, static_cast<uint32_t>(profile.size()), profileAt}};
  put16(11);
  for (const Entry& e : entries) {
    put16(e.tag), put16(e.type), put32(e.count);
    // A single 16-bit value takes the first two bytes of the field and zeros fill the rest;
    // everything else here is a 32-bit value or an offset.
    if (e.type == 3 && e.count == 1) put16(e.value), put16(0);
    else put32(e.value);
  }
  put32(0);
  put16(8), put16(8), put16(8);
  t += std::string("\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0", 12);
  return t + profile;
}

TEST(OmbjpegProgram, TiffProfileComesThroughTheImagingComponent) {
  // 70000 bytes exceed the 65519 that fit into one APP2 segment but not twice that, so exactly two
  // segments are expected.
  std::string profile(70000, '\0');
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<char>(i * 7 + i / 253);
  const std::string in = omb_test::OutputPath("program-profile.tif");
  const std::string out = omb_test::OutputPath("program-profile.jpg");
  WriteBytes(in, TiffWithProfile(profile));
  const shell_test::HostRun run = shell_test::RunTestHost("ombjpeg.exe", {"encode", in, out});
  ASSERT_EQ(run.exitCode, 0u) << run.errors;
  const omb_test::ParsedJpeg parsed = omb_test::ParseJpegSegments(omb_test::ReadFileBytes(out));
  ASSERT_TRUE(parsed.ok) << parsed.error;
  const std::vector<const omb_test::JpegSegment*> app2 = parsed.All(0xE2);
  ASSERT_EQ(app2.size(), 2u);
  std::string joined;
  // After the 12-byte identifier come the part number, counted from 1, and the number of parts;
  // the profile data starts at byte 14.
  for (size_t i = 0; i < app2.size(); ++i) {
    EXPECT_EQ(app2[i]->payload[12], i + 1);
    EXPECT_EQ(app2[i]->payload[13], 2);
    joined.append(app2[i]->payload.begin() + 14, app2[i]->payload.end());
  }
  EXPECT_EQ(joined, profile);
  EXPECT_EQ(parsed.segments[2].marker, 0xE2);  // right after SOI and APP0
}

TEST(OmbjpegProgram, BatchEncodesLikeSingleFiles) {
  const std::string folder = omb_test::OutputPath("program-batch");
  const std::string out = omb_test::OutputPath("program-batch-out");
  // The result is not checked, so folders already there from an earlier run are simply used again.
  CreateDirectoryA(folder.c_str(), nullptr);
  CreateDirectoryA(out.c_str(), nullptr);
  const char* const names[] = {"one", "two", "three"};
  for (int n = 0; n < 3; ++n) {
    ombjpeg::Image image;
    // The images differ in size (30 x 20, 37 x 25, 44 x 30) and in pattern offset, so outputs
    // stored under the wrong name would not match.
    image.width = 30 + 7 * n;
    image.height = 20 + 5 * n;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const omb_test::Rgb c = omb_test::PatternPixel(x + n, y, image.width, image.height);
        image.pixels.insert(image.pixels.end(), {c.r, c.g, c.b});
      }
    std::string error;
    ASSERT_TRUE(ombjpeg::WriteImageFile(folder + "\\" + names[n] + ".ppm", image, ombjpeg::ImageFileKind::kPpm,
                                        &error))
        << error;
    // Without this, a JPEG from an earlier run could pass the comparison at the end.
    std::remove((out + "\\" + names[n] + ".jpg").c_str());
  }
  // The header promises 9 * 9 * 3 = 243 bytes and five follow, the numbers the error line has to
  // give.
  WriteBytes(folder + "\\bad.ppm", "P6\n9 9\n255\nshort");
  const shell_test::HostRun run = shell_test::RunTestHost(
      "ombjpeg.exe", {"encode", folder, "--output-dir", out, "--jobs", "3", "--quality", "25"});
  EXPECT_EQ(run.exitCode, 1u) << run.errors;
  EXPECT_EQ(run.errors.rfind("failed: " + folder + "\\bad.ppm: truncated pixel data (5 of 243 bytes)", 0), 0u)
      << run.errors;
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
  // The total counts every file the batch picks up, so any other image left in the folder would
  // change it.
  EXPECT_NE(run.Output().find("4 files: 3 encoded, 0 skipped, 1 failed; "), std::string::npos) << run.Output();
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string single = omb_test::OutputPath("program-batch-single.jpg");
    ASSERT_EQ(shell_test::RunTestHost("ombjpeg.exe", {"encode", folder + "\\" + name + ".ppm", single, "--quality",
                                                     "25"})
                  .exitCode,
              0u);
    EXPECT_EQ(omb_test::ReadFileBytes(out + "\\" + name + ".jpg"), omb_test::ReadFileBytes(single));
  }
}

TEST(OmbjpegProgram, HundredMegapixelsEncodeOrFailWithOneLine) {
  const std::string in = WriteLargePpm();
  ASSERT_FALSE(in.empty());
  const std::string out = omb_test::OutputPath("large-100mp.jpg");
  const std::string preview = omb_test::OutputPath("large-100mp-preview.ppm");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool mustSucceed;
  };
  // Only the last case may fail, and then it has to meet the conditions of the else branch.
  const Case cases[] = {
      {"without a preview", {}, true},
      {"with a preview", {"--preview", preview}, true},
      {"with a preview and a report", {"--preview", preview, "--report"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both outputs are removed before each case, so whatever exists afterwards was left by this
    // run.
    std::remove(out.c_str());
    std::remove(preview.c_str());
    std::vector<std::string> arguments = {"encode", in, out, "--quality", "60"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const shell_test::HostRun run = shell_test::RunTestHost("ombjpeg.exe", arguments);
    if (run.exitCode == 0) {
      EXPECT_EQ(run.errors, "");
      const std::vector<uint8_t> head = [&] {
        // Starting from zeros, a missing or empty output fails the comparison with the SOI marker
        // FF D8 instead of needing a check of its own.
        std::vector<uint8_t> b(2, 0);
        if (std::FILE* f = std::fopen(out.c_str(), "rb")) {
          EXPECT_EQ(std::fread(b.data(), 1, 2, f), 2u);
          std::fclose(f);
        }
        return b;
      }();
      EXPECT_EQ(head, (std::vector<uint8_t>{0xFF, 0xD8}));
      if (!c.options.empty()) {
        EXPECT_TRUE(Exists(preview));
      }
    } else {
      EXPECT_FALSE(c.mustSucceed) << run.errors;
      EXPECT_EQ(run.exitCode, 1u) << run.errors;
      EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
      EXPECT_FALSE(Exists(out));
      EXPECT_FALSE(Exists(preview));
    }
    EXPECT_FALSE(Exists(out + ".partial"));
    EXPECT_FALSE(Exists(preview + ".partial"));
  }
  // The loop uses EXPECT and no ASSERT, so a failed case still gets here and the 300 MB input does
  // not stay on the disk.
  for (const std::string& p : {in, out, preview}) std::remove(p.c_str());
}

}  // namespace
