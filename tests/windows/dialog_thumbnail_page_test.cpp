// The thumbnail page of the compression dialog, driven in this process: the
// dialog runs on the test's thread (as on the host's) through the dialog
// session of ombdialoghost, and a robot thread types, slides and clicks
// into it, waits for the previews it causes and reads the page back; and a
// screenshot of a smart-cut thumbnail.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <wincodec.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "about_robot.h"
#include "window_capture.h"
#include "dialog/thumbnail_page.h"
#include "dialog_session.h"
#include "ombjplug/config_param.h"
#include "resources/resource_ids.h"
#include "support/test_images.h"

namespace {

using dialog::ThumbnailPreviewCount;
using dialog::ThumbnailScalingCount;

// --- The dialog, driven -------------------------------------------------------

constexpr char kSettingsKey[] = "software\\Ombrel Technologies\\Ombrel JPEG plug-in\\2.1";
constexpr char kFrameTitle[] = "Ombrel JPEG for Adobe Photoshop";
constexpr DWORD kPoll = 10;
constexpr int kPatience = 2000;  // polls: 20 s for a window or a preview

// A PPM test image in the build tree.
std::string WriteImage(const std::string& name, int width, int height) {
  const std::string path = omb_test::OutputPath(name);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return path;
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const omb_test::Rgb c = omb_test::PatternPixel(x, y, width, height);
      const unsigned char rgb[3] = {c.r, c.g, c.b};
      std::fwrite(rgb, 1, 3, file);
    }
  std::fclose(file);
  return path;
}

// What the robot saw, read by the test after the dialog.
struct Observations {
  bool found = false;
  std::vector<std::string> problems;
  std::vector<std::pair<std::string, std::string>> texts;  // (what, text)
  std::vector<std::pair<std::string, int>> numbers;        // (what, value)

  std::string Text(const std::string& what) const {
    for (const auto& t : texts)
      if (t.first == what) return t.second;
    return "(not read)";
  }
  int Number(const std::string& what) const {
    for (const auto& n : numbers)
      if (n.first == what) return n.second;
    return -9999;
  }
};

// The robot's view of the running dialog. Everything it sends is handled
// on the dialog's thread; it only waits and reads.
class Robot {
 public:
  Robot(HWND frame, HWND page, Observations* seen) : frame_(frame), page_(page), seen_(seen) {}

  HWND Page() const { return page_; }
  HWND Frame() const { return frame_; }

  void Type(int edit, const char* text) { SendMessageA(GetDlgItem(page_, edit), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)); }
  void Click(int control) { SendMessageA(GetDlgItem(page_, control), BM_CLICK, 0, 0); }
  void SlideCut(int position) {
    HWND slider = GetDlgItem(page_, IDC_CUT_SLIDER);
    SendMessageA(slider, TBM_SETPOS, TRUE, position);
    SendMessageA(page_, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position), reinterpret_cast<LPARAM>(slider));
  }
  // What the frame's Preview button does for the thumbnail tab.
  void PressPreview() { SendMessageA(page_, WM_COMMAND, MAKEWPARAM(IDC_PREVIEW_BUTTON, BN_CLICKED), 0); }

  // Waits until the thumbnail previews reach count; false (recorded) when
  // they do not.
  bool WaitForPreviews(int count, const std::string& after) {
    for (int i = 0; i < kPatience; ++i) {
      if (ThumbnailPreviewCount() >= count) return true;
      Sleep(kPoll);
    }
    seen_->problems.push_back("no thumbnail preview after " + after);
    return false;
  }

  std::string TextOf(int control) const {
    char text[256] = {};
    GetDlgItemTextA(page_, control, text, sizeof text);
    return text;
  }
  void Note(const std::string& what, const std::string& text) { seen_->texts.emplace_back(what, text); }
  void Note(const std::string& what, int value) { seen_->numbers.emplace_back(what, value); }

 private:
  HWND frame_, page_;
  Observations* seen_;
};

struct FindContext {
  HWND frame = nullptr;
};

BOOL CALLBACK FindFrame(HWND window, LPARAM context) {
  char title[64] = {};
  GetWindowTextA(window, title, sizeof title);
  if (std::string(title) == kFrameTitle && IsWindowVisible(window)) {
    reinterpret_cast<FindContext*>(context)->frame = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindThumbnailPage(HWND window, LPARAM context) {
  if (GetDlgItem(window, IDC_CUT_SLIDER)) {
    *reinterpret_cast<HWND*>(context) = window;
    return FALSE;
  }
  return TRUE;
}

// Every test owns the settings key while it runs (the session reads it and
// saves it at its end); the other test programs of the build that use it
// take the same lock.
class ThumbnailPageDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lock_ = CreateMutexA(nullptr, FALSE, "OmbrelSettingsKeyTestLock");
    ASSERT_NE(lock_, nullptr);
    const DWORD wait = WaitForSingleObject(lock_, INFINITE);
    ASSERT_TRUE(wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSettingsKey);
  }
  void TearDown() override {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSettingsKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\Ombrel Technologies\\Ombrel JPEG plug-in");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\Ombrel Technologies");
    if (lock_) {
      ReleaseMutex(lock_);
      CloseHandle(lock_);
    }
  }

  struct Outcome {
    int result = -2;
    std::string report;
    TWriteInfo thumbSettings{};
    Observations seen;
  };

  // Runs the dialog over the image with the settings that prepare() sets,
  // while drive() works the thumbnail page from the robot thread; the robot
  // waits for the first thumbnail preview before it starts and presses OK
  // when it is done.
  Outcome RunDialog(const std::string& image, const std::function<void(TPluginGlobals&)>& prepare,
                    const std::function<void(Robot&)>& drive) {
    Outcome outcome;
    dialoghost::SessionOptions options;
    options.imagePath = image;
    dialoghost::DialogSession session;
    std::string error;
    if (!session.Prepare(options, &error)) {
      ADD_FAILURE() << error;
      return outcome;
    }
    TPluginGlobals& globals = session.Globals();
    globals.config->autoPreview = 1;
    globals.config->previewDelay = 40;
    prepare(globals);

    const DWORD dialogThread = GetCurrentThreadId();
    const int previewsBefore = ThumbnailPreviewCount();
    std::thread robot([&] {
      FindContext find;
      for (int i = 0; i < kPatience && !find.frame; ++i) {
        EnumThreadWindows(dialogThread, FindFrame, reinterpret_cast<LPARAM>(&find));
        if (!find.frame) Sleep(kPoll);
      }
      if (!find.frame) return;
      HWND page = nullptr;
      EnumChildWindows(find.frame, FindThumbnailPage, reinterpret_cast<LPARAM>(&page));
      outcome.seen.found = page != nullptr;
      if (page) {
        Robot r(find.frame, page, &outcome.seen);
        if (r.WaitForPreviews(previewsBefore + 1, "the dialog opened")) drive(r);
      }
      PostMessageA(find.frame, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    std::ostringstream report;
    outcome.result = session.Run(report);
    robot.join();
    outcome.report = report.str();
    outcome.thumbSettings = globals.thumbSettings;
    return outcome;
  }

  static void ExpectNoProblems(const Outcome& outcome) {
    EXPECT_EQ(outcome.result, 0) << outcome.report;
    EXPECT_TRUE(outcome.seen.found) << "no thumbnail page";
    for (const std::string& problem : outcome.seen.problems) ADD_FAILURE() << problem;
  }

  HANDLE lock_ = nullptr;
};

TEST_F(ThumbnailPageDialogTest, TypedSizesBelowTenChangeNothingAndLargeOnesAreLimited) {
  const std::string image = WriteImage("thumbnail-page-300x200.ppm", 300, 200);
  const Outcome outcome = RunDialog(
      image,
      [](TPluginGlobals& globals) {
        globals.config->fitThumbnail = 1;  // "Discard aspect ratio": the thumbnail is the box
        globals.config->smartCut = 0;
        globals.thumbSettings.thumbWidth = 80;
        globals.thumbSettings.thumbHeight = 60;
      },
      [](Robot& r) {
        const int previews = ThumbnailPreviewCount();
        r.Type(IDC_THUMB_WIDTH, "5");
        r.Type(IDC_THUMB_HEIGHT, "7");
        // Nothing changed, so nothing is to be previewed; the Preview
        // button then shows the size still in force.
        r.PressPreview();
        r.WaitForPreviews(previews + 1, "Preview");
        r.Note("previews after ignored sizes", ThumbnailPreviewCount() - previews);
        r.Note("size after 5 x 7", r.TextOf(IDC_ORIGINAL_SIZE));

        r.Type(IDC_THUMB_WIDTH, "99999");
        r.Type(IDC_THUMB_HEIGHT, "150");
        r.WaitForPreviews(previews + 2, "a new size");
        r.Note("width box", r.TextOf(IDC_THUMB_WIDTH));
      });
  ExpectNoProblems(outcome);
  // The ignored values left the 80 x 60 box: its original size is
  // 80 x 60 x 3 bytes.
  EXPECT_EQ(outcome.seen.Number("previews after ignored sizes"), 1);
  EXPECT_EQ(outcome.seen.Text("size after 5 x 7"), "14,400 Kb ");
  EXPECT_EQ(outcome.seen.Text("width box"), "99999") << "the box keeps what was typed";
  EXPECT_EQ(outcome.thumbSettings.thumbWidth, 300) << "limited to the image's width";
  EXPECT_EQ(outcome.thumbSettings.thumbHeight, 150);
}

TEST_F(ThumbnailPageDialogTest, OnlySizeAndFittingChangesScaleTheImageAgain) {
  const std::string image = WriteImage("thumbnail-page-400x200.ppm", 400, 200);
  const Outcome outcome = RunDialog(
      image,
      [](TPluginGlobals& globals) {
        globals.config->fitThumbnail = 1;
        globals.config->smartCut = 1;
        globals.config->smartCutPosition = 50;
        globals.thumbSettings.thumbWidth = 100;
        globals.thumbSettings.thumbHeight = 100;
      },
      [](Robot& r) {
        r.Note("start label", r.TextOf(IDC_CUT_START_LABEL));
        r.Note("end label", r.TextOf(IDC_CUT_END_LABEL));
        struct Step {
          const char* name;
          std::function<void(Robot&)> act;
        };
        const Step steps[] = {
            {"cut moved to 0", [](Robot& rr) { rr.SlideCut(0); }},
            {"quality typed", [](Robot& rr) { rr.Type(IDC_SINGLE_EDIT, "60"); }},
            {"progressive ticked", [](Robot& rr) { rr.Click(IDC_PROGRESSIVE); }},
            {"sharpen typed", [](Robot& rr) { rr.Type(IDC_SHARPEN_EDIT, "40"); }},
            {"width typed", [](Robot& rr) { rr.Type(IDC_THUMB_WIDTH, "120"); }},
            {"cut moved to 100", [](Robot& rr) { rr.SlideCut(100); }},
            {"discard aspect chosen", [](Robot& rr) { rr.Click(IDC_DISCARD_ASPECT); }},
            {"fitting switched off", [](Robot& rr) { rr.Click(IDC_FIT_THUMBNAIL); }},
        };
        for (const Step& step : steps) {
          const int previews = ThumbnailPreviewCount(), scalings = ThumbnailScalingCount();
          step.act(r);
          if (!r.WaitForPreviews(previews + 1, step.name)) return;
          r.Note(std::string(step.name) + ": scalings", ThumbnailScalingCount() - scalings);
        }
      });
  ExpectNoProblems(outcome);
  EXPECT_EQ(outcome.seen.Text("start label"), "Left");
  EXPECT_EQ(outcome.seen.Text("end label"), "Right");
  const struct {
    const char* step;
    int scalings;
  } expected[] = {
      {"cut moved to 0", 0},     {"quality typed", 0},      {"progressive ticked", 0},
      {"sharpen typed", 0},      {"width typed", 1},        {"cut moved to 100", 0},
      {"discard aspect chosen", 1}, {"fitting switched off", 1},
  };
  for (const auto& e : expected)
    EXPECT_EQ(outcome.seen.Number(std::string(e.step) + ": scalings"), e.scalings) << e.step;
}

TEST_F(ThumbnailPageDialogTest, WithoutAutoPreviewEveryPreviewScalesAnew) {
  const std::string image = WriteImage("thumbnail-page-400x200.ppm", 400, 200);
  const Outcome outcome = RunDialog(
      image,
      [](TPluginGlobals& globals) {
        globals.config->autoPreview = 0;
        globals.config->fitThumbnail = 1;
        globals.config->smartCut = 1;
      },
      [](Robot& r) {
        const int previews = ThumbnailPreviewCount(), scalings = ThumbnailScalingCount();
        r.SlideCut(10);
        r.PressPreview();
        r.WaitForPreviews(previews + 1, "Preview");
        r.Note("scalings", ThumbnailScalingCount() - scalings);
      });
  ExpectNoProblems(outcome);
  EXPECT_EQ(outcome.seen.Number("scalings"), 1);
}

TEST_F(ThumbnailPageDialogTest, APortraitCutIsNamedTopAndBottom) {
  const std::string image = WriteImage("thumbnail-page-200x400.ppm", 200, 400);
  const Outcome outcome = RunDialog(
      image,
      [](TPluginGlobals& globals) {
        globals.config->fitThumbnail = 1;
        globals.config->smartCut = 1;
      },
      [](Robot& r) {
        r.Note("start label", r.TextOf(IDC_CUT_START_LABEL));
        r.Note("end label", r.TextOf(IDC_CUT_END_LABEL));
        r.Note("cut slider enabled", IsWindowEnabled(GetDlgItem(r.Page(), IDC_CUT_SLIDER)) ? 1 : 0);
      });
  ExpectNoProblems(outcome);
  EXPECT_EQ(outcome.seen.Text("start label"), "Top");
  EXPECT_EQ(outcome.seen.Text("end label"), "Bottom");
  EXPECT_EQ(outcome.seen.Number("cut slider enabled"), 1);
}

// --- A screenshot -----------------------------------------------------------

// Saves bottom-up 24-bit rows as a PNG through the imaging component.
bool SavePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rows) {
  const bool comStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  IWICImagingFactory* factory = nullptr;
  IWICStream* stream = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  std::vector<unsigned char> topDown(rows.size());
  const size_t stride = ((width * 3 + 3) / 4) * 4;
  for (int y = 0; y < height; ++y)
    std::copy(rows.begin() + (height - 1 - y) * stride, rows.begin() + (height - y) * stride,
              topDown.begin() + y * stride);
  const std::wstring widePath(path.begin(), path.end());
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  bool ok = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
            SUCCEEDED(factory->CreateStream(&stream)) &&
            SUCCEEDED(stream->InitializeFromFilename(widePath.c_str(), GENERIC_WRITE)) &&
            SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
            SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
            SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
            SUCCEEDED(frame->SetSize(width, height)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
            IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) &&
            SUCCEEDED(frame->WritePixels(height, static_cast<UINT>(stride), static_cast<UINT>(topDown.size()),
                                         topDown.data())) &&
            SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
  if (frame) frame->Release();
  if (encoder) encoder->Release();
  if (stream) stream->Release();
  if (factory) factory->Release();
  if (comStarted) CoUninitialize();
  return ok;
}

TEST_F(ThumbnailPageDialogTest, ScreenshotShowsTheSmartCutThumbnailInThePane) {
  const std::string image = WriteImage("thumbnail-page-screenshot-600x300.ppm", 600, 300);
  const std::string png = omb_test::OutputPath("thumbnail-page-smart-cut.png");
  const Outcome outcome = RunDialog(
      image,
      [](TPluginGlobals& globals) {
        globals.imageSettings.createThumbnail = 1;
        globals.config->fitThumbnail = 1;
        globals.config->smartCut = 1;
        globals.config->smartCutPosition = 100;
        globals.thumbSettings.thumbWidth = 120;
        globals.thumbSettings.thumbHeight = 80;
      },
      [&](Robot& r) {
        HWND tabs = GetDlgItem(r.Frame(), IDC_PAGE_TABS);
        SendMessageA(tabs, TCM_SETCURFOCUS, 1, 0);
        HWND pane = nullptr;
        for (HWND child = GetWindow(r.Page(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
          char name[16] = {};
          GetClassNameA(child, name, sizeof name);
          if (std::string(name) == "#32770") pane = child;
        }
        r.Note("page shown", IsWindowVisible(r.Page()) ? 1 : 0);
        if (!pane) return;
        // Wait until two grabs 50 ms apart agree: the page has been painted.
        std::vector<unsigned char> previous, shot;
        int width = 0, height = 0;
        for (int attempt = 0; attempt < 40; ++attempt) {
          if (!testhost::GrabWindow(r.Frame(), &width, &height, &shot)) return;
          if (shot == previous) break;
          previous.swap(shot);
          Sleep(50);
        }
        r.Note("png saved", SavePng(png, width, height, shot) ? 1 : 0);

        // The thumbnail sits centred in the pane: compare its pixels in the
        // screenshot with the reconstruction the page drew.
        const BITMAPINFOHEADER* thumb = shell::globals->thumbDib;
        const auto* bits = static_cast<const unsigned char*>(shell::globals->thumbPreviewBits);
        RECT frameRect{}, paneClient{};
        GetWindowRect(r.Frame(), &frameRect);
        GetClientRect(pane, &paneClient);
        POINT origin{0, 0};
        ClientToScreen(pane, &origin);
        const int left = origin.x - frameRect.left + (paneClient.right - thumb->biWidth) / 2;
        const int top = origin.y - frameRect.top + (paneClient.bottom - thumb->biHeight) / 2;
        const size_t shotStride = ((width * 3 + 3) / 4) * 4;
        const size_t thumbStride = ((thumb->biWidth * 3 + 3) / 4) * 4;
        int differing = 0, compared = 0;
        for (int y = 0; y < thumb->biHeight; y += 7)
          for (int x = 0; x < thumb->biWidth; x += 7, ++compared)
            for (int ch = 0; ch < 3; ++ch) {
              const unsigned char drawn = shot[(height - 1 - (top + y)) * shotStride + 3 * (left + x) + ch];
              const unsigned char made = bits[(thumb->biHeight - 1 - y) * thumbStride + 3 * x + ch];
              differing += drawn != made;
            }
        r.Note("thumbnail size", std::to_string(thumb->biWidth) + "x" + std::to_string(thumb->biHeight));
        r.Note("pixels compared", compared);
        r.Note("samples differing", differing);
      });
  ExpectNoProblems(outcome);
  EXPECT_EQ(outcome.seen.Number("page shown"), 1);
  EXPECT_EQ(outcome.seen.Number("png saved"), 1) << png;
  EXPECT_EQ(outcome.seen.Text("thumbnail size"), "120x80");
  EXPECT_GT(outcome.seen.Number("pixels compared"), 100);
  EXPECT_EQ(outcome.seen.Number("samples differing"), 0);
}

}  // namespace
