// The display routine the fake hosts give a module (displayPixels of the
// records): the test host's session and the dialog host's session. Each
// draws a rectangle of a pixel map into a device context, reading the map
// through its bounds, rowBytes, colBytes and planeBytes, and refuses what
// it cannot draw without touching the context.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "dialog_session.h"
#include "host_session.h"
#include "image_files.h"
#include "support/test_images.h"
#include "window_picture.h"

namespace {

// A fake host that offers the display routine while it is alive.
class FakeHost {
 public:
  virtual ~FakeHost() = default;
  virtual host::DisplayPixelsProc Routine() = 0;
};

class TestHost : public FakeHost {
 public:
  TestHost() {
    testhost::HostOptions options;
    options.hostWindow = false;
    session_ = std::make_unique<testhost::HostSession>(options, log_);
  }
  host::DisplayPixelsProc Routine() override { return session_->exportRecord().displayPixels; }

 private:
  std::ostringstream log_;
  std::unique_ptr<testhost::HostSession> session_;
};

class DialogHost : public FakeHost {
 public:
  DialogHost() {
    ombjpeg::Image image;
    image.width = 4;
    image.height = 3;
    image.pixels.assign(4 * 3 * 3, 128);
    // Each test is a process of its own and they run side by side: one
    // file each, so that none removes another's before it is read.
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : test)
      if (c == '/') c = '_';
    const std::string path = omb_test::OutputPath("host_display_" + test + ".ppm");
    std::string error;
    EXPECT_TRUE(ombjpeg::WriteImageFile(path, image, ombjpeg::ImageFileKind::kPpm, &error)) << error;
    dialoghost::SessionOptions options;
    options.imagePath = path;
    options.hostKnown = true;
    EXPECT_TRUE(session_.Prepare(options, &error)) << error;
  }
  host::DisplayPixelsProc Routine() override {
    auto* record = static_cast<host::ExportRecord*>(session_.Globals().hostRecord);
    return record ? record->displayPixels : nullptr;
  }

 private:
  dialoghost::DialogSession session_;
};

struct HostKind {
  const char* name;
  std::unique_ptr<FakeHost> (*make)();
};

const HostKind kHosts[] = {
    {"TestHost", [] { return std::unique_ptr<FakeHost>(new TestHost); }},
    {"DialogHost", [] { return std::unique_ptr<FakeHost>(new DialogHost); }},
};

void PrintTo(const HostKind& kind, std::ostream* out) { *out << kind.name; }

constexpr uint32_t kUntouched = 0xFFFFFF;

// A 16 x 16 32-bit top-down DIB section in a memory device context, white.
class Canvas {
 public:
  Canvas() {
    dc_ = CreateCompatibleDC(nullptr);
    const BITMAPINFO info = robot::TopDownBitmapInfo(kSize, kSize, 32);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    previous_ = SelectObject(dc_, bitmap_);
    if (bits_) std::memset(bits_, 0xFF, kSize * kSize * 4);
  }
  ~Canvas() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  bool Ready() const { return dc_ && bitmap_ && bits_; }
  HDC dc() const { return dc_; }
  uint32_t RgbAt(int x, int y) const {
    GdiFlush();
    return static_cast<const uint32_t*>(bits_)[y * kSize + x] & 0xFFFFFF;
  }
  int CountUntouched() const {
    int count = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) count += RgbAt(x, y) == kUntouched;
    }
    return count;
  }
  static constexpr int kSize = 16;

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  void* bits_ = nullptr;
};

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

class HostDisplayTest : public ::testing::TestWithParam<HostKind> {
 protected:
  void SetUp() override {
    host_ = GetParam().make();
    display_ = host_->Routine();
    ASSERT_NE(display_, nullptr);
    ASSERT_TRUE(canvas_.Ready());
  }

  std::unique_ptr<FakeHost> host_;
  host::DisplayPixelsProc display_ = nullptr;
  Canvas canvas_;
};

TEST_P(HostDisplayTest, DrawsThePackedRectangleAtTheDestination) {
  // A 6 x 5 RGB map whose pixel (x, y) is (10x, 20y, 7).
  std::vector<uint8_t> pixels(6 * 5 * 3);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      pixels[(y * 6 + x) * 3] = static_cast<uint8_t>(10 * x);
      pixels[(y * 6 + x) * 3 + 1] = static_cast<uint8_t>(20 * y);
      pixels[(y * 6 + x) * 3 + 2] = 7;
    }
  }
  host::PixelMap map{1, {0, 0, 5, 6}, host::kModeRGBColor, 18, 3, 1, pixels.data(), nullptr, nullptr};
  host::Rect source{1, 2, 4, 5};
  EXPECT_EQ(display_(&map, &source, 3, 4, canvas_.dc()), host::kResultOk);
  // Source (2, 1) lands at column 4, row 3; source (4, 3) at column 6, row 5.
  EXPECT_EQ(canvas_.RgbAt(4, 3), Rgb(20, 20, 7));
  EXPECT_EQ(canvas_.RgbAt(6, 5), Rgb(40, 60, 7));
  EXPECT_EQ(canvas_.RgbAt(3, 3), kUntouched);
  EXPECT_EQ(canvas_.RgbAt(7, 5), kUntouched);
  EXPECT_EQ(canvas_.RgbAt(4, 6), kUntouched);
  EXPECT_EQ(canvas_.CountUntouched(), Canvas::kSize * Canvas::kSize - 9);
}

// A map whose bounds do not start at the origin, with samples planeBytes
// apart inside pixels colBytes apart and padded rows: the routine reads
// each sample where these fields put it (the filler bytes are never drawn).
TEST_P(HostDisplayTest, ReadsTheMapThroughItsBoundsAndStrides) {
  struct Case {
    const char* name;
    int32_t mode;
    int32_t colBytes;
    int32_t planeBytes;
  };
  const Case cases[] = {
      {"rgb, planes 2 bytes apart", host::kModeRGBColor, 7, 2},
      {"rgb, planes 3 bytes apart", host::kModeRGBColor, 9, 3},
      {"gray, pixels 2 bytes apart", host::kModeGrayScale, 2, 1},
  };
  const host::Rect bounds{10, 20, 14, 25};  // 5 x 4 pixels at (20, 10)
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    ASSERT_TRUE(canvas.Ready());
    const int32_t rowBytes = 5 * c.colBytes + 3;
    std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * 4, 0xEE);  // filler
    const bool rgb = c.mode == host::kModeRGBColor;
    auto sample = [](int x, int y, int plane) { return static_cast<uint8_t>(16 * x + 4 * y + plane + 1); };
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 5; ++x) {
        for (int plane = 0; plane < (rgb ? 3 : 1); ++plane) {
          pixels[static_cast<size_t>(y) * rowBytes + x * c.colBytes + plane * c.planeBytes] = sample(x, y, plane);
        }
      }
    }
    host::PixelMap map{1, bounds, c.mode, rowBytes, c.colBytes, c.planeBytes, pixels.data(), nullptr, nullptr};
    const host::Rect source{11, 22, 14, 25};  // map pixels (2..4, 1..3)
    ASSERT_EQ(display_(&map, &source, 2, 1, canvas.dc()), host::kResultOk);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) {
        const int mapX = 2 + x, mapY = 1 + y;
        const uint32_t expected = rgb ? Rgb(sample(mapX, mapY, 0), sample(mapX, mapY, 1), sample(mapX, mapY, 2))
                                      : Rgb(sample(mapX, mapY, 0), sample(mapX, mapY, 0), sample(mapX, mapY, 0));
        EXPECT_EQ(canvas.RgbAt(1 + x, 2 + y), expected) << "map pixel " << mapX << ',' << mapY;
      }
    }
    EXPECT_EQ(canvas.CountUntouched(), Canvas::kSize * Canvas::kSize - 9);
  }
}

TEST_P(HostDisplayTest, RefusesWhatItCannotDrawAndLeavesTheContextAlone) {
  std::vector<uint8_t> pixels(6 * 5 * 3, 50);
  const host::PixelMap good{1, {0, 0, 5, 6}, host::kModeRGBColor, 18, 3, 1, pixels.data(), nullptr, nullptr};
  const host::Rect inside{1, 1, 3, 3};
  struct Case {
    const char* name;
    bool noMap;
    bool noRect;
    host::Rect rect;
    int32_t mode;
    bool noPixels;
  };
  const Case cases[] = {
      {"no pixel map", true, false, inside, host::kModeRGBColor, false},
      {"no source rectangle", false, true, inside, host::kModeRGBColor, false},
      {"an empty rectangle", false, false, {2, 2, 2, 4}, host::kModeRGBColor, false},
      {"a rectangle past the bottom", false, false, {0, 0, 6, 6}, host::kModeRGBColor, false},
      {"a rectangle left of the bounds", false, false, {0, -1, 2, 2}, host::kModeRGBColor, false},
      {"an indexed map", false, false, inside, host::kModeIndexedColor, false},
      {"a map without pixels", false, false, inside, host::kModeRGBColor, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::PixelMap map = good;
    map.imageMode = c.mode;
    if (c.noPixels) map.baseAddr = nullptr;
    EXPECT_NE(display_(c.noMap ? nullptr : &map, c.noRect ? nullptr : &c.rect, 0, 0, canvas_.dc()),
              host::kResultOk);
    EXPECT_EQ(canvas_.CountUntouched(), Canvas::kSize * Canvas::kSize);
  }
}

INSTANTIATE_TEST_SUITE_P(FakeHosts, HostDisplayTest, ::testing::ValuesIn(kHosts),
                         [](const ::testing::TestParamInfo<HostKind>& info) { return info.param.name; });

}  // namespace
