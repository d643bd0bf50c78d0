// The page framework: initialisation of the shared controls, the quality,
// sharpen and progressive handlers, the layout switch, the auto-preview
// timer, the statistics and the page procedure.
#include "dialog/preview_page.h"

#include <commctrl.h>

#include <initializer_list>
#include <string>

#include "dialog/dialog_state.h"
#include "dialog/help.h"
#include "compression_statistics.h"
#include "dialog/value_limits.h"
#include "ombjplug/config_param.h"
#include "ombjplug/dib.h"
#include "ombjplug/errors.h"
#include "resources/resource_ids.h"
#include "shell/module.h"

namespace dialog {
namespace {

constexpr UINT_PTR kPreviewTimer = 100;

// Skips a null control, because PostMessage with a null window posts to the calling thread's queue
// instead of failing. Posted messages keep their order but wait for the message loop.
void Post(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  if (control) PostMessageA(control, message, wParam, lParam);
}

// Imitates a click on the preview button, so the first preview and the timer's previews take the
// same branch of OnCommand as the user's, after the current handler has returned.
void PostPreviewCommand(HWND page) {
  PostMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_PREVIEW_BUTTON, BN_CLICKED), 0);
}

}  // namespace

TPreviewPage::TPreviewPage()
    : busy(true),
      panX(0),
      panY(0),
      maxPanY(0),
      maxPanX(0),
      panHorizontal(false),
      panVertical(false),
      echoGuards{},
      paneWnd(nullptr),
      chromSlider(nullptr),
      lumSlider(nullptr),
      singleSlider(nullptr),
      timerId(0),
      dragging(false),
      pageWnd(nullptr),
      destRect{},
      srcRect{},
      paneRect{},
      lastMouse(0),
      settings{} {}

// Needs pageWnd, which PageProc sets before it dispatches WM_INITDIALOG. Filling the edit boxes
// raises EN_CHANGE; busy keeps OnCommand from taking those as user changes and from starting the
// timer.
void TPreviewPage::OnInit() {
  busy = true;

  RECT place{};
  if (HWND placeholder = GetDlgItem(pageWnd, IDC_PANE_PLACE)) {
    GetWindowRect(placeholder, &place);
    MapWindowPoints(HWND_DESKTOP, pageWnd, reinterpret_cast<POINT*>(&place), 2);
  }
  const DLGTEMPLATE* paneTemplate = LoadDialogTemplate(IDD_PREVIEW_PANE);
  if (paneTemplate) {
    paneWnd = CreateDialogIndirectParamA(shell::ModuleInstance(), paneTemplate, pageWnd, PaneProc,
                                         reinterpret_cast<LPARAM>(this));
  }
  if (!paneWnd) throw TOBError(ombj::kErrNoMemory);
  SetWindowPos(paneWnd, nullptr, place.left, place.top, place.right - place.left,
               place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(paneWnd, SW_SHOW);

  chromSlider = GetDlgItem(pageWnd, IDC_CHROM_SLIDER);
  lumSlider = GetDlgItem(pageWnd, IDC_LUM_SLIDER);
  singleSlider = GetDlgItem(pageWnd, IDC_SINGLE_SLIDER);
  // The range is queued ahead of the TBM_SETPOS messages below, since a trackbar limits a position
  // to the range it has at that moment.
  for (HWND slider : {chromSlider, lumSlider, singleSlider}) {
    Post(slider, TBM_SETRANGE, TRUE, MAKELPARAM(kQualityMin, kQualityMax));
    Post(slider, TBM_SETLINESIZE, 0, 1);
    Post(slider, TBM_SETPAGESIZE, 0, 16);
    Post(slider, TBM_SETTICFREQ, 16, 0);
  }
  SetDlgItemInt(pageWnd, IDC_CHROM_EDIT, static_cast<UINT>(settings.chromQuality), FALSE);
  SetDlgItemInt(pageWnd, IDC_LUM_EDIT, static_cast<UINT>(settings.lumQuality), FALSE);
  SetDlgItemInt(pageWnd, IDC_SINGLE_EDIT, static_cast<UINT>(settings.lumQuality), FALSE);
  Post(chromSlider, TBM_SETPOS, TRUE, settings.chromQuality);
  Post(lumSlider, TBM_SETPOS, TRUE, settings.lumQuality);
  Post(singleSlider, TBM_SETPOS, TRUE, settings.lumQuality);

  ApplyQualityLayout();
  Post(GetDlgItem(pageWnd, IDC_PROGRESSIVE), BM_SETCHECK,
       settings.progressive ? BST_CHECKED : BST_UNCHECKED, 0);

  SetDlgItemInt(pageWnd, IDC_SHARPEN_EDIT, static_cast<UINT>(settings.sharpen), FALSE);
  if (HWND spin = GetDlgItem(pageWnd, IDC_SHARPEN_SPIN)) {
    // The low word is the upper limit and the high word the lower one, so the spin control runs
    // from 0 to kSharpenMax.
    SendMessageA(spin, UDM_SETRANGE, 0, MAKELPARAM(kSharpenMax, 0));
    SendMessageA(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(pageWnd, IDC_SHARPEN_EDIT)), 0);
  }

  // The statistics fields are borderless: without the edit's inner
  // margins their longest values (" 1 hours 56 min") fit beside the labels.
  for (int id : {IDC_ORIGINAL_SIZE, IDC_COMPRESSED_SIZE, IDC_RATIO, IDC_DOWNLOAD_TIME}) {
    SendDlgItemMessageA(pageWnd, id, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(0, 0));
  }

  GetClientRect(paneWnd, &paneRect);
  if (HostImageMode() == host::kModeGrayScale) {
    for (int id : {IDC_CHROM_SLIDER, IDC_CHROM_EDIT, IDC_CHROM_LABEL}) {
      if (HWND control = GetDlgItem(pageWnd, id)) EnableWindow(control, FALSE);
    }
  }

  // This is only queued here: OnCommand handles it after initialisation has returned, and drops it
  // if busy is still set by then.
  PostPreviewCommand(pageWnd);
  InvalidateRect(paneWnd, nullptr, TRUE);
}

void TPreviewPage::OnCommand(int code, int id, HWND) {
  if (busy) return;
  // The timer is stopped because a window timer keeps repeating; left running, it would request
  // the same preview again after each delay. A manual click thereby also cancels a pending
  // automatic preview.
  if (id == IDC_PREVIEW_BUTTON) {
    Compress();
    InvalidateRect(paneWnd, nullptr, TRUE);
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
      settings.progressive = IsDlgButtonChecked(pageWnd, IDC_PROGRESSIVE) == BST_CHECKED ? 1 : 0;
      StartPreviewTimer();
      break;
    case IDC_PAGE_LOGO:
      if (code == STN_CLICKED) ShowHelpContext(pageWnd, kHelpLogoContext);
      break;
    default:
      break;
  }
}

// ApplyEditChange clamps the typed number and lists the writes for the other controls; rewrite
// puts a clamped number back into this box. The guard returns early for changes that WriteGuarded
// causes, which would otherwise start the exchange again. TBM_SETPOS sends no WM_HSCROLL, so the
// slider moves need no guard.
void TPreviewPage::OnQualityEdit(int id) {
  const int guard = QualityControlIndex(id);
  if (echoGuards[guard]) return;
  char text[32] = {};
  GetDlgItemTextA(pageWnd, id, text, sizeof text);
  QualityValues values = Qualities();
  const QualityEffect effect = ApplyEditChange(id, ParseSigned(text), &values);
  StoreQualities(values);
  if (effect.rewrite) WriteGuarded(id, effect.value);
  for (const ControlValue& write : effect.edits) WriteGuarded(write.control, write.value);
  for (const ControlValue& move : effect.sliders)
    Post(GetDlgItem(pageWnd, move.control), TBM_SETPOS, TRUE, move.value);
  StartPreviewTimer();
}

// The corrected number is written without a guard, so SetDlgItemInt raises a nested EN_CHANGE that
// runs this handler again. The nesting ends once the clamped value equals the number read; the
// outer call then stores its own value.
void TPreviewPage::OnSharpenEdit() {
  char text[32] = {};
  GetDlgItemTextA(pageWnd, IDC_SHARPEN_EDIT, text, sizeof text);
  const uint32_t typed = ParseUnsigned(text);
  const int value = ClampSharpen(typed);
  if (static_cast<uint32_t>(value) != typed) SetDlgItemInt(pageWnd, IDC_SHARPEN_EDIT, value, FALSE);
  settings.sharpen = static_cast<int16_t>(value);
  StartPreviewTimer();
}

// Only the thumb requests carry a position in the message, so the slider is also asked for its
// current one and SliderValueOf picks between them. A null control means the window's own scroll
// bar and is ignored.
void TPreviewPage::OnHScroll(int code, int position, HWND control) {
  if (busy || !control) return;
  const int id = GetDlgCtrlID(control);
  if (!IsQualitySlider(id)) return;
  const int current = static_cast<int>(SendMessageA(control, TBM_GETPOS, 0, 0));
  QualityValues values = Qualities();
  const QualityEffect effect = ApplySliderChange(id, SliderValueOf(code, position, current), &values);
  StoreQualities(values);
  for (const ControlValue& write : effect.edits) WriteGuarded(write.control, write.value);
  for (const ControlValue& move : effect.sliders)
    Post(GetDlgItem(pageWnd, move.control), TBM_SETPOS, TRUE, move.value);
  StartPreviewTimer();
}

// Swaps the two sets of controls according to the separateQuality option. In single mode the
// luminance wins: outside initialisation the unguarded write to the chrominance box reaches
// OnQualityEdit, which stores it as chromQuality, moves that slider and restarts the timer, so the
// earlier chrominance value is lost.
void TPreviewPage::ApplyQualityLayout() {
  const bool separate = Config().separateQuality != 0;
  const QualityLayout layout = QualityLayoutFor(separate);
  for (int id : layout.hide) {
    if (HWND control = GetDlgItem(pageWnd, id)) ShowWindow(control, SW_HIDE);
  }
  for (int id : layout.show) {
    if (HWND control = GetDlgItem(pageWnd, id)) ShowWindow(control, SW_SHOW);
  }
  if (!separate) {
    if (singleSlider) SendMessageA(singleSlider, TBM_SETPOS, TRUE, settings.lumQuality);
    // Taken by the edit handlers (outside initialisation): the chrominance
    // becomes the luminance. The single box is kept in step as well.
    WriteGuarded(IDC_SINGLE_EDIT, settings.lumQuality);
    SetDlgItemInt(pageWnd, IDC_CHROM_EDIT, static_cast<UINT>(settings.lumQuality), FALSE);
    SetDlgItemInt(pageWnd, IDC_LUM_EDIT, static_cast<UINT>(settings.lumQuality), FALSE);
  }
  SetDlgItemTextA(pageWnd, IDC_DOWNLOAD_LABEL, omb_stats::DownloadLabelText(Config().modemSpeed).c_str());
  InvalidateRect(pageWnd, nullptr, FALSE);
}

// Begins the wait anew on every call, so a burst of changes gives one preview after the last: with
// a 1000 ms delay, changes at 0 and 600 ms lead to a preview at 1600 ms. A failed SetTimer returns
// 0, which reads as no preview pending.
void TPreviewPage::StartPreviewTimer() {
  if (!Config().autoPreview) return;
  StopPreviewTimer();
  const UINT delay = static_cast<UINT>(ClampPreviewDelay(Config().previewDelay));
  timerId = SetTimer(pageWnd, kPreviewTimer, delay, nullptr);
}

void TPreviewPage::StopPreviewTimer() {
  if (timerId == 0) return;
  KillTimer(pageWnd, timerId);
  timerId = 0;
}

void TPreviewPage::ShowStatistics(uint64_t originalBytes, uint64_t compressedBytes) {
  SetDlgItemTextA(pageWnd, IDC_ORIGINAL_SIZE, omb_stats::OriginalSizeText(originalBytes).c_str());
  SetDlgItemTextA(pageWnd, IDC_COMPRESSED_SIZE, omb_stats::CompressedSizeText(compressedBytes).c_str());
  SetDlgItemTextA(pageWnd, IDC_RATIO, omb_stats::RatioText(originalBytes, compressedBytes).c_str());
  SetDlgItemTextA(pageWnd, IDC_DOWNLOAD_TIME,
                  omb_stats::DownloadTimeText(compressedBytes, Config().modemSpeed).c_str());
}

// Pairs with EndPreview. While previewReady is false, PaintPane draws no image, so a buffer that
// is still being filled does not reach the screen.
void TPreviewPage::BeginPreview() {
  SetCursor(state.hourglass);
  state.previewReady = false;
  HWND progress = GetDlgItem(state.frame, IDC_PREVIEW_PROGRESS);
  ProgressData.progressCallback = DialogProgress;
  SendMessageA(progress, PBM_SETRANGE32, 0, 100);
  SendMessageA(progress, PBM_SETPOS, 0, 0);
  ProgressData.percent = 0;
}

// The conversion comes before previewReady is set, so PaintPane does not draw a half-converted
// buffer. It is limited to host painting because DrawWithGdi expects the rows bottom-up.
void TPreviewPage::EndPreview(const BITMAPINFOHEADER* header, void* bits) {
  SetDlgItemTextA(state.frame, IDC_STATUS_TEXT, "");
  if (PaintsThroughHost()) {
    auto* image = reinterpret_cast<BITMAPINFO*>(const_cast<BITMAPINFOHEADER*>(header));
    ExchangeRows(image, bits);
    RevertColors(image, bits);
  }
  SendMessageA(GetDlgItem(state.frame, IDC_PREVIEW_PROGRESS), PBM_SETPOS, 0, 0);
  ProgressData.percent = 0;
  state.previewReady = true;
  SetCursor(state.arrow);
}

QualityValues TPreviewPage::Qualities() const {
  return QualityValues{settings.lumQuality, settings.chromQuality};
}

void TPreviewPage::StoreQualities(const QualityValues& values) {
  settings.lumQuality = static_cast<int16_t>(values.lum);
  settings.chromQuality = static_cast<int16_t>(values.chrom);
}

// Relies on SetDlgItemInt delivering EN_CHANGE before it returns: the notification reaches
// OnQualityEdit while the flag is up, and later typing finds it down again. With a posted write
// the notification would come too late. Ids that are not quality controls are ignored.
void TPreviewPage::WriteGuarded(int edit, int value) {
  const int guard = QualityControlIndex(edit);
  if (guard < 0) return;
  echoGuards[guard] = true;
  SetDlgItemInt(pageWnd, edit, static_cast<UINT>(value), TRUE);
  echoGuards[guard] = false;
}

bool TPreviewPage::OnPageMessage(UINT, WPARAM, LPARAM, INT_PTR*) { return false; }

// Offers each message to the derived page first; when OnPageMessage claims it, its result is
// returned and the shared handlers below do not run.
INT_PTR TPreviewPage::HandlePageMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = FALSE;
  if (OnPageMessage(message, wParam, lParam, &result)) return result;
  switch (message) {
    case WM_INITDIALOG:
      OnInit();
      return TRUE;
    case WM_COMMAND:
      OnCommand(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_TIMER:
      if (wParam == kPreviewTimer) PostPreviewCommand(pageWnd);
      return TRUE;
    case WM_HSCROLL:
      OnHScroll(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return TRUE;
    default:
      return FALSE;
  }
}

// A message for which there is no page object gets the dialog's default handling. pageWnd has to
// be set before the dispatch, as OnInit looks up its controls through it.
INT_PTR CALLBACK TPreviewPage::PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TPreviewPage* page = DialogObject<TPreviewPage>(window, message, lParam);
  if (!page) return FALSE;
  if (message == WM_INITDIALOG) page->pageWnd = window;
  return Guarded([&] { return page->HandlePageMessage(message, wParam, lParam); });
}

}  // namespace dialog
