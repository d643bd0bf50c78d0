// The about box's dialog procedure. The logo and the text are static
// controls that do not take the mouse, so a click on them reaches the box.
#include "dialog/about_box.h"

#include <windows.h>

#include "resources/resource_ids.h"
#include "shell/module.h"

namespace dialog {
namespace {

HWND aboutWindow = nullptr;

INT_PTR CALLBACK AboutProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      aboutWindow = window;
      return TRUE;
    case WM_LBUTTONDOWN:
    case WM_CLOSE:
      EndDialog(window, IDOK);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(window, IDOK);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      aboutWindow = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

int ShowAboutBox() {
  return static_cast<int>(DialogBoxParamA(shell::ModuleInstance(), MAKEINTRESOURCEA(IDD_ABOUT),
                                          GetActiveWindow(), AboutProc, 0));
}

}  // namespace dialog
