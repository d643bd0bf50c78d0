// How the quality sliders and their edit boxes keep each other and the
// page's settings in step: luminance slider 1003 with edit 1010,
// chrominance slider 1002 with edit 1011, the single slider 1064 with edit
// 1065 (both qualities at once). Also which controls the single and the
// separate layouts show, and what the image page's locked sliders write
// into the thumbnail page. Portable: tested natively; the pages apply the
// results to their windows.
#pragma once

#include <cstdint>
#include <vector>

namespace dialog {

struct QualityValues {
  int lum;    // 0 .. 255
  int chrom;  // 0 .. 255
};

struct ControlValue {
  int control;
  int value;
};

bool IsQualitySlider(int control);
bool IsQualityEdit(int control);
// 0 .. 5 for the six quality controls (the page's echo guards), else -1.
int QualityControlIndex(int control);

// Trackbar request codes that carry the new position themselves.
constexpr int kThumbPositionRequest = 4;  // TB_THUMBPOSITION
constexpr int kThumbTrackRequest = 5;     // TB_THUMBTRACK
// The slider position a WM_HSCROLL stands for.
int SliderValueOf(int request, int notifiedPosition, int currentPosition);

// What one change of a quality control does: the value stored (clamped to
// 0 .. 255), the other edit boxes to rewrite (echoes, which the page keeps
// from being handled as new changes) and the sliders to move (which tell
// nobody). Both qualities change together through the single controls, and
// the controls of the other layout, though hidden, follow.
struct QualityEffect {
  int value;
  bool rewrite;  // an edit box held a value out of range: write value back
  std::vector<ControlValue> edits;
  std::vector<ControlValue> sliders;
};

// A slider moved to position.
QualityEffect ApplySliderChange(int slider, int position, QualityValues* values);
// The text of a quality edit box changed to typed (read as a signed number).
QualityEffect ApplyEditChange(int edit, int32_t typed, QualityValues* values);

// What the image page writes into the thumbnail page's boxes of the same id
// when the sliders are locked and a thumbnail is wanted. The single box
// sets both of the thumbnail's qualities, so it is passed on only in the
// single layout: with separate sliders it would overwrite the thumbnail's
// chrominance with the image's luminance.
bool MirrorsLockedEdit(int edit, bool separateQuality);
ControlValue LockedWrite(int edit, const QualityValues& image);

struct QualityLayout {
  std::vector<int> show;
  std::vector<int> hide;
};
QualityLayout QualityLayoutFor(bool separateQuality);

}  // namespace dialog
