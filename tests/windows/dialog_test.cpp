// The compression dialog under Wine, in the test's own process: the test's
// thread runs it over the globals an export run gives it (DialogSession),
// a robot thread drives its real windows, and the session's report, the
// dialog's state and pictures of its panes show what it did. Every test
// starts and ends without stored settings.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "dialog/dialog_state.h"
#include "dialog/image_page.h"
#include "dialog/thumbnail_page.h"
#include "compression_statistics.h"
#include "dialog_robot.h"
#include "dialog_session.h"
#include "image_files.h"
#include "ombjplug/config_param.h"
#include "ombjplug/settings_key.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "shell_test_support.h"
#include "support/test_images.h"
#include "window_capture.h"

namespace {

using dialog_test::Click;
using dialog_test::PageOf;
using dialog_test::Picture;
using dialog_test::SetText;
using dialog_test::TextOf;
using dialog_test::WaitFor;
using Report = std::map<std::string, std::string>;

using ombj::kSettingsKey;

std::string Photo(const char* name) { return std::string(OMB_TESTDATA_DIR) + "/photos/" + name; }

// A small asymmetric colour image, so that flips and channel swaps show.
std::string PatternFile(int width, int height) {
  ombjpeg::Image image;
  image.width = width;
  image.height = height;
  image.pixels = omb_test::PatternRgb(width, height);
  const std::string path =
      omb_test::OutputPath("dialog_pattern_" + std::to_string(width) + "x" + std::to_string(height) + ".ppm");
  std::string error;
  EXPECT_TRUE(ombjpeg::WriteImageFile(path, image, ombjpeg::ImageFileKind::kPpm, &error)) << error;
  return path;
}

// The client area of a dialog measures width x height of its dialog units.
bool SizeInDialogUnits(HWND dialog, int width, int height) {
  RECT expected{0, 0, width, height};
  MapDialogRect(dialog, &expected);
  RECT client{};
  GetClientRect(dialog, &client);
  return client.right == expected.right && client.bottom == expected.bottom;
}

// A session over a pattern image, the settings as stored.
dialoghost::SessionOptions PatternOptions(int width = 97, int height = 61) {
  dialoghost::SessionOptions options;
  options.imagePath = PatternFile(width, height);
  return options;
}

class CompressionDialog : public ::testing::Test {
 protected:

  void SetUp() override { DeleteStoredSettings(); }
  void TearDown() override { DeleteStoredSettings(); }

  static void DeleteStoredSettings() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSettingsKey); }

  // Runs the dialog; robot(frame) drives it from another thread. Whatever
  // the robot does, the dialog is cancelled afterwards if still open.
  // adjust changes the run's settings before the dialog starts.
  // inspect looks at the session once the dialog has ended.
  Report Run(const dialoghost::SessionOptions& options, const std::function<void(HWND frame)>& robot,
             const std::function<void(TPluginGlobals&)>& adjust = nullptr,
             const std::function<void(dialoghost::DialogSession&)>& inspect = nullptr) {
    dialoghost::DialogSession session;
    std::string error;
    EXPECT_TRUE(session.Prepare(options, &error)) << error;
    if (!error.empty()) return {};
    if (adjust) adjust(session.Globals());
    const DWORD dialogThread = GetCurrentThreadId();
    std::thread driver([&] {
      HWND frame = dialog_test::WaitForWindow(dialogThread, "Ombrel JPEG for Adobe Photoshop");
      if (!frame) {
        ADD_FAILURE() << "the dialog did not open";
        return;
      }
      robot(frame);
      if (IsWindow(frame)) PostMessageA(frame, WM_COMMAND, IDCANCEL, 0);
    });
    std::ostringstream out;
    session.Run(out);
    driver.join();
    if (inspect) inspect(session);
    return dialog_test::ParseReport(out.str());
  }

  // The statistics of the image page once its first preview is done.
  static bool WaitForPreview(HWND frame) {
    HWND page = PageOf(frame, 0);
    return WaitFor([&] { return !TextOf(page, IDC_COMPRESSED_SIZE).empty(); });
  }

  static void ExpectUnchangedSettings(const Report& report) {
    for (const auto& [key, value] : report) {
      if (key.rfind("start.", 0) != 0) continue;
      const std::string field = key.substr(6);
      if (field.rfind("config.", 0) == 0) continue;  // the options dialog may change these
      EXPECT_EQ(report.at(field), value) << field;
    }
  }
};

TEST_F(CompressionDialog, OpensWithAPreviewAndItsStatisticsAndCancelKeepsEverySetting) {
  dialoghost::SessionOptions options;
  options.imagePath = Photo("sunset-1800x1200.ppm");
  std::string compressed;
  const Report report = Run(options, [&](HWND frame) {
    ASSERT_TRUE(WaitForPreview(frame));
    HWND page = PageOf(frame, 0);
    EXPECT_TRUE(SizeInDialogUnits(frame, 232, 277));
    EXPECT_TRUE(SizeInDialogUnits(page, 228, 230));
    EXPECT_TRUE(GetWindowLongA(frame, GWL_EXSTYLE) & WS_EX_CONTEXTHELP);
    EXPECT_EQ(TextOf(page, IDC_ORIGINAL_SIZE), "6,480 Mb ");
    compressed = TextOf(page, IDC_COMPRESSED_SIZE);
    EXPECT_EQ(compressed.front(), ' ') << compressed;
    EXPECT_EQ(TextOf(page, IDC_RATIO).front(), ' ');
    EXPECT_FALSE(TextOf(page, IDC_DOWNLOAD_TIME).empty());
    EXPECT_EQ(TextOf(page, IDC_DOWNLOAD_LABEL), "Download time (33600 bps):");
    EXPECT_EQ(TextOf(frame, IDC_STATUS_TEXT), "") << "cleared after the preview";
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, IDC_SINGLE_SLIDER)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_LUM_SLIDER)));

    // The dialog as it first looks (doc/dialog-image-page.png is made from
    // this picture by scripts/make-dialog-picture.sh).
    int width = 0, height = 0;
    std::vector<unsigned char> rows;
    ASSERT_TRUE(testhost::GrabSettledWindow(frame, &width, &height, &rows));
    EXPECT_TRUE(testhost::WriteBmp(omb_test::OutputPath("dialog_image_page.bmp"), width, height, rows));
    std::set<unsigned> colours;
    for (size_t i = 0; i + 2 < rows.size(); i += 3) colours.insert(rows[i] | rows[i + 1] << 8 | rows[i + 2] << 16);
    EXPECT_GT(colours.size(), 1000u) << "the photograph is drawn in the pane";

    // Values out of range are corrected in the box at once.
    SetText(page, IDC_SINGLE_EDIT, "300");
    EXPECT_EQ(TextOf(page, IDC_SINGLE_EDIT), "255");
    EXPECT_EQ(TextOf(page, IDC_LUM_EDIT), "255") << "the hidden boxes follow";
    EXPECT_EQ(TextOf(page, IDC_CHROM_EDIT), "255");
    SetText(page, IDC_SHARPEN_EDIT, "250");
    EXPECT_EQ(TextOf(page, IDC_SHARPEN_EDIT), "100");

    Click(frame, IDCANCEL);
  });
  EXPECT_EQ(report.at("result"), "1");
  ExpectUnchangedSettings(report);
  ASSERT_GT(compressed.size(), 3u);
  EXPECT_EQ(compressed.substr(compressed.size() - 3), "Mb ") << "1800 x 1200 at the finest quality";
}

// The widest values the statistics fields show for photographs up to
// twelve million pixels: sizes in the tens of millions, ratios in the
// thousands, nearly an hour for a megabyte at the slowest modem speed and
// hours for a twelve-megapixel photograph at the finest quality (about
// 2.1 MB); and the widest numbers of the sharpening and thumbnail-size
// boxes. Each is measured in its field's font against the field's
// formatting rectangle as the page has set the field up.
TEST_F(CompressionDialog, TheWidestValuesFitTheirFields) {
  struct FieldCase {
    const char* name;
    int field;
    std::string text;
  };
  const FieldCase cases[] = {
      {"original, millions", IDC_ORIGINAL_SIZE, omb_stats::OriginalSizeText(36'864'000)},
      {"original, thousands", IDC_ORIGINAL_SIZE, omb_stats::OriginalSizeText(999'999)},
      {"compressed, millions", IDC_COMPRESSED_SIZE, omb_stats::CompressedSizeText(12'345'678)},
      {"compressed, thousands", IDC_COMPRESSED_SIZE, omb_stats::CompressedSizeText(999'999)},
      {"ratio in the thousands", IDC_RATIO, omb_stats::RatioText(36'864'000, 12'000)},
      {"minutes and seconds", IDC_DOWNLOAD_TIME, omb_stats::DownloadTimeText(1'000'000, 2400)},
      {"a photograph at 33600", IDC_DOWNLOAD_TIME, omb_stats::DownloadTimeText(1'160'000, 33600)},
      {"hours", IDC_DOWNLOAD_TIME, omb_stats::DownloadTimeText(2'100'000, 2400)},
      // The boxes beside up-down controls, which take their right part.
      {"the largest sharpening", IDC_SHARPEN_EDIT, "100"},
      {"a thumbnail width of a photograph", IDC_THUMB_WIDTH, "4000"},
      {"a thumbnail height of a photograph", IDC_THUMB_HEIGHT, "3000"},
  };
  Run(PatternOptions(), [&](HWND frame) {
    ASSERT_TRUE(WaitForPreview(frame));
    for (int tab : {0, 1}) {
      HWND page = PageOf(frame, tab);
      ASSERT_TRUE(page);
      for (const FieldCase& test : cases) {
        SCOPED_TRACE(std::string(test.name) + " \"" + test.text + "\" on tab " + std::to_string(tab));
        HWND field = GetDlgItem(page, test.field);
        if (!field && (test.field == IDC_THUMB_WIDTH || test.field == IDC_THUMB_HEIGHT) && tab == 0) continue;
        ASSERT_TRUE(field);
        SetWindowTextA(field, test.text.c_str());
        RECT format{};
        SendMessageA(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
        HDC dc = GetDC(field);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(field, WM_GETFONT, 0, 0)));
        SIZE extent{};
        GetTextExtentPoint32A(dc, test.text.c_str(), static_cast<int>(test.text.size()), &extent);
        SelectObject(dc, old);
        ReleaseDC(field, dc);
        EXPECT_LE(extent.cx, format.right - format.left);
      }
    }
    Click(frame, IDCANCEL);
  });
}

TEST_F(CompressionDialog, OkStoresTheImagePageSettings) {
  dialoghost::SessionOptions options = PatternOptions();
  const Report report = Run(options, [&](HWND frame) {
    ASSERT_TRUE(WaitForPreview(frame));
    HWND page = PageOf(frame, 0);
    SetText(page, IDC_SINGLE_EDIT, "40");
    SetText(page, IDC_SHARPEN_EDIT, "30");
    Click(page, IDC_PROGRESSIVE);
    Click(page, IDC_CREATE_THUMBNAIL);
    // No help file is installed here: Help and the logo must not block the
    // dialog in the help viewer's error box (the sent clicks would not return).
    Click(frame, IDC_HELP_BUTTON);
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_PAGE_LOGO, STN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(page, IDC_PAGE_LOGO)));
    Click(frame, IDOK);
  });
  EXPECT_EQ(report.at("result"), "0");
  EXPECT_EQ(report.at("image.lumQuality"), "40");
  EXPECT_EQ(report.at("image.chromQuality"), "40");
  EXPECT_EQ(report.at("image.sharpen"), "30");
  EXPECT_EQ(report.at("image.progressive"), "1");
  EXPECT_EQ(report.at("image.createThumbnail"), "1");
  EXPECT_EQ(report.at("thumb.createThumbnail"), "1") << "taken from the image page";
  EXPECT_EQ(report.at("thumb.lumQuality"), report.at("start.thumb.lumQuality"));
}

// Setting the controls up is no change: in the single layout the stored
// chrominance survives an OK without changes.
TEST_F(CompressionDialog, OpeningChangesNoSetting) {
  const Report report = Run(
      PatternOptions(),
      [&](HWND frame) {
        ASSERT_TRUE(WaitForPreview(frame));
        HWND page = PageOf(frame, 0);
        EXPECT_EQ(TextOf(page, IDC_SINGLE_EDIT), "10");
        EXPECT_EQ(SendMessageA(GetDlgItem(page, IDC_SINGLE_SLIDER), TBM_GETPOS, 0, 0), 10);
        EXPECT_EQ(SendMessageA(GetDlgItem(page, IDC_SINGLE_SLIDER), TBM_GETRANGEMAX, 0, 0), 255);
        EXPECT_EQ(SendMessageA(GetDlgItem(page, IDC_CHROM_SLIDER), TBM_GETPOS, 0, 0), 50);
        EXPECT_EQ(IsDlgButtonChecked(page, IDC_PROGRESSIVE), BST_CHECKED);
        EXPECT_EQ(TextOf(page, IDC_SHARPEN_EDIT), "7");
        Click(frame, IDOK);
      },
      [](TPluginGlobals& globals) {
        globals.imageSettings.lumQuality = 10;
        globals.imageSettings.chromQuality = 50;
        globals.imageSettings.progressive = 1;
        globals.imageSettings.sharpen = 7;
      });
  EXPECT_EQ(report.at("result"), "0");
  EXPECT_EQ(report.at("image.lumQuality"), "10");
  EXPECT_EQ(report.at("image.chromQuality"), "50");
  EXPECT_EQ(report.at("image.progressive"), "1");
  EXPECT_EQ(report.at("image.sharpen"), "7");
}

TEST_F(CompressionDialog, TheCloseBoxAndEscapeCancel) {
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "close box");
    dialoghost::SessionOptions options = PatternOptions();
    const Report report = Run(options, [&](HWND frame) {
      ASSERT_TRUE(WaitForPreview(frame));
      HWND page = PageOf(frame, 0);
      SetText(page, IDC_SINGLE_EDIT, "99");
      if (escape) {
        // Through the dialog's keyboard handling, as a key press in a box.
        PostMessageA(GetDlgItem(page, IDC_SINGLE_EDIT), WM_KEYDOWN, VK_ESCAPE, 0);
      } else {
        SendMessageA(frame, WM_CLOSE, 0, 0);
      }
      EXPECT_TRUE(WaitFor([&] { return !IsWindow(frame); }));
    });
    EXPECT_EQ(report.at("result"), "1");
    ExpectUnchangedSettings(report);
  }
}

// A preview whose allocation fails (the progressive coder's state, made at
// the first progressive preview) ends the dialog, the error leaves
// RunCompressionDialog and every block the dialog made is released.
TEST_F(CompressionDialog, AFailingPreviewEndsTheDialogWithItsErrorAndNoLeak) {
  dialoghost::SessionOptions options;
  options.imagePath = Photo("pier-gray-1600x1000.pgm");
  options.gray = true;
  options.globalBytes = true;
  bool closed = false;
  const Report report = Run(options, [&](HWND frame) {
    ASSERT_TRUE(WaitForPreview(frame));
    Click(PageOf(frame, 0), IDC_PROGRESSIVE);
    plat::testing::FailAllocationAfter(0);
    SendMessageA(frame, WM_COMMAND, MAKEWPARAM(IDC_PREVIEW_BUTTON, BN_CLICKED), 0);
    closed = WaitFor([&] { return !IsWindow(frame); });
  });
  EXPECT_TRUE(closed) << "the dialog ends by itself";
  EXPECT_EQ(report.at("result"), "-1");
  EXPECT_EQ(report.at("error"), "1005");
  EXPECT_EQ(report.at("global_bytes_after"), report.at("global_bytes_before"));
  ExpectUnchangedSettings(report);
}

TEST_F(CompressionDialog, GrayscaleDisablesTheChrominanceControls) {
  dialoghost::SessionOptions options;
  options.imagePath = Photo("pier-gray-1600x1000.pgm");
  options.gray = true;
  const Report report = Run(options, [&](HWND frame) {
    ASSERT_TRUE(WaitForPreview(frame));
    HWND page = PageOf(frame, 0);
    EXPECT_EQ(TextOf(page, IDC_ORIGINAL_SIZE), "1,600 Mb ");
    for (int id : {IDC_CHROM_SLIDER, IDC_CHROM_EDIT, IDC_CHROM_LABEL})
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, id))) << id;
    for (int id : {IDC_LUM_SLIDER, IDC_LUM_EDIT, IDC_SINGLE_SLIDER, IDC_SINGLE_EDIT})
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, id))) << id;
    Click(frame, IDOK);
  });
  EXPECT_EQ(report.at("result"), "0");
}

// What the pane shows is the reconstruction, one pixel per pixel: centred
// when the image fits, panned by dragging when it does not, through GDI or
// the host's display routine (which leaves out the outermost pixels).
struct PaneCase {
  const char* name;
  int width, height;
  bool hostKnown;
  int dragX, dragY;  // mouse movement while the button is held
};

TEST_F(CompressionDialog, ThePaneShowsTheReconstructionWhereThePanPutsIt) {
  const PaneCase cases[] = {
      {"small image centred, GDI", 97, 61, false, 0, 0},
      {"small image, dragging changes nothing", 97, 61, false, 30, 20},
      {"small image centred, host display", 97, 61, true, 0, 0},
      {"large image panned, GDI", 900, 700, false, 40, 25},
      {"large image dragged past the edges, GDI", 900, 700, false, -3000, 3000},
      {"large image panned, host display", 900, 700, true, -35, -15},
  };
  for (const PaneCase& test : cases) {
    SCOPED_TRACE(test.name);
    dialoghost::SessionOptions options;
    options.imagePath = PatternFile(test.width, test.height);
    options.hostKnown = test.hostKnown;
    const int callsBefore = dialoghost::DialogSession::DisplayCalls();
    TPluginGlobals* globals = nullptr;
    int mismatches = -1, compared = 0;
    Run(
        options,
        [&](HWND frame) {
          ASSERT_TRUE(WaitForPreview(frame));
          HWND pane = dialog::state.imagePage->Pane();
          RECT client{};
          GetClientRect(pane, &client);
          const int W = client.right, H = client.bottom, w = test.width, h = test.height;
          // Press in the middle of the drawn image and drag.
          const int startX = W / 2, startY = H / 2;
          SendMessageA(pane, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(startX, startY));
          SendMessageA(pane, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(startX + test.dragX, startY + test.dragY));
          SendMessageA(pane, WM_LBUTTONUP, 0, MAKELPARAM(startX + test.dragX, startY + test.dragY));
          UpdateWindow(pane);
          Picture picture;
          ASSERT_TRUE(WaitFor([&] {
            UpdateWindow(pane);
            return dialog_test::GrabClient(pane, &picture);
          }));
          // Where the image should be, from the placement rules.
          auto axis = [](int image, int paneSize, int drag, int* dest, int* first) {
            if (image <= paneSize) {
              *dest = (paneSize - image) >> 1;
              *first = 0;
              return image;
            }
            const int maxPan = (image - paneSize) >> 1;
            const int pan = std::max(-maxPan, std::min(maxPan, -drag));
            *dest = 1;
            *first = ((image - paneSize) >> 1) + pan;
            return paneSize - 2;
          };
          int destX, destY, firstX, firstY;
          int shownW = axis(w, W, test.dragX, &destX, &firstX);
          int shownH = axis(h, H, test.dragY, &destY, &firstY);
          const int inset = test.hostKnown ? 1 : 0;  // the host is given the part without its border
          shownW -= 2 * inset;
          shownH -= 2 * inset;
          const BITMAPINFOHEADER* dib = globals->imageDib;
          const auto* bits = static_cast<const uint8_t*>(globals->previewBits);
          const int stride = ((w * 3 + 3) / 4) * 4;
          mismatches = 0;
          for (int y = 0; y < shownH; ++y) {
            for (int x = 0; x < shownW; ++x) {
              const int ix = firstX + inset + x, iy = firstY + inset + y;
              const uint8_t* shown = picture.At(destX + x, destY + y);
              // GDI: bottom-up blue-green-red; host: top-down red-green-blue.
              const uint8_t* p = test.hostKnown ? bits + iy * stride + ix * 3
                                                : bits + (dib->biHeight - 1 - iy) * stride + ix * 3;
              const uint8_t b = test.hostKnown ? p[2] : p[0];
              const uint8_t r = test.hostKnown ? p[0] : p[2];
              if (shown[0] != b || shown[1] != p[1] || shown[2] != r) ++mismatches;
              ++compared;
            }
          }
          // Around a small image the pane shows no image pixel.
          if (w < W) {
            const uint8_t* corner = picture.At(0, 0);
            const uint8_t* inside = picture.At(destX + 5, destY + 5);
            EXPECT_FALSE(corner[0] == inside[0] && corner[1] == inside[1] && corner[2] == inside[2]);
          }
          Click(frame, IDCANCEL);
        },
        [&](TPluginGlobals& g) { globals = &g; });
    EXPECT_EQ(mismatches, 0) << "of " << compared;
    EXPECT_GT(compared, 1000);
    const int calls = dialoghost::DialogSession::DisplayCalls() - callsBefore;
    if (test.hostKnown) {
      EXPECT_GT(calls, 0);
    } else {
      EXPECT_EQ(calls, 0) << "an unknown host's routine is not used";
    }
  }
}

TEST_F(CompressionDialog, TheThumbnailTabAsksForTheThumbnailFirst) {
  dialoghost::SessionOptions options = PatternOptions();
  const DWORD dialogThread = GetCurrentThreadId();
  const Report report = Run(options, [&](HWND frame) {
    ASSERT_TRUE(WaitForPreview(frame));
    HWND imagePage = PageOf(frame, 0);
    HWND thumbnailPage = PageOf(frame, 1);
    for (int answer : {IDNO, IDYES}) {
      SCOPED_TRACE(answer == IDNO ? "No" : "Yes");
      dialog_test::PostTabClick(frame, 1);
      HWND question = dialog_test::WaitForWindow(dialogThread, "Confirm");
      ASSERT_TRUE(question);
      char text[256] = {};
      GetDlgItemTextA(question, 0xFFFF, text, sizeof text);
      EXPECT_EQ(std::string(text),
                "You haven't choosen thumbnail generation option.\nDo you want to choose it now?");
      Click(question, answer);
      ASSERT_TRUE(WaitFor([&] { return !IsWindow(question); }));
      const int tab = answer == IDYES ? 1 : 0;
      ASSERT_TRUE(WaitFor([&] { return dialog_test::SelectedTab(frame) == tab; }));
      ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(answer == IDYES ? thumbnailPage : imagePage) != 0; }));
      EXPECT_EQ(IsDlgButtonChecked(imagePage, IDC_CREATE_THUMBNAIL) == BST_CHECKED, answer == IDYES);
      EXPECT_EQ(IsWindowVisible(imagePage) != 0, answer == IDNO);
      EXPECT_EQ(IsWindowVisible(thumbnailPage) != 0, answer == IDYES);
    }
    Click(frame, IDOK);
  });
  EXPECT_EQ(report.at("result"), "0");
  EXPECT_EQ(report.at("image.createThumbnail"), "1");
  EXPECT_EQ(report.at("thumb.createThumbnail"), "1");
}

TEST_F(CompressionDialog, OptionsGoStraightIntoTheSettingsAndSwitchTheQualityLayout) {
  dialoghost::SessionOptions options = PatternOptions();
  const DWORD dialogThread = GetCurrentThreadId();
  const Report report = Run(
      options,
      [&](HWND frame) {
        ASSERT_TRUE(WaitForPreview(frame));
        HWND page = PageOf(frame, 0);
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, IDC_LUM_SLIDER)));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_SINGLE_SLIDER)));
        int width = 0, height = 0;
        std::vector<unsigned char> rows;
        if (testhost::GrabSettledWindow(frame, &width, &height, &rows))  // to look at
          testhost::WriteBmp(omb_test::OutputPath("dialog_separate_quality.bmp"), width, height, rows);
        SetText(page, IDC_LUM_EDIT, "30");
        SetText(page, IDC_CHROM_EDIT, "60");

        // Cancel in the options dialog changes nothing.
        dialog_test::PostClick(frame, IDC_OPTIONS_BUTTON);
        HWND cancelled = dialog_test::WaitForWindow(dialogThread, "Options");
        ASSERT_TRUE(cancelled);
        Click(cancelled, IDC_OPT_SEPARATE_QUALITY);
        Click(cancelled, IDC_OPT_LOCK_SLIDERS);
        SetText(cancelled, IDC_OPT_DELAY, "5");
        Click(cancelled, IDCANCEL);
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(cancelled); }));
        EXPECT_EQ(dialog::Config().separateQuality, 1);
        EXPECT_EQ(dialog::Config().lockSliders, 1);
        EXPECT_EQ(dialog::Config().previewDelay, 1500);
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, IDC_LUM_SLIDER)));

        dialog_test::PostClick(frame, IDC_OPTIONS_BUTTON);
        HWND box = dialog_test::WaitForWindow(dialogThread, "Options");
        ASSERT_TRUE(box);
        EXPECT_TRUE(SizeInDialogUnits(box, 147, 90));
        EXPECT_EQ(GetWindow(box, GW_OWNER), frame) << "owned by the pane's top-level window";
        EXPECT_TRUE(GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_CONTEXTHELP);
        HWND speeds = GetDlgItem(box, IDC_OPT_MODEM_SPEED);
        EXPECT_EQ(SendMessageA(speeds, CB_GETCOUNT, 0, 0), 6) << "the stored speed is added";
        char selected[16] = {};
        SendMessageA(speeds, CB_GETLBTEXT, SendMessageA(speeds, CB_GETCURSEL, 0, 0),
                     reinterpret_cast<LPARAM>(selected));
        EXPECT_EQ(std::string(selected), "57600");
        EXPECT_EQ(TextOf(box, IDC_OPT_DELAY), "1500");
        SetText(box, IDC_OPT_DELAY, "");
        EXPECT_EQ(TextOf(box, IDC_OPT_DELAY), "1");
        SetText(box, IDC_OPT_DELAY, "2000000");
        EXPECT_EQ(TextOf(box, IDC_OPT_DELAY), "1000000");
        Click(box, IDC_OPT_AUTO_PREVIEW);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(box, IDC_OPT_DELAY)));
        Click(box, IDC_OPT_AUTO_PREVIEW);
        Click(box, IDC_OPT_SEPARATE_QUALITY);
        Click(box, IDC_OPT_HELP);  // returns: no help file, no blocking viewer
        Click(box, IDOK);
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));

        ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(GetDlgItem(page, IDC_SINGLE_SLIDER)) != 0; }));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_LUM_SLIDER)));
        EXPECT_EQ(TextOf(page, IDC_DOWNLOAD_LABEL), "Download time (57600 bps):");
        EXPECT_EQ(TextOf(page, IDC_CHROM_EDIT), "30") << "chrominance follows luminance";
        EXPECT_EQ(dialog::state.imagePage->Settings().chromQuality, 30);
        Click(frame, IDCANCEL);
      },
      [](TPluginGlobals& globals) {
        globals.config->modemSpeed = 57600;
        globals.config->separateQuality = 1;
      });
  EXPECT_EQ(report.at("result"), "1");
  ExpectUnchangedSettings(report);
  EXPECT_EQ(report.at("config.separateQuality"), "0") << "kept although the dialog was cancelled";
  EXPECT_EQ(report.at("config.previewDelay"), "1000000");
  EXPECT_EQ(report.at("config.modemSpeed"), "57600");
  EXPECT_EQ(report.at("config.autoPreview"), "1");
}

// An encoder that cannot be made: the dialog does not open, the memory
// message is shown and the run sees a cancel, with nothing left allocated.
TEST_F(CompressionDialog, ASetUpFailureShowsTheMemoryMessageAndCancels) {
  dialoghost::SessionOptions options = PatternOptions();
  options.failAllocAfter = 2;
  options.globalBytes = true;
  dialoghost::DialogSession session;
  std::string error;
  ASSERT_TRUE(session.Prepare(options, &error)) << error;
  const DWORD dialogThread = GetCurrentThreadId();
  std::string text;
  std::thread robot([&] {
    HWND box = dialog_test::WaitForWindow(dialogThread, "Error!");
    if (!box) return;
    text = TextOf(box, 0xFFFF);
    Click(box, IDOK);
  });
  std::ostringstream out;
  session.Run(out);
  robot.join();
  const Report report = dialog_test::ParseReport(out.str());
  EXPECT_EQ(text, "Not enough memory to perform operation.");
  EXPECT_EQ(report.at("result"), "1");
  EXPECT_EQ(report.at("global_bytes_after"), report.at("global_bytes_before"));
  ExpectUnchangedSettings(report);
}

// A change schedules a preview only with "Auto preview"; Preview runs one
// at once either way and ends what was scheduled.
TEST_F(CompressionDialog, ChangesScheduleAPreviewOnlyWithAutoPreview) {
  for (const bool autoPreview : {true, false}) {
    SCOPED_TRACE(autoPreview ? "auto preview on" : "auto preview off");
    Run(
        PatternOptions(300, 200),
        [&](HWND frame) {
          ASSERT_TRUE(WaitForPreview(frame));
          HWND page = PageOf(frame, 0);
          const std::string finest = TextOf(page, IDC_COMPRESSED_SIZE);
          EXPECT_FALSE(dialog::state.imagePage->PreviewPending());
          SetText(page, IDC_SINGLE_EDIT, "200");
          EXPECT_EQ(dialog::state.imagePage->PreviewPending(), autoPreview);
          EXPECT_EQ(TextOf(page, IDC_COMPRESSED_SIZE), finest) << "no compression at the change itself";
          SendMessageA(frame, WM_COMMAND, MAKEWPARAM(IDC_PREVIEW_BUTTON, BN_CLICKED), 0);
          EXPECT_TRUE(WaitFor([&] { return TextOf(page, IDC_COMPRESSED_SIZE) != finest; }))
              << "coarser quality, smaller file";
          EXPECT_TRUE(WaitFor([&] { return !dialog::state.imagePage->PreviewPending(); }));
          // Wanting a thumbnail schedules the thumbnail page's preview.
          EXPECT_FALSE(dialog::state.thumbnailPage->PreviewPending());
          Click(page, IDC_CREATE_THUMBNAIL);
          EXPECT_EQ(dialog::state.thumbnailPage->PreviewPending(), autoPreview);
          Click(frame, IDCANCEL);
        },
        [&](TPluginGlobals& globals) {
          globals.config->autoPreview = autoPreview ? 1 : 0;
          globals.config->previewDelay = 1000000;  // never fires during the test
        });
  }
}

// The dump of the last preview is the reconstruction as a top-down image in
// the file's own channel order, whichever layout the buffer was kept in:
// close to the source at the finest quality, far from a flipped source.
TEST_F(CompressionDialog, TheDumpedPreviewIsTheReconstructionUpright) {
  for (const bool hostKnown : {false, true}) {
    SCOPED_TRACE(hostKnown ? "host display" : "GDI");
    dialoghost::SessionOptions options = PatternOptions();
    options.hostKnown = hostKnown;
    options.dumpPreview = omb_test::OutputPath(hostKnown ? "dialog_dump_host.ppm" : "dialog_dump_gdi.ppm");
    const Report report = Run(options, [&](HWND frame) {
      ASSERT_TRUE(WaitForPreview(frame));
      Click(frame, IDCANCEL);
    });
    EXPECT_EQ(report.count("dump_error"), 0u) << report.at("dump_error");
    ombjpeg::Image dump, source;
    ombjpeg::ImageFileKind kind;
    std::string error;
    ASSERT_TRUE(ombjpeg::ReadImageFile(options.dumpPreview, &dump, &kind, &error)) << error;
    ASSERT_TRUE(ombjpeg::ReadImageFile(options.imagePath, &source, &kind, &error)) << error;
    ASSERT_EQ(dump.pixels.size(), source.pixels.size());
    const size_t row = static_cast<size_t>(source.width) * 3;
    double upright = 0, flipped = 0, swapped = 0;
    for (int y = 0; y < source.height; ++y) {
      for (size_t i = 0; i < row; ++i) {
        const int shown = dump.pixels[y * row + i];
        upright += std::abs(shown - source.pixels[y * row + i]);
        flipped += std::abs(shown - source.pixels[(source.height - 1 - y) * row + i]);
        const size_t other = i - i % 3 + (2 - i % 3);  // red and blue exchanged
        swapped += std::abs(shown - source.pixels[y * row + other]);
      }
    }
    const double count = static_cast<double>(source.pixels.size());
    EXPECT_LT(upright / count, 6.0);
    EXPECT_GT(flipped / count, 2 * upright / count);
    EXPECT_GT(swapped / count, 2 * upright / count);
  }
}

// The pane's hands: each cursor resource holds a 32 x 32 and a 16 x 16
// monochrome image with its own hot spot, and the two hands differ.
TEST(DialogResources, HandCursorsHaveBothSizesWithTheirHotSpots) {
  struct CursorCase {
    int size, hotX, hotY;
  };
  const CursorCase cases[] = {{32, 17, 5}, {16, 8, 7}};
  for (const CursorCase& test : cases) {
    std::vector<std::vector<uint8_t>> masks;
    for (int id : {IDCUR_OPEN_HAND, IDCUR_CLOSED_HAND}) {
      SCOPED_TRACE(std::to_string(id) + " at " + std::to_string(test.size));
      HCURSOR cursor = static_cast<HCURSOR>(
          LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), IMAGE_CURSOR, test.size, test.size, 0));
      ASSERT_TRUE(cursor);
      ICONINFO info{};
      ASSERT_TRUE(GetIconInfo(cursor, &info));
      EXPECT_FALSE(info.fIcon);
      EXPECT_EQ(info.xHotspot, static_cast<DWORD>(test.hotX));
      EXPECT_EQ(info.yHotspot, static_cast<DWORD>(test.hotY));
      BITMAP mask{};
      GetObjectA(info.hbmMask, sizeof mask, &mask);
      EXPECT_EQ(mask.bmWidth, test.size);
      EXPECT_EQ(mask.bmHeight, 2 * test.size) << "monochrome: AND and XOR masks";
      std::vector<uint8_t> bits(static_cast<size_t>(mask.bmWidthBytes) * mask.bmHeight);
      GetBitmapBits(info.hbmMask, static_cast<LONG>(bits.size()), bits.data());
      masks.push_back(bits);
      DeleteObject(info.hbmMask);
      if (info.hbmColor) DeleteObject(info.hbmColor);
      DestroyCursor(cursor);
    }
    EXPECT_NE(masks[0], masks[1]) << "open and closed hands are different pictures";
  }
}

// The lock copies the image page's quality into the thumbnail page's boxes
// of the same ids, one way only. The thumbnail page of this build has no
// quality boxes of its own yet, so the robot gives it three (its own
// windows: the page's writes into them reach the robot while it waits in a
// sent message, and their change notifications reach the page).
struct LockCase {
  const char* name;
  bool lock, thumbnail, separate;
  int edit;        // the image page's box typed into
  int thumbLum, thumbChrom;  // the thumbnail's qualities afterwards, from 5 / 6
};

TEST_F(CompressionDialog, LockedSlidersCopyTheImageQualityToTheThumbnailOnly) {
  const LockCase cases[] = {
      {"locked, single box sets both", true, true, false, IDC_SINGLE_EDIT, 77, 77},
      {"locked, separate luminance", true, true, true, IDC_LUM_EDIT, 77, 6},
      {"locked, separate chrominance", true, true, true, IDC_CHROM_EDIT, 5, 77},
      {"no thumbnail wanted", true, false, false, IDC_SINGLE_EDIT, 5, 6},
      {"not locked", false, true, false, IDC_SINGLE_EDIT, 5, 6},
  };
  for (const LockCase& test : cases) {
    SCOPED_TRACE(test.name);
    int thumbLum = -1, thumbChrom = -1, imageLum = -1;
    Run(
        PatternOptions(),
        [&](HWND frame) {
          ASSERT_TRUE(WaitForPreview(frame));
          HWND image = PageOf(frame, 0);
          HWND thumbnail = PageOf(frame, 1);
          std::vector<HWND> boxes;
          for (int id : {IDC_LUM_EDIT, IDC_CHROM_EDIT, IDC_SINGLE_EDIT})
            boxes.push_back(CreateWindowExA(0, "EDIT", "", WS_CHILD | ES_NUMBER, 0, 0, 30, 12, thumbnail,
                                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr));
          if (test.thumbnail) Click(image, IDC_CREATE_THUMBNAIL);
          SetText(image, test.edit, "77");
          thumbLum = dialog::state.thumbnailPage->Settings().lumQuality;
          thumbChrom = dialog::state.thumbnailPage->Settings().chromQuality;
          // The other way round: the thumbnail's own box leaves the image alone.
          SetText(thumbnail, IDC_SINGLE_EDIT, "150");
          EXPECT_EQ(dialog::state.thumbnailPage->Settings().lumQuality, 150);
          imageLum = dialog::state.imagePage->Settings().lumQuality;
          for (HWND box : boxes) DestroyWindow(box);
          Click(frame, IDCANCEL);
        },
        [&](TPluginGlobals& globals) {
          globals.config->lockSliders = test.lock;
          globals.config->separateQuality = test.separate;
          globals.thumbSettings.lumQuality = 5;
          globals.thumbSettings.chromQuality = 6;
        });
    EXPECT_EQ(thumbLum, test.thumbLum);
    EXPECT_EQ(thumbChrom, test.thumbChrom);
    EXPECT_EQ(imageLum, test.edit == IDC_CHROM_EDIT ? 0 : 77);
  }
}

// After the delay the timer's preview follows the last change by itself,
// and the timer is idle again.
TEST_F(CompressionDialog, TheAutoPreviewFollowsTheLastChange) {
  Run(
      PatternOptions(300, 200),
      [&](HWND frame) {
        ASSERT_TRUE(WaitForPreview(frame));
        HWND page = PageOf(frame, 0);
        const std::string finest = TextOf(page, IDC_COMPRESSED_SIZE);
        SetText(page, IDC_SINGLE_EDIT, "120");
        SetText(page, IDC_SINGLE_EDIT, "200");
        EXPECT_TRUE(WaitFor([&] { return TextOf(page, IDC_COMPRESSED_SIZE) != finest; }));
        EXPECT_TRUE(WaitFor([&] { return !dialog::state.imagePage->PreviewPending(); }));
        Click(frame, IDOK);
      },
      [](TPluginGlobals& globals) { globals.config->previewDelay = 20; });
}

// ombdialoghost as another process sees it: its report, the dump of the
// preview and the failure injection from its command line.
// Set-up takes three allocations (the encoder's buffers); the fourth is the
// first block of the first preview's output stream, whose failure inside
// the encoder reaches the run as TOBError 1005.
TEST(DialogHostProgram, ReportsAFailingFirstPreviewWithoutALeak) {
  const std::string image = PatternFile(97, 61);
  shell_test::HostRun run = shell_test::RunTestHost(
      "ombdialoghost.exe", {image, "--fail-alloc-after", "3", "--global-bytes"});
  ASSERT_FALSE(run.lines.empty()) << run.errors;
  EXPECT_EQ(run.lines.front(), "result=-1") << run.Output();
  const Report report = dialog_test::ParseReport(run.Output());
  EXPECT_EQ(report.at("error"), "1005");
  EXPECT_EQ(report.at("global_bytes_after"), report.at("global_bytes_before"));
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSettingsKey);
}

TEST(DialogHostProgram, RefusesABadCommandLine) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"--fail-alloc-after"}, {"a.ppm", "--frobnicate"}, {"missing-file.ppm"}}) {
    shell_test::HostRun run = shell_test::RunTestHost("ombdialoghost.exe", arguments);
    EXPECT_EQ(run.exitCode, 2u) << run.Output();
    EXPECT_NE(run.errors.find("ombdialoghost: "), std::string::npos) << run.errors;
  }
}

}  // namespace
