// The library as its callers see it: linked as a shared library, with its
// exceptions caught on this side of the boundary.
#include <gtest/gtest.h>

#include "ombjplug/ombjplug.h"
#include "support/test_images.h"

namespace {

TEST(LibraryBoundary, ExceptionsCrossIntoTheCaller) {
  try {
    CreateDIB(-1, 1, 24, 0, 0, 0);
    FAIL() << "no exception";
  } catch (const TOBError& e) {
    EXPECT_EQ(e.code, 1005);
    EXPECT_EQ(static_cast<int>(e), 1005);
  }
  try {
    TFileStream f("missing-folder-for-boundary-test/x.bin", TFileStream::kRead);
    FAIL() << "no exception";
  } catch (const TStreamError& e) {
    EXPECT_EQ(e.code, 2003);
  }
}

TEST(LibraryBoundary, ProgressRecordIsSharedWithTheLibrary) {
  ProgressData.percent = 17;
  BITMAPINFOHEADER* dib = CreateDIB(2, 2, 24, 0, 0, 0);
  FreeDIB(dib);
  omb_test::PackedDib img = omb_test::PackedDib::Color(2, 2, [](int, int) { return omb_test::Rgb{1, 2, 3}; });
  TOmbrelDib* encoder = new TNim(img.bmi(), nullptr, new TMemoryStream, nullptr);
  EXPECT_EQ(ProgressData.percent, 0);  // reset by the library's constructor
  delete encoder;
}

}  // namespace
