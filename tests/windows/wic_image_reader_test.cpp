// The imaging-component reader shared by ombjpeg and the test host (Windows
// build, under Wine): PNG and TIFF files written by the imaging component's
// own encoders come back with their pixels, gray files as gray DIBs, alpha
// composited over white or dropped; the test host gets the same colours;
// damaged files are refused with a reason. Also the test host's own BMP
// reader with a gray palette in reverse order.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincodec.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host_image.h"
#include "shell/host_api.h"
#include "image_files.h"
#include "support/crafted_image_files.h"
#include "support/test_images.h"

namespace {

// Nine pixels make a DIB row need padding: 27 colour bytes are stored as 28, and 9 gray bytes as
// 12. A reader that mishandled the row stride would return shifted pixels.
constexpr int kWidth = 9, kHeight = 6;

omb_test::Rgb Pixel(int x, int y) { return omb_test::PatternPixel(x, y, kWidth, kHeight); }
// The top left pixel gets alpha 0, so it must turn fully white when composited. Larger sums wrap:
// at (5, 0) 305 becomes 49.
uint8_t AlphaAt(int x, int y) { return static_cast<uint8_t>((x * 61 + y * 37) % 256); }
// Weights the colour by a and white by 255 - a. Adding 127 before the division rounds to the
// nearest level: c = 200 with a = 128 gives (25600 + 32385 + 127) / 255 = 227. With a = 255 the
// colour comes back unchanged, which Expected uses for dropped alpha.
uint8_t OnWhite(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255); }

// Owns one COM reference and releases it at the end of the scope, so the chains of calls in
// WriteWithWic can stop at a failure without cleaning up by hand. A pointer that was not filled
// stays null and is skipped.
template <class T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
  // Hands the raw slot to a creating call. What the slot holds is not released first, so an object
  // is to be filled once.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

// Writes one frame of `pixels` (rows top-down, `bytesPerPixel` each) in
// the container, with a TIFF compression option when given.
bool WriteWithWic(const std::string& path, const GUID& container, WICPixelFormatGUID format, int bytesPerPixel,
                  const std::vector<uint8_t>& pixels, const wchar_t* tiffCompression = nullptr,
                  BYTE compression = 0) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Com<IWICImagingFactory> factory;
  Com<IWICStream> stream;
  Com<IWICBitmapEncoder> encoder;
  Com<IWICBitmapFrameEncode> frame;
  Com<IPropertyBag2> options;
  // Each byte becomes one wide character, which is a correct conversion for ASCII paths.
  const std::wstring widePath(path.begin(), path.end());
  // The order matters: a call uses the pointers filled by those before it, and && stops at the
  // first failure, so a null one is not dereferenced. The stream must be open on the file before
  // the encoder is initialized with it.
  bool ok = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
            SUCCEEDED(factory->CreateStream(&stream)) &&
            SUCCEEDED(stream->InitializeFromFilename(widePath.c_str(), GENERIC_WRITE)) &&
            SUCCEEDED(factory->CreateEncoder(container, nullptr, &encoder)) &&
            SUCCEEDED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) &&
            SUCCEEDED(encoder->CreateNewFrame(&frame, &options));
  // The option has to be in the bag before the frame's Initialize below, which is where the
  // encoder takes it over. Without an option the encoder picks its own compression.
  if (ok && tiffCompression) {
    PROPBAG2 option = {};
    option.pstrName = const_cast<wchar_t*>(tiffCompression);
    VARIANT value;
    VariantInit(&value);
    // The TIFF encoder expects its compression method as a one-byte value, hence VT_UI1 and bVal.
    value.vt = VT_UI1;
    value.bVal = compression;
    ok = SUCCEEDED(options->Write(1, &option, &value));
  }
  // SetPixelFormat overwrites its argument with the nearest format the encoder supports. Comparing
  // that with the request makes a substitution fail here; otherwise the bytes would be written
  // under the wrong layout.
  WICPixelFormatGUID chosen = format;
  // Rows are passed without padding, so the stride is the width times the pixel size: 27 bytes for
  // 24-bit colour, 54 for 48-bit. The frame must be committed before the encoder, whose Commit
  // finishes the file.
  ok = ok && SUCCEEDED(frame->Initialize(options.p)) && SUCCEEDED(frame->SetSize(kWidth, kHeight)) &&
       SUCCEEDED(frame->SetPixelFormat(&chosen)) && IsEqualGUID(chosen, format) &&
       SUCCEEDED(frame->WritePixels(kHeight, kWidth * bytesPerPixel, static_cast<UINT>(pixels.size()),
                                    const_cast<BYTE*>(pixels.data()))) &&
       SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
  CoUninitialize();
  return ok;
}

// One file to write and what to expect of it. The flags must agree with format and bytesPerPixel,
// since FilePixels chooses the byte layout from them and WriteWithWic takes the stride from the
// size. compression has an effect when tiffOption is set.
struct Case {
  const char* name;
  // Must point at the GUID_ContainerFormat constants themselves, because the test tells PNG from
  // TIFF by comparing addresses.
  const GUID* container;
  WICPixelFormatGUID format;
  int bytesPerPixel;
  bool gray, alpha, sixteen;
  const wchar_t* tiffOption = nullptr;
  BYTE compression = 0;
};

// The file's pixels in the pixel format, and the 8-bit image ombjpeg must
// see with the alpha mode.
std::vector<uint8_t> FilePixels(const Case& c) {
  std::vector<uint8_t> out;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const omb_test::Rgb p = Pixel(x, y);
      if (c.gray) {
        // The green channel of the pattern serves as the gray level, here and in Expected.
        out.push_back(p.g);
      } else if (c.sixteen) {  // 48bppRGB: little-endian words, red first
        // Doubling the byte makes the word v * 257, for example 0x12 becomes 0x1212. Reducing it
        // to 8 bits gives v back whether the reader keeps the high byte or scales by 255 / 65535,
        // so the expected pixels need no tolerance.
        for (uint8_t v : {p.r, p.g, p.b}) out.insert(out.end(), {v, v});
      } else {
        // The 24 and 32-bit formats store blue first, unlike Expected, which lists red first. A
        // reader that left the channels in file order would be caught.
        out.insert(out.end(), {p.b, p.g, p.r});
        if (c.alpha) out.push_back(AlphaAt(x, y));
      }
    }
  return out;
}

ombjpeg::Image Expected(const Case& c, ombjpeg::AlphaMode mode) {
  ombjpeg::Image image;
  image.width = kWidth;
  image.height = kHeight;
  image.gray = c.gray;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const omb_test::Rgb p = Pixel(x, y);
      // Dropping alpha is expressed as alpha 255, for which OnWhite returns the colour as stored.
      // The gray rows of the table carry no alpha, so their levels are taken directly.
      const uint8_t a = c.alpha && mode == ombjpeg::AlphaMode::kOverWhite ? AlphaAt(x, y) : 255;
      if (c.gray) {
        image.pixels.push_back(p.g);
      } else {
        for (uint8_t v : {p.r, p.g, p.b}) image.pixels.push_back(OnWhite(v, a));
      }
    }
  return image;
}

// Each file is written once, then read in both alpha modes and by the test host. For files without
// alpha the two modes must agree; "png with alpha" is the case that tells them apart.
TEST(WicImageReader, PngAndTiffComeBackWithTheirPixels) {
  const Case cases[] = {
      {"png colour", &GUID_ContainerFormatPng, GUID_WICPixelFormat24bppBGR, 3, false, false, false},
      {"png gray", &GUID_ContainerFormatPng, GUID_WICPixelFormat8bppGray, 1, true, false, false},
      {"png colour 16", &GUID_ContainerFormatPng, GUID_WICPixelFormat48bppRGB, 6, false, false, true},
      {"png with alpha", &GUID_ContainerFormatPng, GUID_WICPixelFormat32bppBGRA, 4, false, true, false},
      {"tiff colour", &GUID_ContainerFormatTiff, GUID_WICPixelFormat24bppBGR, 3, false, false, false, L"TiffCompressionMethod",
       WICTiffCompressionNone},
      {"tiff colour lzw", &GUID_ContainerFormatTiff, GUID_WICPixelFormat24bppBGR, 3, false, false, false,
       L"TiffCompressionMethod", WICTiffCompressionLZW},
      {"tiff colour deflate", &GUID_ContainerFormatTiff, GUID_WICPixelFormat24bppBGR, 3, false, false, false,
       L"TiffCompressionMethod", WICTiffCompressionZIP},
      {"tiff gray", &GUID_ContainerFormatTiff, GUID_WICPixelFormat8bppGray, 1, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = omb_test::OutputPath(std::string("wic-") + c.name);
    ASSERT_TRUE(WriteWithWic(path, *c.container, c.format, c.bytesPerPixel, FilePixels(c), c.tiffOption,
                             c.compression));
    for (const ombjpeg::AlphaMode mode : {ombjpeg::AlphaMode::kOverWhite, ombjpeg::AlphaMode::kDrop}) {
      SCOPED_TRACE(mode == ombjpeg::AlphaMode::kDrop ? "alpha dropped" : "alpha over white");
      ombjpeg::ReadOptions options;
      options.alpha = mode;
      ombjpeg::DibBuffer dib;
      ombjpeg::ImageFileKind kind;
      std::string error;
      ASSERT_TRUE(ombjpeg::ReadImageIntoDib(path, options, &dib, &kind, &error)) << error;
      EXPECT_EQ(kind, c.container == &GUID_ContainerFormatPng ? ombjpeg::ImageFileKind::kPng
                                                               : ombjpeg::ImageFileKind::kTiff);
      // The DIB is turned back into an image before comparing, so a wrong row order, channel order
      // or padding would show up as differing pixels.
      const ombjpeg::Image read = ombjpeg::ImageFromDib(dib.header(), nullptr);
      const ombjpeg::Image expected = Expected(c, mode);
      EXPECT_EQ(read.gray, expected.gray);
      EXPECT_EQ(read.pixels, expected.pixels);
    }
    // The test host's document: the colours, alpha dropped.
    testhost::LoadedImage loaded;
    std::string error;
    ASSERT_TRUE(testhost::LoadImageFile(path, &loaded, &error)) << error;
    ASSERT_EQ(loaded.width, kWidth);
    ASSERT_EQ(loaded.height, kHeight);
    // The host's document holds three bytes per pixel even for gray, while the expected gray image
    // holds one. For i = 4, rgb[12] to rgb[14] must all equal pixels[4] of a gray image, but
    // pixels[12] to pixels[14] of a colour one.
    const ombjpeg::Image opaque = Expected(c, ombjpeg::AlphaMode::kDrop);
    for (size_t i = 0; i < static_cast<size_t>(kWidth) * kHeight; ++i)
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(loaded.rgb[3 * i + k], opaque.pixels[c.gray ? i : 3 * i + k]) << i;
  }
}

TEST(WicImageReader, DamagedFilesAreRefusedWithAReason) {
  const Case png = {"png", &GUID_ContainerFormatPng, GUID_WICPixelFormat24bppBGR, 3, false, false, false};
  const std::string good = omb_test::OutputPath("wic-damaged-source.png");
  ASSERT_TRUE(WriteWithWic(good, GUID_ContainerFormatPng, png.format, 3, FilePixels(png)));
  // Starting from a file the encoder really wrote ensures that the cuts below are the sole damage.
  const std::vector<uint8_t> bytes = omb_test::ReadFileBytes(good);
  // The PNG cases keep the 8 signature bytes, or half the file. The TIFF cases are bare
  // little-endian headers whose last four bytes give the offset of the first directory: 8 is
  // exactly the end of the 8-byte file, and 0x00FFFFFF lies far beyond it.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"png signature only", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8)},
      {"png cut in the pixels", std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2)},
      {"tiff header only", {'I', 'I', '*', 0, 8, 0, 0, 0}},
      {"tiff directory out of the file", {'I', 'I', '*', 0, 0xFF, 0xFF, 0xFF, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = omb_test::OutputPath("wic-damaged");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    std::fclose(f);
    ombjpeg::DibBuffer dib;
    ombjpeg::ImageFileKind kind;
    std::string error;
    EXPECT_FALSE(ombjpeg::ReadImageIntoDib(path, ombjpeg::ReadOptions(), &dib, &kind, &error));
    EXPECT_FALSE(error.empty());
    // "decoded (" would mean that the message goes straight from "cannot be decoded" to a number
    // in parentheses, with no explanation between them.
    EXPECT_EQ(error.find("decoded ("), std::string::npos) << error;  // words, not a bare code
    // A refusal must leave the caller's buffer empty, so that a half-decoded image cannot be taken
    // for a result.
    EXPECT_TRUE(dib.empty());
  }
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves this helper but not the
// calling test, which is marked failed and goes on.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// What libpng and libtiff do in the native build: gray with alpha stays
// gray, a PNG whose critical chunks fail their CRC or declare more than the
// file holds is refused with the same line.
TEST(WicImageReader, AgreesWithTheNativeReaders) {
  // 3 x 2 gray levels and alpha, 8 bits.
  const std::vector<uint8_t> levels = {10, 200, 50, 90, 30, 250}, alpha = {255, 128, 0, 64, 255, 10};
  // Level and alpha alternate, 10, 255, 200, 128 and so on: 12 bytes, 6 per row. The TIFF and the
  // PNG are built from the same bytes, so they share one expected result.
  std::vector<uint8_t> interleaved;
  for (size_t i = 0; i < levels.size(); ++i) interleaved.insert(interleaved.end(), {levels[i], alpha[i]});
  omb_test::TinyTiff grayAlphaTiff;
  grayAlphaTiff.width = 3;
  grayAlphaTiff.height = 2;
  grayAlphaTiff.samplesPerPixel = 2;
  grayAlphaTiff.extraSample = 2;  // unassociated
  grayAlphaTiff.strip = interleaved;
  std::vector<uint8_t> filtered;
  for (int y = 0; y < 2; ++y) {
    // PNG puts a filter type before each row; 0 means the row is stored unfiltered. The two rows
    // thus take 14 bytes.
    filtered.push_back(0);
    filtered.insert(filtered.end(), interleaved.begin() + 6 * y, interleaved.begin() + 6 * (y + 1));
  }
  std::vector<uint8_t> grayAlphaPng = omb_test::PngSignature();
  // Colour type 4 in the header is gray with alpha at 8 bits. PNG wants the header chunk first and
  // IEND last.
  for (const std::vector<uint8_t>& chunk :
       {omb_test::PngHeader(3, 2, 8, 4), omb_test::PngChunk("IDAT", omb_test::StoredZlib(filtered)),
        omb_test::PngChunk("IEND", {})})
    grayAlphaPng.insert(grayAlphaPng.end(), chunk.begin(), chunk.end());
  for (const auto& file : {std::make_pair("tiff", omb_test::TiffFile(grayAlphaTiff)),
                           std::make_pair("png", grayAlphaPng)}) {
    SCOPED_TRACE(std::string("8-bit gray with alpha, ") + file.first);
    const std::string path = omb_test::OutputPath(std::string("wic-gray-alpha.") + file.first);
    WriteFile(path, file.second);
    for (const ombjpeg::AlphaMode mode : {ombjpeg::AlphaMode::kOverWhite, ombjpeg::AlphaMode::kDrop}) {
      ombjpeg::ReadOptions options;
      options.alpha = mode;
      ombjpeg::DibBuffer dib;
      ombjpeg::ImageFileKind kind;
      std::string error;
      ASSERT_TRUE(ombjpeg::ReadImageIntoDib(path, options, &dib, &kind, &error)) << error;
      const ombjpeg::Image read = ombjpeg::ImageFromDib(dib.header(), nullptr);
      EXPECT_TRUE(read.gray);
      std::vector<uint8_t> expected;
      // Over white, level 200 with alpha 128 becomes 227, and level 50 with alpha 0 becomes 255.
      // The result has one byte per pixel, so a reader that widened gray to colour would fail here
      // too.
      for (size_t i = 0; i < levels.size(); ++i)
        expected.push_back(mode == ombjpeg::AlphaMode::kDrop ? levels[i] : OnWhite(levels[i], alpha[i]));
      EXPECT_EQ(read.pixels, expected);
    }
  }

  const std::vector<uint8_t> rgb = {10, 20, 30, 40, 50, 60};
  // A text chunk declaring 0x7FFFFFFF bytes, the largest length PNG allows, in a file of 75 bytes.
  // The signature and the header chunk take 33 bytes, length and type 8 more, and resize adds 34
  // bytes of text.
  std::vector<uint8_t> hugeText = omb_test::PngSignature();
  const std::vector<uint8_t> header = omb_test::PngHeader(1, 1, 8, 2);
  hugeText.insert(hugeText.end(), header.begin(), header.end());
  omb_test::PutBe32(&hugeText, 0x7FFFFFFFu);
  hugeText.insert(hugeText.end(), {'t', 'E', 'X', 't'});
  hugeText.resize(75, 'x');
  // The chunks are well formed, so the refusal has to come from the declared size: 65535 x 2048 x
  // 3 is about 403 MB, while deflate expands at most about 1032 to 1 and the data is some 100
  // bytes.
  std::vector<uint8_t> largeImage = omb_test::PngSignature();
  for (const std::vector<uint8_t>& chunk :
       {omb_test::PngHeader(65535, 2048, 8, 2),
        omb_test::PngChunk("IDAT", omb_test::StoredZlib(std::vector<uint8_t>(100, 0))), omb_test::PngChunk("IEND", {})})
    largeImage.insert(largeImage.end(), chunk.begin(), chunk.end());
  // Errors are compared in full, so the wording is part of what is tested, including the chunk's
  // name and its declared length.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  } refused[] = {
      {"png with a broken header checksum", omb_test::PngRgb8(2, 1, rgb, true, false),
       "unreadable PNG data: chunk IHDR is damaged (its CRC does not match)"},
      {"png with a broken image data checksum", omb_test::PngRgb8(2, 1, rgb, false, true),
       "unreadable PNG data: chunk IDAT is damaged (its CRC does not match)"},
      {"png tEXt of 2 GB", hugeText,
       "unreadable PNG data: chunk tEXt of 2147483647 bytes lies past the end of the file"},
      {"png of 65535 x 2048 in 100 bytes of data", largeImage, "the file is too small to hold the image it declares"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const std::string path = omb_test::OutputPath("wic-refused.png");
    WriteFile(path, c.bytes);
    ombjpeg::DibBuffer dib;
    ombjpeg::ImageFileKind kind;
    std::string error;
    EXPECT_FALSE(ombjpeg::ReadImageIntoDib(path, ombjpeg::ReadOptions(), &dib, &kind, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(dib.empty());
  }
  // The good file the damaged ones come from is read.
  const std::string good = omb_test::OutputPath("wic-crc-good.png");
  WriteFile(good, omb_test::PngRgb8(2, 1, rgb));
  ombjpeg::DibBuffer dib;
  ombjpeg::ImageFileKind kind;
  std::string error;
  ASSERT_TRUE(ombjpeg::ReadImageIntoDib(good, ombjpeg::ReadOptions(), &dib, &kind, &error)) << error;
  EXPECT_EQ(ombjpeg::ImageFromDib(dib.header(), nullptr).pixels, rgb);
}

// Where the builds differ: the imaging component has no decoder for 16-bit
// gray with alpha nor for 16-bit colour with associated alpha (libtiff, in
// the native build, reads both). The refusal says so in words.
TEST(WicImageReader, SixteenBitGrayAlphaAndAssociatedAlphaTiffAreRefusedInWords) {
  omb_test::TinyTiff grayAlpha;
  grayAlpha.width = 2;
  grayAlpha.height = 1;
  grayAlpha.bitsPerSample = 16;
  grayAlpha.samplesPerPixel = 2;
  grayAlpha.extraSample = 2;
  // Two pixels, each a level followed by its alpha: 1000 with 65535, and 40000 with 30000.
  grayAlpha.strip = omb_test::Words({1000, 65535, 40000, 30000});
  omb_test::TinyTiff associated;
  associated.width = 1;
  associated.height = 1;
  associated.bitsPerSample = 16;
  associated.samplesPerPixel = 4;
  associated.photometric = 2;
  // Marks the fourth sample as associated alpha, meaning colours already multiplied by it. The
  // sample colours 1000 to 3000 stay below the alpha of 40000, as such data requires.
  associated.extraSample = 1;
  associated.strip = omb_test::Words({1000, 2000, 3000, 40000});
  for (const omb_test::TinyTiff& t : {grayAlpha, associated}) {
    SCOPED_TRACE(t.samplesPerPixel == 2 ? "16-bit gray with alpha" : "16-bit associated alpha");
    const std::string path = omb_test::OutputPath("wic-16-bit-alpha.tif");
    WriteFile(path, omb_test::TiffFile(t));
    ombjpeg::DibBuffer dib;
    ombjpeg::ImageFileKind kind;
    std::string error;
    EXPECT_FALSE(ombjpeg::ReadImageIntoDib(path, ombjpeg::ReadOptions(), &dib, &kind, &error));
    // Both files must give this same text: the explanation comes first and the component's code
    // only follows it in parentheses.
    EXPECT_EQ(error, "the file cannot be decoded: the imaging component does not decode this file's pixel format "
                     "(0x88982F80)");
  }
}

// A few bytes that declare a large image are refused from the directory,
// before the imaging component is asked for the image and the DIB exists.
TEST(WicImageReader, TiffStripsThatCannotHoldTheImageAreRefusedBeforeDecoding) {
  // One byte per pixel makes 9000 x 9000 = 81000000 bytes, the figure in the first expected
  // message, against a strip of 12.
  omb_test::TinyTiff large;
  large.width = 9000;
  large.height = 9000;
  large.strip = std::vector<uint8_t>(12, 0x40);
  // A compressed strip has no exact size to compare with, so the refusal rests on what it could
  // expand to. Twelve bytes hold at most ten LZW codes of 9 bits, far too few for this image.
  omb_test::TinyTiff packed = large;
  packed.compression = 5;  // LZW
  // This strip is also too short, yet the expected message names its position, so the offset has
  // to be reported ahead of the size.
  omb_test::TinyTiff outside = large;
  outside.stripOffset = 100000;
  const struct {
    const char* name;
    omb_test::TinyTiff tiff;
    std::string error;
  } cases[] = {
      {"uncompressed", large, "truncated pixel data (12 of 81000000 bytes)"},
      {"lzw", packed, "the file is too small to hold the image it declares"},
      {"strip outside the file", outside, "TIFF strip 0 lies past the end of the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = omb_test::OutputPath("wic-crafted-strips.tif");
    WriteFile(path, omb_test::TiffFile(c.tiff));
    ombjpeg::DibBuffer dib;
    ombjpeg::ImageFileKind kind;
    std::string error;
    EXPECT_FALSE(ombjpeg::ReadImageIntoDib(path, ombjpeg::ReadOptions(), &dib, &kind, &error));
    EXPECT_EQ(error, c.error);
  }
  // A strip whose byte count is 0 may hold the rest of the file, as libtiff
  // reads it: the decoder gets it.
  omb_test::TinyTiff unknownCount;
  unknownCount.width = 2;
  unknownCount.height = 1;
  const std::string path = omb_test::OutputPath("wic-unknown-count.tif");
  std::vector<uint8_t> bytes = omb_test::TiffFile(unknownCount);
  // These two bytes are the image, two gray pixels of one byte, appended behind what TiffFile
  // produced. Just the acceptance of the file is checked, not its pixels.
  bytes.push_back(7);
  bytes.push_back(9);
  WriteFile(path, bytes);
  ombjpeg::DibBuffer dib;
  ombjpeg::ImageFileKind kind;
  std::string error;
  EXPECT_TRUE(ombjpeg::ReadImageIntoDib(path, ombjpeg::ReadOptions(), &dib, &kind, &error)) << error;
}

TEST(TestHostImages, GrayBmpPaletteGivesItsLevels) {
  // 2 x 1, 8 bits, palette entry j = level 255 - j, indices 0 and 200.
  std::vector<uint8_t> bmp(54, 0);
  // Writes a 32-bit header field byte by byte in little-endian order, as BMP stores it, whatever
  // the field's alignment.
  auto put32 = [&bmp](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  // The pixels start after the 14-byte file header, the 40-byte info header and 256 palette
  // entries of 4 bytes, at 1078.
  put32(10, 54 + 1024);
  put32(14, 40);
  put32(18, 2);
  put32(22, 1);
  bmp[26] = 1;
  // Fields left at 0 have a meaning: no compression, and a colour count of 0 stands for the full
  // 256 entries at 8 bits.
  bmp[28] = 8;
  for (int j = 0; j < 256; ++j) {
    const uint8_t level = static_cast<uint8_t>(255 - j);
    bmp.insert(bmp.end(), {level, level, level, 0});
  }
  // One row of two indices, padded to four bytes. Index 0 means level 255 and index 200 means
  // level 55.
  bmp.insert(bmp.end(), {0, 200, 0, 0});
  const std::string path = omb_test::OutputPath("testhost-inverted-palette.bmp");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bmp.data(), 1, bmp.size(), f);
  std::fclose(f);

  testhost::LoadedImage loaded;
  std::string error;
  ASSERT_TRUE(testhost::LoadImageFile(path, &loaded, &error)) << error;
  // The palette holds equal red, green and blue in each entry, so the image counts as gray
  // although its indices are not its levels.
  ASSERT_EQ(loaded.kind, testhost::SourceKind::kGray);
  struct Case {
    const char* name;
    int16_t mode;
  };
  for (const Case c : {Case{"gray", host::kModeGrayScale}, Case{"rgb", host::kModeRGBColor},
                       Case{"indexed", host::kModeIndexedColor}}) {
    SCOPED_TRACE(c.name);
    const testhost::HostImage image = testhost::ConvertImage(loaded, c.mode);
    for (int x = 0; x < 2; ++x) {
      // A reader that took the indices for levels would give 0 and 200 here instead of 255 and 55.
      const uint8_t level = x == 0 ? 255 : 55;
      if (c.mode == host::kModeIndexedColor) {
        // In indexed mode the sample is a palette position that the conversion may choose freely,
        // so the level is checked through the palette. In the other modes each plane holds the
        // level itself.
        EXPECT_EQ(image.palette[image.Sample(x, 0, 0)].rgbRed, level);
      } else {
        for (int plane = 0; plane < image.planes; ++plane) EXPECT_EQ(image.Sample(x, 0, plane), level);
      }
    }
  }
}

}  // namespace
