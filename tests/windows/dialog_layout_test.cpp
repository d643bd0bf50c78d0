// The dialogs' templates under Wine: every text a control shows fits the
// control in the control's own font, the statistics fields included with
// the widest values they are given, and no control's text runs into the
// frame of the group box around it. The templates are created as they are
// at run time (the pages as child dialogs of a window, the options dialog
// on its own) with a procedure that does nothing, so only the resources
// are measured. The suite runs at the prefix's 96 DPI and once more at
// 144 DPI (run_at_dpi.sh sets Wine's LogPixels and OMB_EXPECTED_DPI); each
// run leaves pictures of the dialogs in the artefacts.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compression_statistics.h"
#include "resources/resource_ids.h"
#include "logo_scaling.h"
#include "window_picture.h"
#include "window_search.h"

namespace {

std::string WindowsPath(std::string unixPath) {
  for (char& c : unixPath)
    if (c == '/') c = '\\';
  return "Z:" + unixPath;
}

INT_PTR CALLBACK InertDialog(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

using robot::ClassNameOf;
using robot::TitleOf;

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
    const std::string text = TitleOf(child);
    if (text.empty() || id == IDC_PANE_PLACE || id == IDC_PAGE_PLACE) continue;
    const std::string kind = ClassNameOf(child);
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
      const LONG type = style & SS_TYPEMASK;
      if (type == SS_BITMAP) continue;
      // Left, centred and right texts break at words (and at "\n").
      multiline = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
    } else {
      continue;
    }
    if (multiline) {
      const SIZE lines = TextExtent(child, text, available);
      if (lines.cy > client.bottom) misfits.push_back({id, text + " (lines)", lines.cy, client.bottom});
      // A word longer than the width widens the text instead.
      if (lines.cx > available) misfits.push_back({id, text + " (a word)", lines.cx, available});
    } else {
      const SIZE line = TextExtent(child, text, 0);
      if (line.cx > available) misfits.push_back({id, text, line.cx, available});
    }
  }
  return misfits;
}

// The widest texts the statistics fields get: a large photograph, a large
// file, a high ratio, and download times at the slowest modem speed.
struct StatisticsCase {
  int id;
  std::string text;
};

std::vector<StatisticsCase> WidestStatistics() {
  const uint64_t original = omb_stats::UnpaddedImageBytes(24, 6000, 4000);
  return {
      {IDC_ORIGINAL_SIZE, omb_stats::OriginalSizeText(original)},
      {IDC_COMPRESSED_SIZE, omb_stats::CompressedSizeText(9999999)},
      {IDC_RATIO, omb_stats::RatioText(original, 72000)},
      {IDC_DOWNLOAD_TIME, omb_stats::DownloadTimeText(532000, 15400)},   // " 4 min 36 sec"
      {IDC_DOWNLOAD_TIME, omb_stats::DownloadTimeText(3599 * 1800, 14400)},  // " 59 min 58 sec"
  };
}

// The statistics fields of dialog whose widest texts do not fit their
// formatting rectangles.
std::vector<Misfit> MisfitStatistics(HWND dialog) {
  std::vector<Misfit> misfits;
  for (const StatisticsCase& c : WidestStatistics()) {
    HWND field = GetDlgItem(dialog, c.id);
    if (!field) continue;
    SetWindowTextA(field, c.text.c_str());
    RECT format{};
    SendMessageA(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    const long needed = TextExtent(field, c.text, 0).cx;
    if (needed > format.right - format.left) misfits.push_back({c.id, c.text, needed, format.right - format.left});
  }
  return misfits;
}

// Controls of dialog whose text comes closer to the right side of the
// group box that holds them than the box's controls keep from its left
// side (the text's right end counted from the control's left, with the
// check box): a text that touches the frame.
std::vector<Misfit> TextsIntoFrames(HWND dialog) {
  std::vector<Misfit> misfits;
  std::vector<RECT> frames;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (_stricmp(ClassNameOf(child).c_str(), "Button") != 0) continue;
    if ((GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK) != BS_GROUPBOX) continue;
    RECT r;
    GetWindowRect(child, &r);
    frames.push_back(r);
  }
  // The left padding of each frame: its controls' nearest left edge.
  std::vector<long> padding(frames.size(), LONG_MAX);
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r;
    GetWindowRect(child, &r);
    for (size_t i = 0; i < frames.size(); ++i) {
      const RECT& frame = frames[i];
      if (r.left > frame.left && r.left < frame.right && r.top > frame.top && r.top < frame.bottom)
        padding[i] = std::min(padding[i], r.left - frame.left);
    }
  }
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const std::string kind = ClassNameOf(child);
    const LONG type = GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK;
    const bool checkBox = _stricmp(kind.c_str(), "Button") == 0 &&
                          (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX || type == BS_AUTORADIOBUTTON ||
                           type == BS_RADIOBUTTON);
    const bool label = _stricmp(kind.c_str(), "Static") == 0 && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_LEFT;
    const std::string text = TitleOf(child);
    if ((!checkBox && !label) || text.empty() || !(GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE)) continue;
    RECT r;
    GetWindowRect(child, &r);
    const long textEnd = r.left + (checkBox ? GetSystemMetrics(SM_CXMENUCHECK) + 4 : 0) + TextExtent(child, text, 0).cx;
    for (size_t i = 0; i < frames.size(); ++i) {
      const RECT& frame = frames[i];
      if (r.left <= frame.left || r.left >= frame.right || r.top <= frame.top || r.top >= frame.bottom) continue;
      if (textEnd > frame.right - padding[i]) {
        misfits.push_back({GetDlgCtrlID(child), text + " (against the frame)", textEnd - frame.left,
                           frame.right - padding[i] - frame.left});
      }
    }
  }
  return misfits;
}

// The setup's dialogs (setup/setup_resource_ids.h).
constexpr int kSetupWelcome = 10001;
constexpr int kSetupComponents = 10002;
constexpr int kSetupComplete = 107;

int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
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

  // A picture of dialog (shown in the owner, sized to it) for people to
  // look at.
  void SavePicture(HWND dialog, const std::string& name) {
    RECT r;
    GetWindowRect(dialog, &r);
    const bool child = (GetWindowLongA(dialog, GWL_STYLE) & WS_CHILD) != 0;
    HWND shown = child ? owner_ : dialog;
    if (child) SetWindowPos(owner_, HWND_TOP, 0, 0, r.right - r.left, r.bottom - r.top, SWP_SHOWWINDOW);
    ShowWindow(dialog, SW_SHOW);
    UpdateWindow(shown);
    robot::Picture picture;
    std::string error;
    ASSERT_TRUE(robot::GrabSettledWindow(shown, 5000, &picture)) << name;
    EXPECT_TRUE(robot::WritePng(kArtefacts + name, picture, &error)) << error;
    ShowWindow(owner_, SW_HIDE);
  }

  const std::string kArtefacts = WindowsPath(OMB_ARTEFACTS_DIR) + "\\";
  HWND owner_ = nullptr;
};

// The DPI the run was started for (OMB_EXPECTED_DPI, 96 by default) is
// the screen's: otherwise the run would measure the wrong layout.
TEST_F(DialogLayout, RunsAtTheExpectedDpi) {
  const char* expected = std::getenv("OMB_EXPECTED_DPI");
  EXPECT_EQ(ScreenDpi(), expected ? std::atoi(expected) : 96);
}

TEST_F(DialogLayout, EveryTextFitsItsControl) {
  const struct {
    int id;
    const char* name;
  } dialogs[] = {{IDD_COMPRESSION, "compression-frame"},
                 {IDD_IMAGE_PAGE, "image-page"},
                 {IDD_THUMBNAIL_PAGE, "thumbnail-page"},
                 {IDD_OPTIONS, "options-dialog"}};
  const std::string dpi = std::to_string(ScreenDpi());
  for (const auto& d : dialogs) {
    SCOPED_TRACE(std::string(d.name) + " at " + dpi + " DPI");
    HWND dialog = Create(d.id);
    if (!dialog) continue;
    // The label of the download time is rewritten with the modem speed.
    if (HWND label = GetDlgItem(dialog, IDC_DOWNLOAD_LABEL)) {
      SetWindowTextA(label, omb_stats::DownloadLabelText(33600).c_str());
    }
    std::vector<Misfit> misfits = MisfitTexts(dialog);
    for (const Misfit& m : MisfitStatistics(dialog)) misfits.push_back(m);
    for (const Misfit& m : TextsIntoFrames(dialog)) misfits.push_back(m);
    EXPECT_TRUE(misfits.empty()) << "texts cut off:" << Describe(misfits);
    SavePicture(dialog, std::string("layout-") + d.name + "-" + dpi + "dpi.png");
    DestroyWindow(dialog);
  }
}

// The setup program's dialogs, from its own resources: every text fits, and
// the logo scales with the screen's DPI.
TEST_F(DialogLayout, SetupDialogsFitAndTheLogoScales) {
  HMODULE setup = LoadLibraryExA(OMB_SETUP_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_TRUE(setup) << OMB_SETUP_EXE;
  const std::string dpi = std::to_string(ScreenDpi());
  const struct {
    int id;
    const char* name;
  } dialogs[] = {{kSetupWelcome, "setup-welcome"}, {kSetupComponents, "setup-components"},
                 {kSetupComplete, "setup-complete"}};
  for (const auto& d : dialogs) {
    SCOPED_TRACE(std::string(d.name) + " at " + dpi + " DPI");
    HWND dialog = CreateDialogParamA(setup, MAKEINTRESOURCEA(d.id), owner_, InertDialog, 0);
    ASSERT_TRUE(dialog);
    const std::vector<Misfit> misfits = MisfitTexts(dialog);
    EXPECT_TRUE(misfits.empty()) << "texts cut off:" << Describe(misfits);
    SavePicture(dialog, std::string("layout-") + d.name + "-" + dpi + "dpi.png");
    DestroyWindow(dialog);
  }

  // The welcome dialog's logo after the setup's scaling: the bitmap and
  // its static grow with the screen's DPI from the 96-DPI bitmap.
  HWND welcome = CreateDialogParamA(setup, MAKEINTRESOURCEA(kSetupWelcome), owner_, InertDialog, 0);
  ASSERT_TRUE(welcome);
  HWND logo = nullptr;
  for (HWND child = GetWindow(welcome, GW_CHILD); child && !logo; child = GetWindow(child, GW_HWNDNEXT)) {
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) logo = child;
  }
  ASSERT_TRUE(logo);
  BITMAP drawn{};
  ASSERT_TRUE(GetObjectA(reinterpret_cast<HBITMAP>(SendMessageA(logo, STM_GETIMAGE, IMAGE_BITMAP, 0)),
                         sizeof drawn, &drawn));
  {
    DpiScaledLogo scaled;
    scaled.Apply(welcome);
    BITMAP shown{};
    ASSERT_TRUE(GetObjectA(reinterpret_cast<HBITMAP>(SendMessageA(logo, STM_GETIMAGE, IMAGE_BITMAP, 0)),
                           sizeof shown, &shown));
    EXPECT_EQ(shown.bmWidth, MulDiv(drawn.bmWidth, ScreenDpi(), 96));
    EXPECT_EQ(shown.bmHeight, MulDiv(drawn.bmHeight, ScreenDpi(), 96));
    RECT client{};
    GetClientRect(logo, &client);
    EXPECT_EQ(client.right, shown.bmWidth);
    EXPECT_EQ(client.bottom, shown.bmHeight);
    SavePicture(welcome, "layout-setup-welcome-scaled-logo-" + dpi + "dpi.png");
    DestroyWindow(welcome);
  }
  FreeLibrary(setup);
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
