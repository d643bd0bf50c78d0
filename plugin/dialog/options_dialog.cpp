/*
 * Edits the preview and modem settings of the run's record in a modal box centred over a page's
 * pane. OnInit fills the controls from the record; OnOk writes them back and ends the box with 1,
 * while Cancel and closing end it with 0 and leave the record alone. The delay is clamped while it
 * is edited and once more on OK. RunOptionsDialog keeps the object on its stack for as long as the
 * box runs, and Proc reaches it through the window's user slot.
 */
#include "dialog/options_dialog.h"

#include <string>
#include <vector>

#include "dialog/dialog_state.h"
#include "dialog/help.h"
#include "dialog/value_limits.h"
#include "ombjplug/config_param.h"
#include "resources/resource_ids.h"
#include "shell/module.h"

namespace dialog {
namespace {

constexpr UINT kModemSpeedStrings[] = {IDS_MODEM_33600, IDS_MODEM_28800, IDS_MODEM_14400,
                                       IDS_MODEM_9600, IDS_MODEM_2400};

class OptionsDialog {
 public:
  explicit OptionsDialog(const RECT& paneOnScreen) : pane_(paneOnScreen) {}

  static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void OnInit();
  void OnCommand(int code, int id);
  void OnDelayChanged();
  void OnOk();
  void CentreOverPane();
  void FillModemSpeeds();
  std::string ItemText(int id) const;

  RECT pane_;
  HWND window_ = nullptr;
  bool correctingDelay_ = false;  // the delay box is being corrected
};

INT_PTR CALLBACK OptionsDialog::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  OptionsDialog* dialog = DialogObject<OptionsDialog>(window, message, lParam);
  // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when no object is attached yet.
  if (!dialog) return FALSE;
  // Set before Handle runs, because OnInit already works through window_.
  if (message == WM_INITDIALOG) dialog->window_ = window;
  return Guarded([&] { return dialog->Handle(message, wParam, lParam); });
}

INT_PTR OptionsDialog::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInit();
      return TRUE;
    case WM_COMMAND:
      OnCommand(HIWORD(wParam), LOWORD(wParam));
      return TRUE;
    case WM_CLOSE:
      EndDialog(window_, 0);
      return TRUE;
    case WM_HELP:
      ShowControlHelp(reinterpret_cast<HELPINFO*>(lParam));
      return TRUE;
    default:
      return FALSE;
  }
}

void OptionsDialog::OnInit() {
  CentreOverPane();
  FillModemSpeeds();
  const TConfigParam& config = Config();
  CheckDlgButton(window_, IDC_OPT_AUTO_PREVIEW, config.autoPreview ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(window_, IDC_OPT_SEPARATE_QUALITY, config.separateQuality ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(window_, IDC_OPT_LOCK_SLIDERS, config.lockSliders ? BST_CHECKED : BST_UNCHECKED);
  // Not guarded: a stored delay out of range is corrected at once.
  SetDlgItemInt(window_, IDC_OPT_DELAY, static_cast<UINT>(config.previewDelay), TRUE);
}

// Works in screen coordinates, in which the caller measured the pane. A pane from 100 to 500 and a
// box 300 wide give 100 + (400 - 300) / 2 = 150; a box 500 wide gives 50 and sticks out equally on
// both sides.
void OptionsDialog::CentreOverPane() {
  RECT box{};
  GetWindowRect(window_, &box);
  const int width = box.right - box.left;
  const int height = box.bottom - box.top;
  const int left = pane_.left + (pane_.right - pane_.left - width) / 2;
  const int top = pane_.top + (pane_.bottom - pane_.top - height) / 2;
  SetWindowPos(window_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void OptionsDialog::FillModemSpeeds() {
  HWND list = GetDlgItem(window_, IDC_OPT_MODEM_SPEED);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  // Collects the texts in the order they are added, so that an index found in entries is also the
  // position in the list. This needs a combo box that does not sort its entries.
  std::vector<std::string> entries;
  for (UINT id : kModemSpeedStrings) {
    // Room for nine characters and the terminator; a longer string is cut.
    char text[10];
    LoadModuleString(id, text, sizeof text);
    SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    entries.emplace_back(text);
  }
  const int32_t speed = Config().modemSpeed;
  int selected = FindModemSpeedEntry(entries, speed);
  // A stored speed that matches no entry gets one of its own, so that pressing OK without touching
  // the list keeps it. CB_ADDSTRING returns its position.
  if (selected < 0) {
    const std::string text = std::to_string(speed);
    selected = static_cast<int>(SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
  }
  SendMessageA(list, CB_SETCURSEL, selected, 0);
}

std::string OptionsDialog::ItemText(int id) const {
  char text[32] = {};
  GetDlgItemTextA(window_, id, text, sizeof text);
  return text;
}

void OptionsDialog::OnCommand(int code, int id) {
  switch (id) {
    case IDC_OPT_AUTO_PREVIEW:
      EnableWindow(GetDlgItem(window_, IDC_OPT_DELAY),
                   IsDlgButtonChecked(window_, IDC_OPT_AUTO_PREVIEW) == BST_CHECKED);
      break;
    case IDC_OPT_DELAY:
      if (code == EN_CHANGE && !correctingDelay_) OnDelayChanged();
      break;
    case IDOK:
      OnOk();
      break;
    case IDCANCEL:
      EndDialog(window_, 0);
      break;
    case IDC_OPT_HELP:
      ShowHelpContext(window_, kHelpOptionsContext);
      break;
    default:
      break;
  }
}

void OptionsDialog::OnDelayChanged() {
  const std::string text = ItemText(IDC_OPT_DELAY);
  const int32_t typed = ParseSigned(text.c_str());
  const int32_t delay = ClampPreviewDelay(typed);
  // A value in range is not written back, which leaves the text and the caret alone while the user
  // types.
  if (delay == typed) return;
  // SetDlgItemInt sends EN_CHANGE before it returns; the flag stops OnCommand from entering this
  // method again.
  correctingDelay_ = true;
  SetDlgItemInt(window_, IDC_OPT_DELAY, static_cast<UINT>(delay), TRUE);
  correctingDelay_ = false;
}

void OptionsDialog::OnOk() {
  TConfigParam& config = Config();
  HWND list = GetDlgItem(window_, IDC_OPT_MODEM_SPEED);
  const int selected = static_cast<int>(SendMessageA(list, CB_GETCURSEL, 0, 0));
  char speed[32] = {};
  // The length leaves out the terminator, so up to 31 characters fit. With no selection or a
  // longer text, speed stays empty and the stored modem speed is kept.
  if (selected >= 0 && SendMessageA(list, CB_GETLBTEXTLEN, selected, 0) < static_cast<LRESULT>(sizeof speed))
    SendMessageA(list, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(speed));
  if (speed[0]) config.modemSpeed = ParseSigned(speed);
  config.previewDelay = ClampPreviewDelay(ParseSigned(ItemText(IDC_OPT_DELAY).c_str()));
  config.autoPreview = IsDlgButtonChecked(window_, IDC_OPT_AUTO_PREVIEW) == BST_CHECKED;
  config.separateQuality = IsDlgButtonChecked(window_, IDC_OPT_SEPARATE_QUALITY) == BST_CHECKED;
  config.lockSliders = IsDlgButtonChecked(window_, IDC_OPT_LOCK_SLIDERS) == BST_CHECKED;
  EndDialog(window_, 1);
}

}  // namespace

int RunOptionsDialog(HWND owner, const RECT& paneOnScreen) {
  OptionsDialog dialog(paneOnScreen);
  const INT_PTR result = DialogBoxParamA(shell::ModuleInstance(), MAKEINTRESOURCEA(IDD_OPTIONS), owner,
                                         OptionsDialog::Proc, reinterpret_cast<LPARAM>(&dialog));
  // A box that could not be created gives -1, which also becomes 0: the settings did not change.
  return result == 1 ? 1 : 0;
}

}  // namespace dialog
