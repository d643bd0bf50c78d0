// The preview reconstruction made on demand: a deferring write writes the
// same bytes, and every region asked for afterwards holds exactly what the
// whole reconstruction gives, however the regions overlap or run past the
// edges, until the pans have covered the image. Each write starts afresh.
// Both ways of keeping the coefficients: in a buffer of the encoder's own,
// where the write leaves the preview buffer as it was and the pans end with
// the whole reconstruction, row padding included; and in the preview buffer
// itself, which the write overwrites and the pans make again from the
// image's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "encoder/nim_internal.h"
#include "ombjplug/ombjplug.h"
#include "support/encode_helpers.h"
#include "support/test_images.h"

namespace {

using omb_test::PackedDib;
using omb_test::Settings;

constexpr uint8_t kUnfilled = 0xC3;

struct Threads {
  explicit Threads(int n) { OmbjSetThreadCount(n); }
  ~Threads() { OmbjSetThreadCount(0); }
};

// A part of a photograph, so that the blocks carry real detail.
PackedDib PhotoCrop(int width, int height, bool gray) {
  std::ifstream in(std::string(OMB_TESTDATA_DIR) + "/photos/nuthatch-2000x1125.ppm", std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  std::vector<uint8_t> data(static_cast<size_t>(w) * h * 3);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  EXPECT_TRUE(in && magic == "P6" && w >= 900 + width && h >= 400 + height);
  auto at = [&](int x, int y) { return &data[3 * (static_cast<size_t>(y + 400) * w + x + 900)]; };
  if (gray) return PackedDib::Gray(width, height, [&](int x, int y) { return at(x, y)[1]; });
  return PackedDib::Color(width, height, [&](int x, int y) {
    const uint8_t* p = at(x, y);
    return omb_test::Rgb{p[0], p[1], p[2]};
  });
}

struct ImageCase {
  const char* name;
  PackedDib (*make)();
};

struct Window {
  int width, height, stepX, stepY;
};

// Pixels of image rows top .. bottom - 1, columns left .. right - 1 (from
// the top) that differ between two buffers of the DIB's layout.
int Differing(PackedDib& dib, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int top, int left,
              int bottom, int right) {
  const int bytes = dib.header()->biBitCount / 8, stride = dib.stride();
  int differing = 0;
  for (int row = std::max(top, 0); row < std::min(bottom, dib.height()); ++row) {
    const size_t line = static_cast<size_t>(dib.height() - 1 - row) * stride;
    for (int x = std::max(left, 0); x < std::min(right, dib.width()); ++x)
      differing += !std::equal(a.begin() + line + x * bytes, a.begin() + line + (x + 1) * bytes,
                               b.begin() + line + x * bytes);
  }
  return differing;
}

TEST(DeferredPreview, EveryRegionShownIsTheWholeReconstructionAndTheBytesStay) {
  const ImageCase images[] = {
      {"colour 1 x 1", [] { return omb_test::ColorPattern(1, 1); }},
      {"colour 17 x 9", [] { return omb_test::ColorPattern(17, 9); }},
      {"colour 20 x 18: partial MCUs right and below", [] { return omb_test::ColorPattern(20, 18); }},
      {"colour 1 x 97, one MCU column", [] { return omb_test::ColorPattern(1, 97); }},
      {"colour 203 x 157 photograph", [] { return PhotoCrop(203, 157, false); }},
      {"gray 13 x 11", [] { return omb_test::GrayPattern(13, 11); }},
      {"gray 150 x 61 photograph", [] { return PhotoCrop(150, 61, true); }},
  };
  struct SettingsCase {
    const char* name;
    TWriteInfo info;
  };
  const SettingsCase settings[] = {
      {"baseline", Settings(40, 60)},
      {"progressive", Settings(40, 60, 0, true)},
      {"baseline, sharpen 80", Settings(20, 30, 80)},
      {"progressive, sharpen 100, finest", Settings(0, 0, 100, true)},
  };
  // Pans of a window smaller than the image, in steps that are not
  // multiples of an MCU and overlap what was shown.
  const Window window{23, 19, 9, 7};
  ProgressData.progressCallback = nullptr;
  ProgressData.cancel = 0;
  // Coefficients apart or in the preview buffer, on one thread and on eight.
  struct Way {
    bool inPreview;
    int threads;
  };
  for (const Way way : {Way{false, 1}, Way{false, 8}, Way{true, 1}, Way{true, 8}}) {
    const bool inPreview = way.inPreview;
    const int threads = way.threads;
    Threads pinned(threads);
    for (const ImageCase& image : images) {
      PackedDib dib = image.make();
      const int w = dib.width(), h = dib.height();
      const size_t bufferBytes = inPreview ? TNim::DeferredPreviewBytes(*dib.header()) : dib.image_size();
      std::vector<uint8_t> bits(bufferBytes, kUnfilled);
      auto* stream = new TMemoryStream();
      std::unique_ptr<TNim> made = inPreview ? std::make_unique<TNim>(dib.bmi(), nullptr, stream, bits.data(), bufferBytes)
                                             : std::make_unique<TNim>(dib.bmi(), nullptr, stream, bits.data());
      TNim& nim = *made;
      EXPECT_EQ(TNimInternals::coef_buffer(nim) == reinterpret_cast<int16_t*>(bits.data()), inPreview)
          << image.name << ": where the coefficients are";
      // Nothing to fill before the first write.
      nim.FillPreviewRegion(0, 0, h, w);
      EXPECT_EQ(bits, std::vector<uint8_t>(bufferBytes, kUnfilled));
      nim.DeferPreview(true);
      // One encoder for every setting in turn, as the dialog keeps it.
      for (const SettingsCase& setting : settings) {
        SCOPED_TRACE(std::string(image.name) + ", " + setting.name + ", " + std::to_string(threads) + " threads" +
                     (inPreview ? ", coefficients in the preview buffer" : ""));
        const omb_test::Encoded whole = omb_test::Encode(dib, setting.info, true, kUnfilled);
        std::fill(bits.begin(), bits.end(), kUnfilled);
        stream->Flush();
        TWriteInfo info = setting.info;
        nim.Write(info);
        EXPECT_EQ(omb_test::StreamBytes(*stream), whole.jpeg) << "the bytes of a write with the whole reconstruction";
        if (!inPreview) {
          EXPECT_EQ(bits, std::vector<uint8_t>(bufferBytes, kUnfilled)) << "the write filled the buffer";
        }
        const std::vector<uint8_t> written = bits;

        // Nothing outside the image, and an empty region, fill anything.
        nim.FillPreviewRegion(h, 0, h + 40, w);
        nim.FillPreviewRegion(-30, -30, 0, w);
        nim.FillPreviewRegion(0, w, h, w + 5);
        nim.FillPreviewRegion(3, 3, 3, 9);
        EXPECT_EQ(bits, written) << "a region outside the image";

        // Rows first down, then back up a column further: every shown
        // window holds the whole reconstruction's pixels.
        const int ww = std::min(window.width, w), wh = std::min(window.height, h);
        int shown = 0, wrong = 0;
        for (int left = 0, pass = 0; left < w; left += window.stepX, ++pass) {
          for (int i = 0; i < h; i += window.stepY) {
            const int top = pass % 2 ? h - wh - i : i;
            nim.FillPreviewRegion(top, left, top + wh, left + ww);
            wrong += Differing(dib, bits, whole.preview, top, left, top + wh, left + ww);
            ++shown;
            if (shown == 1 && w > 64 && h > 64) {
              EXPECT_EQ(Differing(dib, bits, written, h - 16, w - 16, h, w), 0) << "the first window filled the far corner";
            }
          }
        }
        EXPECT_EQ(wrong, 0) << "pixels of " << shown << " windows unlike the whole reconstruction";
        // Past the edges.
        nim.FillPreviewRegion(-5, -5, h + 5, w + 5);
        if (inPreview) {
          EXPECT_EQ(Differing(dib, bits, whole.preview, 0, 0, h, w), 0) << "after the pans";
        } else {
          EXPECT_EQ(bits, whole.preview) << "after the pans, row padding included";
        }
      }
      nim.DeferPreview(false);
      stream->Flush();
      TWriteInfo info = settings[0].info;
      std::fill(bits.begin(), bits.end(), kUnfilled);
      nim.Write(info);
      const omb_test::Encoded whole = omb_test::Encode(dib, info, true, kUnfilled);
      EXPECT_EQ(omb_test::StreamBytes(*stream), whole.jpeg) << image.name << ": deferral off again";
      if (inPreview) {
        EXPECT_EQ(Differing(dib, bits, whole.preview, 0, 0, h, w), 0) << image.name << ": deferral off again";
      } else {
        EXPECT_EQ(bits, whole.preview) << image.name << ": deferral off again";
      }
    }
  }
}

// The coefficients go into the preview buffer only when it has room for
// them: DeferredPreviewBytes, which is more than the pixels where the MCUs
// are padded or the image is gray.
TEST(DeferredPreview, ThePreviewBufferHoldsTheCoefficientsFromTheSizeGivenUp) {
  struct SizeCase {
    const char* name;
    PackedDib dib;
    bool moreThanPixels;
  };
  SizeCase sizes[] = {
      {"colour 32 x 16", omb_test::ColorPattern(32, 16), false},
      {"colour 17 x 9", omb_test::ColorPattern(17, 9), true},
      {"gray 16 x 8", omb_test::GrayPattern(16, 8), true},
  };
  for (SizeCase& size : sizes) {
    SCOPED_TRACE(size.name);
    const size_t needed = TNim::DeferredPreviewBytes(*size.dib.header());
    EXPECT_EQ(needed > size.dib.image_size(), size.moreThanPixels);
    EXPECT_GE(needed, size.dib.image_size());
    for (const size_t given : {needed - 1, needed, needed + 64}) {
      std::vector<uint8_t> bits(std::max(given, size.dib.image_size()));
      TNim nim(size.dib.bmi(), nullptr, new TMemoryStream(), bits.data(), given);
      EXPECT_EQ(TNimInternals::coef_buffer(nim) == reinterpret_cast<int16_t*>(bits.data()), given >= needed) << given;
    }
  }
}

// Made from the image's pixels again, the preview needs them: rows from a
// reader are refused with a clear error before anything is written.
TEST(DeferredPreview, CoefficientsInThePreviewBufferRefuseARowReader) {
  PackedDib dib = omb_test::ColorPattern(40, 24);
  std::vector<uint8_t> bits(TNim::DeferredPreviewBytes(*dib.header()));
  auto* stream = new TMemoryStream();
  TNim nim(dib.bmi(), nullptr, stream, bits.data(), bits.size());
  nim.DeferPreview(true);
  ProgressData.progressCallback = nullptr;
  TWriteInfo info = Settings(30, 30);
  auto read = [](void* context, int32_t row, unsigned char* pixels) {
    auto& image = *static_cast<PackedDib*>(context);
    std::copy_n(image.bits() + static_cast<size_t>(image.height() - 1 - row) * image.stride(), image.stride(), pixels);
  };
  int code = 0;
  try {
    nim.WriteFromRows(info, read, &dib);
  } catch (const TOBError& error) {
    code = error.code;
  }
  EXPECT_EQ(code, 1002);
  EXPECT_EQ(omb_test::StreamBytes(*stream).size(), 0u);
}

// What has been filled stays: a region asked for again is not made anew
// over what the caller has since changed there (the pane turns it in place).
TEST(DeferredPreview, ARegionFilledOnceIsLeftAlone) {
  for (const bool inPreview : {false, true}) {
    SCOPED_TRACE(inPreview ? "coefficients in the preview buffer" : "coefficients apart");
    PackedDib dib = omb_test::ColorPattern(64, 48);
    std::vector<uint8_t> bits(TNim::DeferredPreviewBytes(*dib.header()), kUnfilled);
    std::unique_ptr<TNim> made =
        inPreview ? std::make_unique<TNim>(dib.bmi(), nullptr, new TMemoryStream(), bits.data(), bits.size())
                  : std::make_unique<TNim>(dib.bmi(), nullptr, new TMemoryStream(), bits.data());
    TNim& nim = *made;
    nim.DeferPreview(true);
    ProgressData.progressCallback = nullptr;
    TWriteInfo info = Settings(30, 30);
    nim.Write(info);
    const std::vector<uint8_t> written = bits;
    nim.FillPreviewRegion(0, 0, 16, 32);
    std::vector<uint8_t> changed = bits;
    for (int row = 0; row < 16; ++row)
      std::fill_n(changed.begin() + static_cast<ptrdiff_t>(47 - row) * dib.stride(), 32 * 3, 0x11);
    bits = changed;
    nim.FillPreviewRegion(0, 0, 48, 64);
    EXPECT_EQ(Differing(dib, bits, changed, 0, 0, 16, 32), 0) << "a filled region was made again";
    EXPECT_GT(Differing(dib, bits, written, 16, 0, 48, 64), 0) << "the rest was filled";
  }
}

}  // namespace
