// The encoder object: what it owns, what it borrows, and construction errors.
#include <gtest/gtest.h>

#include <string>

#include "ombjplug/errors.h"
#include "ombjplug/nim.h"
#include "platform/platform.h"
#include "support/error_codes.h"
#include "support/test_images.h"

namespace {

using omb_test::LibraryErrorOf;

using omb_test::PackedDib;

// Reports its own destruction through a flag the caller owns. The flag must outlive the stream, so
// the tests declare it before the encoder that takes the stream.
class TrackedStream : public TMemoryStream {
 public:
  explicit TrackedStream(bool* deleted) : deleted_(deleted) {}
  ~TrackedStream() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

PackedDib SmallColor() {
  return PackedDib::Color(7, 5, [](int x, int y) { return omb_test::PatternPixel(x, y, 7, 5); });
}

TEST(EncoderObject, DeletesTheStreamItWasGiven) {
  PackedDib img = SmallColor();
  bool deleted = false;
  {
    TNim encoder(img.bmi(), nullptr, new TrackedStream(&deleted), nullptr);
    EXPECT_FALSE(deleted);
  }
  EXPECT_TRUE(deleted);
}

// The delete goes through a base pointer, so this holds only while the base destructor is virtual.
// A non-virtual one would make the delete undefined behaviour.
TEST(EncoderObject, DeletionThroughTheDibBaseReleasesEverything) {
  PackedDib img = SmallColor();
  bool deleted = false;
  TOmbrelDib* asDib = new TNim(img.bmi(), nullptr, new TrackedStream(&deleted), nullptr);
  delete asDib;
  EXPECT_TRUE(deleted);
}

// The handle travels in the same void* parameter as a stream object. The constructor must tell the
// two apart, or it would delete something that is not an object.
TEST(EncoderObject, LeavesABorrowedFileHandleOpen) {
  PackedDib img = SmallColor();
  const std::string path = omb_test::OutputPath("encoder_handle.bin");
  plat::FileHandle h = plat::FileCreate(path.c_str());
  ASSERT_NE(h, plat::kNoFile);
  { TNim encoder(img.bmi(), nullptr, reinterpret_cast<void*>(h), nullptr); }
  EXPECT_EQ(plat::FileWrite(h, "ok", 2), 2);
  plat::FileClose(h);
}

// C++ does not run the destructor of an object whose constructor throws, so the stream has to be
// released on the constructor's own failure path.
TEST(EncoderObject, NullDibThrows1005AndStillReleasesTheStream) {
  bool deleted = false;
  EXPECT_EQ(LibraryErrorOf([&] { TNim n(nullptr, nullptr, new TrackedStream(&deleted), nullptr); }), 1005);
  EXPECT_TRUE(deleted);
}

TEST(EncoderObject, RefusesDibsItCannotRead) {
  struct Case {
    const char* name;
    int bits;
  };
  for (Case c : {Case{"4-bit", 4}, Case{"16-bit", 16}, Case{"32-bit", 32}}) {
    PackedDib img = SmallColor();
    // Only the header field changes and the pixels stay as built, so the refusal must come from
    // the bit count.
    img.header()->biBitCount = static_cast<WORD>(c.bits);
    bool deleted = false;
    EXPECT_EQ(LibraryErrorOf([&] { TNim n(img.bmi(), nullptr, new TrackedStream(&deleted), nullptr); }), 1002)
        << c.name;
    EXPECT_TRUE(deleted) << c.name;
  }
}

TEST(EncoderObject, ConstructionResetsProgress) {
  PackedDib img = SmallColor();
  ProgressData.percent = 42;
  ProgressData.enabled = 0;
  TNim encoder(img.bmi(), nullptr, new TMemoryStream, nullptr);
  EXPECT_EQ(ProgressData.percent, 0);
  EXPECT_EQ(ProgressData.enabled, 1);
}

TEST(EncoderObject, OutputBufferAllocationFailureThrows1005) {
  PackedDib img = SmallColor();
  bool deleted = false;
  // Armed after the image is built, so that set-up cannot use up the failure. The -1 below disarms
  // it before later tests allocate.
  plat::testing::FailAllocationAfter(0);
  EXPECT_EQ(LibraryErrorOf([&] { TNim n(img.bmi(), nullptr, new TrackedStream(&deleted), nullptr); }), 1005);
  plat::testing::FailAllocationAfter(-1);
  EXPECT_TRUE(deleted);
}

}  // namespace
