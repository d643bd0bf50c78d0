// The about box on the dialog base. The logo and the text are static
// controls that do not take the mouse, so a click on them reaches the box.
#include "dialog/about_box.h"

#include "dialog/dialog_base.h"
#include "resources/resource_ids.h"
#include "shell/globals.h"
#include "shell/host_api.h"

namespace dialog {
namespace {

class TAboutBox : public TDialogBase {
 public:
  int Run() { return static_cast<int>(RunModal(GetActiveWindow(), IDD_ABOUT)); }

 private:
  void OnInit() override { CentreLogo(); }
  bool OnMouseDown(POINT) override { return End(); }
  bool OnClose() override { return End(); }
  void OnCommand(int, int id, HWND) override {
    if (id == IDOK || id == IDCANCEL) End();
  }

  bool End() {
    EndDialog(Window(), IDOK);
    return true;
  }

  // A bitmap static keeps the bitmap's pixel size, while the box is laid
  // out in dialog units that depend on the font: centre the logo
  // horizontally.
  void CentreLogo() {
    HWND logo = GetDlgItem(Window(), IDC_ABOUT_LOGO);
    if (!logo) return;
    RECT client{}, box{};
    GetClientRect(Window(), &client);
    GetWindowRect(logo, &box);
    MapWindowPoints(HWND_DESKTOP, Window(), reinterpret_cast<POINT*>(&box), 2);
    const int width = box.right - box.left;
    SetWindowPos(logo, nullptr, (client.right - width) / 2, box.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
};

}  // namespace

int ShowAboutBox() {
  TAboutBox box;
  return box.Run();
}

void RunAboutSelector() {
  if (ShowAboutBox() == -1) shell::globals->result = host::kResultOutOfMemory;
}

}  // namespace dialog
