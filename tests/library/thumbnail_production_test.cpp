// Thumbnail production: the sizes of the three fitting modes, where the
// smart cut lies, exact boxes over a sweep of image and box sizes, reuse and
// release of the scaled image, failures midway, the final write into a
// caller's stream, the thumbnail's file name and the cut's direction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_dib.h"
#include "ombjplug/dib.h"
#include "ombjplug/errors.h"
#include "ombjplug/nim.h"
#include "ombjplug/streams.h"
#include "ombjplug/thumbnail.h"
#include "ombjplug/write_info.h"
#include "platform/platform.h"
#include "support/error_codes.h"

namespace {

using omb_test::ExactDib;
using omb_test::OwnedDib;
using omb_test::Sample;

// The two members a production fills, released like the dialog releases them.
struct Production {
  // The two pointers name one block when no cut was made and two blocks after a smart cut, so they
  // have to go to ReleaseThumbnailImages as a pair; freeing each on its own would free the shared
  // block twice.
  BITMAPINFOHEADER* resampled = nullptr;
  BITMAPINFOHEADER* thumb = nullptr;
  Production() = default;
  // A copy would hold the same blocks, and both destructors would release them.
  Production(const Production&) = delete;
  Production& operator=(const Production&) = delete;
  ~Production() { ReleaseThumbnailImages(resampled, thumb); }
};

// A default TThumbnailFit scales into the box with the aspect ratio kept: 400 x 200 into 100 x 100
// gives 100 x 50.
TThumbnailFit NoFitting() { return TThumbnailFit{}; }
TThumbnailFit DiscardAspect() {
  TThumbnailFit fit;
  fit.fitThumbnail = true;
  return fit;
}
// smartCut is set together with fitThumbnail. The position is a percentage of the spare length: 0
// keeps the left or top end, 100 the right or bottom end.
TThumbnailFit SmartCut(int position) {
  TThumbnailFit fit;
  fit.fitThumbnail = true;
  fit.smartCut = true;
  fit.smartCutPosition = position;
  return fit;
}

// Every column and row differs from its neighbours in every channel, so a
// cut one pixel off shows.
BITMAPINFOHEADER* Pattern(int width, int height, int bits = 24) {
  // One step in x changes a value by 7 and one step in y by 13, modulo 256. Values do recur, for
  // instance 13 columns right and 7 rows up, but not between direct neighbours. The caller owns
  // the returned block and hands it to an OwnedDib.
  return ExactDib(width, height, bits, [](int x, int y, int ch) { return (x * 7 + y * 13 + ch * 50) & 255; });
}

// ProgressData and the allocation failure counter are global, so what one test leaves there would
// reach the next. The state is reset on both sides of a test, and -1 disarms the injected failure
// even when a test ended early.
class ThumbnailProductionTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    plat::testing::FailAllocationAfter(-1);
  }
  static void Reset() {
    ProgressData.progressCallback = nullptr;
    ProgressData.cancel = 0;
    ProgressData.percent = 0;
    ProgressData.enabled = 1;
  }
};

// --- The fitting modes ------------------------------------------------------

TEST_F(ThumbnailProductionTest, FittingModesGiveTheirSizes) {
  // Each case goes into a 100 x 100 box. Without a cut the scaled image is the thumbnail. With
  // one, the scaled image covers the box first: 400 x 200 is scaled by 100/200 to 200 x 100, from
  // which 100 columns are then cut.
  struct Case {
    const char* name;
    int imageWidth, imageHeight, bits;
    TThumbnailFit fit;
    int width, height;                  // of the thumbnail
    int scaledWidth, scaledHeight;      // of the scaled image
  };
  const Case cases[] = {
      {"no fitting keeps the aspect ratio", 400, 200, 24, NoFitting(), 100, 50, 100, 50},
      {"no fitting, portrait", 200, 400, 24, NoFitting(), 50, 100, 50, 100},
      {"no fitting enlarges", 40, 20, 24, NoFitting(), 100, 50, 100, 50},
      {"discard aspect stretches", 400, 200, 24, DiscardAspect(), 100, 100, 100, 100},
      {"discard aspect, gray", 400, 200, 8, DiscardAspect(), 100, 100, 100, 100},
      {"smart cut covers, then cuts", 400, 200, 24, SmartCut(50), 100, 100, 200, 100},
      {"smart cut, portrait", 200, 400, 24, SmartCut(50), 100, 100, 100, 200},
      {"smart cut, gray", 200, 400, 8, SmartCut(0), 100, 100, 100, 200},
      {"smart cut of the box's aspect cuts nothing away", 300, 300, 24, SmartCut(50), 100, 100, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedDib image(Pattern(c.imageWidth, c.imageHeight, c.bits));
    // A new Production for each case, so no scaled image is carried over from the case before.
    Production p;
    // The return value tells whether the image was scaled in this call. With keep false it has to
    // be true in every case.
    EXPECT_TRUE(ProduceThumbnail(image.get(), 100, 100, c.fit, false, p.resampled, p.thumb));
    // These two stop the test on null, because the lines below read through both pointers.
    ASSERT_NE(p.thumb, nullptr);
    ASSERT_NE(p.resampled, nullptr);
    EXPECT_EQ(p.thumb->biWidth, c.width);
    EXPECT_EQ(p.thumb->biHeight, c.height);
    EXPECT_EQ(p.thumb->biBitCount, c.bits);
    EXPECT_EQ(p.resampled->biWidth, c.scaledWidth);
    EXPECT_EQ(p.resampled->biHeight, c.scaledHeight);
    // Only a cut makes a second block.
    EXPECT_EQ(p.thumb == p.resampled, !c.fit.smartCut);
  }
}

TEST_F(ThumbnailProductionTest, SmartCutKeepsThePartThePositionChooses) {
  // The offsets are the spare length times the position over 100: a scaled width of 200 leaves 200
  // - 100 = 100 spare columns, so position 50 starts the cut at column 50. In the other axis the
  // scaled image equals the box and the offset is 0.
  struct Case {
    const char* name;
    int imageWidth, imageHeight, position;
    int offsetX, offsetY;  // of the thumbnail in the 200 x 100 or 100 x 200 scaled image
    bool alongWidth;
  };
  const Case cases[] = {
      {"0 keeps the left end", 400, 200, 0, 0, 0, true},
      {"50 keeps the middle", 400, 200, 50, 50, 0, true},
      {"100 keeps the right end", 400, 200, 100, 100, 0, true},
      {"0 keeps the top", 200, 400, 0, 0, 0, false},
      {"50 keeps the middle of a portrait", 200, 400, 50, 0, 50, false},
      {"100 keeps the bottom", 200, 400, 100, 0, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedDib image(Pattern(c.imageWidth, c.imageHeight));
    // The shorter side of the image has to reach 100, so a 400 x 200 image covers the box at 200 x
    // 100 and a 200 x 400 image at 100 x 200.
    const bool wide = c.imageWidth > c.imageHeight;
    // A separate scaling to the covering size serves as the reference, so the check does not
    // depend on the scaled image the production itself keeps. The false asks for exactly this
    // size, without a fit.
    OwnedDib scaled(Resample(image.get(), wide ? 200 : 100, wide ? 100 : 200, false));
    Production p;
    ProduceThumbnail(image.get(), 100, 100, SmartCut(c.position), false, p.resampled, p.thumb);
    ASSERT_EQ(p.thumb->biWidth, 100);
    ASSERT_EQ(p.thumb->biHeight, 100);
    // Differences are counted and checked once; a wrong offset would otherwise report up to 30000
    // failures, one for each channel of 100 x 100 pixels.
    int mismatches = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x)
        for (int ch = 0; ch < 3; ++ch)
          mismatches += Sample(p.thumb, x, y, ch) != Sample(scaled.get(), x + c.offsetX, y + c.offsetY, ch);
    EXPECT_EQ(mismatches, 0);
    // The direction is worked out from the two sizes alone. A square thumbnail is narrower in
    // proportion than a 400 x 200 image, so columns were cut away and the result is true.
    EXPECT_EQ(SmartCutAlongWidth(p.thumb, image.get()), c.alongWidth);
  }
}

// PrepareSmartCrop's covering size and ThumbnailSize's fit of it round
// differently; the thumbnail must be the box and lie inside the scaled image
// wherever they disagree.
TEST_F(ThumbnailProductionTest, SmartCutIsExactlyTheBoxAtEverySize) {
  // The boxes are unsigned short because PrepareSmartCrop and ThumbnailSize take their sides by
  // reference in that type. The 1 x 50 box tests a side that leaves nothing to round.
  const unsigned short boxes[][2] = {{100, 75}, {10, 10}, {64, 200}, {33, 17}, {1, 50}};
  // These four come before the sweep. 62 x 53 into 100 x 75 is such a disagreement: it covers the
  // box at 100 x 85, but fitting it into 100 x 85 gives 62 * 85 / 53 = 99.4, so 99 columns.
  std::vector<std::pair<int, int>> sizes = {{62, 53}, {65, 51}, {1001, 333}, {333, 1001}};
  // 25 widths by 18 heights and the four sizes above make 454 images; with five boxes and two
  // positions that is 4540 productions. The steps of 5 and 7 vary the aspect ratio while keeping
  // the images small.
  for (int width = 8; width <= 128; width += 5)
    for (int height = 8; height <= 128; height += 7) sizes.emplace_back(width, height);
  // Counts the pairs of image and box where the two roundings disagree. The check after the loops
  // needs at least one, otherwise the sweep would pass without having met the case it is for.
  int refitsShort = 0;
  for (const auto& size : sizes) {
    OwnedDib image(Pattern(size.first, size.second));
    for (const auto& box : boxes) {
      // These go in as the box and come back as the covering size, which is why they are copies
      // and box itself stays as it is for the checks below.
      unsigned short coverWidth = box[0], coverHeight = box[1];
      CVRect unused;
      PrepareSmartCrop(image.get(), coverWidth, coverHeight, unused, 0);
      unsigned short refitWidth = coverWidth, refitHeight = coverHeight;
      // Fits the image into its own covering size. Where this comes out a column or row short, a
      // production that scaled with the fit would have too little image for the cut.
      ThumbnailSize(image.get(), refitWidth, refitHeight);
      refitsShort += refitWidth < coverWidth || refitHeight < coverHeight;

      // The two ends are the positions where a cut of the wrong size would first leave the scaled
      // image; a cut in the middle could hide it.
      for (int position : {0, 100}) {
        const std::string what = std::to_string(size.first) + "x" + std::to_string(size.second) + " into " +
                                 std::to_string(box[0]) + "x" + std::to_string(box[1]) + " at " +
                                 std::to_string(position);
        Production p;
        ProduceThumbnail(image.get(), box[0], box[1], SmartCut(position), false, p.resampled, p.thumb);
        ASSERT_EQ(p.thumb->biWidth, box[0]) << what;
        ASSERT_EQ(p.thumb->biHeight, box[1]) << what;
        // The scaled image must have the covering size itself and not the re-fitted one, or the
        // cut at position 100 would reach past its edge.
        ASSERT_EQ(p.resampled->biWidth, coverWidth) << what;
        ASSERT_EQ(p.resampled->biHeight, coverHeight) << what;
        // Position 100 puts the last column and row of the thumbnail on
        // those of the scaled image: nothing repeated from an edge.
        if (position == 100) {
          // The last valid indices, not the sizes: for a box of 100 x 75 they are 99 and 74.
          const int lastX = box[0] - 1, lastY = box[1] - 1;
          ASSERT_EQ(Sample(p.thumb, lastX, lastY, 2),
                    Sample(p.resampled, coverWidth - 1, coverHeight - 1, 2)) << what;
          // The first row of the thumbnail lies coverHeight - box[1] rows down in the scaled
          // image: 85 - 75 = 10 for 62 x 53 into 100 x 75. When the cut runs along the width, both
          // heights are equal and the row is 0.
          ASSERT_EQ(Sample(p.thumb, lastX, 0, 1),
                    Sample(p.resampled, coverWidth - 1, coverHeight - box[1], 1)) << what;
        }
      }
    }
  }
  EXPECT_GT(refitsShort, 0) << "no size where re-fitting the covering size comes out short";
}

// --- Keeping and releasing the scaled image -------------------------------

struct Notices {
  // The context handed to the production together with CountNotice. The counts add up over the
  // steps of the test.
  int count = 0;
  int whileScaledImageHeld = 0;
  // Points to the member and not to the block, so the callback sees the value the member has at
  // the moment of the notice.
  BITMAPINFOHEADER** resampled = nullptr;
};

// A notice is expected just for a production that scales. A scaled image still held at that time
// would mean that the old and the new one are in memory together.
void OMBJ_CDECL CountNotice(void* context) {
  auto* notices = static_cast<Notices*>(context);
  ++notices->count;
  notices->whileScaledImageHeld += *notices->resampled != nullptr;
}

TEST_F(ThumbnailProductionTest, TheScaledImageIsKeptOnlyForTheSameScaling) {
  // The steps share one Production, so each depends on what the step before left in it; moving or
  // removing one changes the expected results after it.
  struct Step {
    const char* name;
    unsigned short width, height;
    TThumbnailFit fit;
    bool keep;
    // The expected return value, and also whether a notice is expected.
    bool scaledAnew;
    int thumbWidth, thumbHeight;
  };
  // A 400 x 200 image, one production after the other as the page makes them.
  const Step steps[] = {
      {"first preview scales even when it may keep", 100, 100, SmartCut(50), true, true, 100, 100},
      {"moving the cut keeps the scaled image", 100, 100, SmartCut(0), true, false, 100, 100},
      {"moving the cut to the other end", 100, 100, SmartCut(100), true, false, 100, 100},
      {"not keeping scales anew", 100, 100, SmartCut(100), false, true, 100, 100},
      {"a box with the same covering size keeps it", 150, 100, SmartCut(50), true, false, 150, 100},
      {"a box of another covering size scales anew", 100, 80, SmartCut(50), true, true, 100, 80},
      {"switching to discard aspect scales anew", 100, 80, DiscardAspect(), true, true, 100, 80},
      {"discard aspect again keeps it", 100, 80, DiscardAspect(), true, false, 100, 80},
      {"switching off fitting scales anew", 100, 80, NoFitting(), true, true, 100, 50},
      {"a shared block dropped without keeping", 100, 80, NoFitting(), false, true, 100, 50},
      {"back to the cut", 100, 100, SmartCut(50), true, true, 100, 100},
  };
  OwnedDib image(Pattern(400, 200));
  Production p;
  Notices notices;
  // The address of the member in p, which therefore has to stay in place while notices is in use.
  notices.resampled = &p.resampled;
  int expectedNotices = 0;
  std::vector<int> previousFirstColumn;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // Kept as an address for the comparison below. When the step scales anew, this block has been
    // released and must not be read.
    const BITMAPINFOHEADER* before = p.resampled;
    const bool scaled =
        ProduceThumbnail(image.get(), s.width, s.height, s.fit, s.keep, p.resampled, p.thumb, CountNotice, &notices);
    EXPECT_EQ(scaled, s.scaledAnew);
    expectedNotices += s.scaledAnew;
    EXPECT_EQ(notices.count, expectedNotices);
    EXPECT_EQ(notices.whileScaledImageHeld, 0) << "notice after the previous image was dropped";
    if (!s.scaledAnew) {
      EXPECT_EQ(p.resampled, before);
    }
    ASSERT_NE(p.thumb, nullptr);
    EXPECT_EQ(p.thumb->biWidth, s.thumbWidth);
    EXPECT_EQ(p.thumb->biHeight, s.thumbHeight);
  }
  // A cut moved on a kept image is the cut of a fresh one.
  Production kept, fresh;
  // Starts at the other end, so the second call on kept really has to move the cut, by 100 columns
  // of the 200 x 100 scaled image.
  ProduceThumbnail(image.get(), 100, 100, SmartCut(0), false, kept.resampled, kept.thumb);
  ProduceThumbnail(image.get(), 100, 100, SmartCut(100), true, kept.resampled, kept.thumb);
  ProduceThumbnail(image.get(), 100, 100, SmartCut(100), false, fresh.resampled, fresh.thumb);
  // One row is enough here, because the cut of this wide image moves along the columns and a wrong
  // offset shows in any row.
  int differences = 0;
  for (int x = 0; x < 100; ++x) differences += Sample(kept.thumb, x, 10) != Sample(fresh.thumb, x, 10);
  EXPECT_EQ(differences, 0);
}

TEST_F(ThumbnailProductionTest, ReleaseFreesASharedBlockOnce) {
  // The three fits cover both forms of ownership: the first two leave one shared block, the smart
  // cut leaves two.
  OwnedDib image(Pattern(40, 30));
  for (const TThumbnailFit& fit : {NoFitting(), DiscardAspect(), SmartCut(30)}) {
    // Plain pointers in place of a Production, so that the releases below are the ones under test
    // and no destructor adds another.
    BITMAPINFOHEADER* resampled = nullptr;
    BITMAPINFOHEADER* thumb = nullptr;
    ProduceThumbnail(image.get(), 20, 20, fit, false, resampled, thumb);
    ReleaseThumbnailImages(resampled, thumb);  // AddressSanitizer reports a second free
    EXPECT_EQ(resampled, nullptr);
    EXPECT_EQ(thumb, nullptr);
    ReleaseThumbnailImages(resampled, thumb);  // nothing left: a no-op
  }
}

TEST_F(ThumbnailProductionTest, FailuresLeaveOnlyReleasableMembers) {
  OwnedDib image(Pattern(400, 200));
  Production none;
  // A null image is reported with the same code as a failed allocation. The members stay
  // releasable, which the destructor of none relies on.
  EXPECT_EQ(omb_test::LibraryErrorOf([&] {
              ProduceThumbnail(nullptr, 100, 100, SmartCut(50), false, none.resampled, none.thumb);
            }), ombj::kErrNoMemory);

  // Every allocation of a production fails in turn; the members then hold
  // only blocks the release frees (LeakSanitizer checks the rest).
  int failures = 0;
  // Each round lets one more allocation succeed: 0 fails the first, 1 the second. The loop ends
  // with the first round in which the production gets all it needs.
  for (int after = 0;; ++after) {
    Production p;
    // Runs before the failure is armed, so that p holds a finished thumbnail which the failing
    // call then has to drop without leaving a stale pointer.
    ProduceThumbnail(image.get(), 100, 100, SmartCut(50), false, p.resampled, p.thumb);  // a previous thumbnail
    plat::testing::FailAllocationAfter(after);
    const int code = omb_test::LibraryErrorOf(
        [&] { ProduceThumbnail(image.get(), 100, 100, SmartCut(20), false, p.resampled, p.thumb); });
    // Disarmed at once, because the first production of the next round has to succeed.
    plat::testing::FailAllocationAfter(-1);
    if (code == 0) {
      EXPECT_EQ(p.thumb->biWidth, 100);
      break;
    }
    ++failures;
    EXPECT_EQ(code, ombj::kErrNoMemory) << "allocation " << after;
    // The earlier thumbnail must be gone too, not left over from position 50. The scaled image may
    // be present or null, since p releases either.
    EXPECT_EQ(p.thumb, nullptr) << "allocation " << after;
    // Ends the test if a production keeps failing, which would otherwise loop forever.
    ASSERT_LT(after, 20);
  }
  EXPECT_GE(failures, 3) << "the scaled image, its work buffer and the cut";
}

// --- The final write ------------------------------------------------------

TWriteInfo ThumbSettings(unsigned short width, unsigned short height, bool progressive) {
  // The braces value-initialise the record, so fields not set below do not hold whatever was on
  // the stack.
  TWriteInfo info{};
  info.version = 1;
  info.createThumbnail = 1;
  info.thumbWidth = width;
  info.thumbHeight = height;
  info.lumQuality = 30;
  info.chromQuality = 40;
  info.progressive = progressive ? 1 : 0;
  info.sharpen = 20;
  return info;
}

std::vector<uint8_t> StreamBytes(TMemoryStream& stream) {
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
  // The writer leaves the position behind the last byte, so reading has to start over from 0.
  // Afterwards the position is at the end again, and a later Write appends.
  stream.SetPosition(0);
  // An empty vector may give a null data pointer, so nothing is read then.
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

TEST_F(ThumbnailProductionTest, FinalWriteEncodesTheProducedThumbnailIntoTheCallersStream) {
  struct Case {
    const char* name;
    TThumbnailFit fit;
    bool progressive;
  };
  const Case cases[] = {
      {"smart cut, sequential", SmartCut(70), false},
      {"discard aspect, progressive", DiscardAspect(), true},
      {"no fitting", NoFitting(), false},
  };
  // A width of 181 gives 543 bytes of colour in a row, which a DIB pads to 544, so an encoder that
  // ignored the padding would show.
  OwnedDib image(Pattern(181, 97));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWriteInfo settings = ThumbSettings(60, 45, c.progressive);
    // The same thumbnail encoded on its own, without a reconstruction.
    Production expected;
    ProduceThumbnail(image.get(), 60, 45, c.fit, false, expected.resampled, expected.thumb);
    // A heap object handed to reference and not deleted in this test; its bytes are read while
    // reference is still in scope.
    auto* expectedStream = new TMemoryStream();
    TNim reference(reinterpret_cast<BITMAPINFO*>(expected.thumb), nullptr, expectedStream, nullptr);
    // The encoder gets its own copy, so nothing it might change reaches the settings that
    // WriteThumbnail is given below.
    TWriteInfo referenceSettings = settings;
    reference.Write(referenceSettings);

    // This stream lives on the stack, so WriteThumbnail must neither delete it nor hand it to
    // something that does.
    TMemoryStream stream;
    BITMAPINFOHEADER* resampled = nullptr;
    BITMAPINFOHEADER* thumb = nullptr;
    WriteThumbnail(image.get(), settings, c.fit, stream, resampled, thumb);
    // WriteThumbnail releases the images itself on success, so nothing here frees them.
    EXPECT_EQ(resampled, nullptr);
    EXPECT_EQ(thumb, nullptr);
    const std::vector<uint8_t> written = StreamBytes(stream);
    // Rules out a comparison of two streams that are both empty or nearly so.
    ASSERT_GT(written.size(), 4u);
    EXPECT_EQ(written, StreamBytes(*expectedStream));
    // The stream is still the caller's.
    EXPECT_EQ(stream.Write("x", 1), 1);
  }
}

TEST_F(ThumbnailProductionTest, FinalWriteFailuresReleaseTheImagesAndKeepTheStream) {
  // Follows the allocation test above, but over the whole write: scaling, cutting and encoding.
  OwnedDib image(Pattern(181, 97));
  TWriteInfo settings = ThumbSettings(60, 45, false);
  int failures = 0;
  for (int after = 0;; ++after) {
    // A new stream for each round, so bytes from an attempt that broke off do not precede the next
    // one.
    TMemoryStream stream;
    BITMAPINFOHEADER* resampled = nullptr;
    BITMAPINFOHEADER* thumb = nullptr;
    plat::testing::FailAllocationAfter(after);
    int code = 0;
    // The library and the stream classes throw different types, and a failed allocation may
    // surface as either. Both carry a code, and 0 stays for a write that went through.
    try {
      WriteThumbnail(image.get(), settings, SmartCut(50), stream, resampled, thumb);
    } catch (const TOBError& e) {
      code = e.code;
    } catch (const TStreamError& e) {
      code = e.code;
    }
    plat::testing::FailAllocationAfter(-1);
    // Checked before the exit from the loop, so it holds for failures at every stage as well as
    // for the write that succeeds.
    EXPECT_EQ(resampled, nullptr) << "allocation " << after;
    EXPECT_EQ(thumb, nullptr) << "allocation " << after;
    // The encoder's own failures must not have deleted the caller's stream.
    EXPECT_EQ(stream.Write("x", 1), 1) << "allocation " << after;
    if (code == 0) break;
    ++failures;
    // The code depends on where the allocation failed: directly in the library, or in the stream
    // while the encoder was writing.
    EXPECT_TRUE(code == ombj::kErrNoMemory || code == ombj::kErrWriteFailed || code == ombj::kStreamShortWrite ||
                code == ombj::kStreamNoMemory)
        << "allocation " << after << " gave " << code;
    ASSERT_LT(after, 40);
  }
  EXPECT_GE(failures, 5) << "scaling, work buffer, cut, reconstruction buffer, encoder";
}

// --- File name and the cut's direction -------------------------------------

TEST_F(ThumbnailProductionTest, ThumbnailFileNameCutsTheFileNameAtItsFirstDot) {
  // The folder part is kept up to the last slash, backslash or drive colon. The name after it is
  // cut at its first dot and gets the suffix and .jpg: photo.final.jpg with _thumbnail becomes
  // photo_thumbnail.jpg.
  struct Case {
    const char* name;
    const char* output;
    const char* suffix;
    // Empty where the result would be the image file itself. PIC.JPG with an empty suffix gives
    // PIC.jpg, which is the same name once letter case is ignored; pic.final.jpg with .final is
    // rebuilt exactly.
    const char* thumbnail;
  };
  const Case cases[] = {
      {"several dots: cut at the first", "C:\\photos\\photo.final.jpg", "_thumbnail", "C:\\photos\\photo_thumbnail.jpg"},
      {"one dot", "C:\\photos\\photo.jpg", "_thumbnail", "C:\\photos\\photo_thumbnail.jpg"},
      {"no dot: the whole name", "C:\\photos\\photo", "_thumbnail", "C:\\photos\\photo_thumbnail.jpg"},
      {"dots in folder names stay", "C:\\my.photos\\v1.2\\photo", "_t", "C:\\my.photos\\v1.2\\photo_t.jpg"},
      {"dotted folder, dotted name", "C:\\my.photos\\photo.a.b", "_t", "C:\\my.photos\\photo_t.jpg"},
      {"forward slashes", "D:/out.dir/pic.jpeg", "_small", "D:/out.dir/pic_small.jpg"},
      {"drive-relative name", "C:pic.jpg", "_thumbnail", "C:pic_thumbnail.jpg"},
      {"no folder", "pic.jpg", "-th", "pic-th.jpg"},
      {"a name that starts with a dot", "C:\\photos\\.jpg", "_thumbnail", "C:\\photos\\_thumbnail.jpg"},
      {"an empty expansion on a name without .jpg", "C:\\photos\\pic.jpeg", "", "C:\\photos\\pic.jpg"},
      {"an empty expansion on a name without a dot", "C:\\photos\\pic", "", "C:\\photos\\pic.jpg"},
      {"an expansion with dots", "C:\\photos\\pic.jpg", ".small", "C:\\photos\\pic.small.jpg"},
      // Names that are the image file itself: the thumbnail would replace it.
      {"an empty expansion gives the image's name", "C:\\photos\\pic.jpg", "", ""},
      {"the image's name in other letter case", "C:\\Photos\\PIC.JPG", "", ""},
      {"an expansion that rebuilds the image's name", "C:\\photos\\pic.final.jpg", ".final", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ThumbnailFileName(c.output, c.suffix), c.thumbnail) << c.name;
}

TEST_F(ThumbnailProductionTest, SmartCutDirectionComparesTheAspects) {
  // True when the thumbnail is narrower in proportion than the image. 100 x 51 has the ratio 1.96
  // against 2 for 400 x 200, so it is cut along the width; 100 x 50 is equal and counts as false.
  struct Case {
    const char* name;
    int thumbWidth, thumbHeight, imageWidth, imageHeight;
    bool alongWidth;
  };
  const Case cases[] = {
      {"square cut of a landscape: Left and Right", 100, 100, 400, 200, true},
      {"square cut of a portrait: Top and Bottom", 100, 100, 200, 400, false},
      {"the image's own aspect: Top and Bottom", 100, 50, 400, 200, false},
      {"a slightly taller thumbnail", 100, 51, 400, 200, true},
      {"a thumbnail without columns counts as square", 0, 100, 400, 200, true},
      {"an image without columns counts as square", 100, 150, 0, 10, true},
  };
  for (const Case& c : cases) {
    // Bare headers without pixels behind them: the function may read no more than the sizes.
    BITMAPINFOHEADER thumb{}, image{};
    thumb.biWidth = c.thumbWidth;
    thumb.biHeight = c.thumbHeight;
    image.biWidth = c.imageWidth;
    image.biHeight = c.imageHeight;
    EXPECT_EQ(SmartCutAlongWidth(&thumb, &image), c.alongWidth) << c.name;
  }
  EXPECT_EQ(omb_test::LibraryErrorOf([] { SmartCutAlongWidth(nullptr, nullptr); }), ombj::kErrNoMemory);
}

}  // namespace
