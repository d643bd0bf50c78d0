// The page framework: initialisation of the shared controls, the quality,
// sharpen and progressive handlers, the layout switch, the auto-preview
// timer and the statistics.
#include "dialog/preview_page.h"

#include <commctrl.h>

#include <initializer_list>
#include <string>

#include "dialog/compression_dialog.h"
#include "dialog/help.h"
#include "compression_statistics.h"
#include "dialog/value_limits.h"
#include "ombjplug/config_param.h"
#include "ombjplug/errors.h"
#include "ombjplug/nim.h"
#include "resources/resource_ids.h"

namespace dialog {
namespace {

// Keeps the settings record and the controls showing it in step, and leads each change to a new
// preview. Quality changes are stored, echoed to the matching controls, and restart a timer; when
// it fires it posts the preview button's own command, so clicks, the timer and initialisation all
// reach Compress through OnCommand. Two kinds of flag keep the code's own writes from coming back
// as user input: busy for the whole page during OnInit, echoGuards for single edit boxes.
constexpr UINT_PTR kPreviewTimer = 100;

// Posting to a null window would put the message in the thread's own queue instead of failing, so
// an absent control is skipped.
void Post(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  if (control) PostMessageA(control, message, wParam, lParam);
}

// Queued, not sent: OnInit calls this while busy is still set, and OnCommand would drop a command
// that arrived at once.
void PostPreviewCommand(HWND page) {
  PostMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_PREVIEW_BUTTON, BN_CLICKED), 0);
}

}  // namespace

// pane_ receives *this before the page is fully constructed, which works because the pane's
// constructor only stores the reference. busy starts true, so notifications that come before
// OnInit has finished are ignored.
TPreviewPage::TPreviewPage(TCompressionDialog& dialog)
    : TDialogBase(&dialog),
      dialog_(dialog),
      pane_(dialog, *this),
      busy(true),
      settings{},
      echoGuards{},
      chromSlider(nullptr),
      lumSlider(nullptr),
      singleSlider(nullptr),
      timerId(0) {}

void TPreviewPage::OnInit() {
  busy = true;
  HWND page = Window();
  RECT place{};
  if (HWND placeholder = GetDlgItem(page, IDC_PANE_PLACE)) {
    GetWindowRect(placeholder, &place);
    // The RECT is converted as two corner POINTs, from screen to page coordinates, which
    // pane_.Create expects.
    MapWindowPoints(HWND_DESKTOP, page, reinterpret_cast<POINT*>(&place), 2);
  }
  if (!pane_.Create(page, place)) throw TOBError(ombj::kErrNoMemory);

  SetUpQualityControls();
  // While busy is set, OnCommand ignores the change notifications of the boxes written here, so
  // showing the single layout does not yet overwrite the stored chrominance.
  ApplyQualityLayout();
  Post(GetDlgItem(page, IDC_PROGRESSIVE), BM_SETCHECK, settings.progressive ? BST_CHECKED : BST_UNCHECKED, 0);

  SetDlgItemInt(page, IDC_SHARPEN_EDIT, static_cast<UINT>(settings.sharpen), FALSE);
  if (HWND spin = GetDlgItem(page, IDC_SHARPEN_SPIN)) {
    SendMessageA(spin, UDM_SETRANGE, 0, MAKELPARAM(kSharpenMax, 0));
    SendMessageA(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(page, IDC_SHARPEN_EDIT)), 0);
  }

  // The statistics fields are borderless: without the edit's inner
  // margins their longest values (" 1 hours 56 min") fit beside the labels.
  for (int id : {IDC_ORIGINAL_SIZE, IDC_COMPRESSED_SIZE, IDC_RATIO, IDC_DOWNLOAD_TIME}) {
    SendDlgItemMessageA(page, id, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(0, 0));
  }
  if (dialog_.HostImageMode() == host::kModeGrayScale) {
    for (int id : {IDC_CHROM_SLIDER, IDC_CHROM_EDIT, IDC_CHROM_LABEL}) {
      if (HWND control = GetDlgItem(page, id)) EnableWindow(control, FALSE);
    }
  }

  PostPreviewCommand(page);
  pane_.Invalidate(true);
  InitPage();
  busy = false;
}

void TPreviewPage::SetUpQualityControls() {
  HWND page = Window();
  chromSlider = GetDlgItem(page, IDC_CHROM_SLIDER);
  lumSlider = GetDlgItem(page, IDC_LUM_SLIDER);
  singleSlider = GetDlgItem(page, IDC_SINGLE_SLIDER);
  for (HWND slider : {chromSlider, lumSlider, singleSlider}) {
    // Messages posted to a slider arrive in order, so the range is in force before the TBM_SETPOS
    // below. Under a trackbar's default range of 0 to 100, a quality of 200 would be cut to 100.
    Post(slider, TBM_SETRANGE, TRUE, MAKELPARAM(kQualityMin, kQualityMax));
    Post(slider, TBM_SETLINESIZE, 0, 1);
    Post(slider, TBM_SETPAGESIZE, 0, 16);
    Post(slider, TBM_SETTICFREQ, 16, 0);
  }
  SetDlgItemInt(page, IDC_CHROM_EDIT, static_cast<UINT>(settings.chromQuality), FALSE);
  SetDlgItemInt(page, IDC_LUM_EDIT, static_cast<UINT>(settings.lumQuality), FALSE);
  SetDlgItemInt(page, IDC_SINGLE_EDIT, static_cast<UINT>(settings.lumQuality), FALSE);
  Post(chromSlider, TBM_SETPOS, TRUE, settings.chromQuality);
  Post(lumSlider, TBM_SETPOS, TRUE, settings.lumQuality);
  Post(singleSlider, TBM_SETPOS, TRUE, settings.lumQuality);
}

void TPreviewPage::OnCommand(int code, int id, HWND) {
  if (busy) return;
  if (id == IDC_PREVIEW_BUTTON) {
    Compress();
    pane_.Invalidate(true);
    // SetTimer repeats until killed; stopping it here makes it cause one preview only, and a click
    // on the button also cancels a pending automatic one.
    StopPreviewTimer();
    return;
  }
  if (IsQualityEdit(id)) {
    if (code == EN_CHANGE) OnQualityEdit(id);
    return;
  }
  switch (id) {
    case IDC_SHARPEN_EDIT:
      if (code == EN_CHANGE) OnSharpenEdit();
      break;
    case IDC_PROGRESSIVE:
      settings.progressive = IsDlgButtonChecked(Window(), IDC_PROGRESSIVE) == BST_CHECKED ? 1 : 0;
      StartPreviewTimer();
      break;
    case IDC_PAGE_LOGO:
      if (code == STN_CLICKED) ShowHelpContext(Window(), kHelpLogoContext);
      break;
    default:
      break;
  }
}

void TPreviewPage::OnQualityEdit(int id) {
  const int guard = QualityControlIndex(id);
  // Set only while WriteGuarded is writing this box: the change comes from the code, and its value
  // is already stored.
  if (echoGuards[guard]) return;
  char text[32] = {};
  GetDlgItemTextA(Window(), id, text, sizeof text);
  QualityValues values = Qualities();
  const QualityEffect effect = ApplyEditChange(id, ParseSigned(text), &values);
  StoreQualities(values);
  // Typing 300 stores 255, and the box is then rewritten to 255 as well.
  if (effect.rewrite) WriteGuarded(id, effect.value);
  for (const ControlValue& write : effect.edits) WriteGuarded(write.control, write.value);
  for (const ControlValue& move : effect.sliders)
    Post(GetDlgItem(Window(), move.control), TBM_SETPOS, TRUE, move.value);
  StartPreviewTimer();
}

void TPreviewPage::OnSharpenEdit() {
  char text[32] = {};
  GetDlgItemTextA(Window(), IDC_SHARPEN_EDIT, text, sizeof text);
  const uint32_t typed = ParseUnsigned(text);
  const int value = ClampSharpen(typed);
  // The rewrite sends EN_CHANGE and runs this handler again before returning; the inner call reads
  // the clamped number, finds nothing to correct and ends the recursion.
  if (static_cast<uint32_t>(value) != typed) SetDlgItemInt(Window(), IDC_SHARPEN_EDIT, value, FALSE);
  settings.sharpen = static_cast<int16_t>(value);
  StartPreviewTimer();
}

void TPreviewPage::OnHScroll(int code, int position, HWND control) {
  if (busy || !control) return;
  const int id = GetDlgCtrlID(control);
  if (!IsQualitySlider(id)) return;
  // Only the two thumb requests carry a position; for line and page requests the slider has
  // already moved, so its own position is read.
  const int current = static_cast<int>(SendMessageA(control, TBM_GETPOS, 0, 0));
  QualityValues values = Qualities();
  const QualityEffect effect = ApplySliderChange(id, SliderValueOf(code, position, current), &values);
  StoreQualities(values);
  for (const ControlValue& write : effect.edits) WriteGuarded(write.control, write.value);
  for (const ControlValue& move : effect.sliders)
    Post(GetDlgItem(Window(), move.control), TBM_SETPOS, TRUE, move.value);
  StartPreviewTimer();
}

void TPreviewPage::ApplyQualityLayout() {
  const bool separate = dialog_.Config().separateQuality != 0;
  const QualityLayout layout = QualityLayoutFor(separate);
  for (int id : layout.hide) {
    if (HWND control = GetDlgItem(Window(), id)) ShowWindow(control, SW_HIDE);
  }
  for (int id : layout.show) {
    if (HWND control = GetDlgItem(Window(), id)) ShowWindow(control, SW_SHOW);
  }
  if (!separate) {
    if (singleSlider) SendMessageA(singleSlider, TBM_SETPOS, TRUE, settings.lumQuality);
    // Taken by the edit handlers (outside initialisation): the chrominance
    // becomes the luminance. The single box is kept in step as well.
    WriteGuarded(IDC_SINGLE_EDIT, settings.lumQuality);
    SetDlgItemInt(Window(), IDC_CHROM_EDIT, static_cast<UINT>(settings.lumQuality), FALSE);
    SetDlgItemInt(Window(), IDC_LUM_EDIT, static_cast<UINT>(settings.lumQuality), FALSE);
  }
  SetDlgItemTextA(Window(), IDC_DOWNLOAD_LABEL, omb_stats::DownloadLabelText(dialog_.Config().modemSpeed).c_str());
  InvalidateRect(Window(), nullptr, FALSE);
}

void TPreviewPage::StartPreviewTimer() {
  if (!dialog_.Config().autoPreview) return;
  // Each change starts the delay afresh, so a burst of changes closer together than the delay
  // leads to one preview, after the last of them.
  StopPreviewTimer();
  const UINT delay = static_cast<UINT>(ClampPreviewDelay(dialog_.Config().previewDelay));
  timerId = SetTimer(Window(), kPreviewTimer, delay, nullptr);
}

void TPreviewPage::StopPreviewTimer() {
  if (timerId == 0) return;
  KillTimer(Window(), timerId);
  timerId = 0;
}

void TPreviewPage::ShowStatistics(uint64_t originalBytes, uint64_t compressedBytes) {
  SetDlgItemTextA(Window(), IDC_ORIGINAL_SIZE, omb_stats::OriginalSizeText(originalBytes).c_str());
  SetDlgItemTextA(Window(), IDC_COMPRESSED_SIZE, omb_stats::CompressedSizeText(compressedBytes).c_str());
  SetDlgItemTextA(Window(), IDC_RATIO, omb_stats::RatioText(originalBytes, compressedBytes).c_str());
  SetDlgItemTextA(Window(), IDC_DOWNLOAD_TIME,
                  omb_stats::DownloadTimeText(compressedBytes, dialog_.Config().modemSpeed).c_str());
}

void TPreviewPage::BeginPreview() {
  SetCursor(dialog_.Cursors().hourglass);
  // Draw shows nothing until this is set again, so a paint that arrives during compression does
  // not show a half-made buffer.
  dialog_.SetPreviewReady(false);
  dialog_.StartProgress();
}

void TPreviewPage::EndPreview(uint64_t originalBytes, uint64_t compressedBytes, const BITMAPINFOHEADER* header,
                              void* bits, TRegionFiller* filler) {
  ShowStatistics(originalBytes, compressedBytes);
  dialog_.ClearStatus();
  // The pane must know the new buffer and filler before painting is allowed below; otherwise Draw
  // could work with the previous preview's state.
  pane_.TakeReconstruction(header, bits, filler);
  dialog_.ResetProgress();
  dialog_.SetPreviewReady(true);
  SetCursor(dialog_.Cursors().arrow);
}

QualityValues TPreviewPage::Qualities() const {
  return QualityValues{settings.lumQuality, settings.chromQuality};
}

void TPreviewPage::StoreQualities(const QualityValues& values) {
  settings.lumQuality = static_cast<int16_t>(values.lum);
  settings.chromQuality = static_cast<int16_t>(values.chrom);
}

void TPreviewPage::WriteGuarded(int edit, int value) {
  const int guard = QualityControlIndex(edit);
  if (guard < 0) return;
  // SetDlgItemInt sends EN_CHANGE before it returns, so the guard need only cover this one call.
  // It is kept per box, so changes in other boxes are still handled.
  echoGuards[guard] = true;
  SetDlgItemInt(Window(), edit, static_cast<UINT>(value), TRUE);
  echoGuards[guard] = false;
}

bool TPreviewPage::OnTimer(UINT_PTR timer) {
  if (timer == kPreviewTimer) PostPreviewCommand(Window());
  return true;
}

}  // namespace dialog
