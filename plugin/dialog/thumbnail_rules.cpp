/*
 * Decides which typed thumbnail sides count and names the cut slider's ends.
 */
#include "dialog/thumbnail_rules.h"

#include <algorithm>

namespace dialog {

int32_t TypedThumbnailSide(int32_t typed, int32_t imageSide) {
  if (typed < kMinThumbnailSide) return -1;
  // The image side wins even below the minimum: 12 typed for a side of 8 gives 8.
  return std::min(typed, imageSide);
}

CutEndNames CutEndNamesFor(bool alongWidth) {
  return alongWidth ? CutEndNames{"Left", "Right"} : CutEndNames{"Top", "Bottom"};
}

}  // namespace dialog
