// The reconstruction turned for the host's display routine only where the
// pane shows it: what is turned equals the library's ExchangeRows and
// RevertColors of the whole buffer, what is not stays as it was, and each
// pixel is turned once however the rectangles overlap. Over a reconstruction
// made on demand the same holds, and nothing is made beyond what is turned.
#include "dialog/host_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ombjplug/dib.h"
#include "support/test_images.h"

namespace {

using dialog::THostLayout;

struct Rect {
  int32_t top, left, bottom, right;
};

struct LayoutCase {
  const char* name;
  int width, height;
  bool gray;
  std::vector<Rect> shown;  // in the order the pane shows them
};

omb_test::PackedDib Pattern(int width, int height, bool gray) {
  if (gray) {
    return omb_test::PackedDib::Gray(width, height, [&](int x, int y) {
      return static_cast<uint8_t>(omb_test::PatternPixel(x, y, width, height).g);
    });
  }
  return omb_test::PackedDib::Color(width, height,
                                    [&](int x, int y) { return omb_test::PatternPixel(x, y, width, height); });
}

// The columns of a pair of rows that the rectangles touch, from the first
// to the last: what the layout turns there.
struct Hull {
  int32_t low = 0, high = 0;
};

std::vector<Hull> TurnedColumns(const LayoutCase& test) {
  std::vector<Hull> pairs(static_cast<size_t>(test.height + 1) / 2);
  for (const Rect& r : test.shown) {
    const int32_t left = std::max(r.left, 0), right = std::min(r.right, test.width);
    if (left >= right) continue;
    for (int32_t row = std::max(r.top, 0); row < std::min(r.bottom, test.height); ++row) {
      Hull& hull = pairs[static_cast<size_t>(std::min(row, test.height - 1 - row))];
      if (hull.low == hull.high) {
        hull = Hull{left, right};
      } else {
        hull.low = std::min(hull.low, left);
        hull.high = std::max(hull.high, right);
      }
    }
  }
  return pairs;
}

// A reconstruction made on demand, as the encoder's deferred preview makes
// it: each pixel copied from the finished one the first time a region
// holding it is asked for, never again.
class DeferredCopy final : public dialog::TRegionFiller {
 public:
  DeferredCopy(const std::vector<uint8_t>& finished, std::vector<uint8_t>& target, int width, int height, int bytes,
               int stride)
      : finished_(finished), target_(target), width_(width), height_(height), bytes_(bytes), stride_(stride),
        filled_(static_cast<size_t>(width) * height, false) {}
  void FillRegion(int32_t top, int32_t left, int32_t bottom, int32_t right) override {
    for (int32_t row = std::max(top, 0); row < std::min(bottom, height_); ++row)
      for (int32_t x = std::max(left, 0); x < std::min(right, width_); ++x) {
        if (filled_[static_cast<size_t>(row) * width_ + x]) continue;
        filled_[static_cast<size_t>(row) * width_ + x] = true;
        const size_t at = static_cast<size_t>(height_ - 1 - row) * stride_ + static_cast<size_t>(x) * bytes_;
        std::copy(finished_.begin() + at, finished_.begin() + at + bytes_, target_.begin() + at);
      }
  }

 private:
  const std::vector<uint8_t>& finished_;
  std::vector<uint8_t>& target_;
  int width_, height_, bytes_, stride_;
  std::vector<bool> filled_;
};

constexpr uint8_t kUnfilled = 0xA5;

TEST(HostLayout, TurnsWhatIsShownAsTheWholeBufferTurnedAndNothingElse) {
  const LayoutCase cases[] = {
      {"colour, odd height: centred, panned past a gap, off the corner, again", 37, 23, false,
       {{5, 6, 15, 20}, {5, 25, 15, 33}, {-3, -10, 8, 4}, {5, 6, 15, 20}}},
      {"colour, rows on both sides of the middle", 40, 30, false, {{10, 3, 20, 12}, {12, 30, 18, 38}}},
      {"colour, panned leftwards past a gap", 50, 9, false, {{0, 30, 9, 40}, {2, 5, 6, 10}}},
      {"colour, one row", 16, 1, false, {{0, 0, 1, 16}}},
      {"colour, the whole image", 21, 18, false, {{0, 0, 18, 21}}},
      {"gray, even height, then all of it", 21, 10, true, {{3, 2, 7, 9}, {0, 0, 10, 21}}},
      {"gray, odd width and height", 13, 7, true, {{1, 1, 6, 12}, {0, 8, 7, 13}}},
      {"nothing inside the image", 12, 8, false, {{8, 0, 12, 12}, {0, 12, 8, 20}, {3, 5, 3, 9}}},
  };
  for (const bool deferred : {false, true})
  for (const LayoutCase& test : cases) {
    SCOPED_TRACE(std::string(test.name) + (deferred ? ", reconstructed on demand" : ", reconstructed whole"));
    omb_test::PackedDib image = Pattern(test.width, test.height, test.gray);
    const int stride = image.stride();
    const std::vector<uint8_t> original(image.bits(), image.bits() + image.image_size());
    std::vector<uint8_t> whole = original;
    ExchangeRows(image.bmi(), whole.data());
    RevertColors(image.bmi(), whole.data());

    const int bytes = test.gray ? 1 : 3;
    // Unfilled pixels of the deferred reconstruction keep a sentinel; its
    // row padding is the original's.
    std::vector<uint8_t> bits = original;
    if (deferred)
      for (int row = 0; row < test.height; ++row)
        std::fill_n(bits.begin() + static_cast<ptrdiff_t>(row) * stride, test.width * bytes, kUnfilled);
    const std::vector<uint8_t> untouched = bits;
    DeferredCopy filler(original, bits, test.width, test.height, bytes, stride);
    THostLayout layout;
    layout.Reset(bits.data(), test.width, test.height, test.gray ? 8 : 24, stride, deferred ? &filler : nullptr);
    EXPECT_TRUE(layout.Holds(bits.data()));
    for (const Rect& r : test.shown) layout.Turn(r.top, r.left, r.bottom, r.right);

    const std::vector<Hull> hulls = TurnedColumns(test);
    uint64_t expectedTurned = 0;
    int wrong = 0;
    for (int row = 0; row < test.height; ++row) {
      const Hull& hull = hulls[static_cast<size_t>(std::min(row, test.height - 1 - row))];
      expectedTurned += static_cast<uint64_t>(hull.high - hull.low);
      for (int x = 0; x < test.width; ++x) {
        const bool turned = x >= hull.low && x < hull.high;
        const std::vector<uint8_t>& expected = turned ? whole : untouched;
        for (int b = 0; b < bytes; ++b) {
          const size_t at = static_cast<size_t>(row) * stride + static_cast<size_t>(x) * bytes + b;
          if (bits[at] != expected[at]) ++wrong;
        }
      }
      // Row padding is never touched.
      for (int at = test.width * bytes; at < stride; ++at)
        if (bits[static_cast<size_t>(row) * stride + at] != original[static_cast<size_t>(row) * stride + at]) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(layout.TurnedPixels(), expectedTurned) << "each pixel turned once";

    // Every pixel of every shown rectangle is in the host's layout.
    for (const Rect& r : test.shown)
      for (int row = std::max(r.top, 0); row < std::min(r.bottom, test.height); ++row)
        for (int x = std::max(r.left, 0); x < std::min(r.right, test.width); ++x) {
          const size_t at = static_cast<size_t>(row) * stride + static_cast<size_t>(x) * bytes;
          ASSERT_TRUE(std::equal(bits.begin() + at, bits.begin() + at + bytes, whole.begin() + at))
              << "row " << row << " column " << x;
        }
  }
}

TEST(HostLayout, ANewReconstructionStartsUnturnedAndNullHoldsNothing) {
  omb_test::PackedDib image = Pattern(20, 12, false);
  std::vector<uint8_t> bits(image.bits(), image.bits() + image.image_size());
  const std::vector<uint8_t> original = bits;
  THostLayout layout;
  layout.Reset(bits.data(), 20, 12, 24, image.stride());
  layout.Turn(0, 0, 12, 20);
  EXPECT_EQ(layout.TurnedPixels(), 240u);
  // The encoder has written a new reconstruction over the turned one.
  bits = original;
  layout.Reset(bits.data(), 20, 12, 24, image.stride());
  EXPECT_EQ(layout.TurnedPixels(), 0u);
  layout.Turn(0, 0, 6, 20);
  EXPECT_EQ(layout.TurnedPixels(), 240u) << "the first six rows and their partners";
  EXPECT_NE(bits, original);

  layout.Reset(nullptr, 20, 12, 24, image.stride());
  EXPECT_FALSE(layout.Holds(nullptr));
  EXPECT_FALSE(layout.Holds(bits.data()));
  layout.Turn(0, 0, 12, 20);
  EXPECT_EQ(layout.TurnedPixels(), 0u);
}

}  // namespace
