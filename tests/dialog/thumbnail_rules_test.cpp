// The thumbnail page's rules: typed sides and the names of the cut's ends.
#include "dialog/thumbnail_rules.h"

#include <gtest/gtest.h>

namespace {

// The result is the side to use, or -1 when the typed number is to be ignored. The floor of ten
// applies to the typed number alone, before the image's side limits it: 40 typed for an image side
// of 6 gives 6, although 6 typed would be ignored.
TEST(ThumbnailRules, TypedSidesBelowTenAreIgnoredAndLargeOnesLimited) {
  struct Case {
    const char* name;
    int32_t typed, imageSide, side;
  };
  const Case cases[] = {
      {"below ten is ignored", 9, 300, -1},
      {"zero is ignored", 0, 300, -1},
      {"negative is ignored", -50, 300, -1},
      {"ten is taken", 10, 300, 10},
      {"inside the image", 120, 300, 120},
      {"the image's side", 300, 300, 300},
      {"above the image is limited", 99999, 300, 300},
      {"the largest number typed", INT32_MAX, 65535, 65535},
      {"an image narrower than ten limits to its side", 40, 6, 6},
  };
  for (const Case& c : cases) EXPECT_EQ(dialog::TypedThumbnailSide(c.typed, c.imageSide), c.side) << c.name;
}

// Separators and colons are dropped rather than replaced, and a dot survives only after a kept
// character that is not itself a dot. So "\..\small" loses its backslashes and both leading dots,
// while "....x..." keeps x and one dot. Nothing left gives an empty fragment.
TEST(ThumbnailRules, AnExpansionKeepsOnlyWhatANameFragmentMayHold) {
  struct Case {
    const char* name;
    const char* expansion;
    const char* fragment;
  };
  const Case cases[] = {
      {"the default stays", "_thumbnail", "_thumbnail"},
      {"a dot inside stays", "-small.v2", "-small.v2"},
      {"up to the image's folder", "\\..\\small", "small"},
      {"out of the chosen folder", "\\..\\..\\escaped", "escaped"},
      {"forward slashes", "/../x", "x"},
      {"a drive", "C:\\Windows\\x", "CWindowsx"},
      {"a stream", "_t:hidden", "_thidden"},
      {"dots joined by a dropped one", "....x...", "x."},
      {"characters no name may hold", "a<b>c\"d|e?f*g\x01h", "abcdefgh"},
      {"only a parent", "..", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dialog::ThumbnailNameFragment(c.expansion), c.fragment) << c.name;
}

// True stands for a cut along the width, false for one along the height.
TEST(ThumbnailRules, CutEndsAreNamedByTheCutsDirection) {
  EXPECT_STREQ(dialog::CutEndNamesFor(true).start, "Left");
  EXPECT_STREQ(dialog::CutEndNamesFor(true).end, "Right");
  EXPECT_STREQ(dialog::CutEndNamesFor(false).start, "Top");
  EXPECT_STREQ(dialog::CutEndNamesFor(false).end, "Bottom");
}

}  // namespace
