// The input's colour profile and EXIF in ombjpeg's output (native build).
// Profiles are made here with lcms2: Display P3 (one segment) and Adobe RGB
// with sampled curves (several segments). PNG (iCCP, eXIf), TIFF (tag 34675,
// orientation tag 274, EXIF directory) and JPEG (APP2, APP1) inputs:
// libjpeg-turbo's jpeg_read_icc_profile gives back exactly the input's
// profile, exiftool reads orientation 6 and the EXIF directory's tags, the new
// segments sit right after APP0 and removing them gives the file of
// --strip byte for byte; --strip and --keep leave out what they say.
#include <gtest/gtest.h>

#include <stdio.h>

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/jpeg_markers.h"
#include "support/test_images.h"

namespace {

using omb_test::Quote;
using omb_test::RunOmbjpeg;

constexpr int kWidth = 40, kHeight = 24;

// An RGB profile of the primaries (x, y of red, green, blue) with D65 white,
// each channel's curve the sRGB function or sampled at `samples` points.
std::vector<uint8_t> MakeProfile(const std::array<double, 6>& xy, double gamma, int samples,
                                 const char* description) {
  // The third member is the luminance Y, set to 1 here and for the primaries; the other two are
  // the chromaticities.
  const cmsCIExyY white = {0.3127, 0.3290, 1};
  const cmsCIExyYTRIPLE primaries = {{xy[0], xy[1], 1}, {xy[2], xy[3], 1}, {xy[4], xy[5], 1}};
  // Three curve objects, so that the profile stores each channel's own.
  cmsToneCurve* curves[3] = {};
  for (cmsToneCurve*& curve : curves) {
    // `samples` of 0 picks the parametric curve, and `gamma` is then not used. Otherwise it must
    // be at least 2, as the table divides by samples - 1.
    if (samples == 0) {
      // The order is exponent, a, b, c, d of lcms2's type 4: (a*x + b)^2.4 from x = d upwards and
      // c*x below it. At x = 0.04045 the linear part gives 0.04045 / 12.92, about 0.00313.
      const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
      curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    } else {
      std::vector<cmsUInt16Number> table(samples);
      // Dividing by samples - 1 puts the first entry at 0 and the last at exactly 65535; adding
      // 0.5 rounds to the nearest integer instead of cutting off.
      for (int i = 0; i < samples; ++i)
        table[i] = static_cast<cmsUInt16Number>(65535.0 * std::pow(i / double(samples - 1), gamma) + 0.5);
      curve = cmsBuildTabulatedToneCurve16(nullptr, samples, table.data());
    }
  }
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", description);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);
  cmsUInt32Number bytes = 0;
  // With a null buffer the call reports just the size needed; the second call fills a vector of
  // that size.
  cmsSaveProfileToMem(profile, nullptr, &bytes);
  std::vector<uint8_t> out(bytes);
  cmsSaveProfileToMem(profile, out.data(), &bytes);
  cmsCloseProfile(profile);
  // The profile keeps its own copies of the curves, so closing it does not release these.
  for (cmsToneCurve* curve : curves) cmsFreeToneCurve(curve);
  return out;
}

std::vector<uint8_t> DisplayP3() {
  return MakeProfile({0.680, 0.320, 0.265, 0.690, 0.150, 0.060}, 0, 0, "Display P3 (test)");
}
// 3 curves of 30000 16-bit samples: about 180 KB, three APP2 segments.
std::vector<uint8_t> LargeAdobeRgb() {
  // 563.0 / 256 is 2.19921875, the gamma of Adobe RGB. Sampling it makes the profile large, where
  // a plain gamma value would take a few bytes.
  return MakeProfile({0.64, 0.33, 0.21, 0.71, 0.15, 0.06}, 563.0 / 256, 30000, "Adobe RGB (1998) sampled (test)");
}

// Big-endian TIFF-structured EXIF holding IFD0 with Orientation 6 and
// a camera model, as a camera writes it.
std::vector<uint8_t> ExifWithOrientation6() {
  // The text with its closing zero is 4 bytes and fits the entry's value field, so nothing is
  // stored by offset and the block ends at 38 bytes. Entries stand in ascending tag order, as TIFF
  // requires.
  return {'M', 'M', 0, 42, 0, 0, 0, 8,                   // header, IFD0 at 8
          0, 2,                                           // two entries
          0x01, 0x10, 0, 2, 0, 0, 0, 4, 'O', 'm', 'b', 0,  // Model, ASCII, "Omb"
          0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0,        // Orientation, SHORT, 6
          0, 0, 0, 0};                                    // no next IFD
}

omb_test::Rgb Pixel(int x, int y) { return omb_test::PatternPixel(x, y, kWidth, kHeight); }

void WritePng(const std::string& path, const std::vector<uint8_t>& icc, const std::vector<uint8_t>& exif) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // An empty vector leaves its chunk out. Both chunks have to be set before png_write_info writes
  // the header part of the file. The eXIf chunk takes the data from the TIFF header on, without
  // the Exif prefix that an APP1 segment needs.
  if (!icc.empty()) png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE, icc.data(), icc.size());
  if (!exif.empty()) png_set_eXIf_1(png, info, exif.size(), const_cast<png_bytep>(exif.data()));
  png_write_info(png, info);
  std::vector<uint8_t> row(kWidth * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const omb_test::Rgb c = Pixel(x, y);
      row[3 * x] = c.r, row[3 * x + 1] = c.g, row[3 * x + 2] = c.b;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// `mode` "w" writes a little-endian file, "wb" a big-endian one; an
// orientation of 0 writes none.
void WriteTiff(const std::string& path, const std::vector<uint8_t>& icc, int orientation = 0,
               const char* mode = "w") {
  TIFF* tif = TIFFOpen(path.c_str(), mode);
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // One strip holds the whole image, so the scanlines simply follow each other from top to bottom.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
  // The count travels through variadic arguments, where no conversion to the expected type takes
  // place; the cast makes it the 32-bit value libtiff reads.
  TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data());
  if (orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  std::vector<uint8_t> row(kWidth * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const omb_test::Rgb c = Pixel(x, y);
      row[3 * x] = c.r, row[3 * x + 1] = c.g, row[3 * x + 2] = c.b;
    }
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  // Closing writes the directory with the tags set above, so the file is not complete before this.
  TIFFClose(tif);
}

void WriteJpeg(const std::string& path, const std::vector<uint8_t>& icc, const std::vector<uint8_t>& exif) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // Unlike the PNG writer, this one adds both kinds of metadata unconditionally. The markers must
  // come after jpeg_start_compress and before the first scanline.
  std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), exif.begin(), exif.end());
  jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
  jpeg_write_icc_profile(&cinfo, icc.data(), static_cast<unsigned>(icc.size()));
  std::vector<uint8_t> row(kWidth * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const omb_test::Rgb c = Pixel(x, y);
      row[3 * x] = c.r, row[3 * x + 1] = c.g, row[3 * x + 2] = c.b;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
}

// The profile libjpeg-turbo assembles from the file's APP2 segments; empty
// when it finds none.
std::vector<uint8_t> ReadIccProfile(const std::vector<uint8_t>& file) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  // libjpeg skips APP2 segments unless told to keep them, so this must precede jpeg_read_header.
  // The limit 0xFFFF is above any possible payload, so no segment is shortened.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  JOCTET* data = nullptr;
  unsigned int bytes = 0;
  std::vector<uint8_t> profile;
  // The call returns false when there is no profile or its sequence numbers do not fit together,
  // and the result then stays empty. On success the data is allocated with malloc and is the
  // caller's to free; on failure the pointer is null, which free accepts.
  if (jpeg_read_icc_profile(&cinfo, &data, &bytes)) profile.assign(data, data + bytes);
  free(data);
  jpeg_destroy_decompress(&cinfo);
  return profile;
}

// Returns bare values (-s3) as numbers (-n), one line per tag found, so a missing tag yields
// nothing. The dash is put before the first name only: a caller wanting more passes "Orientation
// -Make". Error output goes into the same text, so a warning from exiftool makes a comparison fail
// as well.
std::string Exiftool(const std::string& path, const std::string& tag) {
  const std::string out = path + ".exiftool";
  const std::string command = "exiftool -s3 -n -" + tag + " " + Quote(path) + " >" + Quote(out) + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::string text = omb_test::ReadText(out);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The file without its APP1 and APP2 segments, and where they were.
struct Split {
  std::vector<uint8_t> rest;
  std::vector<size_t> indices;  // in the segment list (SOI is 0)
};
// `cut` is the first byte not yet copied or dropped. For an APP1 at offset 20 with a 44-byte
// payload, bytes up to 20 are copied and `cut` moves to 20 + 4 + 44 = 68, the 4 being marker and
// length field. The tail after the last dropped segment, image data included, is added at the end;
// without any such segment that is the whole file.
Split WithoutMetadata(const std::vector<uint8_t>& file, const omb_test::ParsedJpeg& parsed) {
  Split split;
  size_t cut = 0;
  for (size_t i = 0; i < parsed.segments.size(); ++i) {
    const omb_test::JpegSegment& s = parsed.segments[i];
    if (s.marker != 0xE1 && s.marker != 0xE2) continue;
    split.indices.push_back(i);
    split.rest.insert(split.rest.end(), file.begin() + cut, file.begin() + s.offset);
    cut = s.offset + 4 + s.payload.size();
  }
  split.rest.insert(split.rest.end(), file.begin() + cut, file.end());
  return split;
}

TEST(OmbjpegMetadata, ProfilesAndOrientationSurvive) {
  const std::vector<uint8_t> p3 = DisplayP3(), adobe = LargeAdobeRgb(), exif = ExifWithOrientation6();
  // These two limits keep the cases meaningful: one profile must fit a single APP2 segment and the
  // other must need at least three. 65519 is the largest payload, 65533, less the 14 bytes of the
  // ICC header.
  ASSERT_LE(p3.size(), 65519u);
  ASSERT_GT(adobe.size(), 2 * 65519u);
  // This is a file name prefix rather than a directory; the names below are appended to it
  // directly.
  const std::string dir = omb_test::OutputPath("metadata-");
  struct Case {
    const char* name;
    std::string input;
    std::vector<uint8_t> icc;
    bool exif;
  };
  WritePng(dir + "p3.png", p3, exif);
  WritePng(dir + "adobe.png", adobe, {});
  WriteTiff(dir + "p3.tif", p3);
  WriteTiff(dir + "adobe.tif", adobe);
  WriteJpeg(dir + "adobe.jpg", adobe, exif);
  WriteTiff(dir + "p3-turned.tif", p3, 6);
  WriteTiff(dir + "adobe-turned.tif", adobe, 6, "wb");
  // The `exif` flag says whether orientation 6 is expected in the output, whatever carried it in:
  // an eXIf chunk, an APP1 segment or the TIFF orientation tag.
  const Case cases[] = {
      {"TIFF, Display P3, orientation 6", dir + "p3-turned.tif", p3, true},
      {"TIFF, big-endian, large Adobe RGB, orientation 6", dir + "adobe-turned.tif", adobe, true},
      {"PNG, Display P3, EXIF", dir + "p3.png", p3, true},
      {"PNG, large Adobe RGB", dir + "adobe.png", adobe, false},
      {"TIFF, Display P3", dir + "p3.tif", p3, false},
      {"TIFF, large Adobe RGB", dir + "adobe.tif", adobe, false},
      {"JPEG, large Adobe RGB, EXIF", dir + "adobe.jpg", adobe, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string kept = c.input + ".kept.jpg", stripped = c.input + ".stripped.jpg";
    const auto r = RunOmbjpeg("encode " + Quote(c.input) + " " + Quote(kept) + " --quality 30");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The stripped twin uses the same quality, so that metadata is the one thing that may differ
    // between the two files.
    ASSERT_EQ(RunOmbjpeg("encode " + Quote(c.input) + " " + Quote(stripped) + " --quality 30 --strip").exit_code, 0);
    const std::vector<uint8_t> file = omb_test::ReadFileBytes(kept);
    EXPECT_EQ(ReadIccProfile(file), c.icc);
    EXPECT_EQ(Exiftool(kept, "Orientation"), c.exif ? "6" : "");

    const omb_test::ParsedJpeg parsed = omb_test::ParseJpegSegments(file);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // Division rounding up: 65519 bytes give 131037 / 65519 = 1 segment, 65520 give 2, and about
    // 180000 give 3.
    const size_t iccSegments = (c.icc.size() + 65518) / 65519;
    const std::vector<const omb_test::JpegSegment*> app2 = parsed.All(0xE2);
    ASSERT_EQ(app2.size(), iccSegments);
    for (size_t i = 0; i < app2.size(); ++i) {
      // The payload starts with ICC_PROFILE and a zero, 12 bytes; byte 12 is the segment's number
      // and byte 13 the total. A reader needs both to put the profile together.
      EXPECT_EQ(app2[i]->payload[12], i + 1);  // sequence numbers from 1
      EXPECT_EQ(app2[i]->payload[13], iccSegments);
      // The length field is 16 bits wide and counts its own two bytes, which leaves 65533 for the
      // payload.
      EXPECT_LE(app2[i]->payload.size(), 65533u);
    }
    EXPECT_EQ(parsed.All(0xE1).size(), c.exif ? 1u : 0u);
    // Right after SOI and APP0, one after the other, and nothing else moved.
    const Split split = WithoutMetadata(file, parsed);
    ASSERT_EQ(split.indices.size(), iccSegments + (c.exif ? 1 : 0));
    // SOI has index 0 and APP0 index 1, so the metadata must fill the indices from 2 without a
    // gap: with one APP1 and three APP2 segments that is 2, 3, 4 and 5.
    for (size_t i = 0; i < split.indices.size(); ++i) EXPECT_EQ(split.indices[i], i + 2);
    EXPECT_EQ(parsed.segments[1].marker, 0xE0);
    const std::vector<uint8_t> plain = omb_test::ReadFileBytes(stripped);
    EXPECT_EQ(split.rest, plain);
    const omb_test::ParsedJpeg plainParsed = omb_test::ParseJpegSegments(plain);
    EXPECT_TRUE(plainParsed.All(0xE1).empty());
    EXPECT_TRUE(plainParsed.All(0xE2).empty());
  }
}

// Rewrites the little-endian Orientation entry (SHORT, one value) of the
// TIFF at `path` as a BYTE, as some writers store it.
void RetypeLittleEndianOrientationAsByte(const std::string& path) {
  std::vector<uint8_t> bytes = omb_test::ReadFileBytes(path);
  // Tag 0x0112, type 3 (SHORT) and count 1 in little-endian order. The value that follows is left
  // out of the pattern, so the entry is found for any orientation.
  const uint8_t entry[] = {0x12, 0x01, 3, 0, 1, 0, 0, 0};
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin(entry), std::end(entry));
  ASSERT_NE(at, bytes.end());
  // Type 1 is BYTE. The value needs no change, because a little-endian 6 is stored as 06 00 and
  // its first byte alone still reads 6. The file keeps its length, so its offsets remain valid.
  at[2] = 1;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

// A TIFF's EXIF directory comes along with its orientation, in either byte
// order; orientation 1 alone, what most writers put, makes no APP1.
TEST(OmbjpegMetadata, TiffExifDirectoryAndOrientation) {
  struct Case {
    const char* name;
    int orientation;
    const char* mode;
    bool exifDirectory;
    // The lines come in the order in which the test asks for the tags. An empty string means that
    // no APP1 may be written at all, which the segment count below checks separately.
    std::string expected;  // exiftool's Orientation, Make, ExposureTime, DateTimeOriginal, UserComment
    bool orientationAsByte = false;
  };
  const Case cases[] = {
      {"little-endian, EXIF directory", 6, "w", true, "6\nAcme\n0.01\n2024:05:06 07:08:09\nlong enough to lie elsewhere"},
      {"big-endian, EXIF directory", 8, "wb", true, "8\nAcme\n0.01\n2024:05:06 07:08:09\nlong enough to lie elsewhere"},
      {"orientation 1, EXIF directory", 1, "w", true, "1\nAcme\n0.01\n2024:05:06 07:08:09\nlong enough to lie elsewhere"},
      {"orientation 1 alone", 1, "w", false, ""},
      {"no orientation", 0, "w", false, ""},
      // One value of one byte where a SHORT belongs: read as stored, not past it.
      {"orientation 6 as a BYTE", 6, "w", false, "6", true},
      {"orientation 1 as a BYTE", 1, "w", false, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = omb_test::OutputPath("tiff-exif.tif"), out = in + ".jpg";
    // All cases share one file name, and each starts by writing the TIFF anew, so nothing of an
    // earlier case's directory remains. The retyping and the exiftool edit work on the finished
    // file and have to follow this.
    WriteTiff(in, {}, c.orientation, c.mode);
    if (c.orientationAsByte) RetypeLittleEndianOrientationAsByte(in);
    if (c.exifDirectory) {
      // exiftool edits the TIFF in place, and -overwrite_original stops it from keeping a backup
      // copy. The date and the comment are longer than the 4 bytes of an entry's value field, so
      // they are stored by offset and the encoder has to follow those offsets to carry them over.
      const std::string command = "exiftool -q -overwrite_original -Make=Acme -ExposureTime=0.01 "
                                  "'-DateTimeOriginal=2024:05:06 07:08:09' "
                                  "'-UserComment=long enough to lie elsewhere' " + Quote(in);
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const auto r = RunOmbjpeg("encode " + Quote(in) + " " + Quote(out));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Exiftool(out, "Orientation -Make -ExposureTime -DateTimeOriginal -UserComment"), c.expected);
    EXPECT_EQ(omb_test::ParseJpegSegments(omb_test::ReadFileBytes(out)).All(0xE1).size(), c.expected.empty() ? 0u : 1u);
  }
}

TEST(OmbjpegMetadata, KeepChoosesWhatGoesIn) {
  const std::vector<uint8_t> p3 = DisplayP3(), exif = ExifWithOrientation6();
  const std::string in = omb_test::OutputPath("keep-p3.png");
  WritePng(in, p3, exif);
  struct Case {
    const char* options;
    bool icc, exif;
  };
  // No option must act like --keep all, and --keep none like --strip; the two middle cases show
  // that profile and EXIF are chosen independently.
  const Case cases[] = {{"", true, true},           {"--keep all", true, true}, {"--keep icc", true, false},
                        {"--keep exif", false, true}, {"--keep none", false, false}, {"--strip", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string out = omb_test::OutputPath("keep-out.jpg");
    const auto r = RunOmbjpeg("encode " + Quote(in) + " " + Quote(out) + " " + c.options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<uint8_t> file = omb_test::ReadFileBytes(out);
    EXPECT_EQ(ReadIccProfile(file), c.icc ? p3 : std::vector<uint8_t>());
    EXPECT_EQ(Exiftool(out, "Orientation"), c.exif ? "6" : "");
  }
  const auto bad = RunOmbjpeg("encode " + Quote(in) + " " + Quote(in + ".jpg") + " --keep colour");
  // A wrong option value ends with status 2, and the whole message is compared, including its line
  // end.
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.err, "ombjpeg encode: --keep expects none, icc, exif or all, not 'colour'\n");
}

TEST(OmbjpegMetadata, TargetSizeCountsTheSegments) {
  const std::vector<uint8_t> adobe = LargeAdobeRgb();
  const std::string in = omb_test::OutputPath("target-adobe.png");
  const std::string out = omb_test::OutputPath("target-adobe.jpg");
  WritePng(in, adobe, {});
  // The target leaves 1500 bytes beyond the profile. Three APP2 segments take 18 bytes each for
  // marker, length and ICC header, 54 together, so 1446 remain for the tables and the image. An
  // encoder that left the profile out of its count would aim at an image of over 180 KB and could
  // exceed the target.
  const uint32_t target = static_cast<uint32_t>(adobe.size()) + 1500;
  const auto r = RunOmbjpeg("encode " + Quote(in) + " " + Quote(out) + " --target-size " + std::to_string(target));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_LE(omb_test::ReadFileBytes(out).size(), target);
  // The size limit alone would also be met by a file without the profile, so the profile must
  // still be there in full.
  EXPECT_EQ(ReadIccProfile(omb_test::ReadFileBytes(out)), adobe);
}

}  // namespace
