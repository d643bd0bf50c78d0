#include "dialog/thumbnail_page.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "dialog/dialog_state.h"
#include "dialog/quality_sync.h"
#include "compression_statistics.h"
#include "dialog/value_limits.h"
#include "ombjplug/config_param.h"
#include "ombjplug/dib.h"
#include "ombjplug/errors.h"
#include "ombjplug/nim.h"
#include "ombjplug/streams.h"
#include "ombjplug/thumbnail.h"
#include "resources/resource_ids.h"
#include "shell/globals.h"

namespace dialog {
namespace {

std::atomic<int> previewCount{0};
std::atomic<int> scalingCount{0};

// The image's sides as the page's limits take them (the low 16 bits).
int32_t ImageWidth() { return static_cast<uint16_t>(shell::globals->imageDib->biWidth); }
int32_t ImageHeight() { return static_cast<uint16_t>(shell::globals->imageDib->biHeight); }

bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

void Enable(HWND page, int id, bool enabled) {
  if (HWND control = GetDlgItem(page, id)) EnableWindow(control, enabled ? TRUE : FALSE);
}

void SetUpSideSpinner(HWND page, int spinner, int edit, int32_t imageSide) {
  HWND spin = GetDlgItem(page, spinner);
  if (!spin) return;
  SendMessageA(spin, UDM_SETRANGE32, kMinThumbnailSide, imageSide);
  SendMessageA(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(page, edit)), 0);
}

// Scaling the whole image is the slow step of a thumbnail preview.
void OMBJ_CDECL ShowScaling(void*) {
  SetDlgItemTextA(state.frame, IDC_STATUS_TEXT, kProcessingText);
  UpdateWindow(GetDlgItem(state.frame, IDC_STATUS_TEXT));
}

}  // namespace

int ThumbnailPreviewCount() { return previewCount; }
int ThumbnailScalingCount() { return scalingCount; }

TThumbnailPage::TThumbnailPage()
    : smartCutPosition(0), fitThumbnail(false), smartCut(false), keepResampled(false), thumbnailSuffix{} {}

void TThumbnailPage::OnInit() {
  TPreviewPage::OnInit();
  // The box takes no more than the field keeps.
  SendDlgItemMessageA(pageWnd, IDC_THUMB_SUFFIX, EM_LIMITTEXT, kThumbnailSuffixSize - 1, 0);
  SetDlgItemTextA(pageWnd, IDC_THUMB_SUFFIX, thumbnailSuffix);
  CheckDlgButton(pageWnd, IDC_SMART_CUT, smartCut ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(pageWnd, IDC_DISCARD_ASPECT, smartCut ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(pageWnd, IDC_FIT_THUMBNAIL, fitThumbnail ? BST_CHECKED : BST_UNCHECKED);

  if (HWND slider = GetDlgItem(pageWnd, IDC_CUT_SLIDER)) {
    SendMessageA(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, kCutPositionMax));
    SendMessageA(slider, TBM_SETLINESIZE, 0, 1);
    SendMessageA(slider, TBM_SETPAGESIZE, 0, 5);
    SendMessageA(slider, TBM_SETTICFREQ, 5, 0);
    SendMessageA(slider, TBM_SETPOS, TRUE, smartCutPosition);
  }
  EnableFittingControls();

  SetDlgItemInt(pageWnd, IDC_THUMB_WIDTH, settings.thumbWidth, FALSE);
  SetUpSideSpinner(pageWnd, IDC_THUMB_WIDTH_SPIN, IDC_THUMB_WIDTH, ImageWidth());
  SetDlgItemInt(pageWnd, IDC_THUMB_HEIGHT, settings.thumbHeight, FALSE);
  SetUpSideSpinner(pageWnd, IDC_THUMB_HEIGHT_SPIN, IDC_THUMB_HEIGHT, ImageHeight());

  busy = false;
  keepResampled = false;
}

void TThumbnailPage::OnCommand(int code, int id, HWND control) {
  if (busy) return;
  // A change that starts a new wait for the preview timer touches only the
  // encoding unless a handler below says otherwise.
  if (!PreviewPending() && Config().autoPreview) keepResampled = true;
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
      if (code == EN_CHANGE) GetDlgItemTextA(pageWnd, IDC_THUMB_SUFFIX, thumbnailSuffix, kThumbnailSuffixSize);
      break;
    case IDC_FIT_THUMBNAIL:
      fitThumbnail = Checked(pageWnd, IDC_FIT_THUMBNAIL);
      OnFittingChange();
      break;
    case IDC_DISCARD_ASPECT:
      smartCut = !Checked(pageWnd, IDC_DISCARD_ASPECT);
      OnFittingChange();
      break;
    case IDC_SMART_CUT:
      smartCut = Checked(pageWnd, IDC_SMART_CUT);
      OnFittingChange();
      break;
    default:
      break;
  }
}

// The box keeps what was typed; only the setting is limited.
void TThumbnailPage::OnSideEdit(int edit, int32_t imageSide, uint16_t* side) {
  char text[32] = {};
  GetDlgItemTextA(pageWnd, edit, text, sizeof text);
  const int32_t accepted = TypedThumbnailSide(ParseSigned(text), imageSide);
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

void TThumbnailPage::EnableFittingControls() {
  Enable(pageWnd, IDC_DISCARD_ASPECT, fitThumbnail);
  Enable(pageWnd, IDC_SMART_CUT, fitThumbnail);
  Enable(pageWnd, IDC_CUT_SLIDER, fitThumbnail && smartCut);
}

void TThumbnailPage::OnHScroll(int code, int position, HWND control) {
  if (busy) return;
  if (!PreviewPending() && Config().autoPreview) keepResampled = true;
  TPreviewPage::OnHScroll(code, position, control);
  if (!control || GetDlgCtrlID(control) != IDC_CUT_SLIDER) return;
  // Moving the cut does not change the scaled image: keepResampled stays.
  const int current = static_cast<int>(SendMessageA(control, TBM_GETPOS, 0, 0));
  smartCutPosition = std::clamp(SliderValueOf(code, position, current), 0, kCutPositionMax);
  StartPreviewTimer();
}

void TThumbnailPage::Compress() {
  TPluginGlobals& globals = *shell::globals;
  BeginPreview();
  TWriteInfo preview = settings;

  TThumbnailFit fit;
  fit.fitThumbnail = fitThumbnail;
  fit.smartCut = smartCut;
  fit.smartCutPosition = smartCutPosition;
  const bool scaled = ProduceThumbnail(globals.imageDib, settings.thumbWidth, settings.thumbHeight, fit,
                                       keepResampled, globals.thumbResampled, globals.thumbDib, ShowScaling);
  ++previewCount;
  if (scaled) ++scalingCount;
  BITMAPINFOHEADER* thumb = globals.thumbDib;
  ResizePreviewBuffer(static_cast<uint32_t>(DibStride(thumb->biWidth, thumb->biBitCount)) *
                      static_cast<uint32_t>(thumb->biHeight));

  // The encoder deletes its stream, also when its construction fails.
  auto* stream = new TMemoryStream(0, TMemoryStream::kDefaultAllocFlags, TMemoryStream::kDefaultDelta);
  TNim encoder(reinterpret_cast<BITMAPINFO*>(thumb), nullptr, stream, globals.thumbPreviewBits);
  const uint64_t original = omb_stats::UnpaddedImageBytes(thumb->biBitCount, thumb->biWidth, thumb->biHeight);
  preview.previewWord = 0;
  preview.previewByte = 0;
  // The thumbnail is small: its encoding reports no progress.
  ProgressData.progressCallback = nullptr;
  stream->Flush();
  encoder.Write(preview);
  ProgressData.progressCallback = DialogProgress;
  ShowStatistics(original, static_cast<uint64_t>(stream->GetSize()));

  EndPreview(thumb, globals.thumbPreviewBits);
  keepResampled = false;

  const CutEndNames names = CutEndNamesFor(SmartCutAlongWidth(thumb, globals.imageDib));
  SetDlgItemTextA(pageWnd, IDC_CUT_START_LABEL, names.start);
  SetDlgItemTextA(pageWnd, IDC_CUT_END_LABEL, names.end);
  PlaceImage(thumb->biWidth, thumb->biHeight);
}

// The reconstruction buffer is a locked global block of the thumbnail's
// image size, kept from one preview to the next (the frame frees it).
void TThumbnailPage::ResizePreviewBuffer(uint32_t bytes) {
  TPluginGlobals& globals = *shell::globals;
  const SIZE_T size = std::max<uint32_t>(bytes, 1);
  if (globals.thumbPreviewBits) {
    HGLOBAL block = GlobalHandle(globals.thumbPreviewBits);
    if (GlobalSize(block) == size) return;
    GlobalUnlock(block);
    HGLOBAL resized = GlobalReAlloc(block, size, GMEM_MOVEABLE);
    // A failed resize leaves the old block, which the frame still frees.
    globals.thumbPreviewBits = GlobalLock(resized ? resized : block);
    if (!resized || !globals.thumbPreviewBits) throw TOBError(ombj::kErrNoMemory);
    return;
  }
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  globals.thumbPreviewBits = block ? GlobalLock(block) : nullptr;
  if (!globals.thumbPreviewBits) {
    if (block) GlobalFree(block);
    throw TOBError(ombj::kErrNoMemory);
  }
}

void TThumbnailPage::Paint() { PaintPane(shell::globals->thumbDib, shell::globals->thumbPreviewBits); }

bool TThumbnailPage::OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
  switch (message) {
    case WM_PAINT: {
      // The page's own update region is validated here; the pane is drawn
      // again with it.
      PAINTSTRUCT paint{};
      BeginPaint(pageWnd, &paint);
      EndPaint(pageWnd, &paint);
      Paint();
      break;
    }
    case WM_LBUTTONDOWN:
      OnMouseDown(lParam, pageWnd);
      break;
    case WM_LBUTTONUP:
      OnMouseUp(lParam, pageWnd);
      break;
    case WM_MOUSEMOVE:
      OnMouseMove(lParam, wParam, pageWnd);
      break;
    default:
      return false;
  }
  *result = TRUE;
  return true;
}

}  // namespace dialog
