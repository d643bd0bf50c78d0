// RunCompressionDialog and the dialog object: the frame (dialog 125) with
// the tab control and the two pages, the progress bar and status text of the
// previews, and the Preview, OK, Options..., Help and Cancel buttons.
#include "dialog/compression_dialog.h"

#include <commctrl.h>

#include <new>

#include "dialog/dialog_resources.h"
#include "dialog/help.h"
#include "dialog/image_page.h"
#include "dialog/messages.h"
#include "dialog/options_dialog.h"
#include "dialog/thumbnail_page.h"
#include "ombjplug/config_param.h"
#include "ombjplug/errors.h"
#include "ombjplug/nim.h"
#include "ombjplug/streams.h"
#include "resources/resource_ids.h"
#include "shell/globals.h"
#include "shell/host_record.h"
#include "shell/module.h"

namespace dialog {
namespace {

// The progress bar that DialogProgress moves: ProgressData's routine has no
// context of its own. Set while a frame is up.
HWND progressBar = nullptr;

void OMBJ_CDECL DialogProgress(int done, int total) {
  // A report that arrives while no frame is up is dropped here. Otherwise the bar takes the
  // report's own scale: 30 of 120 sets the range to 0 .. 120 and the bar to a quarter.
  if (!progressBar) return;
  SendMessageA(progressBar, PBM_SETRANGE32, 0, total);
  SendMessageA(progressBar, PBM_SETPOS, done, 0);
}

bool DisplayHasPalette() {
  // An information context is enough to ask for the colour depth, since nothing is drawn. When it
  // cannot be made, the display counts as one without a palette.
  HDC display = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
  if (!display) return false;
  const bool palette = GetDeviceCaps(display, BITSPIXEL) == 8;
  DeleteDC(display);
  return palette;
}

void ShowNoMemory() { ShowStringMessage(IDS_NO_MEMORY, IDS_ERROR_CAPTION, MB_OK | MB_ICONERROR); }

// Called in a handler: throws the failure that ended the dialog as the run
// reports it. What is not a TOBError becomes one: std::bad_alloc and the
// memory stream's TStreamError 2002 are 1005, other stream errors 1004.
[[noreturn]] void ThrowAsRunFailure() {
  try {
    // The bare throw raises the exception being handled again, so that the handlers below can sort
    // it by type; whatever neither of them matches leaves unchanged. With no exception being
    // handled it would terminate the program, so call this only from a catch block.
    throw;
  } catch (const std::bad_alloc&) {
    throw TOBError(ombj::kErrNoMemory);
  } catch (const TStreamError& failure) {
    // The preview stream could not grow (or write).
    throw TOBError(failure.code == ombj::kStreamNoMemory ? ombj::kErrNoMemory : ombj::kErrWriteFailed);
  }
}

}  // namespace

TCompressionDialog::TCompressionDialog(TPluginGlobals& globals) : globals_(globals), previews_(globals) {}

// ProgressData outlives the dialog, so the routine is taken out again; later compressions then do
// not report to a frame that is gone.
TCompressionDialog::~TCompressionDialog() { ProgressData.progressCallback = nullptr; }

TCompressionDialog* TCompressionDialog::Of(HWND frame) {
  // The cast also turns down windows of this dialog family that belong to another class, such as a
  // page; a null from ObjectOf stays null.
  return dynamic_cast<TCompressionDialog*>(ObjectOf(frame));
}

// Must succeed before Run, because OnInit and End use both pages without checking them. On false
// the caller's result stays -1, which leads to the memory message, and the destructor releases
// whatever was already made.
bool TCompressionDialog::Prepare() {
  paletteDisplay_ = DisplayHasPalette();
  if (!previews_.CreateImageEncoder()) return false;
  // The non-throwing form gives null when there is no memory for the page, so that case ends as a
  // plain false.
  imagePage_.reset(new (std::nothrow) TImagePage(*this));
  thumbnailPage_.reset(new (std::nothrow) TThumbnailPage(*this));
  if (!imagePage_ || !thumbnailPage_) return false;

  imagePage_->Settings() = globals_.imageSettings;
  thumbnailPage_->Settings() = globals_.thumbSettings;
  thumbnailPage_->TakeOptions(*globals_.config);
  return true;
}

INT_PTR TCompressionDialog::Run() {
  INITCOMMONCONTROLSEX controls{sizeof controls,
                                ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  // A local object clears the pointer, so this also happens when RunModal leaves by throwing a
  // kept failure.
  struct ProgressBarReset {
    ~ProgressBarReset() { progressBar = nullptr; }
  } reset;
  return RunModal(GetActiveWindow(), IDD_COMPRESSION);
}

void TCompressionDialog::CopySettingsOut() {
  thumbnailPage_->GiveOptions(*globals_.config);
  // The image page holds the setting that counts. It is copied over the thumbnail page's own
  // before that record is stored below, so both of the run's records agree.
  thumbnailPage_->Settings().createThumbnail = imagePage_->Settings().createThumbnail;
  globals_.imageSettings = imagePage_->Settings();
  globals_.thumbSettings = thumbnailPage_->Settings();
}

// Finds the page through the tab control: AddPage stored each page's window as its tab's
// parameter, and that window is compared with those of the two pages. Without a frame window, a
// selected tab or a match the result is null, so callers must check it.
TPreviewPage* TCompressionDialog::CurrentPage() {
  if (!Window()) return nullptr;
  HWND tabs = GetDlgItem(Window(), IDC_PAGE_TABS);
  const int selected = static_cast<int>(SendMessageA(tabs, TCM_GETCURSEL, 0, 0));
  if (selected < 0) return nullptr;
  TCITEMA item{};
  item.mask = TCIF_PARAM;
  if (!SendMessageA(tabs, TCM_GETITEMA, selected, reinterpret_cast<LPARAM>(&item))) return nullptr;
  HWND page = reinterpret_cast<HWND>(item.lParam);
  if (thumbnailPage_->Window() == page) return thumbnailPage_.get();
  if (imagePage_->Window() == page) return imagePage_.get();
  return nullptr;
}

TConfigParam& TCompressionDialog::Config() { return *globals_.config; }

int16_t TCompressionDialog::HostImageMode() const {
  if (!globals_.hostRecord) return host::kModeRGBColor;
  return shell::VisitCurrentRecord([](auto& record) { return record.imageMode; });
}

host::DisplayPixelsProc TCompressionDialog::HostDisplayPixels() const {
  if (!globals_.hostRecord) return nullptr;
  return shell::VisitCurrentRecord([](auto& record) { return record.displayPixels; });
}

bool TCompressionDialog::PaintsThroughHost() const { return globals_.hostKnown && HostDisplayPixels(); }

void TCompressionDialog::ShowStatus(const char* text) {
  SetDlgItemTextA(Window(), IDC_STATUS_TEXT, text);
  // Painting otherwise waits until the message loop runs again, which a compression started right
  // after this call would delay until its end.
  UpdateWindow(GetDlgItem(Window(), IDC_STATUS_TEXT));
}

void TCompressionDialog::ClearStatus() { SetDlgItemTextA(Window(), IDC_STATUS_TEXT, ""); }

void TCompressionDialog::StartProgress() {
  FeedProgress();
  // The range 0 .. 100 holds only until the first report, when DialogProgress sets the total it is
  // given.
  SendMessageA(progressBar, PBM_SETRANGE32, 0, 100);
  SendMessageA(progressBar, PBM_SETPOS, 0, 0);
  ProgressData.percent = 0;
}

void TCompressionDialog::FeedProgress() { ProgressData.progressCallback = DialogProgress; }

void TCompressionDialog::ResetProgress() {
  SendMessageA(progressBar, PBM_SETPOS, 0, 0);
  ProgressData.percent = 0;
}

// The result decides what the run does: 0 accepts and has the settings copied out, 1 cancels.
// EndDialog only marks the frame for closing, and its windows live until the message in hand has
// been handled, so the pages' timers can still be stopped after it.
void TCompressionDialog::End(INT_PTR result) {
  ReleaseCapture();
  if (Window()) EndDialog(Window(), result);
  imagePage_->StopPreviewTimer();
  thumbnailPage_->StopPreviewTimer();
}

// KeepFailure calls this when a message handler has thrown. Going through End rather than the
// base's plain EndDialog also stops the preview timers and releases the mouse.
void TCompressionDialog::EndAfterFailure() { End(kFailed); }

// Creates a page window from its template over the placeholder and gives
// it a tab. False when the window cannot be made.
bool TCompressionDialog::AddPage(TPreviewPage& page, int templateId, int tab, UINT textId, const RECT& place) {
  if (!page.Create(Window(), templateId)) return false;
  SetWindowPos(page.Window(), HWND_TOP, place.left, place.top, place.right - place.left,
               place.bottom - place.top, SWP_NOACTIVATE);
  char text[4096];
  LoadModuleString(textId, text, sizeof text);
  TCITEMA item{};
  item.mask = TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM;
  item.pszText = text;
  item.iImage = -1;
  // CurrentPage reads this window back to tell which page a tab stands for.
  item.lParam = reinterpret_cast<LPARAM>(page.Window());
  SendMessageA(GetDlgItem(Window(), IDC_PAGE_TABS), TCM_INSERTITEMA, tab, reinterpret_cast<LPARAM>(&item));
  return true;
}

void TCompressionDialog::OnInit() {
  HWND frame = Window();
  progressBar = GetDlgItem(frame, IDC_PREVIEW_PROGRESS);
  RECT place{};
  GetWindowRect(GetDlgItem(frame, IDC_PAGE_PLACE), &place);
  // The placeholder's rectangle comes in screen coordinates, while AddPage positions child windows
  // in the frame's client area. The rectangle is converted as two points, its top left and bottom
  // right corners.
  MapWindowPoints(HWND_DESKTOP, frame, reinterpret_cast<POINT*>(&place), 2);

  if (!AddPage(*imagePage_, IDD_IMAGE_PAGE, 0, IDS_TAB_IMAGE, place) ||
      !AddPage(*thumbnailPage_, IDD_THUMBNAIL_PAGE, 1, IDS_TAB_THUMBNAIL, place)) {
    // The memory message is left out when a failure was kept, since RunModal throws that one
    // again. IDCANCEL is 2, neither 0 nor -1, so RunCompressionDialog returns 1 without copying
    // settings or showing a second message.
    if (!Failed()) ShowNoMemory();
    EndDialog(frame, IDCANCEL);
    return;
  }
  ShowWindow(imagePage_->Window(), SW_SHOW);
  ShowWindow(thumbnailPage_->Window(), SW_HIDE);

  SetWindowTextA(frame, kDialogTitle);
  cursors_.openHand = LoadCursorA(shell::ModuleInstance(), MAKEINTRESOURCEA(IDCUR_OPEN_HAND));
  cursors_.closedHand = LoadCursorA(shell::ModuleInstance(), MAKEINTRESOURCEA(IDCUR_CLOSED_HAND));
  // The system's own cursors are loaded with a null module. Cursors from LoadCursorA are shared,
  // so none of the four is destroyed later.
  cursors_.arrow = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  cursors_.hourglass = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
}

void TCompressionDialog::OnCommand(int, int id, HWND control) {
  switch (id) {
    case IDOK:
      End(0);
      break;
    case IDCANCEL:
      End(1);
      break;
    case IDC_PREVIEW_BUTTON:
      // The click is posted on to the visible page as if the button were its own, so the page
      // handles it after this handler has returned.
      if (TPreviewPage* page = CurrentPage())
        PostMessageA(page->Window(), WM_COMMAND, MAKEWPARAM(IDC_PREVIEW_BUTTON, BN_CLICKED),
                     reinterpret_cast<LPARAM>(control));
      break;
    case IDC_HELP_BUTTON:
      ShowHelpContents(Window());
      break;
    case IDC_OPTIONS_BUTTON:
      OnOptions();
      break;
    default:
      break;
  }
}

bool TCompressionDialog::OnClose() {
  End(1);
  return true;
}

bool TCompressionDialog::OnHelp(HELPINFO* info) {
  ShowControlHelp(info);
  return true;
}

bool TCompressionDialog::OnNotify(const NMHDR& notice, LRESULT* result) {
  if (notice.idFrom != IDC_PAGE_TABS) return false;
  // The answer to the tab control is FALSE in both cases, which for TCN_SELCHANGING lets the
  // change go ahead. A refused change is therefore undone afterwards, in OnTabChanged.
  if (notice.code == TCN_SELCHANGING) OnTabChanging();
  if (notice.code == TCN_SELCHANGE) OnTabChanged();
  *result = FALSE;
  return true;
}

// Leaving the image tab for the thumbnail tab needs "Create thumbnail":
// asked for here, enforced when the change has happened.
void TCompressionDialog::OnTabChanging() {
  if (!imagePage_->Settings().createThumbnail) {
    if (ShowStringMessage(IDS_ASK_THUMBNAIL, IDS_CONFIRM_CAPTION, MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    imagePage_->TickCreateThumbnail();
  }
  // The control sends this notice before it moves the selection, so CurrentPage still gives the
  // page being left. After a "no" above, that page stays visible.
  if (TPreviewPage* leaving = CurrentPage()) ShowWindow(leaving->Window(), SW_HIDE);
}

void TCompressionDialog::OnTabChanged() {
  // Without the setting the selection goes back to tab 0, the image page, which the lines below
  // then show. TCM_SETCURSEL sends no change notices, so this does not call the handlers again.
  if (!imagePage_->Settings().createThumbnail)
    SendMessageA(GetDlgItem(Window(), IDC_PAGE_TABS), TCM_SETCURSEL, 0, 0);
  if (TPreviewPage* shown = CurrentPage()) {
    SetWindowPos(shown->Window(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    ShowWindow(shown->Window(), SW_SHOW);
  }
}

void TCompressionDialog::OnOptions() {
  TPreviewPage* page = CurrentPage();
  if (!page) return;
  RECT pane{};
  GetWindowRect(page->Pane(), &pane);
  if (RunOptionsDialog(Config(), page->Pane(), pane) == 1) {
    // Both pages are laid out again, the hidden one included, because they share the one
    // configuration.
    imagePage_->ApplyQualityLayout();
    thumbnailPage_->ApplyQualityLayout();
  }
}

// The image is the run's globals->imageDib, which the caller passes.
int RunCompressionDialog(BITMAPINFOHEADER*) {
  // Starts as -1 so that a failed Prepare ends in the same message as a dialog box that could not
  // be created.
  INT_PTR result = -1;
  {
    // Everything the dialog made is released at the end of this block, on
    // every way out, before a message is shown or a failure leaves.
    TCompressionDialog dialog(*shell::globals);
    if (dialog.Prepare()) {
      try {
        result = dialog.Run();
      } catch (...) {
        // Called inside the handler, where the exception is still current. The dialog object is
        // destroyed as the new exception leaves the block.
        ThrowAsRunFailure();
      }
      if (result == 0) dialog.CopySettingsOut();
    }
  }
  if (result == -1) {
    ShowNoMemory();
    return 1;
  }
  // Results other than 0 count as cancelled here, such as 1 from Cancel or 2 from a failed OnInit.
  return result == 0 ? 0 : 1;
}

}  // namespace dialog
