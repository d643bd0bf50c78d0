// The about box's dialog procedure. The logo and the text are static
// controls that do not take the mouse, so a click on them reaches the box.
#include "dialog/about_box.h"

#include <windows.h>

#include "resources/resource_ids.h"
#include "shell/globals.h"
#include "shell/host_api.h"
#include "shell/module.h"

namespace dialog {
namespace {

HWND aboutWindow = nullptr;

// A bitmap static keeps the bitmap's pixel size, while the box is laid out
// in dialog units that depend on the font: centre the logo horizontally.
void CentreLogo(HWND window) {
  HWND logo = GetDlgItem(window, IDC_ABOUT_LOGO);
  if (!logo) return;
  RECT client{}, box{};
  GetClientRect(window, &client);
  GetWindowRect(logo, &box);
  MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&box), 2);
  const int width = box.right - box.left;
  SetWindowPos(logo, nullptr, (client.right - width) / 2, box.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK AboutProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      aboutWindow = window;
      CentreLogo(window);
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

void RunAboutSelector() {
  if (ShowAboutBox() == -1) shell::globals->result = host::kResultOutOfMemory;
}

}  // namespace dialog
