// What the compression dialog's windows share while it runs: the frame, the
// two pages, whether a preview may be painted, the cursors, and a failure
// that ended the dialog. Also the small services every part uses: the
// settings record, the host's image mode and display routine, dialog
// templates, and the guard that keeps exceptions inside a window procedure.
#pragma once

#include <windows.h>

#include <exception>

#include "ombjplug/write_info.h"
#include "shell/host_api.h"

class TConfigParam;

namespace dialog {

class TPreviewPage;
class TImagePage;
class TThumbnailPage;

struct DialogState {
  HWND frame = nullptr;
  TImagePage* imagePage = nullptr;
  TThumbnailPage* thumbnailPage = nullptr;
  bool previewReady = false;    // false while any compression runs
  bool paletteDisplay = false;  // the screen has 8 bits per pixel
  HCURSOR openHand = nullptr;
  HCURSOR closedHand = nullptr;
  HCURSOR arrow = nullptr;
  HCURSOR hourglass = nullptr;
  // The exception of a preview that failed; RunCompressionDialog throws it
  // again once the dialog has ended and its resources are released.
  std::exception_ptr failure;
};

extern DialogState state;

// The page of the selected tab; null before the tabs exist.
TPreviewPage* CurrentPage();

// The run's settings record (globals->config).
TConfigParam& Config();

// The host's image mode (host::kMode...) and display routine of the
// current record; RGB and none when there is no record.
int16_t HostImageMode();
host::DisplayPixelsProc HostDisplayPixels();
// Previews are painted through the host's display routine: the host was
// identified and offers one. The reconstruction buffer is then kept in the
// routine's layout, top-down rows in RGB order.
bool PaintsThroughHost();

// The module's dialog template with that number, loaded and locked (no
// copy); null when it is missing.
const DLGTEMPLATE* LoadDialogTemplate(int number);

// Text of a string resource of the module ("" when missing).
void LoadModuleString(UINT id, char* text, int size);

// Stops both pages' timers, releases the mouse and ends the frame with result.
void EndCompressionDialog(INT_PTR result);

// The status text while a preview is compressed, and the frame's title.
constexpr char kProcessingText[] = "Processing...";
constexpr char kDialogTitle[] = "Ombrel JPEG for Adobe Photoshop";

// The progress routine of ProgressData during previews: moves the frame's
// progress bar to done out of total.
void OMBJ_CDECL DialogProgress(int done, int total);

// Result of the frame when a failure ended it.
constexpr INT_PTR kDialogFailed = -2;

// Records the exception being handled and ends the dialog. What is not a
// TOBError becomes one: std::bad_alloc and the memory stream's TStreamError
// 2002 are 1005, other stream errors 1004. Keeps the first failure when several occur.
void RecordFailure();

// The object a dialog procedure serves: the creation parameter, kept in the
// window's DWLP_USER slot from WM_INITDIALOG on. Null before.
template <class T>
T* DialogObject(HWND window, UINT message, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(window, DWLP_USER, lParam);
    return reinterpret_cast<T*>(lParam);
  }
  return reinterpret_cast<T*>(GetWindowLongPtrA(window, DWLP_USER));
}

// Runs a message handler; an exception it throws ends the dialog instead of
// leaving the window procedure.
template <class Handler>
INT_PTR Guarded(Handler&& handler) {
  try {
    return handler();
  } catch (...) {
    RecordFailure();
    return TRUE;
  }
}

}  // namespace dialog
