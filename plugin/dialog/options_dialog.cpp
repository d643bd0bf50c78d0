#include "dialog/options_dialog.h"

#include <string>
#include <vector>

#include "dialog/dialog_base.h"
#include "dialog/dialog_resources.h"
#include "dialog/help.h"
#include "dialog/value_limits.h"
#include "ombjplug/config_param.h"
#include "resources/resource_ids.h"

namespace dialog {
namespace {

constexpr UINT kModemSpeedStrings[] = {IDS_MODEM_33600, IDS_MODEM_28800, IDS_MODEM_14400,
                                       IDS_MODEM_9600, IDS_MODEM_2400};

class TOptionsDialog : public TDialogBase {
 public:
  TOptionsDialog(TConfigParam& config, const RECT& paneOnScreen) : config_(config), pane_(paneOnScreen) {}

  int Run(HWND owner) { return RunModal(owner, IDD_OPTIONS) == 1 ? 1 : 0; }

 private:
  void OnInit() override;
  void OnCommand(int code, int id, HWND control) override;
  bool OnClose() override {
    EndDialog(Window(), 0);
    return true;
  }
  bool OnHelp(HELPINFO* info) override {
    ShowControlHelp(info);
    return true;
  }
  void OnDelayChanged();
  void OnOk();
  void CentreOverPane();
  void FillModemSpeeds();
  std::string ItemText(int id) const;

  TConfigParam& config_;
  RECT pane_;
  bool correctingDelay_ = false;  // the delay box is being corrected
};

void TOptionsDialog::OnInit() {
  CentreOverPane();
  FillModemSpeeds();
  const TConfigParam& config = config_;
  CheckDlgButton(Window(), IDC_OPT_AUTO_PREVIEW, config.autoPreview ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(Window(), IDC_OPT_SEPARATE_QUALITY, config.separateQuality ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(Window(), IDC_OPT_LOCK_SLIDERS, config.lockSliders ? BST_CHECKED : BST_UNCHECKED);
  // Not guarded: a stored delay out of range is corrected at once.
  SetDlgItemInt(Window(), IDC_OPT_DELAY, static_cast<UINT>(config.previewDelay), TRUE);
}

void TOptionsDialog::CentreOverPane() {
  RECT box{};
  GetWindowRect(Window(), &box);
  const int width = box.right - box.left;
  const int height = box.bottom - box.top;
  const int left = pane_.left + (pane_.right - pane_.left - width) / 2;
  const int top = pane_.top + (pane_.bottom - pane_.top - height) / 2;
  SetWindowPos(Window(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TOptionsDialog::FillModemSpeeds() {
  HWND list = GetDlgItem(Window(), IDC_OPT_MODEM_SPEED);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  std::vector<std::string> entries;
  for (UINT id : kModemSpeedStrings) {
    char text[10];
    LoadModuleString(id, text, sizeof text);
    SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    entries.emplace_back(text);
  }
  const int32_t speed = config_.modemSpeed;
  int selected = FindModemSpeedEntry(entries, speed);
  if (selected < 0) {
    const std::string text = std::to_string(speed);
    selected = static_cast<int>(SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
  }
  SendMessageA(list, CB_SETCURSEL, selected, 0);
}

std::string TOptionsDialog::ItemText(int id) const {
  char text[32] = {};
  GetDlgItemTextA(Window(), id, text, sizeof text);
  return text;
}

void TOptionsDialog::OnCommand(int code, int id, HWND) {
  switch (id) {
    case IDC_OPT_AUTO_PREVIEW:
      EnableWindow(GetDlgItem(Window(), IDC_OPT_DELAY),
                   IsDlgButtonChecked(Window(), IDC_OPT_AUTO_PREVIEW) == BST_CHECKED);
      break;
    case IDC_OPT_DELAY:
      if (code == EN_CHANGE && !correctingDelay_) OnDelayChanged();
      break;
    case IDOK:
      OnOk();
      break;
    case IDCANCEL:
      EndDialog(Window(), 0);
      break;
    case IDC_OPT_HELP:
      ShowHelpContext(Window(), kHelpOptionsContext);
      break;
    default:
      break;
  }
}

void TOptionsDialog::OnDelayChanged() {
  const std::string text = ItemText(IDC_OPT_DELAY);
  const int32_t typed = ParseSigned(text.c_str());
  const int32_t delay = ClampPreviewDelay(typed);
  if (delay == typed) return;
  correctingDelay_ = true;
  SetDlgItemInt(Window(), IDC_OPT_DELAY, static_cast<UINT>(delay), TRUE);
  correctingDelay_ = false;
}

void TOptionsDialog::OnOk() {
  TConfigParam& config = config_;
  HWND list = GetDlgItem(Window(), IDC_OPT_MODEM_SPEED);
  const int selected = static_cast<int>(SendMessageA(list, CB_GETCURSEL, 0, 0));
  char speed[32] = {};
  if (selected >= 0 && SendMessageA(list, CB_GETLBTEXTLEN, selected, 0) < static_cast<LRESULT>(sizeof speed))
    SendMessageA(list, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(speed));
  if (speed[0]) config.modemSpeed = ParseSigned(speed);
  config.previewDelay = ClampPreviewDelay(ParseSigned(ItemText(IDC_OPT_DELAY).c_str()));
  config.autoPreview = IsDlgButtonChecked(Window(), IDC_OPT_AUTO_PREVIEW) == BST_CHECKED;
  config.separateQuality = IsDlgButtonChecked(Window(), IDC_OPT_SEPARATE_QUALITY) == BST_CHECKED;
  config.lockSliders = IsDlgButtonChecked(Window(), IDC_OPT_LOCK_SLIDERS) == BST_CHECKED;
  EndDialog(Window(), 1);
}

}  // namespace

int RunOptionsDialog(TConfigParam& config, HWND owner, const RECT& paneOnScreen) {
  TOptionsDialog dialog(config, paneOnScreen);
  return dialog.Run(owner);
}

}  // namespace dialog
