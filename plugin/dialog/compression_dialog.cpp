// RunCompressionDialog and the frame (dialog 125): the tab control with
// the two pages, the progress bar and status text of the previews, and the
// Preview, OK, Options..., Help and Cancel buttons.
#include "dialog/compression_dialog.h"

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <new>
#include <string>

#include "dialog/dialog_state.h"
#include "dialog/help.h"
#include "dialog/image_page.h"
#include "dialog/messages.h"
#include "dialog/options_dialog.h"
#include "dialog/thumbnail_page.h"
#include "dialog/thumbnail_rules.h"
#include "dialog/value_limits.h"
#include "ombjplug/config_param.h"
#include "ombjplug/dib.h"
#include "ombjplug/nim.h"
#include "ombjplug/streams.h"
#include "ombjplug/thumbnail.h"
#include "resources/resource_ids.h"
#include "shell/globals.h"
#include "shell/module.h"

namespace dialog {

void OMBJ_CDECL DialogProgress(int done, int total) {
  HWND bar = state.frame ? GetDlgItem(state.frame, IDC_PREVIEW_PROGRESS) : nullptr;
  if (!bar) return;
  SendMessageA(bar, PBM_SETRANGE32, 0, total);
  SendMessageA(bar, PBM_SETPOS, done, 0);
}

namespace {

bool DisplayHasPalette() {
  HDC display = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
  if (!display) return false;
  const bool palette = GetDeviceCaps(display, BITSPIXEL) == 8;
  DeleteDC(display);
  return palette;
}

void ShowNoMemory() { ShowStringMessage(IDS_NO_MEMORY, IDS_ERROR_CAPTION, MB_OK | MB_ICONERROR); }

// Creates a page window from its template over the placeholder and gives
// it a tab. False when the window cannot be made.
bool AddPage(HWND frame, TPreviewPage* page, int templateId, int tab, UINT textId, const RECT& place) {
  const DLGTEMPLATE* pageTemplate = LoadDialogTemplate(templateId);
  if (!pageTemplate) return false;
  HWND window = CreateDialogIndirectParamA(shell::ModuleInstance(), pageTemplate, frame,
                                           TPreviewPage::PageProc, reinterpret_cast<LPARAM>(page));
  if (!window) return false;
  SetWindowPos(window, HWND_TOP, place.left, place.top, place.right - place.left,
               place.bottom - place.top, SWP_NOACTIVATE);
  char text[4096];
  LoadModuleString(textId, text, sizeof text);
  TCITEMA item{};
  item.mask = TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM;
  item.pszText = text;
  item.iImage = -1;
  item.lParam = reinterpret_cast<LPARAM>(window);
  SendMessageA(GetDlgItem(frame, IDC_PAGE_TABS), TCM_INSERTITEMA, tab, reinterpret_cast<LPARAM>(&item));
  return true;
}

BOOL OnFrameInit(HWND frame) {
  state.frame = frame;
  RECT place{};
  GetWindowRect(GetDlgItem(frame, IDC_PAGE_PLACE), &place);
  MapWindowPoints(HWND_DESKTOP, frame, reinterpret_cast<POINT*>(&place), 2);

  if (!AddPage(frame, state.imagePage, IDD_IMAGE_PAGE, 0, IDS_TAB_IMAGE, place) ||
      !AddPage(frame, state.thumbnailPage, IDD_THUMBNAIL_PAGE, 1, IDS_TAB_THUMBNAIL, place)) {
    if (!state.failure) ShowNoMemory();
    EndDialog(frame, IDCANCEL);
    return TRUE;
  }
  ShowWindow(state.imagePage->Window(), SW_SHOW);
  ShowWindow(state.thumbnailPage->Window(), SW_HIDE);

  SetWindowTextA(frame, kDialogTitle);
  state.openHand = LoadCursorA(shell::ModuleInstance(), MAKEINTRESOURCEA(IDCUR_OPEN_HAND));
  state.closedHand = LoadCursorA(shell::ModuleInstance(), MAKEINTRESOURCEA(IDCUR_CLOSED_HAND));
  state.arrow = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  state.hourglass = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
  return TRUE;
}

// Leaving the image tab for the thumbnail tab needs "Create thumbnail":
// asked for here, enforced when the change has happened.
void OnTabChanging() {
  if (!state.imagePage->Settings().createThumbnail) {
    if (ShowStringMessage(IDS_ASK_THUMBNAIL, IDS_CONFIRM_CAPTION, MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    state.imagePage->TickCreateThumbnail();
  }
  if (TPreviewPage* leaving = CurrentPage()) ShowWindow(leaving->Window(), SW_HIDE);
}

void OnTabChanged() {
  if (!state.imagePage->Settings().createThumbnail)
    SendMessageA(GetDlgItem(state.frame, IDC_PAGE_TABS), TCM_SETCURSEL, 0, 0);
  if (TPreviewPage* shown = CurrentPage()) {
    SetWindowPos(shown->Window(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    ShowWindow(shown->Window(), SW_SHOW);
  }
}

void OnOptions() {
  TPreviewPage* page = CurrentPage();
  if (!page) return;
  RECT pane{};
  GetWindowRect(page->Pane(), &pane);
  if (RunOptionsDialog(page->Pane(), pane) == 1) {
    state.imagePage->ApplyQualityLayout();
    state.thumbnailPage->ApplyQualityLayout();
  }
}

INT_PTR OnFrameCommand(int id, HWND control) {
  switch (id) {
    case IDOK:
      EndCompressionDialog(0);
      return TRUE;
    case IDCANCEL:
      EndCompressionDialog(1);
      return TRUE;
    case IDC_PREVIEW_BUTTON:
      if (TPreviewPage* page = CurrentPage())
        PostMessageA(page->Window(), WM_COMMAND, MAKEWPARAM(IDC_PREVIEW_BUTTON, BN_CLICKED),
                     reinterpret_cast<LPARAM>(control));
      return TRUE;
    case IDC_HELP_BUTTON:
      ShowHelpContents(state.frame);
      return TRUE;
    case IDC_OPTIONS_BUTTON:
      OnOptions();
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR HandleFrameMessage(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnFrameInit(frame);
    case WM_COMMAND:
      return OnFrameCommand(LOWORD(wParam), reinterpret_cast<HWND>(lParam));
    case WM_CLOSE:
      EndCompressionDialog(1);
      return TRUE;
    case WM_HELP:
      ShowControlHelp(reinterpret_cast<HELPINFO*>(lParam));
      return TRUE;
    case WM_NOTIFY: {
      const auto* notice = reinterpret_cast<const NMHDR*>(lParam);
      if (notice->idFrom != IDC_PAGE_TABS) return FALSE;
      if (notice->code == TCN_SELCHANGING) OnTabChanging();
      if (notice->code == TCN_SELCHANGE) OnTabChanged();
      SetWindowLongPtrA(frame, DWLP_MSGRESULT, FALSE);
      return TRUE;
    }
    case WM_MOUSEMOVE:
      if (TPreviewPage* page = CurrentPage()) page->OnMouseMove(lParam, wParam, frame);
      return TRUE;
    case WM_LBUTTONDOWN:
      if (TPreviewPage* page = CurrentPage()) page->OnMouseDown(lParam, frame);
      return TRUE;
    case WM_LBUTTONUP:
      if (TPreviewPage* page = CurrentPage()) page->OnMouseUp(lParam, frame);
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK FrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
  return Guarded([&] { return HandleFrameMessage(frame, message, wParam, lParam); });
}

// Releases the thumbnail buffers that the thumbnail page keeps in the
// globals: DIBs of the library, and a reconstruction buffer in a locked
// global block.
void ReleaseThumbnailBuffers(TPluginGlobals& globals) {
  ReleaseThumbnailImages(globals.thumbResampled, globals.thumbDib);
  if (globals.thumbPreviewBits) {
    if (HGLOBAL block = GlobalHandle(globals.thumbPreviewBits)) {
      GlobalUnlock(block);
      GlobalFree(block);
    }
  }
  globals.thumbPreviewBits = nullptr;
}

// Everything the dialog made, on every way out.
void ReleaseDialogObjects(TPluginGlobals& globals) {
  ProgressData.progressCallback = nullptr;
  ReleaseThumbnailBuffers(globals);
  delete state.imagePage;
  delete state.thumbnailPage;
  if (globals.previewEncoder) {
    delete globals.previewEncoder;  // and with it the stream
  } else {
    delete globals.previewStream;
  }
  globals.previewEncoder = nullptr;
  globals.previewStream = nullptr;
  state = DialogState{};
}

// The encoder, its stream and the two pages. False when any of them cannot
// be made; what was made is left for ReleaseDialogObjects.
bool CreateDialogObjects(TPluginGlobals& globals, BITMAPINFOHEADER* imageDib) {
  try {
    globals.previewStream = new TMemoryStream();
  } catch (...) {
    return false;
  }
  try {
    globals.previewEncoder = new TNim(reinterpret_cast<BITMAPINFO*>(imageDib), nullptr,
                                      globals.previewStream, globals.previewBits);
  } catch (...) {
    // The encoder takes the stream even when its construction fails.
    globals.previewStream = nullptr;
    return false;
  }
  state.imagePage = new (std::nothrow) TImagePage();
  state.thumbnailPage = new (std::nothrow) TThumbnailPage();
  return state.imagePage && state.thumbnailPage;
}

void CopySettingsIn(TPluginGlobals& globals) {
  TConfigParam& config = *globals.config;
  TThumbnailPage& thumbnail = *state.thumbnailPage;
  state.imagePage->Settings() = globals.imageSettings;
  thumbnail.Settings() = globals.thumbSettings;
  std::memcpy(thumbnail.thumbnailSuffix, config.thumbnailSuffix, kThumbnailSuffixSize);
  thumbnail.thumbnailSuffix[kThumbnailSuffixSize - 1] = '\0';
  thumbnail.smartCutPosition = config.smartCutPosition;
  thumbnail.smartCut = config.smartCut != 0;
  thumbnail.fitThumbnail = config.fitThumbnail != 0;
}

void CopySettingsOut(TPluginGlobals& globals) {
  TConfigParam& config = *globals.config;
  TThumbnailPage& thumbnail = *state.thumbnailPage;
  // What was typed is kept only as a name fragment (never longer than the text).
  thumbnail.thumbnailSuffix[kThumbnailSuffixSize - 1] = '\0';
  const std::string fragment = ThumbnailNameFragment(thumbnail.thumbnailSuffix);
  std::memset(config.thumbnailSuffix, 0, kThumbnailSuffixSize);
  std::memcpy(config.thumbnailSuffix, fragment.data(), fragment.size());
  config.smartCutPosition = thumbnail.smartCutPosition;
  config.smartCut = thumbnail.smartCut ? 1 : 0;
  config.fitThumbnail = thumbnail.fitThumbnail ? 1 : 0;
  // The box's meaning, not a stored byte that was never 0 or 1.
  state.imagePage->Settings().createThumbnail = AsFlag(state.imagePage->Settings().createThumbnail);
  thumbnail.Settings().createThumbnail = state.imagePage->Settings().createThumbnail;
  globals.imageSettings = state.imagePage->Settings();
  globals.thumbSettings = thumbnail.Settings();
}

}  // namespace

int RunCompressionDialog(BITMAPINFOHEADER* imageDib) {
  TPluginGlobals& globals = *shell::globals;
  state = DialogState{};
  state.paletteDisplay = DisplayHasPalette();
  globals.thumbPreviewBits = nullptr;
  globals.thumbDib = nullptr;
  globals.thumbResampled = nullptr;

  if (!CreateDialogObjects(globals, imageDib)) {
    ReleaseDialogObjects(globals);
    ShowNoMemory();
    return 1;
  }
  CopySettingsIn(globals);

  INITCOMMONCONTROLSEX controls{sizeof controls,
                                ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  const INT_PTR result = DialogBoxParamA(shell::ModuleInstance(), MAKEINTRESOURCEA(IDD_COMPRESSION),
                                         GetActiveWindow(), FrameProc, 0);
  const std::exception_ptr failure = state.failure;
  if (!failure && result == 0) CopySettingsOut(globals);
  ReleaseDialogObjects(globals);

  if (failure) std::rethrow_exception(failure);
  if (result == -1) {
    ShowNoMemory();
    return 1;
  }
  return result == 0 ? 0 : 1;
}

}  // namespace dialog
