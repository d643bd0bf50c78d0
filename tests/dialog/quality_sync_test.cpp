// The quality sliders and their boxes: what a change stores, rewrites and
// moves, the locked copy to the thumbnail page and the two layouts.
#include "dialog/quality_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "resources/resource_ids.h"

namespace {

using dialog::ApplyEditChange;
using dialog::ApplySliderChange;
using dialog::ControlValue;
using dialog::QualityEffect;
using dialog::QualityValues;

// Keeps the order of the writes, so comparing the result with a list checks the sequence as well
// as the set of controls.
std::vector<int> Controls(const std::vector<ControlValue>& writes) {
  std::vector<int> ids;
  for (const ControlValue& write : writes) ids.push_back(write.control);
  return ids;
}

// True for an empty list as well, so the tests also check separately that the expected writes are
// there.
bool AllValues(const std::vector<ControlValue>& writes, int value) {
  return std::all_of(writes.begin(), writes.end(), [value](const ControlValue& w) { return w.value == value; });
}

// The two qualities start different from each other and from 77, so a quality left unset would
// show. The moved slider is not among the slider writes, since it already stands at its position.
TEST(QualitySync, SingleSliderSetsBothAndRewritesTheBoxesInOrder) {
  QualityValues values{10, 20};
  const QualityEffect effect = ApplySliderChange(IDC_SINGLE_SLIDER, 77, &values);
  EXPECT_EQ(values.lum, 77);
  EXPECT_EQ(values.chrom, 77);
  EXPECT_EQ(Controls(effect.edits), (std::vector<int>{IDC_SINGLE_EDIT, IDC_CHROM_EDIT, IDC_LUM_EDIT}));
  EXPECT_TRUE(AllValues(effect.edits, 77));
  EXPECT_EQ(Controls(effect.sliders), (std::vector<int>{IDC_LUM_SLIDER, IDC_CHROM_SLIDER}))
      << "the hidden separate sliders follow";
}

// Both steps work on the same values, so the second also proves that the luminance of 40 survives
// a chrominance change. The single box follows luminance only: it is rewritten in the first step
// and left alone in the second. Neither separate slider sets the other's quality.
TEST(QualitySync, SeparateSlidersSetTheirOwnQuality) {
  QualityValues values{10, 20};
  QualityEffect effect = ApplySliderChange(IDC_LUM_SLIDER, 40, &values);
  EXPECT_EQ(values.lum, 40);
  EXPECT_EQ(values.chrom, 20);
  EXPECT_EQ(Controls(effect.edits), (std::vector<int>{IDC_LUM_EDIT, IDC_SINGLE_EDIT}));
  effect = ApplySliderChange(IDC_CHROM_SLIDER, 300, &values);
  EXPECT_EQ(values.lum, 40);
  EXPECT_EQ(values.chrom, 255) << "clamped";
  EXPECT_EQ(Controls(effect.edits), (std::vector<int>{IDC_CHROM_EDIT}));
  EXPECT_TRUE(effect.sliders.empty());
}

// `rewrite` is expected only where clamping changed the typed number, and `slider` is the control
// expected first among the slider writes.
struct EditCase {
  const char* name;
  int edit;
  int32_t typed;
  int lum, chrom;  // afterwards, from 10 / 20
  bool rewrite;
  int slider;
};

// Every row starts again from 10 / 20, so the quality that should not change is visible in the
// result. Typing 300 stores 255 and asks for a rewrite, since the box no longer shows what is
// stored; 255 itself does not. An empty box arrives as 0, which is in range, so no rewrite puts a
// digit into a box the user has just cleared.
TEST(QualitySync, EditBoxesStoreClampedValuesAndMoveTheirSlider) {
  const EditCase cases[] = {
      {"luminance", IDC_LUM_EDIT, 100, 100, 20, false, IDC_LUM_SLIDER},
      {"chrominance", IDC_CHROM_EDIT, 100, 10, 100, false, IDC_CHROM_SLIDER},
      {"single sets both", IDC_SINGLE_EDIT, 100, 100, 100, false, IDC_SINGLE_SLIDER},
      {"300 becomes 255", IDC_LUM_EDIT, 300, 255, 20, true, IDC_LUM_SLIDER},
      {"single 300 becomes 255 for both", IDC_SINGLE_EDIT, 300, 255, 255, true, IDC_SINGLE_SLIDER},
      {"below 0 becomes 0", IDC_CHROM_EDIT, -4, 10, 0, true, IDC_CHROM_SLIDER},
      {"an empty box reads 0 and stays empty", IDC_LUM_EDIT, 0, 0, 20, false, IDC_LUM_SLIDER},
      {"255 is kept", IDC_CHROM_EDIT, 255, 10, 255, false, IDC_CHROM_SLIDER},
  };
  for (const EditCase& test : cases) {
    SCOPED_TRACE(test.name);
    QualityValues values{10, 20};
    const QualityEffect effect = ApplyEditChange(test.edit, test.typed, &values);
    EXPECT_EQ(values.lum, test.lum);
    EXPECT_EQ(values.chrom, test.chrom);
    EXPECT_EQ(effect.rewrite, test.rewrite);
    // An assertion that ends the test, because front() on an empty list is undefined.
    ASSERT_FALSE(effect.sliders.empty());
    EXPECT_EQ(effect.sliders.front().control, test.slider);
    EXPECT_TRUE(AllValues(effect.sliders, effect.value));
    // A correction of the typed box is signalled by `rewrite` alone; the edit list holds only the
    // other boxes.
    const std::vector<int> echoed = Controls(effect.edits);
    EXPECT_TRUE(std::find(echoed.begin(), echoed.end(), test.edit) == echoed.end())
        << "a box never rewrites itself as an echo";
  }
}

// The single box's own slider comes first, then the two separate ones. The box itself is missing
// from the edits because it is the one being typed in.
TEST(QualitySync, TheSingleBoxKeepsTheHiddenSeparateControlsInStep) {
  QualityValues values{10, 20};
  const QualityEffect effect = ApplyEditChange(IDC_SINGLE_EDIT, 64, &values);
  EXPECT_EQ(Controls(effect.edits), (std::vector<int>{IDC_LUM_EDIT, IDC_CHROM_EDIT}));
  EXPECT_EQ(Controls(effect.sliders), (std::vector<int>{IDC_SINGLE_SLIDER, IDC_LUM_SLIDER, IDC_CHROM_SLIDER}));
}

// The second argument is the position sent with the notification, the third the slider's own
// position. Windows fills in the former only for the two thumb requests. The end-of-tracking case
// sends 0, which would drop the quality to 0 if it were believed.
TEST(QualitySync, SliderNotificationsCarryTheirPositionOnlyWhileTracking) {
  EXPECT_EQ(dialog::SliderValueOf(dialog::kThumbTrackRequest, 90, 12), 90);
  EXPECT_EQ(dialog::SliderValueOf(dialog::kThumbPositionRequest, 90, 12), 90);
  EXPECT_EQ(dialog::SliderValueOf(0 /* TB_LINEUP */, 90, 12), 12);
  EXPECT_EQ(dialog::SliderValueOf(8 /* TB_ENDTRACK */, 0, 12), 12);
}

// Luminance and chrominance differ so that a mix-up shows; the single box takes the luminance, 30.
// The second argument of MirrorsLockedEdit tells whether separate sliders are in use, and only the
// single box's answer is seen to depend on it. The sharpen box is not a quality control and is not
// mirrored.
TEST(QualitySync, LockedCopyGoesToTheBoxOfTheSameId) {
  const QualityValues image{30, 60};
  EXPECT_EQ(dialog::LockedWrite(IDC_CHROM_EDIT, image).value, 60);
  EXPECT_EQ(dialog::LockedWrite(IDC_LUM_EDIT, image).value, 30);
  EXPECT_EQ(dialog::LockedWrite(IDC_SINGLE_EDIT, image).value, 30);
  EXPECT_EQ(dialog::LockedWrite(IDC_SINGLE_EDIT, image).control, IDC_SINGLE_EDIT);
  EXPECT_TRUE(dialog::MirrorsLockedEdit(IDC_SINGLE_EDIT, false));
  EXPECT_FALSE(dialog::MirrorsLockedEdit(IDC_SINGLE_EDIT, true))
      << "with separate sliders the single box would overwrite the thumbnail's chrominance";
  EXPECT_TRUE(dialog::MirrorsLockedEdit(IDC_LUM_EDIT, true));
  EXPECT_TRUE(dialog::MirrorsLockedEdit(IDC_CHROM_EDIT, false));
  EXPECT_FALSE(dialog::MirrorsLockedEdit(IDC_SHARPEN_EDIT, false));
}

TEST(QualitySync, LayoutsShowOneSetAndHideTheOther) {
  const dialog::QualityLayout single = dialog::QualityLayoutFor(false);
  const dialog::QualityLayout separate = dialog::QualityLayoutFor(true);
  // What one layout shows the other must hide, or switching would leave controls of both sets on
  // the page. The lists are compared as vectors, so their order has to agree too.
  EXPECT_EQ(single.show, separate.hide);
  EXPECT_EQ(single.hide, separate.show);
  auto has = [](const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  for (int id : {IDC_SINGLE_SLIDER, IDC_SINGLE_EDIT, IDC_SINGLE_LOW_LABEL, IDC_SINGLE_HIGH_LABEL, IDC_PAGE_LOGO})
    EXPECT_TRUE(has(single.show, id)) << id;
  for (int id : {IDC_LUM_SLIDER, IDC_CHROM_SLIDER, IDC_LUM_EDIT, IDC_CHROM_EDIT, IDC_LUM_LABEL, IDC_CHROM_LABEL})
    EXPECT_TRUE(has(separate.show, id)) << id;
}

// Six different indices within 0 to 5 use each one exactly once, so no two controls can share a
// guard. Any new quality control needs an index of its own and a wider bound here. Other controls
// get -1, which must be checked before it is used as an index.
TEST(QualitySync, SixQualityControlsHaveDistinctGuards) {
  std::vector<int> seen;
  for (int id : {IDC_CHROM_SLIDER, IDC_LUM_SLIDER, IDC_SINGLE_SLIDER, IDC_CHROM_EDIT, IDC_LUM_EDIT, IDC_SINGLE_EDIT}) {
    const int index = dialog::QualityControlIndex(id);
    EXPECT_GE(index, 0);
    EXPECT_LT(index, 6);
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), index) == seen.end());
    seen.push_back(index);
  }
  EXPECT_EQ(dialog::QualityControlIndex(IDC_SHARPEN_EDIT), -1);
}

}  // namespace
