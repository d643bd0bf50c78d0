/*
 * Keeps the luminance, chrominance and single quality controls in agreement without touching a
 * window. ApplySliderChange and ApplyEditChange clamp one control's new value, update the caller's
 * QualityValues and return the writes that bring other controls into line; TPreviewPage stores the
 * values and carries out those writes. The single control sets both values but displays the
 * luminance. The other functions classify control ids and pick the controls for each layout.
 */
#include "dialog/quality_sync.h"

#include <algorithm>
#include <iterator>

#include "dialog/value_limits.h"
#include "resources/resource_ids.h"

namespace dialog {
namespace {

// The position in this list is the index into TPreviewPage's echoGuards, which has six entries, so
// the two must grow together.
constexpr int kQualityControls[] = {IDC_CHROM_SLIDER, IDC_LUM_SLIDER, IDC_SINGLE_SLIDER,
                                    IDC_CHROM_EDIT,   IDC_LUM_EDIT,   IDC_SINGLE_EDIT};

}  // namespace

bool IsQualitySlider(int control) {
  return control == IDC_CHROM_SLIDER || control == IDC_LUM_SLIDER || control == IDC_SINGLE_SLIDER;
}

bool IsQualityEdit(int control) {
  return control == IDC_CHROM_EDIT || control == IDC_LUM_EDIT || control == IDC_SINGLE_EDIT;
}

int QualityControlIndex(int control) {
  const int* found = std::find(std::begin(kQualityControls), std::end(kQualityControls), control);
  return found == std::end(kQualityControls) ? -1 : static_cast<int>(found - kQualityControls);
}

// A thumb request brings its position along; for other requests, such as line or page steps, the
// slider's current position counts.
int SliderValueOf(int request, int notifiedPosition, int currentPosition) {
  if (request == kThumbTrackRequest || request == kThumbPositionRequest) return notifiedPosition;
  return currentPosition;
}

// A luminance move also updates the single box and slider, which show that value; a chrominance
// move has no such counterpart. An unknown id leaves values and both lists untouched.
QualityEffect ApplySliderChange(int slider, int position, QualityValues* values) {
  QualityEffect effect{};
  effect.value = ClampQuality(position);
  switch (slider) {
    case IDC_LUM_SLIDER:
      values->lum = effect.value;
      effect.edits = {{IDC_LUM_EDIT, values->lum}, {IDC_SINGLE_EDIT, values->lum}};
      effect.sliders = {{IDC_SINGLE_SLIDER, values->lum}};
      break;
    case IDC_CHROM_SLIDER:
      values->chrom = effect.value;
      effect.edits = {{IDC_CHROM_EDIT, values->chrom}};
      break;
    case IDC_SINGLE_SLIDER:
      values->lum = effect.value;
      values->chrom = effect.value;
      effect.edits = {{IDC_SINGLE_EDIT, values->lum},
                      {IDC_CHROM_EDIT, values->chrom},
                      {IDC_LUM_EDIT, values->lum}};
      effect.sliders = {{IDC_LUM_SLIDER, values->lum}, {IDC_CHROM_SLIDER, values->chrom}};
      break;
    default:
      break;
  }
  return effect;
}

QualityEffect ApplyEditChange(int edit, int32_t typed, QualityValues* values) {
  QualityEffect effect{};
  effect.value = ClampQuality(typed);
  // Set when clamping changed the number, which tells the caller to correct the box the user typed
  // in.
  effect.rewrite = effect.value != typed;
  switch (edit) {
    case IDC_LUM_EDIT:
      values->lum = effect.value;
      effect.sliders = {{IDC_LUM_SLIDER, values->lum}, {IDC_SINGLE_SLIDER, values->lum}};
      break;
    case IDC_CHROM_EDIT:
      values->chrom = effect.value;
      effect.sliders = {{IDC_CHROM_SLIDER, values->chrom}};
      break;
    case IDC_SINGLE_EDIT:
      values->lum = effect.value;
      values->chrom = effect.value;
      effect.edits = {{IDC_LUM_EDIT, values->lum}, {IDC_CHROM_EDIT, values->chrom}};
      effect.sliders = {{IDC_SINGLE_SLIDER, values->lum},
                        {IDC_LUM_SLIDER, values->lum},
                        {IDC_CHROM_SLIDER, values->chrom}};
      break;
    default:
      effect.rewrite = false;
      break;
  }
  return effect;
}

// The luminance and chrominance boxes are mirrored in both modes, the single box only while one
// quality is in use; other ids give false.
bool MirrorsLockedEdit(int edit, bool separateQuality) {
  if (edit == IDC_SINGLE_EDIT) return !separateQuality;
  return IsQualityEdit(edit);
}

// The single box takes the luminance, like the luminance box itself.
ControlValue LockedWrite(int edit, const QualityValues& image) {
  return {edit, edit == IDC_CHROM_EDIT ? image.chrom : image.lum};
}

// The page logo belongs to the single set, so it comes and goes with those controls.
QualityLayout QualityLayoutFor(bool separateQuality) {
  const std::vector<int> single = {IDC_SINGLE_EDIT, IDC_SINGLE_SLIDER, IDC_SINGLE_LOW_LABEL,
                                   IDC_SINGLE_HIGH_LABEL, IDC_PAGE_LOGO};
  const std::vector<int> separate = {IDC_CHROM_SLIDER, IDC_LUM_SLIDER, IDC_LUM_EDIT,
                                     IDC_CHROM_EDIT,   IDC_LUM_LABEL,  IDC_CHROM_LABEL};
  if (separateQuality) return {separate, single};
  return {single, separate};
}

}  // namespace dialog
