// Placement of a preview in its pane, its visible part and the pan limits.
#include "dialog/pane_geometry.h"

#include <gtest/gtest.h>

namespace {

using dialog::AxisPlacement;
using dialog::ClampPan;
using dialog::PlaceAxis;
using dialog::Span;
using dialog::VisibleSpan;

// One row per axis: the image and pane lengths go in, and the rest is the AxisPlacement expected
// back.
struct PlacementCase {
  const char* name;
  int32_t image, pane;
  int32_t destLow, destHigh, maxPan;
  bool pans;
};

// The expected limit is half of image minus pane, rounded down even below zero: (101 - 300) / 2 is
// -99.5 and gives -100, while the centred start (300 - 101) / 2 is 99.5 and gives 99. A larger
// image is drawn from 1 to 299 whatever its size. An overhang of one pixel already sets `pans`,
// although its limit is 0.
TEST(PaneGeometry, PlacesEachAxisCentredOrFromOnePixelInside) {
  const PlacementCase cases[] = {
      {"smaller image centred", 100, 300, 100, 200, -100, false},
      {"odd difference rounds down", 101, 300, 99, 200, -100, false},
      {"same size fills the pane", 300, 300, 0, 300, 0, false},
      {"larger image drawn one pixel inside", 1000, 300, 1, 299, 350, true},
      {"one pixel larger pans by nothing", 301, 300, 1, 299, 0, true},
      {"odd overhang halves downwards", 305, 300, 1, 299, 2, true},
  };
  for (const PlacementCase& test : cases) {
    SCOPED_TRACE(test.name);
    const AxisPlacement axis = PlaceAxis(test.image, test.pane);
    EXPECT_EQ(axis.destLow, test.destLow);
    EXPECT_EQ(axis.destHigh, test.destHigh);
    EXPECT_EQ(axis.maxPan, test.maxPan);
    EXPECT_EQ(axis.pans, test.pans);
  }
}

// The limit is negative here, (120 - 300) / 2 = -90, so clamping between its negative and itself
// would have an inverted range. The expected answer is 0 for offsets on both sides.
TEST(PaneGeometry, ImageSmallerThanThePaneNeverPans) {
  const AxisPlacement axis = PlaceAxis(120, 300);
  for (int32_t offset : {-500, -1, 0, 1, 500}) EXPECT_EQ(ClampPan(offset, axis), 0) << offset;
  // The offset 37 is passed unclamped on purpose: with `pans` false it must have no effect.
  const Span span = VisibleSpan(120, 300, axis.pans, 37);
  EXPECT_EQ(span.low, 0);
  EXPECT_EQ(span.high, 120) << "the whole image, whatever the offset";
}

// The two axes are placed independently. Horizontally the limit is (1800 - 380) / 2 = 710, so 40
// passes unchanged; vertically the image is centred at (230 - 100) / 2 = 65 and the same 40
// becomes 0.
TEST(PaneGeometry, LargerInOneDirectionOnlyPansInThatDirection) {
  // 1800 x 100 in a 380 x 230 pane: wide, but not tall.
  const AxisPlacement horizontal = PlaceAxis(1800, 380);
  const AxisPlacement vertical = PlaceAxis(100, 230);
  EXPECT_TRUE(horizontal.pans);
  EXPECT_FALSE(vertical.pans);
  EXPECT_EQ(ClampPan(40, horizontal), 40);
  EXPECT_EQ(ClampPan(40, vertical), 0);
  EXPECT_EQ(vertical.destLow, 65);
  EXPECT_EQ(vertical.destHigh, 165);
}

// The visible part starts at the centred position plus the pan: 350 + 350 = 700 to 1000 at one
// end, 350 - 350 = 0 to 300 at the other. It spans the full pane length of 300, not the 298 pixels
// between the drawn ends.
TEST(PaneGeometry, DraggingStopsWhereTheImageEdgeMeetsTheWindow) {
  const int32_t image = 1000, pane = 300;
  const AxisPlacement axis = PlaceAxis(image, pane);
  const int32_t farRight = ClampPan(10000, axis);
  const int32_t farLeft = ClampPan(-10000, axis);
  EXPECT_EQ(farRight, 350);
  EXPECT_EQ(farLeft, -350);
  const Span atEnd = VisibleSpan(image, pane, true, farRight);
  const Span atStart = VisibleSpan(image, pane, true, farLeft);
  EXPECT_EQ(atEnd.high, image) << "the last column is reached, not passed";
  EXPECT_EQ(atStart.low, 0);
  EXPECT_EQ(atEnd.high - atEnd.low, pane);
  const Span centred = VisibleSpan(image, pane, true, 0);
  EXPECT_EQ(centred.low, 350);
  EXPECT_EQ(centred.high, 650);
}

// Odd overhangs are where rounding could leave the image. 301 in 298 overhangs by 3, with a
// centred start of 1; a limit rounded up to 2 would let the span begin at -1.
TEST(PaneGeometry, OddSizesStayInsideTheImageAtBothLimits) {
  for (int32_t image : {301, 302, 303, 777, 1001}) {
    for (int32_t pane : {298, 299, 300}) {
      const AxisPlacement axis = PlaceAxis(image, pane);
      for (int32_t offset : {-100000, 100000}) {
        const Span span = VisibleSpan(image, pane, axis.pans, ClampPan(offset, axis));
        EXPECT_GE(span.low, 0) << image << " in " << pane;
        EXPECT_LE(span.high, image) << image << " in " << pane;
      }
    }
  }
}

TEST(PaneGeometry, ASmallerNewImageKeepsTheViewInsideIt) {
  // Panned to the far end of a large thumbnail, then a smaller one comes.
  const int32_t pane = 300;
  int32_t pan = ClampPan(100000, PlaceAxis(1000, pane));
  ASSERT_EQ(pan, 350);
  const AxisPlacement smaller = PlaceAxis(400, pane);
  // A pan kept from the previous image has to be clamped again. The old 350 would show 400 to 700
  // of an image only 400 long; the new limit (400 - 300) / 2 = 50 gives 100 to 400.
  pan = ClampPan(pan, smaller);
  EXPECT_EQ(pan, 50);
  const Span span = VisibleSpan(400, pane, smaller.pans, pan);
  EXPECT_EQ(span.high, 400);
  EXPECT_EQ(ClampPan(-350, smaller), -50) << "the sign is kept";
  EXPECT_EQ(ClampPan(pan, PlaceAxis(200, pane)), 0) << "smaller than the pane: no pan at all";
}

// The position comes first, then the low and high ends. Unlike a half-open range, the high end
// itself still counts as inside.
TEST(PaneGeometry, InsideTheDrawnImageIncludesBothEnds) {
  EXPECT_TRUE(dialog::InsideDrawn(100, 100, 200));
  EXPECT_TRUE(dialog::InsideDrawn(200, 100, 200));
  EXPECT_FALSE(dialog::InsideDrawn(99, 100, 200));
  EXPECT_FALSE(dialog::InsideDrawn(201, 100, 200));
}

// Rows are padded to a multiple of four bytes: five 24-bit pixels take 15 bytes and become 16,
// while 1800 take 5400, which needs no padding.
TEST(PaneGeometry, HostRowBytesAreDibStrides) {
  EXPECT_EQ(dialog::HostRowBytes(24, 1), 4);
  EXPECT_EQ(dialog::HostRowBytes(24, 5), 16);
  EXPECT_EQ(dialog::HostRowBytes(24, 1800), 5400);
  EXPECT_EQ(dialog::HostRowBytes(8, 5), 8);
  EXPECT_EQ(dialog::HostRowBytes(8, 8), 8);
}

}  // namespace
