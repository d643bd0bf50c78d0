// The dialogs' templates under Wine: every text a control shows fits the
// control in the control's own font, the statistics fields included with
// the widest values they are given. The templates are created as they are
// at run time (the pages as child dialogs of a window, the options dialog
// on its own) with a procedure that does nothing, so only the resources
// are measured.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "compression_statistics.h"
#include "resources/resource_ids.h"

namespace {

INT_PTR CALLBACK InertDialog(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string TextOf(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// The rectangle that text takes in the control's font: one line, or lines
// broken at words to width (0: one line).
SIZE TextExtent(HWND control, const std::string& text, int width) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
  RECT r{0, 0, width, 0};
  const UINT format = DT_CALCRECT | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE);
  DrawTextA(dc, text.c_str(), -1, &r, format);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

struct Misfit {
  int id;
  std::string text;
  long needed, available;
};

// The controls of dialog whose texts do not fit them. Hidden place holders
// show no text and are left out; the hidden separate-quality labels count.
std::vector<Misfit> MisfitTexts(HWND dialog) {
  std::vector<Misfit> misfits;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const int id = GetDlgCtrlID(child);
    const std::string text = TextOf(child);
    if (text.empty() || id == IDC_PANE_PLACE || id == IDC_PAGE_PLACE) continue;
    const std::string kind = ClassOf(child);
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    RECT client{};
    GetClientRect(child, &client);
    long available = client.right;
    bool multiline = false;
    if (_stricmp(kind.c_str(), "Button") == 0) {
      const LONG type = style & BS_TYPEMASK;
      if (type == BS_GROUPBOX) {
        available -= 2 * GetSystemMetrics(SM_CXMENUCHECK);  // the frame's corners
      } else if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX || type == BS_AUTORADIOBUTTON ||
                 type == BS_RADIOBUTTON) {
        available -= GetSystemMetrics(SM_CXMENUCHECK) + 4;  // the box and its gap
      } else {
        available -= 6;  // the push button's edges
      }
      multiline = (style & BS_MULTILINE) != 0;
    } else if (_stricmp(kind.c_str(), "Static") == 0) {
      if ((style & SS_TYPEMASK) == SS_BITMAP) continue;
    } else {
      continue;
    }
    if (multiline) {
      const SIZE lines = TextExtent(child, text, available);
      if (lines.cy > client.bottom) misfits.push_back({id, text + " (lines)", lines.cy, client.bottom});
    } else {
      const SIZE line = TextExtent(child, text, 0);
      if (line.cx > available) misfits.push_back({id, text, line.cx, available});
    }
  }
  return misfits;
}

std::string Describe(const std::vector<Misfit>& misfits) {
  std::string out;
  for (const Misfit& m : misfits) {
    out += "\n  " + std::to_string(m.id) + " \"" + m.text + "\": needs " + std::to_string(m.needed) +
           " pixels, has " + std::to_string(m.available);
  }
  return out;
}

class DialogLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_UPDOWN_CLASS |
                                                       ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    owner_ = CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 600, 600, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(owner_);
  }
  void TearDown() override { DestroyWindow(owner_); }

  HWND Create(int templateId) {
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(templateId), owner_,
                                     InertDialog, 0);
    EXPECT_TRUE(dialog) << "template " << templateId;
    return dialog;
  }

  HWND owner_ = nullptr;
};

TEST_F(DialogLayout, EveryTextFitsItsControl) {
  for (int templateId : {IDD_COMPRESSION, IDD_IMAGE_PAGE, IDD_THUMBNAIL_PAGE, IDD_OPTIONS}) {
    SCOPED_TRACE("dialog " + std::to_string(templateId));
    HWND dialog = Create(templateId);
    if (!dialog) continue;
    // The label of the download time is rewritten with the modem speed.
    if (HWND label = GetDlgItem(dialog, IDC_DOWNLOAD_LABEL)) {
      SetWindowTextA(label, omb_stats::DownloadLabelText(33600).c_str());
    }
    const std::vector<Misfit> misfits = MisfitTexts(dialog);
    EXPECT_TRUE(misfits.empty()) << "texts cut off:" << Describe(misfits);
    DestroyWindow(dialog);
  }
}

// The options dialog's delay box holds up to seven digits.
TEST_F(DialogLayout, TheLongestDelayFitsItsBox) {
  HWND options = Create(IDD_OPTIONS);
  ASSERT_TRUE(options);
  HWND delay = GetDlgItem(options, IDC_OPT_DELAY);
  ASSERT_TRUE(delay);
  const std::string longest = "1000000";
  SetWindowTextA(delay, longest.c_str());
  RECT format{};
  SendMessageA(delay, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  EXPECT_LE(TextExtent(delay, longest, 0).cx, format.right - format.left);
  DestroyWindow(options);
}

}  // namespace
