// The DIB record, CreateDIB, the gray tests, ExchangeRows and RevertColors.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ombjplug/dib.h"
#include "ombjplug/errors.h"
#include "ombjplug/nim.h"
#include "ombjplug/write_info.h"
#include "platform/platform.h"
#include "support/error_codes.h"
#include "support/test_images.h"

namespace {

using omb_test::LibraryErrorOf;

using omb_test::PackedDib;
using omb_test::Rgb;

// Six by five with distinct corners: catches flips and red/blue swaps.
PackedDib Asymmetric() {
  // Red depends on x alone and green on y alone, so a wrong column or row shows up in its own
  // channel. Six pixels take 18 bytes, padded to a stride of 20, so code that ignores the padding
  // fails too.
  return PackedDib::Color(6, 5, [](int x, int y) {
    return Rgb{static_cast<uint8_t>(10 * x + 1), static_cast<uint8_t>(40 * y + 2),
               static_cast<uint8_t>(x * y + 3)};
  });
}

// Gives the tests access to the inherited borrowed flag, which tells whether the record wraps the
// caller's pixels or holds its own.
class DibRecord : public TOmbrelDib {
 public:
  using TOmbrelDib::TOmbrelDib;
  bool Borrowed() const { return borrowed; }
};

TEST(DibRecord, WrappingRewritesSizeAndColorCounts) {
  PackedDib color = Asymmetric();
  // Wrong counts are planted on purpose: wrapping writes into the caller's own header, and a
  // 24-bit DIB has no palette, so both must come back as 0.
  color.header()->biClrUsed = 77;
  color.header()->biClrImportant = 5;
  DibRecord wrapped(color.bmi(), nullptr);
  EXPECT_EQ(wrapped.GetNumClrs(), 0);
  EXPECT_EQ(color.header()->biClrUsed, 0u);
  EXPECT_EQ(color.header()->biClrImportant, 0u);
  EXPECT_EQ(color.header()->biSizeImage, 20u * 5);
  // DibWidth is the stride in bytes, not the width in pixels: 6 * 3 = 18, rounded up to 20.
  EXPECT_EQ(wrapped.DibWidth(), 20);
  EXPECT_EQ(wrapped.GetBmiBits(), color.bits());
  EXPECT_EQ(wrapped.GetSize(), 40 + 100);
  EXPECT_TRUE(wrapped.Borrowed());

  PackedDib gray = PackedDib::Gray(5, 3, [](int x, int y) { return static_cast<uint8_t>(x + y); });
  DibRecord g(gray.bmi(), nullptr);
  EXPECT_EQ(g.GetNumClrs(), 256);
  // The rows start behind the 40-byte header and 256 palette entries of 4 bytes: 40 + 1024 = 1064.
  // Five 8-bit pixels pad to a stride of 8, which gives the 8 * 3 in the size below.
  EXPECT_EQ(g.GetBmiBits(), reinterpret_cast<uint8_t*>(gray.header()) + 1064);
  EXPECT_EQ(g.GetSize(), 40 + 1024 + 8 * 3);
}

TEST(DibRecord, NullArgumentsThrow1005AndConstructorsResetProgress) {
  EXPECT_EQ(LibraryErrorOf([] { DibRecord d(static_cast<BITMAPINFO*>(nullptr), nullptr); }), 1005);
  EXPECT_EQ(LibraryErrorOf([] { DibRecord d(static_cast<TOmbrelDib*>(nullptr), 0, 0, 1, 1); }), 1005);
  // ProgressData is a global shared with the library, so it is first set to values that differ
  // from the expected ones; otherwise the reset by the constructor could not be seen.
  ProgressData.percent = 55;
  ProgressData.enabled = 0;
  DibRecord d;
  EXPECT_EQ(ProgressData.percent, 0);
  EXPECT_EQ(ProgressData.enabled, 1);
}

TEST(DibRecord, SubRectangleCopiesPixelsCountedFromTheTop) {
  PackedDib src = Asymmetric();
  DibRecord whole(src.bmi(), nullptr);
  // The arguments are left, top, right and bottom, with right and bottom exclusive: 3 - 1 = 2
  // columns and 2 - 0 = 2 rows. Two pixels take 6 bytes, padded to the stride of 8 checked below.
  DibRecord part(&whole, 1, 0, 3, 2);
  EXPECT_EQ(part.GetImageWidth(), 2);
  EXPECT_EQ(part.GetImageHeight(), 2);
  EXPECT_EQ(part.DibWidth(), 8);
  EXPECT_FALSE(part.Borrowed());
  // The top row of the part is its last stored row.
  const uint8_t* top = part.GetBmiBits() + 8;
  for (int x = 0; x < 2; ++x) {
    Rgb c = src.At(1 + x, 0);
    // Pixels are stored blue, green, red, so offset 0 is blue and offset 2 is red.
    EXPECT_EQ(top[3 * x], c.b);
    EXPECT_EQ(top[3 * x + 2], c.r);
  }
  // The record converts to a void pointer, which must not be null once it holds an image.
  EXPECT_NE(static_cast<void*>(part), nullptr);
}

TEST(DibRecord, SubRectanglePastTheSourceRepeatsTheNearestEdge) {
  PackedDib src = Asymmetric();
  DibRecord whole(src.bmi(), nullptr);
  DibRecord part(&whole, -1, 4, 7, 6);  // one column each side, one row below
  ASSERT_EQ(part.GetImageWidth(), 8);
  ASSERT_EQ(part.GetImageHeight(), 2);
  const int stride = part.DibWidth();
  // Rows are stored bottom-up, so with two rows, row y from the top lies at stored row 1 - y.
  auto at = [&](int x, int y) {
    const uint8_t* p = part.GetBmiBits() + (1 - y) * stride + 3 * x;
    return Rgb{p[2], p[1], p[0]};
  };
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) {
      // Part column x is source column x - 1, clamped to 0..5: x = 0 reads column 0 and x = 7
      // reads column 5. Both part rows expect source row 4, the second because row 5 does not
      // exist.
      Rgb want = src.At(std::min(std::max(x - 1, 0), 5), 4);
      EXPECT_EQ(at(x, y).r, want.r) << x << "," << y;
      EXPECT_EQ(at(x, y).b, want.b) << x << "," << y;
    }
}

TEST(CreateDib, LayoutPaletteAndRequestedDepths) {
  BITMAPINFOHEADER* h = CreateDIB(10, 10, 32, 0, 0, 0);
  EXPECT_EQ(h->biBitCount, 24);
  // The header says 24 bits, but the size follows the requested 32: ten pixels of 4 bytes make 40
  // bytes a row, 400 in all, whereas 24-bit rows would need only 32 each. The block adds the
  // 40-byte header, giving 440.
  EXPECT_EQ(h->biSizeImage, 400u);
  EXPECT_EQ(plat::MemSize(plat::MemHandleOf(h)), 440u);
  FreeDIB(h);

  h = CreateDIB(3, 2, 8, 256, 2835, 2836);
  EXPECT_EQ(h->biSize, 40u);
  EXPECT_EQ(h->biPlanes, 1);
  EXPECT_EQ(h->biClrUsed, 256u);
  EXPECT_EQ(h->biClrImportant, 256u);
  EXPECT_EQ(h->biXPelsPerMeter, 2835);
  EXPECT_EQ(h->biSizeImage, 8u);
  // The palette follows the 40-byte header directly and is filled as a gray ramp, entry i holding
  // level i.
  auto* pal = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(h) + 40);
  EXPECT_EQ(pal[200].rgbRed, 200);
  EXPECT_EQ(pal[200].rgbBlue, 200);
  EXPECT_EQ(pal[200].rgbReserved, 0);
  FreeDIB(h);
}

TEST(CreateDib, ImpossibleSizesThrow1005) {
  EXPECT_EQ(LibraryErrorOf([] { CreateDIB(100000, 100000, 24, 0, 0, 0); }), 1005);  // 30 GB
  EXPECT_EQ(LibraryErrorOf([] { CreateDIB(0x7FFFFFFF, 2, 24, 0, 0, 0); }), 1005);  // stride overflows 32 bits
  EXPECT_EQ(LibraryErrorOf([] { CreateDIB(-4, 2, 24, 0, 0, 0); }), 1005);
  // From here the next allocation fails, so a size that would otherwise be fine must also end in
  // 1005. The setting outlives the call and has to be undone with -1, or later tests would fail to
  // allocate.
  plat::testing::FailAllocationAfter(0);
  EXPECT_EQ(LibraryErrorOf([] { CreateDIB(4, 4, 24, 0, 0, 0); }), 1005);
  plat::testing::FailAllocationAfter(-1);
}

TEST(GrayTests, FreeTestAcceptsAnyGrayPaletteEncoderOnlyTheIdentityRamp) {
  std::vector<RGBQUAD> reversed(256);
  // Entry j holds level 255 - j: every entry is gray, but the order is not the identity.
  for (int j = 0; j < 256; ++j) {
    BYTE v = static_cast<BYTE>(255 - j);
    reversed[j] = RGBQUAD{v, v, v, 0};
  }
  PackedDib rev = PackedDib::Gray(4, 4, [](int, int) { return 9; }, &reversed);
  EXPECT_TRUE(IsGrayScale(rev.header()));
  // The encoder refuses it: it is not the identity ramp, and it is not 24-bit.
  EXPECT_EQ(LibraryErrorOf([&] { TNim n(rev.bmi(), nullptr, new TMemoryStream, nullptr); }), 1002);

  PackedDib ident = PackedDib::Gray(4, 4, [](int, int) { return 9; });
  EXPECT_TRUE(IsGrayScale(ident.header()));
  EXPECT_EQ(LibraryErrorOf([&] { TNim n(ident.bmi(), nullptr, new TMemoryStream, nullptr); }), 0);

  std::vector<RGBQUAD> tinted = reversed;
  // Entry 17 is level 238, and flipping the lowest bit of red makes it 239. A difference of one
  // level in one entry is enough to make the palette count as coloured.
  tinted[17].rgbRed ^= 1;
  PackedDib tint = PackedDib::Gray(4, 4, [](int, int) { return 9; }, &tinted);
  EXPECT_FALSE(IsGrayScale(tint.header()));
  tint.header()->biClrUsed = 16;  // only the first 16 entries count
  EXPECT_TRUE(IsGrayScale(tint.header()));

  PackedDib color = Asymmetric();
  EXPECT_FALSE(IsGrayScale(color.header()));
  for (WORD deep : {16, 32}) {  // no palette to read, however the header looks
    color.header()->biBitCount = deep;
    EXPECT_FALSE(IsGrayScale(color.header())) << deep;
  }
}

TEST(ExchangeRows, FlipsInPlaceAndLeavesTheMiddleRow) {
  // Heights 1 and 3 have a middle row that must stay where it is, while 2 and 6 swap all rows in
  // pairs. The comparison covers the full stride, so the padding byte has to travel with its row.
  for (int height : {1, 2, 3, 6}) {
    PackedDib img = PackedDib::Color(5, height, [](int x, int y) {
      return Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7};
    });
    std::vector<uint8_t> before(img.bits(), img.bits() + img.image_size());
    ExchangeRows(img.bmi(), nullptr);
    for (int y = 0; y < height; ++y)
      EXPECT_EQ(0, std::memcmp(img.bits() + y * img.stride(),
                               before.data() + (height - 1 - y) * img.stride(), img.stride()))
          << "height " << height << " row " << y;
  }
  PackedDib gray = PackedDib::Gray(3, 3, [](int x, int y) { return static_cast<uint8_t>(10 * y + x); });
  ExchangeRows(gray.bmi(), nullptr);  // rows found 1064 bytes after the header
  // The pixels are 10 * y + x, so after the flip the top left shows the old row 2 (20), the centre
  // is unchanged (11) and the bottom right shows the old row 0 (2).
  EXPECT_EQ(gray.GrayAt(0, 0), 20);
  EXPECT_EQ(gray.GrayAt(1, 1), 11);
  EXPECT_EQ(gray.GrayAt(2, 2), 2);
}

TEST(RevertColors, SwapsRedAndBlueOfEveryPixelAndKeepsPadding) {
  // Four pixels fill 12 bytes exactly, while five take 15 and leave one padding byte at offset 15.
  // A swap that ran over the whole stride instead of the pixels would disturb it.
  for (int width : {4, 5}) {
    PackedDib img = PackedDib::Color(width, 3, [](int x, int y) {
      return Rgb{static_cast<uint8_t>(x + 1), 100, static_cast<uint8_t>(200 + y)};
    });
    RevertColors(img.bmi(), nullptr);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < width; ++x) {
        EXPECT_EQ(img.At(x, y).r, 200 + y);
        EXPECT_EQ(img.At(x, y).g, 100);
        EXPECT_EQ(img.At(x, y).b, x + 1);
      }
    if (width == 5) {
      EXPECT_EQ(img.bits()[15], 0xA5);  // padding untouched
    }
  }
  PackedDib gray = PackedDib::Gray(4, 2, [](int x, int) { return static_cast<uint8_t>(x); });
  // An 8-bit DIB has no red and blue bytes in its rows, so the call must leave its indices alone.
  RevertColors(gray.bmi(), nullptr);
  EXPECT_EQ(gray.GrayAt(0, 0), 0);
  EXPECT_EQ(gray.GrayAt(3, 0), 3);
}

}  // namespace
