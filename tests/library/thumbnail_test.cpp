// Thumbnail geometry and resampling: the fitting and smart-cut arithmetic,
// the line filter's worked values, memory safety of the resampler and the
// crop at extreme sizes, progress and cancellation, and a real photograph
// against ImageMagick's box filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ombjplug/dib.h"
#include "ombjplug/errors.h"
#include "ombjplug/thumbnail.h"
#include "ombjplug/write_info.h"
#include "platform/platform.h"
#include "library_dib.h"
#include "support/test_images.h"

namespace {

using omb_test::ExactDib;
using omb_test::OwnedDib;
using omb_test::PackedDib;
using omb_test::Pixels;
using omb_test::Rgb;
using omb_test::Sample;
using omb_test::Stride;

// The resampler reports through the global ProgressData, and tests here install callbacks and set
// cancel. Without the reset a cancel left behind would stop the resampling of the next test. The
// -1 disarms an injected failure that a test did not get to clear.
class ThumbnailTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProgressData(); }
  void TearDown() override {
    ResetProgressData();
    plat::testing::FailAllocationAfter(-1);
  }
  static void ResetProgressData() {
    ProgressData.progressCallback = nullptr;
    ProgressData.cancel = 0;
    ProgressData.percent = 0;
    ProgressData.enabled = 1;
  }
};

// --- ThumbnailSize and PrepareSmartCrop -----------------------------------

// The geometry reads only the header.
BITMAPINFOHEADER HeaderOf(int width, int height) {
  // There are no pixels behind this header, so it may go to ThumbnailSize and PrepareSmartCrop but
  // not to Resample or CropDib, which read past the header.
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 24;
  return h;
}

// The box goes in through the same two variables in which the fitted size comes back, hence the
// unsigned short members.
struct FitCase {
  const char* name;
  int imageWidth, imageHeight;
  unsigned short boxWidth, boxHeight;
  unsigned short width, height;
};

TEST_F(ThumbnailTest, ThumbnailSizeFitsTheBoxKeepingTheAspectRatio) {
  // The side that does not limit the fit is rounded by adding 0.55 and cutting off: 74.46 + 0.55 =
  // 75.01 gives 75, while 74.44 + 0.55 = 74.99 gives 74. A result of 0, as for 1000 x 1 where 0.1
  // + 0.55 stays below 1, is raised to 1.
  const FitCase cases[] = {
      {"landscape", 640, 480, 100, 100, 100, 75},
      {"portrait", 480, 640, 100, 100, 75, 100},
      {"enlarges a small image", 50, 20, 100, 100, 100, 40},
      {"same aspect as the box", 640, 480, 200, 150, 200, 150},
      {"wide box, height limits", 640, 480, 300, 100, 133, 100},
      {"74.46 rounds up (0.55 rule)", 10000, 7446, 100, 100, 100, 75},
      {"74.46 on the width", 7446, 10000, 100, 100, 75, 100},
      {"0.44 rounds down", 10000, 7444, 100, 100, 100, 74},
      {"a one-row image keeps one row", 1000, 1, 100, 100, 100, 1},
      {"a one-column image keeps one column", 1, 1000, 100, 100, 1, 100},
      {"a zero box side counts as 1", 640, 480, 0, 0, 1, 1},
      {"1x1 into a large box", 1, 1, 5000, 300, 300, 300},
  };
  for (const FitCase& c : cases) {
    BITMAPINFOHEADER image = HeaderOf(c.imageWidth, c.imageHeight);
    // Copies, because ThumbnailSize overwrites both with its result.
    unsigned short w = c.boxWidth, h = c.boxHeight;
    ThumbnailSize(&image, w, h);
    EXPECT_EQ(w, c.width) << c.name;
    EXPECT_EQ(h, c.height) << c.name;
  }
}

TEST_F(ThumbnailTest, ThumbnailSizeAlwaysFitsAndTouchesTheBox) {
  // The odd boxes are here for the rounding: 1 x 1 forces both sides to the minimum, and 300 x 7
  // leaves very few rows, where one too many would stick out of the box.
  const unsigned short boxes[][2] = {{100, 100}, {100, 75}, {64, 200}, {1, 1}, {300, 7}};
  // 87 widths by 130 heights by five boxes, 56550 fits in all, covering aspect ratios from 1:259
  // to 259:1.
  for (int width = 1; width <= 260; width += 3)
    for (int height = 1; height <= 260; height += 2)
      for (const auto& box : boxes) {
        BITMAPINFOHEADER image = HeaderOf(width, height);
        unsigned short w = box[0], h = box[1];
        ThumbnailSize(&image, w, h);
        // No side may be 0 or longer than the box, and at least one has to equal it; otherwise the
        // image was scaled smaller than the box allows.
        ASSERT_TRUE(w >= 1 && h >= 1 && w <= box[0] && h <= box[1] && (w == box[0] || h == box[1]))
            << width << "x" << height << " into " << box[0] << "x" << box[1] << " gave " << w << "x" << h;
      }
}

// width and height are the expected covering size, and rect is the part of it, counted from its
// top left corner, that becomes the thumbnail.
struct SmartCropCase {
  const char* name;
  int imageWidth, imageHeight;
  unsigned short boxWidth, boxHeight;
  int position;
  unsigned short width, height;
  CVRect rect;
};

TEST_F(ThumbnailTest, PrepareSmartCropCoversTheBoxAndPlacesTheCut) {
  // The cut starts at the spare length times the position over 100: 400 x 200 covers 100 x 100 at
  // 200 x 100, and a zero box side taken as 1 leaves 199 spare columns, so position 50 gives 99.5,
  // cut to 99. Rounding here adds 0.5, so 7446 x 10000 at height 100 gets 74.96, thus 74 columns,
  // where ThumbnailSize gives 75.
  const SmartCropCase cases[] = {
      {"wide, centre", 400, 200, 100, 100, 50, 200, 100, CVRect(50, 0, 150, 100)},
      {"wide, left edge", 400, 200, 100, 100, 0, 200, 100, CVRect(0, 0, 100, 100)},
      {"wide, right edge", 400, 200, 100, 100, 100, 200, 100, CVRect(100, 0, 200, 100)},
      {"tall, bottom edge", 200, 400, 100, 100, 100, 100, 200, CVRect(0, 100, 100, 200)},
      {"tall, a third down", 200, 400, 100, 100, 33, 100, 200, CVRect(0, 33, 100, 133)},
      {"exact aspect leaves the box", 640, 480, 200, 150, 70, 200, 150, CVRect(0, 0, 200, 150)},
      {"74.46 rounds down (0.5 rule)", 7446, 10000, 50, 100, 100, 74, 100, CVRect(24, 0, 74, 100)},
      {"position above 100 is the far edge", 400, 200, 100, 100, 250, 200, 100, CVRect(100, 0, 200, 100)},
      {"negative position is the near edge", 400, 200, 100, 100, -5, 200, 100, CVRect(0, 0, 100, 100)},
      {"zero box side counts as 1", 400, 200, 0, 100, 50, 200, 100, CVRect(99, 0, 100, 100)},
  };
  for (const SmartCropCase& c : cases) {
    BITMAPINFOHEADER image = HeaderOf(c.imageWidth, c.imageHeight);
    unsigned short w = c.boxWidth, h = c.boxHeight;
    // Values that no case expects, so a field that PrepareSmartCrop leaves unset fails the
    // comparison.
    CVRect rect(-7, -7, -7, -7);
    // Afterwards w and h hold the covering size and no longer the box; the size of the box is to
    // be found in rect.
    PrepareSmartCrop(&image, w, h, rect, c.position);
    EXPECT_EQ(w, c.width) << c.name;
    EXPECT_EQ(h, c.height) << c.name;
    EXPECT_EQ(rect.left, c.rect.left) << c.name;
    EXPECT_EQ(rect.top, c.rect.top) << c.name;
    EXPECT_EQ(rect.right, c.rect.right) << c.name;
    EXPECT_EQ(rect.bottom, c.rect.bottom) << c.name;
  }
}

TEST_F(ThumbnailTest, CVRectIsLaidOutAsAWin32Rect) {
  // Four different values, one of them negative, so that swapped fields or an unsigned type would
  // show.
  CVRect rect(1, -2, 3, 4);
  int32_t fields[4];
  // Copied as bytes, since reading the object through an int32_t pointer would break the aliasing
  // rules.
  std::memcpy(fields, &rect, sizeof fields);
  EXPECT_EQ(fields[0], 1);
  EXPECT_EQ(fields[1], -2);
  EXPECT_EQ(fields[2], 3);
  EXPECT_EQ(fields[3], 4);
#if defined(_WIN32)
  // Passing the object straight to the Win32 functions proves that it converts to their rectangle.
  // The offset of 5 and -5 moves 10, 20, 110, 95 to 15, 15, 115, 90.
  SetRect(&rect, 10, 20, 110, 95);
  OffsetRect(&rect, 5, -5);
  EXPECT_EQ(rect.left, 15);
  EXPECT_EQ(rect.top, 15);
  EXPECT_EQ(rect.right, 115);
  EXPECT_EQ(rect.bottom, 90);
#endif
}

TEST_F(ThumbnailTest, GeometryRefusesANullDib) {
  unsigned short w = 10, h = 10;
  CVRect rect;
  // Both throw before there is a size to give back; the check covers the exception and not what is
  // left in w and h.
  EXPECT_THROW(ThumbnailSize(nullptr, w, h), TOBError);
  EXPECT_THROW(PrepareSmartCrop(nullptr, w, h, rect, 50), TOBError);
}

// --- Resample: the line filter's values -----------------------------------

TEST_F(ThumbnailTest, LineFilterReducesAndEnlargesAsWorkedOut) {
  // 200, 200, 200, 200 halves to 200, 200 (0.25 is added before truncation).
  PackedDib flat = PackedDib::Gray(4, 1, [](int, int) { return 200; });
  // Each output takes two samples: (0.5 + 200 + 200) * 1/2 = 200.25, which is cut to 200.
  OwnedDib halved(Resample(flat.header(), 2, 1, false));
  EXPECT_EQ(Sample(halved.get(), 0, 0), 200);
  EXPECT_EQ(Sample(halved.get(), 1, 0), 200);

  // 0, 100 doubles to 1, 51, 101, 101 (the start value 0.5 scaled by 2 adds 1).
  PackedDib ramp = PackedDib::Gray(2, 1, [](int x, int) { return x * 100; });
  // Each output covers half a sample. The second half of sample 0 is taken halfway towards 100, at
  // 50: (0.5 + 0.5 * 50) * 2 = 51. The first half gives (0.5 + 0) * 2 = 1. The last sample has no
  // successor, so both its halves give (0.5 + 0.5 * 100) * 2 = 101.
  OwnedDib doubled(Resample(ramp.header(), 4, 1, false));
  const int expected[] = {1, 51, 101, 101};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(Sample(doubled.get(), x, 0), expected[x]) << x;

  // 10, 20, 30 into 2: windows of 1.5 samples sharing the middle one, whose
  // second half is taken at its value interpolated towards 30 (25):
  // (0.5 + 10 + 0.5 * 20) * 2/3 = 13.67 and (0.5 + 0.5 * 25 + 30) * 2/3 = 28.67.
  PackedDib three = PackedDib::Gray(3, 1, [](int x, int) { return 10 * (x + 1); });
  OwnedDib twoOfThree(Resample(three.header(), 2, 1, false));
  // 13 and 28, not 14 and 29: the results 13.67 and 28.67 are cut off and not rounded.
  EXPECT_EQ(Sample(twoOfThree.get(), 0, 0), 13);
  EXPECT_EQ(Sample(twoOfThree.get(), 1, 0), 28);
}

TEST_F(ThumbnailTest, LargeEnlargementsBrightenByAtMostOneLevel) {
  // A line of from equal samples is enlarged to the width to.
  struct Case {
    int value, from, to;
  };
  // Scaled by 600, the start value of 0.5 would by itself add 300 levels to a black pixel, so this
  // holds the result to one level above the source. The white case checks that 255 does not wrap
  // round to a dark value.
  for (Case c : {Case{0, 1, 600}, Case{0, 1, 3}, Case{200, 2, 90}, Case{254, 3, 1000}, Case{255, 1, 50}}) {
    PackedDib flat = PackedDib::Gray(c.from, 1, [&](int, int) { return static_cast<uint8_t>(c.value); });
    OwnedDib wide(Resample(flat.header(), static_cast<unsigned short>(c.to), 1, false));
    for (int x = 0; x < c.to; ++x) {
      const int v = Sample(wide.get(), x, 0);
      ASSERT_GE(v, c.value) << c.value << " " << c.from << "->" << c.to << " at " << x;
      // One level is allowed because the small enlargements do add it, as the doubled ramp above
      // shows; white has no room for it.
      ASSERT_LE(v, std::min(255, c.value + 1)) << c.value << " " << c.from << "->" << c.to << " at " << x;
    }
  }
}

TEST_F(ThumbnailTest, ColourChannelsAreFilteredSeparatelyAndColumnsRunInRowOrder) {
  // Two pixels, each channel its own line: red 0,100; green 100,0; blue 50,50.
  PackedDib colour = PackedDib::Color(2, 1, [](int x, int) {
    // Rgb is filled as red, green, blue, while Sample counts channels in DIB order: 0 is blue, 1
    // green and 2 red.
    return x == 0 ? Rgb{0, 100, 50} : Rgb{100, 0, 50};
  });
  OwnedDib wide(Resample(colour.header(), 4, 1, false));
  const int red[] = {1, 51, 101, 101}, green[] = {101, 51, 1, 1};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(Sample(wide.get(), x, 0, 2), red[x]) << x;
    EXPECT_EQ(Sample(wide.get(), x, 0, 1), green[x]) << x;
    EXPECT_EQ(Sample(wide.get(), x, 0, 0), 51) << x;
  }

  // The vertical pass walks the DIB's rows in storage order, bottom row first:
  // bottom 0, top 100 enlarges to 1, 51, 101, 101 from the bottom up.
  PackedDib column = PackedDib::Gray(1, 2, [](int, int y) { return y == 0 ? 100 : 0; });
  OwnedDib tall(Resample(column.header(), 1, 4, false));
  // Read from the top, so the reverse of the line in storage order. A pass that ran from the top
  // row down would give 101, 51, 1, 1 here.
  const int fromTop[] = {101, 101, 51, 1};
  for (int y = 0; y < 4; ++y) EXPECT_EQ(Sample(tall.get(), 0, y), fromTop[y]) << y;
}

TEST_F(ThumbnailTest, SameSizeCopiesThePixelsUnchanged) {
  // 37 colour pixels take 111 bytes, padded to 112, so a copy that ignored the row padding would
  // slant the image.
  PackedDib colour = PackedDib::Color(37, 23, [](int x, int y) { return omb_test::PatternPixel(x, y, 37, 23); });
  // Two different resolutions, so that the result shows which one was taken over.
  colour.header()->biXPelsPerMeter = 3780;
  colour.header()->biYPelsPerMeter = 1000;
  OwnedDib copy(Resample(colour.header(), 37, 23, false));
  ASSERT_EQ(copy->biWidth, 37);
  ASSERT_EQ(copy->biHeight, 23);
  EXPECT_EQ(copy->biBitCount, 24);
  EXPECT_EQ(copy->biXPelsPerMeter, 3780);
  EXPECT_EQ(copy->biYPelsPerMeter, 3780);  // the horizontal resolution for both
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) {
      const Rgb p = colour.At(x, y);
      ASSERT_EQ(Sample(copy.get(), x, y, 0), p.b);
      ASSERT_EQ(Sample(copy.get(), x, y, 1), p.g);
      ASSERT_EQ(Sample(copy.get(), x, y, 2), p.r);
    }

  // The gray case has padding as well: 13 bytes in rows of 16.
  PackedDib gray = PackedDib::Gray(13, 7, [](int x, int y) { return (x * 19 + y * 37) & 255; });
  OwnedDib grayCopy(Resample(gray.header(), 13, 7, false));
  ASSERT_EQ(grayCopy->biBitCount, 8);
  EXPECT_EQ(grayCopy->biClrUsed, 256u);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(Sample(grayCopy.get(), x, y), gray.GrayAt(x, y)) << x << "," << y;
  // The palette starts right behind the 40 bytes of the header, one RGBQUAD for each gray level.
  const RGBQUAD* palette = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<unsigned char*>(grayCopy.get()) + 40);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(palette[i].rgbRed, i);
}

TEST_F(ThumbnailTest, ResampleWithFitUsesTheFittedSize) {
  PackedDib image = PackedDib::Color(640, 480, [](int x, int y) { return omb_test::PatternPixel(x, y, 640, 480); });
  // With the fit, 100 x 100 is a box and 640 x 480 becomes 100 x 75; without it, the same numbers
  // are the exact size and the image is stretched.
  OwnedDib fitted(Resample(image.header(), 100, 100, true));
  EXPECT_EQ(fitted->biWidth, 100);
  EXPECT_EQ(fitted->biHeight, 75);
  OwnedDib stretched(Resample(image.header(), 100, 100, false));
  EXPECT_EQ(stretched->biWidth, 100);
  EXPECT_EQ(stretched->biHeight, 100);

  // 1000 x 1 fitted into 100 columns would be a tenth of a row high, so this runs into the minimum
  // of one row.
  PackedDib line = PackedDib::Gray(1000, 1, [](int x, int) { return x & 255; });
  OwnedDib oneRow(Resample(line.header(), 100, 100, true));
  EXPECT_EQ(oneRow->biWidth, 100);
  EXPECT_EQ(oneRow->biHeight, 1);
  // Without the fit, sides of 0 are raised to 1 as well, so a result has at least one pixel.
  OwnedDib zeroBox(Resample(line.header(), 0, 0, false));
  EXPECT_EQ(zeroBox->biWidth, 1);
  EXPECT_EQ(zeroBox->biHeight, 1);
}

// --- Resample: memory safety and window bounds at every ratio --------------

// Every output of a line lies within the source samples its window can touch
// (one sample of slack on either side for the interpolation towards the next
// sample), allowing for the scaled 0.5 start value and truncation.
void ExpectWithinWindow(const std::vector<int>& src, const std::vector<int>& out, const std::string& what) {
  // src and out are one line in the order in which the filter walks it. Both must hold at least
  // one sample, as the ratio and the two searches below need them.
  const double n = static_cast<double>(src.size()), m = static_cast<double>(out.size());
  // Source samples for each output; below 1 when the line is enlarged.
  const double c = n / m;
  for (size_t j = 0; j < out.size(); ++j) {
    // For 3 samples into 2, c is 1.5 and output 1 covers 1.5 to 3. With the slack this is 0 to 4,
    // limited to the samples 0 to 2 that exist.
    const int first = std::max(0, static_cast<int>(std::floor(j * c)) - 1);
    const int last = std::min(static_cast<int>(n) - 1, static_cast<int>(std::ceil((j + 1) * c)) + 1);
    // The end of an iterator range is exclusive, hence last + 1.
    const int lo = *std::min_element(src.begin() + first, src.begin() + last + 1);
    const int hi = *std::max_element(src.begin() + first, src.begin() + last + 1);
    // The start value of 0.5 is scaled by m / n, so the allowance grows with the enlargement: 2
    // levels for 3 into 2, and everything up to 255 for 1 into 10000. There only the lower bound
    // still tells something, and the flat lines above check the brightness.
    const int ceiling = std::min(255, hi + static_cast<int>(std::ceil(0.5 * m / n)) + 1);
    // One level below the smallest sample is allowed for truncation. A failing ASSERT leaves just
    // this function; CheckLine goes on with its next line.
    ASSERT_GE(out[j], lo - 1) << what << " output " << j;
    ASSERT_LE(out[j], ceiling) << what << " output " << j;
  }
}

// A line without a short period, so that reading the wrong sample tends to leave the window's
// range: it starts 0, 98, 198, 44. The square stays within an int up to i = 46340, well above the
// longest line used here.
int LineValue(int i) { return (i * 97 + (i * i) % 61) & 255; }

void CheckLine(int n, int m) {
  // Names the ratio in the messages, since hundreds of them run through the same two checks.
  const std::string what = std::to_string(n) + " -> " + std::to_string(m);
  // The reference holds the same values that both DIBs below are filled with, so one expectation
  // serves the row and the column.
  std::vector<int> src(n);
  for (int i = 0; i < n; ++i) src[i] = LineValue(i);
  // Horizontal: one row in a block of exactly its size (caught past the end
  // when the row has no padding).
  {
    OwnedDib row(ExactDib(n, 1, 8, [](int x, int, int) { return LineValue(x); }));
    // The target height stays 1, so the vertical pass has nothing to change and the horizontal one
    // is tested by itself.
    OwnedDib out(Resample(row.get(), static_cast<unsigned short>(m), 1, false));
    std::vector<int> values(m);
    for (int j = 0; j < m; ++j) values[j] = Sample(out.get(), j, 0);
    ExpectWithinWindow(src, values, "row " + what);
  }
  // Vertical: the column pass reads the work buffer, which ends with the
  // last source row, so any step past the last sample is caught. Storage
  // order is bottom-up, so the source line is the column read from the bottom.
  {
    // y counts from the top, so n - 1 - y puts LineValue(0) into the bottom row, the first one in
    // storage.
    OwnedDib column(ExactDib(1, n, 8, [n](int, int y, int) { return LineValue(n - 1 - y); }));
    OwnedDib out(Resample(column.get(), 1, static_cast<unsigned short>(m), false));
    std::vector<int> values(m);
    // Read from the bottom up for the same reason; otherwise the outputs would be compared with
    // the windows of the opposite end.
    for (int j = 0; j < m; ++j) values[j] = Sample(out.get(), 0, m - 1 - j);
    ExpectWithinWindow(src, values, "column " + what);
  }
}

TEST_F(ThumbnailTest, ResampleStaysInsideTheSourceAtEveryRatio) {
  // All 1600 pairs up to 40, which includes whole ratios, equal lengths and windows that end in
  // the middle of a sample.
  for (int n = 1; n <= 40; ++n)
    for (int m = 1; m <= 40; ++m) CheckLine(n, m);
  // The longest lines bring out errors that add up. From 9999 to 10000 and back a window is almost
  // one sample long, so a small error in its length moves the position a little further with each
  // output.
  const int extremes[][2] = {{10000, 1}, {1, 10000}, {3, 2}, {7, 5}, {4096, 3}, {3, 4096}, {9999, 10000}, {10000, 9999}};
  for (const auto& e : extremes) CheckLine(e[0], e[1]);
}

TEST_F(ThumbnailTest, FlatLinesStayFlatWhenReduced) {
  // Equal lengths and enlargements are left out. When a line is reduced, the scaled start value
  // adds less than 0.5 and is cut off again, so 200 has to come back as exactly 200; an
  // enlargement may add a level.
  for (int n = 2; n <= 64; ++n)
    for (int m = 1; m < n; ++m) {
      OwnedDib row(ExactDib(n, 1, 8, [](int, int, int) { return 200; }));
      OwnedDib out(Resample(row.get(), static_cast<unsigned short>(m), 1, false));
      for (int j = 0; j < m; ++j) ASSERT_EQ(Sample(out.get(), j, 0), 200) << n << " -> " << m << " at " << j;
    }
}

TEST_F(ThumbnailTest, OnePixelAndColourImagesAtExtremeSizes) {
  // Here both passes work on colour at the same time, with one side of the image or of the result
  // down to a single pixel.
  struct Case {
    int width, height, newWidth, newHeight;
  } cases[] = {{1, 1, 1, 1}, {1, 1, 300, 200}, {1, 1, 1, 1}, {4000, 1, 1, 1}, {1, 4000, 1, 1},
               {4, 3000, 4, 1}, {3000, 4, 1, 4}, {5, 3, 3000, 2}, {3, 5, 2, 3000}};
  for (const Case& c : cases) {
    // The source block is exactly as long as its pixels need, so a pass that steps too far leaves
    // the allocation. The test looks for that; of the result just the size is compared.
    OwnedDib src(ExactDib(c.width, c.height, 24, [](int x, int y, int ch) { return (x * 7 + y * 3 + ch * 50) & 255; }));
    OwnedDib out(Resample(src.get(), static_cast<unsigned short>(c.newWidth), static_cast<unsigned short>(c.newHeight), false));
    EXPECT_EQ(out->biWidth, c.newWidth);
    EXPECT_EQ(out->biHeight, c.newHeight);
  }
}

// --- Resample: failures, progress and cancellation -------------------------

TEST_F(ThumbnailTest, ResampleRefusesWhatItCannotRead) {
  EXPECT_THROW(Resample(nullptr, 10, 10, false), TOBError);

  std::vector<RGBQUAD> colours(256);
  // The entries run from red to blue and have unequal channels, so the palette is not gray.
  // Filtering its indices would mix numbers and not colours.
  for (int i = 0; i < 256; ++i) colours[i] = RGBQUAD{static_cast<BYTE>(i), 0, static_cast<BYTE>(255 - i), 0};
  PackedDib indexed = PackedDib::Gray(8, 8, [](int x, int) { return x; }, &colours);
  // Caught by hand and not with EXPECT_THROW, because the code in the exception is compared as
  // well.
  try {
    Resample(indexed.header(), 4, 4, false);
    FAIL() << "an indexed-colour DIB was resampled";
  } catch (const TOBError& e) {
    EXPECT_EQ(e.code, ombj::kErrUnsupportedFormat);
  }

  PackedDib empty = PackedDib::Color(4, 4, [](int, int) { return Rgb{1, 2, 3}; });
  // Set after the block was built, so the pixels still exist and the refusal has to come from the
  // height in the header.
  empty.header()->biHeight = 0;
  try {
    Resample(empty.header(), 4, 4, false);
    FAIL() << "a DIB without rows was resampled";
  } catch (const TOBError& e) {
    EXPECT_EQ(e.code, ombj::kErrUnsupportedFormat);
  }
}

TEST_F(ThumbnailTest, ResampleReportsAllocationFailures) {
  PackedDib image = PackedDib::Color(64, 48, [](int x, int y) { return omb_test::PatternPixel(x, y, 64, 48); });
  // 0 fails the first allocation, 1 lets it pass and fails the second, where the result that
  // already exists has to be given back.
  for (int after : {0, 1}) {  // the result DIB, then the work buffer
    plat::testing::FailAllocationAfter(after);
    try {
      Resample(image.header(), 20, 15, false);
      // FAIL leaves the test at once, past the line that disarms the failure; TearDown does it in
      // that case.
      FAIL() << "no failure after " << after << " allocations";
    } catch (const TOBError& e) {
      EXPECT_EQ(e.code, ombj::kErrNoMemory) << after;
    }
    plat::testing::FailAllocationAfter(-1);
  }
}

// The progress callback gets no context pointer, so the reports go into a global, which each test
// clears before it starts.
std::vector<int> g_reports;
// The total is checked with each report: the two passes share one scale of 100 and do not start a
// scale of their own.
void OMBJ_CDECL RecordProgress(int done, int total) {
  EXPECT_EQ(total, 100);
  g_reports.push_back(done);
}
// Returns normally after setting cancel. The resampler has to look at the flag itself, which it
// does at its next step.
void OMBJ_CDECL CancelAtFirstReport(int done, int) {
  g_reports.push_back(done);
  ProgressData.cancel = 1;
}

TEST_F(ThumbnailTest, ProgressSharesTheHundredPointsBetweenThePasses) {
  // 640 x 480 colour into 100 x 75: the horizontal pass takes
  // round55(100 * 480 / (480 + 300)) = 62 points (480 rows, interval 38,
  // 12 steps of 5), the vertical pass the other 38 (300 byte columns in
  // steps of 3, interval 39, 7 steps of 5); then the final (100, 100).
  PackedDib image = PackedDib::Color(640, 480, [](int x, int y) { return omb_test::PatternPixel(x, y, 640, 480); });
  g_reports.clear();
  ProgressData.percent = 77;  // wrapping the source resets it
  ProgressData.progressCallback = RecordProgress;
  OwnedDib out(Resample(image.header(), 100, 75, false));
  // 12 steps of the first pass reach 60, 7 of the second reach 95. The points that do not fill a
  // step of 5 are made up by the final 100.
  std::vector<int> expected;
  for (int p = 5; p <= 95; p += 5) expected.push_back(p);
  expected.push_back(100);
  EXPECT_EQ(g_reports, expected);
  // The final 100 is passed to the callback without being added here, so percent stays at the last
  // step.
  EXPECT_EQ(ProgressData.percent, 95);
}

TEST_F(ThumbnailTest, PassesWhoseShareRoundsToZeroMakeNoSteps) {
  // The shares are 100 * 1 / (1 + 300) = 0.33, which rounds to 0, and 100 * 6000 / (6000 + 30) =
  // 99.5, which rounds to 100 and leaves 0 for the vertical pass. An interval computed by dividing
  // by such a share would divide by zero.
  struct Case {
    const char* name;
    int width, height, newWidth, newHeight;
  } cases[] = {
      {"one row into a width of 100 (horizontal share 0)", 400, 1, 100, 1},
      {"6000 rows into a width of 10 (vertical share 0)", 10, 6000, 10, 10},
  };
  for (const Case& c : cases) {
    PackedDib image = PackedDib::Color(c.width, c.height, [&](int x, int y) { return omb_test::PatternPixel(x, y, c.width, c.height); });
    g_reports.clear();
    ProgressData.progressCallback = RecordProgress;
    OwnedDib out(Resample(image.header(), static_cast<unsigned short>(c.newWidth),
                          static_cast<unsigned short>(c.newHeight), false));
    // Stops the test on an empty list, because back() below must not be called on one.
    ASSERT_FALSE(g_reports.empty()) << c.name;
    EXPECT_EQ(g_reports.back(), 100) << c.name;
    // Equal neighbours would pass; what may not happen is that progress runs backwards between the
    // passes.
    EXPECT_TRUE(std::is_sorted(g_reports.begin(), g_reports.end())) << c.name;
  }
}

TEST_F(ThumbnailTest, CancelStopsResamplingAtTheNextStep) {
  PackedDib image = PackedDib::Color(640, 480, [](int x, int y) { return omb_test::PatternPixel(x, y, 640, 480); });
  g_reports.clear();
  // The first report arrives at 5 and sets cancel. The next step finds it set and throws before it
  // reports 10, so the list holds the 5 alone.
  ProgressData.progressCallback = CancelAtFirstReport;
  try {
    Resample(image.header(), 100, 75, false);
    FAIL() << "cancel was ignored";
  } catch (const TOBError& e) {
    EXPECT_EQ(e.code, ombj::kErrCancelled);
  }
  EXPECT_EQ(g_reports, std::vector<int>{5});  // the step after the first report threw
}

// --- CropDib ---------------------------------------------------------------

TEST_F(ThumbnailTest, CropOfTheFullImageKeepsPixelsAndPalette) {
  // An inverted palette, so that a crop which wrote its own gray ramp in place of the source's
  // entries would be noticed.
  std::vector<RGBQUAD> inverted(256);
  for (int i = 0; i < 256; ++i) {
    const BYTE v = static_cast<BYTE>(255 - i);
    inverted[i] = RGBQUAD{v, v, v, 0};
  }
  PackedDib gray = PackedDib::Gray(7, 5, [](int x, int y) { return x * 30 + y; }, &inverted);
  // Only the horizontal resolution is given a value here; the result carries it in both
  // directions, as with Resample.
  gray.header()->biXPelsPerMeter = 1234;
  // Right and bottom are exclusive, so 7 and 5 take in the whole image.
  CVRect all(0, 0, 7, 5);
  OwnedDib copy(CropDib(gray.header(), &all));
  ASSERT_EQ(copy->biWidth, 7);
  ASSERT_EQ(copy->biHeight, 5);
  EXPECT_EQ(copy->biXPelsPerMeter, 1234);
  EXPECT_EQ(copy->biYPelsPerMeter, 1234);
  // 1024 bytes are the 256 palette entries of 4 bytes each, which start behind the 40-byte header.
  // The pixels are compared as indices below.
  EXPECT_EQ(0, std::memcmp(reinterpret_cast<unsigned char*>(copy.get()) + 40, inverted.data(), 1024));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) ASSERT_EQ(Sample(copy.get(), x, y), gray.GrayAt(x, y)) << x << "," << y;
}

TEST_F(ThumbnailTest, CropCutsTheRectangleCountedFromTheTop) {
  // 6 x 5 with distinct pixels, so flips and red/blue swaps show.
  PackedDib image = PackedDib::Color(6, 5, [](int x, int y) {
    return Rgb{static_cast<uint8_t>(10 * x + y), static_cast<uint8_t>(100 + y), static_cast<uint8_t>(200 + x)};
  });
  // Columns 1 to 3 and rows 2 to 4 from the top, which are the three lowest rows of the image.
  // Counted from the bottom, the same numbers would take the upper three.
  CVRect cut(1, 2, 4, 5);
  OwnedDib part(CropDib(image.header(), &cut));
  ASSERT_EQ(part->biWidth, 3);
  ASSERT_EQ(part->biHeight, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      const Rgb p = image.At(x + 1, y + 2);
      EXPECT_EQ(Sample(part.get(), x, y, 2), p.r);
      EXPECT_EQ(Sample(part.get(), x, y, 1), p.g);
      EXPECT_EQ(Sample(part.get(), x, y, 0), p.b);
    }
}

TEST_F(ThumbnailTest, CropOutsideTheSourceRepeatsTheNearestEdge) {
  // The largest value is 40 * 4 + 7 * 3 + 2 = 183, so each sample fits in a byte and the expected
  // value can be computed again without a mask.
  auto value = [](int x, int y, int ch) { return 40 * x + 7 * y + ch; };
  struct Case {
    const char* name;
    CVRect rect;
  } cases[] = {
      {"one past the right edge (smart cut after fit rounding)", CVRect(1, 0, 6, 4)},
      {"one past the bottom edge", CVRect(0, 1, 5, 5)},
      {"around the whole image", CVRect(-2, -1, 7, 6)},
      {"entirely to the right and below", CVRect(8, 6, 10, 9)},
      {"entirely to the left and above", CVRect(-5, -4, -2, -1)},
  };
  // Both pixel sizes are tested, since repeating an edge means repeating one byte in gray but
  // three in colour.
  for (int bits : {8, 24}) {
    OwnedDib source(ExactDib(5, 4, bits, value));
    for (const Case& c : cases) {
      // The crop works on a copy, so the sizes and positions below are compared with numbers it
      // had no access to.
      CVRect rect = c.rect;
      OwnedDib part(CropDib(source.get(), &rect));
      ASSERT_EQ(part->biWidth, c.rect.Width()) << c.name;
      ASSERT_EQ(part->biHeight, c.rect.Height()) << c.name;
      for (int y = 0; y < c.rect.Height(); ++y)
        for (int x = 0; x < c.rect.Width(); ++x)
          for (int ch = 0; ch < bits / 8; ++ch) {
            // The expected source pixel is the nearest one inside the 5 x 4 image. For the
            // rectangle from 1 to 6, column 4 of the result would be source column 5 and is taken
            // from column 4. A rectangle wholly outside thus repeats one corner.
            const int sx = std::clamp<int>(c.rect.left + x, 0, 4), sy = std::clamp<int>(c.rect.top + y, 0, 3);
            ASSERT_EQ(Sample(part.get(), x, y, ch), value(sx, sy, ch)) << c.name << " bits " << bits;
          }
    }
  }
}

TEST_F(ThumbnailTest, CropRefusesWhatItCannotCut) {
  PackedDib image = PackedDib::Color(4, 4, [](int, int) { return Rgb{1, 2, 3}; });
  CVRect rect(0, 0, 2, 2);
  EXPECT_THROW(CropDib(nullptr, &rect), TOBError);
  // The rectangle is required as well; null does not stand for the whole image.
  EXPECT_THROW(CropDib(image.header(), nullptr), TOBError);
  // Right lies left of left, and bottom above top. The differences of -2 count as 0, and the
  // result is a DIB without pixels rather than an exception.
  CVRect inverted(3, 3, 1, 1);
  OwnedDib empty(CropDib(image.header(), &inverted));
  EXPECT_EQ(empty->biWidth, 0);
  EXPECT_EQ(empty->biHeight, 0);
}

TEST_F(ThumbnailTest, SmartCutFlowGivesExactlyTheBox) {
  // PrepareSmartCrop, Resample keeping the aspect ratio, CropDib. The fit
  // rounding can make the scaled image a pixel narrower or shorter than the
  // covering size (62 x 53 covers 100 x 75 at 100 x 85 but fits it at
  // 99 x 85), so the cut may reach one pixel past it; the thumbnail is still
  // the box, its last column repeating the scaled image's last one.
  const int sizes[][2] = {{62, 53}, {65, 51}, {1800, 1200}, {1000, 1502}, {1001, 333}, {333, 1001}, {640, 480}};
  int cutsPastTheEdge = 0;
  for (const auto& s : sizes) {
    for (int position : {0, 37, 100}) {
      const std::string what = std::to_string(s[0]) + "x" + std::to_string(s[1]) + " at " + std::to_string(position);
      OwnedDib image(ExactDib(s[0], s[1], 24, [](int x, int y, int ch) { return (x + y + ch) & 255; }));
      // The box goes in, the covering size comes out. rect keeps the size of the box and refers to
      // the covering size.
      unsigned short w = 100, h = 75;
      CVRect rect;
      PrepareSmartCrop(image.get(), w, h, rect, position);
      // The fit is asked for on purpose, so that the scaled image can be smaller than rect
      // assumes. ProduceThumbnail gives its scaled image the covering size itself.
      OwnedDib scaled(Resample(image.get(), w, h, true));
      OwnedDib thumb(CropDib(scaled.get(), &rect));
      ASSERT_EQ(thumb->biWidth, 100) << what;
      ASSERT_EQ(thumb->biHeight, 75) << what;
      // True where the rectangle reaches past the scaled image to the right or below; CropDib then
      // has to fill in pixels.
      if (rect.right > scaled->biWidth || rect.bottom > scaled->biHeight) {
        ++cutsPastTheEdge;
        // The last column of the thumbnail as it is found in the scaled image. For 62 x 53 that
        // image has 99 columns and rect starts at 0, so this is 98, and column 99 of the thumbnail
        // must repeat it.
        const int lastX = std::min<int>(99, scaled->biWidth - 1 - rect.left);
        for (int y = 0; y < 75; ++y)
          ASSERT_EQ(Sample(thumb.get(), 99, y, 1), Sample(scaled.get(), rect.left + lastX, std::min<int>(rect.top + y, scaled->biHeight - 1), 1)) << what;
      }
    }
  }
  // Guards the test itself: if a change of rounding made all sizes agree, the branch above would
  // no longer run.
  EXPECT_GT(cutsPastTheEdge, 0) << "no case exercised a cut past the scaled image";
}

// --- A real photograph against ImageMagick ---------------------------------
// ImageMagick runs on the build host only, so this part is native.
#if !defined(_WIN32)

struct Pnm {
  // A width of 0 marks an image that could not be read; channels may be set even then.
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> samples;  // top-down, RGB or gray
};

Pnm ReadPnm(const std::string& path) {
  Pnm image;
  const std::vector<uint8_t> bytes = omb_test::ReadFileBytes(path);
  // P5 is binary gray and P6 binary RGB. The text forms and other files come back with width 0.
  if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return image;
  size_t pos = 2;
  // Width, height and the largest sample value, in the order of the header.
  int fields[3] = {0, 0, 0};
  // Each field skips white space and then gathers digits. A comment line in the header stops both
  // loops, leaves the remaining fields at 0 and so makes the file count as unread.
  for (int& field : fields) {
    while (pos < bytes.size() && std::isspace(bytes[pos])) ++pos;
    while (pos < bytes.size() && std::isdigit(bytes[pos])) field = field * 10 + (bytes[pos++] - '0');
  }
  // Exactly one white space byte separates the header from the samples. Skipping more could
  // swallow pixels whose value happens to be that of a space or line feed.
  ++pos;
  image.channels = bytes[1] == '6' ? 3 : 1;
  // The cast comes first so that the whole product is computed in size_t.
  const size_t size = static_cast<size_t>(fields[0]) * fields[1] * image.channels;
  // A largest value of 255 means one byte for each sample. The size check keeps the copy below
  // within the bytes that were read.
  if (fields[2] != 255 || bytes.size() < pos + size) return image;
  image.width = fields[0];
  image.height = fields[1];
  image.samples.assign(bytes.begin() + static_cast<ptrdiff_t>(pos), bytes.begin() + static_cast<ptrdiff_t>(pos + size));
  return image;
}

BITMAPINFOHEADER* DibFromPnm(const Pnm& image) {
  const int bits = image.channels == 3 ? 24 : 8;
  // ExactDib asks for pixels by their position from the top, which is also the row order of the
  // file, so there is no flip here. The caller owns the result.
  return ExactDib(image.width, image.height, bits, [&](int x, int y, int ch) {
    const size_t at = (static_cast<size_t>(y) * image.width + x) * image.channels;
    return image.channels == 3 ? image.samples[at + 2 - ch] : image.samples[at];  // RGB -> BGR
  });
}

Pnm PnmFromDib(BITMAPINFOHEADER* dib) {
  Pnm image;
  image.width = dib->biWidth;
  image.height = dib->biHeight;
  // For 8 bits the palette index is taken as the gray value, which holds for the gray ramp that
  // Resample writes.
  image.channels = dib->biBitCount == 24 ? 3 : 1;
  // Rows from the top, then columns, then red, green, blue: the order in which a PNM stores its
  // samples, so they can simply be appended.
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      for (int ch = 0; ch < image.channels; ++ch)
        image.samples.push_back(static_cast<uint8_t>(Sample(dib, x, y, image.channels == 3 ? 2 - ch : 0)));
  return image;
}

void WritePnm(const std::string& path, const Pnm& image) {
  // Binary mode and the length passed to fwrite keep samples of any value unchanged, including 0
  // and line feeds.
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  // One line feed after the 255 and then the samples at once, which is what ReadPnm expects.
  std::fprintf(f, "P%c\n%d %d\n255\n", image.channels == 3 ? '6' : '5', image.width, image.height);
  std::fwrite(image.samples.data(), 1, image.samples.size(), f);
  std::fclose(f);
}

double Psnr(const Pnm& a, const Pnm& b) {
  // Both images must have the same number of samples and at least one; the caller compares width,
  // height and channels beforehand.
  double squared = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) {
    const double d = static_cast<double>(a.samples[i]) - b.samples[i];
    squared += d * d;
  }
  const double mse = squared / static_cast<double>(a.samples.size());
  // Identical images have no error to divide by and get 99 in place of infinity. A mean squared
  // error of 1 gives 48.1 dB.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(ThumbnailTest, PhotographMatchesImageMagicksBoxFilter) {
  const char* const convert = "/usr/bin/convert";
  // Asks the program for its version to find out whether it can be run. The test is skipped, not
  // failed, where it is missing.
  if (std::system((std::string(convert) + " -version >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << convert << " is missing (scripts/install-deps.sh installs imagemagick)";
  // Into the box 100 x 75, the aspect ratio kept or (fit clear) stretched.
  const struct {
    // The expected sizes follow the rounding with 0.55: 1600 x 1000 gives 62.5 + 0.55 = 63.05, so
    // 63 rows, and 1000 x 1502 is limited by its height and gives 49.93, so 50 columns.
    const char* file;
    const char* name;
    bool fit;
    int width, height;
  } photos[] = {
      {"sunset-1800x1200.ppm", "thumbnail-sunset", true, 100, 67},
      {"pier-gray-1600x1000.pgm", "thumbnail-pier-gray", true, 100, 63},
      {"dogs-1000x1502.ppm", "thumbnail-dogs", true, 50, 75},
      {"nuthatch-2000x1125.ppm", "thumbnail-nuthatch-stretched", false, 100, 75},
  };
  for (const auto& photo : photos) {
    const std::string source = std::string(OMB_TESTDATA_DIR) + "/photos/" + photo.file;
    const Pnm original = ReadPnm(source);
    // Reports a photo that is missing or cannot be read here, before a DIB without pixels is built
    // from it.
    ASSERT_GT(original.width, 0) << source;
    OwnedDib dib(DibFromPnm(original));
    OwnedDib thumb(Resample(dib.get(), 100, 75, photo.fit));
    ASSERT_EQ(thumb->biWidth, photo.width) << photo.file;
    ASSERT_EQ(thumb->biHeight, photo.height) << photo.file;
    const Pnm ours = PnmFromDib(thumb.get());
    const char* extension = ours.channels == 3 ? ".ppm" : ".pgm";
    // Both thumbnails are written to files, so they can be looked at side by side when the
    // comparison fails.
    const std::string ourPath = omb_test::OutputPath(std::string(photo.name) + extension);
    WritePnm(ourPath, ours);

    const std::string theirPath = omb_test::OutputPath(std::string(photo.name) + "-imagemagick" + extension);
    // The exclamation mark makes ImageMagick take the size as it stands. Without it the aspect
    // ratio would be kept, which the stretched photo does not do and which might round differently
    // for the others. The quotes keep paths with spaces in one piece.
    const std::string command = std::string(convert) + " '" + source + "' -filter box -resize " +
                                std::to_string(photo.width) + "x" + std::to_string(photo.height) + "! '" +
                                theirPath + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Pnm theirs = ReadPnm(theirPath);
    // Psnr runs over the samples of its first image and reads the second at the same places, so
    // the shapes have to agree before it is called.
    ASSERT_EQ(theirs.width, ours.width);
    ASSERT_EQ(theirs.height, ours.height);
    ASSERT_EQ(theirs.channels, ours.channels);
    const double psnr = Psnr(ours, theirs);
    // Puts the measured value into the test report, so a slow decline is visible while the limit
    // still holds.
    RecordProperty(std::string(photo.name) + "_psnr", std::to_string(psnr));
    // 42 dB corresponds to a mean squared difference of about 4.1, roughly two levels for each
    // sample. The two filters treat samples that straddle two windows differently, so equality is
    // not to be expected.
    EXPECT_GT(psnr, 42.0) << photo.file;  // measured 47.2 to 48.4 dB
  }
}
#endif  // !_WIN32

}  // namespace
