/*
 * Runs the thumbnail tab between the dialog's controls and the shared preview buffers. A change
 * that affects the picture updates settings or the page's own fields, restarts the preview timer
 * and marks in keepResampled whether the next Compress may reuse the last scaled image. Compress
 * scales or reuses that image, encodes it into memory and leaves the reconstructed pixels in
 * dialog_.Previews(), from which Paint draws. TakeOptions has to come before InitPage, which fills
 * the controls from the fields.
 */
#include "dialog/thumbnail_page.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "dialog/compression_dialog.h"
#include "dialog/quality_sync.h"
#include "dialog/thumbnail_rules.h"
#include "compression_statistics.h"
#include "dialog/value_limits.h"
#include "ombjplug/config_param.h"
#include "ombjplug/dib.h"
#include "ombjplug/errors.h"
#include "ombjplug/nim.h"
#include "ombjplug/streams.h"
#include "ombjplug/thumbnail.h"
#include "resources/resource_ids.h"

namespace dialog {
namespace {

std::atomic<int> previewCount{0};
std::atomic<int> scalingCount{0};

bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

void Enable(HWND page, int id, bool enabled) {
  if (HWND control = GetDlgItem(page, id)) EnableWindow(control, enabled ? TRUE : FALSE);
}

void SetUpSideSpinner(HWND page, int spinner, int edit, int32_t imageSide) {
  HWND spin = GetDlgItem(page, spinner);
  if (!spin) return;
  // The 32-bit message is needed because image sides run up to 65535, while UDM_SETRANGE stops at
  // 32767.
  SendMessageA(spin, UDM_SETRANGE32, kMinThumbnailSide, imageSide);
  SendMessageA(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(page, edit)), 0);
}

// Scaling the whole image is the slow step of a thumbnail preview.
void OMBJ_CDECL ShowScaling(void* dialog) { static_cast<TCompressionDialog*>(dialog)->ShowStatus(kProcessingText); }

}  // namespace

int ThumbnailPreviewCount() { return previewCount; }
int ThumbnailScalingCount() { return scalingCount; }

void TThumbnailPage::TakeOptions(const TConfigParam& config) {
  std::memcpy(thumbnailSuffix, config.thumbnailSuffix, kThumbnailSuffixSize);
  // A record that fills all 200 bytes brings no terminator of its own, and InitPage reads this
  // field as a C string.
  thumbnailSuffix[kThumbnailSuffixSize - 1] = '\0';
  smartCutPosition = config.smartCutPosition;
  smartCut = config.smartCut != 0;
  fitThumbnail = config.fitThumbnail != 0;
}

void TThumbnailPage::GiveOptions(TConfigParam& config) const {
  // What was typed is kept only as a name fragment.
  StoreThumbnailNameFragment(thumbnailSuffix, config.thumbnailSuffix, kThumbnailSuffixSize);
  config.smartCutPosition = smartCutPosition;
  config.smartCut = smartCut ? 1 : 0;
  config.fitThumbnail = fitThumbnail ? 1 : 0;
}

// The image's sides as the page's limits take them (the low 16 bits).
int32_t TThumbnailPage::ImageWidth() const { return static_cast<uint16_t>(dialog_.Previews().Image()->biWidth); }
int32_t TThumbnailPage::ImageHeight() const {
  return static_cast<uint16_t>(dialog_.Previews().Image()->biHeight);
}

void TThumbnailPage::InitPage() {
  // The box takes no more than the field keeps.
  SendDlgItemMessageA(Window(), IDC_THUMB_SUFFIX, EM_LIMITTEXT, kThumbnailSuffixSize - 1, 0);
  SetDlgItemTextA(Window(), IDC_THUMB_SUFFIX, thumbnailSuffix);
  CheckDlgButton(Window(), IDC_SMART_CUT, smartCut ? BST_CHECKED : BST_UNCHECKED);
  // One field backs both buttons: smartCut being false shows as this one checked.
  CheckDlgButton(Window(), IDC_DISCARD_ASPECT, smartCut ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(Window(), IDC_FIT_THUMBNAIL, fitThumbnail ? BST_CHECKED : BST_UNCHECKED);

  if (HWND slider = GetDlgItem(Window(), IDC_CUT_SLIDER)) {
    SendMessageA(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, kCutPositionMax));
    SendMessageA(slider, TBM_SETLINESIZE, 0, 1);
    SendMessageA(slider, TBM_SETPAGESIZE, 0, 5);
    SendMessageA(slider, TBM_SETTICFREQ, 5, 0);
    SendMessageA(slider, TBM_SETPOS, TRUE, smartCutPosition);
  }
  EnableFittingControls();

  SetDlgItemInt(Window(), IDC_THUMB_WIDTH, settings.thumbWidth, FALSE);
  SetUpSideSpinner(Window(), IDC_THUMB_WIDTH_SPIN, IDC_THUMB_WIDTH, ImageWidth());
  SetDlgItemInt(Window(), IDC_THUMB_HEIGHT, settings.thumbHeight, FALSE);
  SetUpSideSpinner(Window(), IDC_THUMB_HEIGHT_SPIN, IDC_THUMB_HEIGHT, ImageHeight());

  // Filling the edits above sends EN_CHANGE, whose handling in OnCommand can set the flag, so it
  // is cleared last: the first preview has to scale.
  keepResampled = false;
}

void TThumbnailPage::OnCommand(int code, int id, HWND control) {
  if (busy) return;
  // A change that starts a new wait for the preview timer touches only the
  // encoding unless a handler below says otherwise.
  if (!PreviewPending() && dialog_.Config().autoPreview) keepResampled = true;
  // The flag is set before the base class sees the change, since its handler may start the timer
  // and make PreviewPending() true. During a pending wait the flag is left alone: a new width
  // followed by a new quality in the same wait still scales anew.
  TPreviewPage::OnCommand(code, id, control);
  switch (id) {
    case IDC_THUMB_WIDTH:
      if (code == EN_CHANGE) OnSideEdit(IDC_THUMB_WIDTH, ImageWidth(), &settings.thumbWidth);
      break;
    case IDC_THUMB_HEIGHT:
      if (code == EN_CHANGE) OnSideEdit(IDC_THUMB_HEIGHT, ImageHeight(), &settings.thumbHeight);
      break;
    case IDC_THUMB_SUFFIX:
      // Only the file name changes: no preview follows.
      if (code == EN_CHANGE) GetDlgItemTextA(Window(), IDC_THUMB_SUFFIX, thumbnailSuffix, kThumbnailSuffixSize);
      break;
    case IDC_FIT_THUMBNAIL:
      fitThumbnail = Checked(Window(), IDC_FIT_THUMBNAIL);
      OnFittingChange();
      break;
    case IDC_DISCARD_ASPECT:
      smartCut = !Checked(Window(), IDC_DISCARD_ASPECT);
      OnFittingChange();
      break;
    case IDC_SMART_CUT:
      smartCut = Checked(Window(), IDC_SMART_CUT);
      OnFittingChange();
      break;
    default:
      break;
  }
}

// The box keeps what was typed; only the setting is limited.
void TThumbnailPage::OnSideEdit(int edit, int32_t imageSide, uint16_t* side) {
  char text[32] = {};
  GetDlgItemTextA(Window(), edit, text, sizeof text);
  const int32_t accepted = TypedThumbnailSide(ParseSigned(text), imageSide);
  // With an image side of 800, "1200" gives 800, while "5" or an empty box gives -1. A rejected
  // value starts no timer here and leaves keepResampled alone, as the side in use has not changed.
  if (accepted < 0) return;
  *side = static_cast<uint16_t>(accepted);
  StartPreviewTimer();
  keepResampled = false;
}

void TThumbnailPage::OnFittingChange() {
  EnableFittingControls();
  StartPreviewTimer();
  keepResampled = false;
}

// Greyed controls keep their fields: with fitting off, smartCut and the cut position are still
// given back by GiveOptions.
void TThumbnailPage::EnableFittingControls() {
  Enable(Window(), IDC_DISCARD_ASPECT, fitThumbnail);
  Enable(Window(), IDC_SMART_CUT, fitThumbnail);
  Enable(Window(), IDC_CUT_SLIDER, fitThumbnail && smartCut);
}

void TThumbnailPage::OnHScroll(int code, int position, HWND control) {
  if (busy) return;
  if (!PreviewPending() && dialog_.Config().autoPreview) keepResampled = true;
  TPreviewPage::OnHScroll(code, position, control);
  if (!control || GetDlgCtrlID(control) != IDC_CUT_SLIDER) return;
  // Moving the cut does not change the scaled image: keepResampled stays.
  const int current = static_cast<int>(SendMessageA(control, TBM_GETPOS, 0, 0));
  // WM_HSCROLL carries a position only when the thumb is dragged or dropped, so the slider's own
  // position goes along for the other codes.
  smartCutPosition = std::clamp(SliderValueOf(code, position, current), 0, kCutPositionMax);
  StartPreviewTimer();
}

void TThumbnailPage::Compress() {
  TPreviewMembers& previews = dialog_.Previews();
  BeginPreview();
  // A copy, so that the two fields zeroed below keep their values in the page's settings.
  TWriteInfo preview = settings;

  TThumbnailFit fit;
  fit.fitThumbnail = fitThumbnail;
  fit.smartCut = smartCut;
  fit.smartCutPosition = smartCutPosition;
  const bool scaled =
      previews.ProduceThumbnail(settings.thumbWidth, settings.thumbHeight, fit, keepResampled, ShowScaling, &dialog_);
  ++previewCount;
  if (scaled) ++scalingCount;
  BITMAPINFOHEADER* thumb = previews.Thumbnail();
  // Room for the reconstruction, with rows padded to 4 bytes: 101 x 80 pixels at 24 bits need 304
  // * 80 = 24320 bytes. The sides come from the produced header, not from settings.
  void* bits = previews.ReserveThumbnailBits(static_cast<uint32_t>(DibStride(thumb->biWidth, thumb->biBitCount)) *
                                             static_cast<uint32_t>(thumb->biHeight));

  // The encoder deletes its stream, also when its construction fails.
  auto* stream = new TMemoryStream(0, TMemoryStream::kDefaultAllocFlags, TMemoryStream::kDefaultDelta);
  TNim encoder(reinterpret_cast<BITMAPINFO*>(thumb), nullptr, stream, bits);
  const uint64_t original = omb_stats::UnpaddedImageBytes(thumb->biBitCount, thumb->biWidth, thumb->biHeight);
  preview.previewWord = 0;
  preview.previewByte = 0;
  // The thumbnail is small: its encoding reports no progress.
  ProgressData.progressCallback = nullptr;
  stream->Flush();
  encoder.Write(preview);
  dialog_.FeedProgress();
  // The stream's size has to be read while encoder lives, because the stream goes with it.
  EndPreview(original, static_cast<uint64_t>(stream->GetSize()), thumb, bits, nullptr);
  // Reuse is granted for one preview; a later change has to grant it again.
  keepResampled = false;

  const CutEndNames names = CutEndNamesFor(SmartCutAlongWidth(thumb, previews.Image()));
  SetDlgItemTextA(Window(), IDC_CUT_START_LABEL, names.start);
  SetDlgItemTextA(Window(), IDC_CUT_END_LABEL, names.end);
  pane_.Place(thumb->biWidth, thumb->biHeight);
}

void TThumbnailPage::Paint() { pane_.Draw(dialog_.Previews().Thumbnail(), dialog_.Previews().ThumbnailBits()); }

bool TThumbnailPage::OnPaint() {
  // Without this pair the region stays invalid and Windows keeps sending WM_PAINT. Drawing follows
  // EndPaint, so the update region's clipping does not limit it.
  PAINTSTRUCT paint{};
  BeginPaint(Window(), &paint);
  EndPaint(Window(), &paint);
  Paint();
  return true;
}

}  // namespace dialog
