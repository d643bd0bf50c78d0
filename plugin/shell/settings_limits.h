// The settings of a run limited to what the dialog lets a user choose, so
// that values recorded in a script or left in the registry by hand or by an
// older run can neither lock the user out of the dialog nor name a file
// outside the image's folder.
#pragma once

namespace shell {

// Limits globals->imageSettings, thumbSettings and config in place:
// qualities, sharpen, the cut position and the preview delay to their
// ranges, the thumbnail's sides to 10 .. the side of globals->imageDib, the
// flags to 0 or 1 and the thumbnail name expansion to a name fragment.
void LimitRunSettings();

}  // namespace shell
