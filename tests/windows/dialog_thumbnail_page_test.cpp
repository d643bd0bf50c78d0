// The thumbnail page of the compression dialog, driven in this process on
// the dialog fixture: a robot thread types, slides and clicks into the page,
// waits for the previews it causes and reads the page back; and a
// screenshot of a smart-cut thumbnail.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <wincodec.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dialog/thumbnail_page.h"
#include "dialog_fixture.h"
#include "dialog_robot.h"
#include "dialog_session.h"
#include "image_files.h"
#include "ombjplug/config_param.h"
#include "resources/resource_ids.h"
#include "support/test_images.h"
#include "window_capture.h"

namespace {

using dialog::ThumbnailPreviewCount;
using dialog::ThumbnailScalingCount;

// --- The dialog, driven -------------------------------------------------------

using dialog_test::PatternFile;

// What the robot saw, read by the test after the dialog.
struct Observations {
  // Stays false when the page window cannot be found; the robot then does nothing and
  // ExpectNoProblems reports it.
  bool found = false;
  // Written on the robot thread and turned into test failures by ExpectNoProblems once the dialog
  // has ended.
  std::vector<std::string> problems;
  std::vector<std::pair<std::string, std::string>> texts;  // (what, text)
  std::vector<std::pair<std::string, int>> numbers;        // (what, value)

  // The first entry of a name wins, so a name noted twice keeps its earlier text. The fallback
  // differs from an empty string, so a control that was never read cannot pass for one with no
  // text.
  std::string Text(const std::string& what) const {
    for (const auto& t : texts)
      if (t.first == what) return t.second;
    return "(not read)";
  }
  // A drive that returned early leaves its later numbers unread; -9999 then fails comparisons with
  // the small counts and 0/1 flags the tests expect.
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
  // The robot owns nothing. The observations belong to the Outcome in RunDialog, which outlives
  // the robot.
  Robot(HWND frame, HWND page, Observations* seen) : frame_(frame), page_(page), seen_(seen) {}

  HWND Page() const { return page_; }
  HWND Frame() const { return frame_; }

  void Type(int edit, const char* text) { dialog_test::SetText(page_, edit, text); }
  void Click(int control) { dialog_test::Click(page_, control); }
  // Moves the slider and tells the page about it. TBM_SETPOS alone sends the parent no
  // notification, so the WM_HSCROLL that a user's drag would cause is sent by hand, with the
  // position in the high word and the slider's handle in lParam.
  void SlideCut(int position) {
    HWND slider = GetDlgItem(page_, IDC_CUT_SLIDER);
    SendMessageA(slider, TBM_SETPOS, TRUE, position);
    SendMessageA(page_, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position), reinterpret_cast<LPARAM>(slider));
  }
  // What the frame's Preview button does for the thumbnail tab.
  void PressPreview() { SendMessageA(page_, WM_COMMAND, MAKEWPARAM(IDC_PREVIEW_BUTTON, BN_CLICKED), 0); }

  // Waits until the thumbnail previews reach count; false (recorded) when
  // they do not, or when the dialog has gone.
  bool WaitForPreviews(int count, const std::string& after) {
    // The count is an absolute value of a running counter, not a number of new previews: callers
    // read the counter before they act and pass that value plus one. The window test ends the wait
    // early when the dialog has closed, since no further preview can come from it.
    dialog_test::WaitFor([&] { return ThumbnailPreviewCount() >= count || !IsWindow(frame_); });
    // Asked again because the wait also ends when the frame is gone. With >= a further preview
    // that arrived in the meantime does no harm.
    if (ThumbnailPreviewCount() >= count) return true;
    seen_->problems.push_back("no thumbnail preview after " + after);
    return false;
  }

  std::string TextOf(int control) const { return dialog_test::TextOf(page_, control); }
  void Note(const std::string& what, const std::string& text) { seen_->texts.emplace_back(what, text); }
  void Note(const std::string& what, int value) { seen_->numbers.emplace_back(what, value); }

 private:
  HWND frame_, page_;
  Observations* seen_;
};

// Each test hands RunDialog one function that sets up the globals and one that works the page, and
// checks the returned Outcome afterwards. The robot only notes values while the windows exist; the
// expectations on them run after the dialog has closed.
class ThumbnailPageDialogTest : public dialog_test::DialogFixture {
 protected:
  struct Outcome {
    // Neither the 0 nor the -1 that the tests check for, so an outcome that was never filled in
    // matches neither.
    int result = -2;
    std::string report;
    // The settings left in the session after the dialog, which may differ from the text in the
    // boxes: a width typed as 99999 ends up here as 300.
    TWriteInfo thumbSettings{};
    Observations seen;

    // A value of the session's report ("" when absent).
    std::string Reported(const std::string& key) const {
      const auto values = dialog_test::ParseReport(report);
      const auto found = values.find(key);
      return found == values.end() ? std::string() : found->second;
    }
  };

  // Runs the dialog over the image with the settings that prepare() sets,
  // while drive() works the thumbnail page from the robot thread; the robot
  // waits for the first thumbnail preview before it starts and presses OK
  // when it is done. The session's options come from options (the image
  // path and the global-memory count are set here).
  Outcome RunDialog(const std::string& image, const std::function<void(TPluginGlobals&)>& prepare,
                    const std::function<void(Robot&)>& drive,
                    dialoghost::SessionOptions options = dialoghost::SessionOptions()) {
    Outcome outcome;
    options.imagePath = image;
    options.globalBytes = true;
    // Read before the session starts. The counter runs on from one dialog to the next, so the
    // first preview of this dialog is the one that takes it to previewsBefore + 1; read inside the
    // robot function, it might already include that preview.
    const int previewsBefore = ThumbnailPreviewCount();
    const dialog_test::DialogRun run = RunSession(
        options,
        [&](HWND frame) {
          // The thumbnail page has index 1, the same index the screenshot test uses to bring its
          // tab to the front.
          HWND page = dialog_test::PageOf(frame, 1);
          outcome.seen.found = page != nullptr;
          if (!page) return;
          Robot r(frame, page, &outcome.seen);
          // Without a first preview drive() is skipped. The problem is already recorded, and the
          // test's own notes stay unread.
          if (r.WaitForPreviews(previewsBefore + 1, "the dialog opened")) drive(r);
        },
        [&](TPluginGlobals& globals) {
          // These defaults are set before prepare() runs, so a test can override them, as the one
          // without automatic preview does.
          globals.config->autoPreview = 1;
          globals.config->previewDelay = 40;
          prepare(globals);
        },
        [&](dialoghost::DialogSession& session) { outcome.thumbSettings = session.Globals().thumbSettings; },
        IDOK);
    outcome.result = run.result;
    outcome.report = run.text;
    return outcome;
  }

  // The common check after a run that should succeed. It includes the check for released blocks,
  // so tests that call it need no separate one.
  static void ExpectNoProblems(const Outcome& outcome) {
    EXPECT_EQ(outcome.result, 0) << outcome.report;
    EXPECT_TRUE(outcome.seen.found) << "no thumbnail page";
    // ADD_FAILURE does not stop the test, so each recorded problem is shown and the release check
    // still runs.
    for (const std::string& problem : outcome.seen.problems) ADD_FAILURE() << problem;
    ExpectEverythingReleased(outcome);
  }

  // The library's blocks (image, thumbnails, encoders) held after the
  // dialog are those held before it.
  static void ExpectEverythingReleased(const Outcome& outcome) {
    // Reported() gives an empty string for a missing key, so without this line two missing values
    // would compare equal below and the check would pass without having measured anything.
    EXPECT_FALSE(outcome.Reported("global_bytes_before").empty()) << outcome.report;
    EXPECT_EQ(outcome.Reported("global_bytes_after"), outcome.Reported("global_bytes_before"));
  }

};

TEST_F(ThumbnailPageDialogTest, PageHasItsControlsWithTheirTexts) {
  struct Control {
    int id;
    const char* className;
    const char* text;  // null: not compared (values written at run time)
  };
  // An empty string is still compared: the pane's placeholder must have no text. Null leaves out
  // the text check only; the class is checked for each entry.
  const Control controls[] = {
      {IDC_PANE_PLACE, "Static", ""},
      {IDC_THUMB_SUFFIX_LABEL, "Static", "Thumbnail name expansion:"},
      {IDC_THUMB_SUFFIX, "Edit", "_thumbnail"},
      {IDC_SINGLE_SLIDER, "msctls_trackbar32", nullptr},
      {IDC_SINGLE_EDIT, "Edit", nullptr},
      {IDC_SINGLE_LOW_LABEL, "Static", "0"},
      {IDC_SINGLE_HIGH_LABEL, "Static", "255"},
      {IDC_PAGE_LOGO, "Static", nullptr},
      {IDC_LUM_SLIDER, "msctls_trackbar32", nullptr},
      {IDC_CHROM_SLIDER, "msctls_trackbar32", nullptr},
      {IDC_LUM_EDIT, "Edit", nullptr},
      {IDC_CHROM_EDIT, "Edit", nullptr},
      {IDC_LUM_LABEL, "Static", "Luminance"},
      {IDC_CHROM_LABEL, "Static", "Chrominance"},
      {IDC_THUMB_WIDTH_LABEL, "Static", "Width:"},
      {IDC_THUMB_HEIGHT_LABEL, "Static", "Height:"},
      {IDC_THUMB_WIDTH, "Edit", "100"},
      {IDC_THUMB_HEIGHT, "Edit", "100"},
      {IDC_THUMB_WIDTH_SPIN, "msctls_updown32", nullptr},
      {IDC_THUMB_HEIGHT_SPIN, "msctls_updown32", nullptr},
      {IDC_SHARPEN_EDIT, "Edit", "0"},
      {IDC_SHARPEN_SPIN, "msctls_updown32", nullptr},
      {IDC_PROGRESSIVE, "Button", "Progressive"},
      {IDC_FIT_THUMBNAIL, "Button", "Fit to thumbnail size"},
      {IDC_DISCARD_ASPECT, "Button", "Discard aspect ratio"},
      {IDC_SMART_CUT, "Button", "Smart cut"},
      {IDC_CUT_SLIDER, "msctls_trackbar32", nullptr},
      {IDC_CUT_START_LABEL, "Static", nullptr},
      {IDC_CUT_END_LABEL, "Static", nullptr},
      {IDC_ORIGINAL_SIZE, "Edit", nullptr},
      {IDC_COMPRESSED_SIZE, "Edit", nullptr},
      {IDC_RATIO, "Edit", nullptr},
      {IDC_DOWNLOAD_LABEL, "Static", "Download time (33600 bps):"},
      {IDC_DOWNLOAD_TIME, "Edit", nullptr},
  };
  const Outcome outcome = RunDialog(
      PatternFile(300, 200), [](TPluginGlobals&) {},
      [&](Robot& r) {
        // Everything is copied into the notes here, because the windows can no longer be asked
        // once the dialog has closed.
        for (const Control& c : controls) {
          HWND control = GetDlgItem(r.Page(), c.id);
          char name[64] = {};
          if (control) GetClassNameA(control, name, sizeof name);
          // A missing control gets a name that matches no expected class, so it fails below under
          // its own id.
          r.Note("class " + std::to_string(c.id), control ? name : "(missing)");
          r.Note("text " + std::to_string(c.id), r.TextOf(c.id));
          // Kept as an int because the notes hold ints; the style lambda below casts it back to
          // DWORD, which restores the same bits.
          r.Note("style " + std::to_string(c.id), control ? static_cast<int>(GetWindowLongA(control, GWL_STYLE)) : 0);
        }
        r.Note("pane hidden", IsWindowVisible(GetDlgItem(r.Page(), IDC_PANE_PLACE)) ? 0 : 1);
      });
  ExpectNoProblems(outcome);
  for (const Control& c : controls) {
    const std::string id = std::to_string(c.id);
    // Window class names are not case sensitive, and GetClassNameA returns the spelling used at
    // registration, so the comparison ignores case.
    EXPECT_TRUE(_stricmp(outcome.seen.Text("class " + id).c_str(), c.className) == 0)
        << id << " is a " << outcome.seen.Text("class " + id);
    if (c.text) {
      EXPECT_EQ(outcome.seen.Text("text " + id), c.text) << id;
    }
  }
  const auto style = [&](int id) { return static_cast<DWORD>(outcome.seen.Number("style " + std::to_string(id))); };
  for (int edit : {IDC_THUMB_WIDTH, IDC_THUMB_HEIGHT}) {
    EXPECT_TRUE(style(edit) & ES_NUMBER) << edit;
    EXPECT_TRUE(style(edit) & ES_RIGHT) << edit;
  }
  EXPECT_TRUE(style(IDC_CUT_SLIDER) & TBS_TOP);
  // The button type is a number in the low bits, not a set of flags, so it is masked out and
  // compared whole. BS_AUTOCHECKBOX is 3, which shares a bit with BS_AUTORADIOBUTTON, 9; a plain &
  // test would let one pass for the other.
  EXPECT_EQ(style(IDC_FIT_THUMBNAIL) & BS_TYPEMASK, static_cast<DWORD>(BS_AUTOCHECKBOX));
  EXPECT_EQ(style(IDC_DISCARD_ASPECT) & BS_TYPEMASK, static_cast<DWORD>(BS_AUTORADIOBUTTON));
  EXPECT_EQ(style(IDC_SMART_CUT) & BS_TYPEMASK, static_cast<DWORD>(BS_AUTORADIOBUTTON));
  EXPECT_EQ(outcome.seen.Number("pane hidden"), 1);
}

TEST_F(ThumbnailPageDialogTest, TypedSizesBelowTenChangeNothingAndLargeOnesAreLimited) {
  const std::string image = PatternFile(300, 200);
  const Outcome outcome = RunDialog(
      image,
      [](TPluginGlobals& globals) {
        globals.config->fitThumbnail = 1;  // "Discard aspect ratio": the thumbnail is the box
        globals.config->smartCut = 0;
        globals.thumbSettings.thumbWidth = 80;
        globals.thumbSettings.thumbHeight = 60;
      },
      [](Robot& r) {
        // The base for both waits below: the Preview press brings the counter to previews + 1, the
        // accepted sizes bring it to at least previews + 2.
        const int previews = ThumbnailPreviewCount();
        r.Type(IDC_THUMB_WIDTH, "5");
        r.Type(IDC_THUMB_HEIGHT, "7");
        // Nothing changed, so nothing is to be previewed; the Preview
        // button then shows the size still in force.
        r.PressPreview();
        r.WaitForPreviews(previews + 1, "Preview");
        // Automatic preview is on, so a size that had been accepted could add a preview of its
        // own. A difference of exactly 1 means that only the button press caused one.
        r.Note("previews after ignored sizes", ThumbnailPreviewCount() - previews);
        r.Note("size after 5 x 7", r.TextOf(IDC_ORIGINAL_SIZE));

        // The width exceeds the 300 pixels of the image and must be limited, while 150 fits within
        // its height of 200 and must be kept as typed.
        r.Type(IDC_THUMB_WIDTH, "99999");
        r.Type(IDC_THUMB_HEIGHT, "150");
        // The two entries may share one preview or cause one each; waiting for at least previews +
        // 2 accepts both.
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

// Compares two counters around each step: every step must bring a preview, but only some may add a
// scaling. The cut position, quality, progressive mode and sharpening must work from the image
// already scaled.
TEST_F(ThumbnailPageDialogTest, OnlySizeAndFittingChangesScaleTheImageAgain) {
  const std::string image = PatternFile(400, 200);
  const Outcome outcome = RunDialog(
      image,
      [](TPluginGlobals& globals) {
        globals.config->fitThumbnail = 1;
        globals.config->smartCut = 1;
        // Starts in the middle, so that the moves to 0 and to 100 are both real changes.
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
        // The order matters, since each step works on the state left by the one before. Both cut
        // moves come before the aspect ratio is discarded, because that choice is the radio
        // alternative to the smart cut. The second move follows the new width, so it also shows
        // that a freshly scaled image is reused.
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
          // Both counters are read before the step acts; read afterwards, they could already
          // include the preview it causes.
          const int previews = ThumbnailPreviewCount(), scalings = ThumbnailScalingCount();
          step.act(r);
          // A step without a preview ends the series, as the next step's counts would be mixed up
          // with a late one. The remaining steps then stay unread and fail below as well.
          if (!r.WaitForPreviews(previews + 1, step.name)) return;
          r.Note(std::string(step.name) + ": scalings", ThumbnailScalingCount() - scalings);
        }
      });
  ExpectNoProblems(outcome);
  EXPECT_EQ(outcome.seen.Text("start label"), "Left");
  EXPECT_EQ(outcome.seen.Text("end label"), "Right");
  // Matched to the robot's notes by step name, so these names must be spelled exactly as in the
  // steps above.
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
  const std::string image = PatternFile(400, 200);
  const Outcome outcome = RunDialog(
      image,
      [](TPluginGlobals& globals) {
        // Overrides the 1 that RunDialog sets just before. RunDialog still waits for the preview
        // on opening, so the dialog must make that one even with automatic preview off.
        globals.config->autoPreview = 0;
        globals.config->fitThumbnail = 1;
        globals.config->smartCut = 1;
      },
      [](Robot& r) {
        const int previews = ThumbnailPreviewCount(), scalings = ThumbnailScalingCount();
        // The same kind of move costs no scaling in the test above. Here the preview comes from
        // the button press, and one scaling is expected with it.
        r.SlideCut(10);
        r.PressPreview();
        r.WaitForPreviews(previews + 1, "Preview");
        r.Note("scalings", ThumbnailScalingCount() - scalings);
      });
  ExpectNoProblems(outcome);
  EXPECT_EQ(outcome.seen.Number("scalings"), 1);
}

// The image is higher than wide, so the cut runs vertically and the labels at the slider's ends
// must follow; the 400 x 200 image above gives Left and Right.
TEST_F(ThumbnailPageDialogTest, APortraitCutIsNamedTopAndBottom) {
  const std::string image = PatternFile(200, 400);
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

TEST_F(ThumbnailPageDialogTest, AGrayImageGivesAGrayThumbnail) {
  dialoghost::SessionOptions options;
  // Gives the session a gray image; the thumbnail must then have 8 bits per pixel instead of 24,
  // and the chrominance slider has nothing to act on.
  options.gray = true;
  const Outcome outcome = RunDialog(
      PatternFile(400, 200),
      [](TPluginGlobals& globals) {
        globals.config->fitThumbnail = 1;
        globals.config->smartCut = 1;
        globals.thumbSettings.thumbWidth = 90;
        globals.thumbSettings.thumbHeight = 70;
      },
      [](Robot& r) {
        // The thumbnail can be read here because RunDialog has already waited for the first
        // preview.
        r.Note("bits", dialog_test::DialogOf(r.Frame()).Previews().Thumbnail()->biBitCount);
        r.Note("original size", r.TextOf(IDC_ORIGINAL_SIZE));
        r.Note("chrominance enabled", IsWindowEnabled(GetDlgItem(r.Page(), IDC_CHROM_SLIDER)) ? 1 : 0);
      },
      options);
  ExpectNoProblems(outcome);
  EXPECT_EQ(outcome.seen.Number("bits"), 8);
  EXPECT_EQ(outcome.seen.Text("original size"), "6,300 Kb ");  // 90 x 70 x 1 byte
  EXPECT_EQ(outcome.seen.Number("chrominance enabled"), 0);
}

// Opens the dialog again and again, letting a later allocation fail each time, until a run gets
// through. Every failed run must end with -1 and a known error code, and every run must give back
// its blocks.
TEST_F(ThumbnailPageDialogTest, FailuresWhilePreviewingEndTheDialogAndLeaveNothing) {
  const std::string image = PatternFile(400, 200);
  int failures = 0;
  // The loop has no condition of its own: it ends at the first run with result 0, or through the
  // assertion at its end.
  for (int after = 3;; ++after) {
    SCOPED_TRACE("allocation " + std::to_string(after));
    dialoghost::SessionOptions options;
    options.failAllocAfter = after;
    const Outcome outcome = RunDialog(
        image,
        [](TPluginGlobals& globals) {
          globals.config->fitThumbnail = 1;
          globals.config->smartCut = 1;
        },
        [](Robot&) {}, options);
    // Used instead of ExpectNoProblems, which would reject the failing runs for their result and
    // their missing preview. It stands before the break so that the successful last run is checked
    // too.
    ExpectEverythingReleased(outcome);
    // Success means the failure point now lies beyond what the run needs, so later values would
    // add nothing.
    if (outcome.result == 0) break;
    ++failures;
    EXPECT_EQ(outcome.result, -1) << outcome.report;
    const std::string code = outcome.Reported("error");
    EXPECT_TRUE(code == "1005" || code == "2002") << outcome.report;
    // Bounds the loop: if the run with 40 still fails, the assertion leaves the test instead of
    // letting it go on for ever.
    ASSERT_LT(after, 40) << "the dialog never got through its first previews";
  }
  // The image preview, the scaling, its work buffer, the cut and the
  // thumbnail's encoder each fail once.
  EXPECT_GE(failures, 5);
}

// --- A screenshot -----------------------------------------------------------

// Saves bottom-up 24-bit rows as a PNG through the imaging component.
bool SavePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rows) {
  // S_FALSE, for a thread that already has COM in this mode, counts as success and needs its own
  // CoUninitialize. When the call fails because the thread uses another mode, COM is still usable
  // but there is nothing to balance, hence the flag.
  const bool comStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  IWICImagingFactory* factory = nullptr;
  IWICStream* stream = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  std::vector<unsigned char> topDown(rows.size());
  // Bitmap rows are padded to a multiple of four bytes: a width of 101 needs 303 bytes and takes
  // 304. The rows passed in must hold height times this many bytes.
  const size_t stride = ((width * 3 + 3) / 4) * 4;
  // WritePixels expects the top row first, so the rows are copied in reverse: with a height of 3,
  // target rows 0, 1 and 2 come from source rows 2, 1 and 0.
  for (int y = 0; y < height; ++y)
    std::copy(rows.begin() + (height - 1 - y) * stride, rows.begin() + (height - y) * stride,
              topDown.begin() + y * stride);
  // Each char is widened by itself, so the path has to be plain ASCII.
  const std::wstring widePath(path.begin(), path.end());
  // SetPixelFormat writes back the format the encoder will really take. The IsEqualGUID test in
  // the chain below stops before pixels are written in a layout that does not match.
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  // The && chain stops at the first failure, so no pointer is used before the call that fills it
  // has succeeded. The order is the one the imaging component requires: stream, encoder, frame,
  // size and format, pixels, then the frame's commit before the encoder's.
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
  // Pointers the chain never reached are still null. The releases must come before CoUninitialize,
  // after which the objects may no longer be called.
  if (frame) frame->Release();
  if (encoder) encoder->Release();
  if (stream) stream->Release();
  if (factory) factory->Release();
  if (comStarted) CoUninitialize();
  return ok;
}

// The page drawn with GDI and through the host's display routine, which
// gets the visible part without its outermost pixels and top-down RGB rows.
TEST_F(ThumbnailPageDialogTest, ScreenshotShowsTheSmartCutThumbnailInThePane) {
  const std::string image = PatternFile(600, 300);
  // Both drawing paths run with the same settings and write separate files, so the second
  // screenshot does not replace the first.
  for (const bool hostKnown : {false, true}) {
    SCOPED_TRACE(hostKnown ? "host's display routine" : "GDI");
    const std::string png =
        omb_test::OutputPath(hostKnown ? "thumbnail-page-smart-cut-host.png" : "thumbnail-page-smart-cut.png");
    dialoghost::SessionOptions options;
    options.hostKnown = hostKnown;
    const Outcome outcome = RunDialog(
        image,
        [](TPluginGlobals& globals) {
          globals.imageSettings.createThumbnail = 1;
          globals.config->fitThumbnail = 1;
          globals.config->smartCut = 1;
          globals.config->smartCutPosition = 100;
          // The image is 2:1 and the box 3:2, so filling 120 x 80 without distortion means cutting
          // off part of the width.
          globals.thumbSettings.thumbWidth = 120;
          globals.thumbSettings.thumbHeight = 80;
        },
        [&](Robot& r) {
          HWND tabs = GetDlgItem(r.Frame(), IDC_PAGE_TABS);
          // Unlike TCM_SETCURSEL, this message makes the tab control notify its parent of the
          // change, which is what lets the frame show the page.
          SendMessageA(tabs, TCM_SETCURFOCUS, 1, 0);
          HWND pane = nullptr;
          // The pane is recognised by its class, #32770, the system's class for dialog windows. A
          // longer class name is cut to fit the buffer and simply does not match.
          for (HWND child = GetWindow(r.Page(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            char name[16] = {};
            GetClassNameA(child, name, sizeof name);
            if (std::string(name) == "#32770") pane = child;
          }
          r.Note("page shown", IsWindowVisible(r.Page()) ? 1 : 0);
          // The notes further down then stay unread, so the expectations after the run fail rather
          // than being skipped.
          if (!pane) return;
          std::vector<unsigned char> shot;
          int width = 0, height = 0;
          // The shot covers the whole frame window in bottom-up, padded 24-bit rows, the layout
          // that SavePng and the comparison below both rely on.
          if (!testhost::GrabSettledWindow(r.Frame(), &width, &height, &shot)) return;
          r.Note("png saved", SavePng(png, width, height, shot) ? 1 : 0);

          // The thumbnail sits centred in the pane: compare its pixels in
          // the screenshot with the reconstruction the page drew.
          const BITMAPINFOHEADER* thumb = dialog_test::DialogOf(r.Frame()).Previews().Thumbnail();
          // Both pointers refer to data the dialog holds, so they are used only in here, while it
          // is still open.
          const auto* bits = static_cast<const unsigned char*>(dialog_test::DialogOf(r.Frame()).Previews().ThumbnailBits());
          RECT frameRect{}, paneClient{};
          GetWindowRect(r.Frame(), &frameRect);
          GetClientRect(pane, &paneClient);
          POINT origin{0, 0};
          // Turns the pane's client corner into screen coordinates. Subtracting the frame's window
          // corner, borders included, then gives a position inside the screenshot.
          ClientToScreen(pane, &origin);
          // Half of the free space lies on each side: in a pane 200 pixels wide, a thumbnail of
          // 120 starts 40 pixels in.
          const int left = origin.x - frameRect.left + (paneClient.right - thumb->biWidth) / 2;
          const int top = origin.y - frameRect.top + (paneClient.bottom - thumb->biHeight) / 2;
          const size_t shotStride = ((width * 3 + 3) / 4) * 4;
          const size_t thumbStride = ((thumb->biWidth * 3 + 3) / 4) * 4;
          // The host is handed the pixels from (1, 1) on, drawn at the
          // pane's place of (0, 0).
          const int skipped = hostKnown ? 1 : 0;
          // Every seventh pixel in both directions is compared. For 120 x 80 that is 18 x 12 = 216
          // pixels with GDI, and 17 x 12 = 204 when the outermost pixels are skipped.
          int differing = 0, compared = 0;
          for (int y = skipped; y < thumb->biHeight - skipped; y += 7)
            for (int x = skipped; x < thumb->biWidth - skipped; x += 7, ++compared)
              for (int ch = 0; ch < 3; ++ch) {
                // With the host's routine, thumbnail pixel (1, 1) appears where (0, 0) would be,
                // so the skipped pixel is taken off again.
                const int screenX = left + x - skipped, screenY = top + y - skipped;
                // The shot is stored bottom row first, so screen row 0 is the last row in memory;
                // ch runs through blue, green and red.
                const unsigned char drawn = shot[(height - 1 - screenY) * shotStride + 3 * screenX + ch];
                // The host's copy holds red first, so 2 - ch picks the matching colour: for blue,
                // ch is 0 and the byte at offset 2 is read. The GDI copy has the same row and
                // colour order as the shot.
                const unsigned char made =
                    hostKnown ? bits[y * thumbStride + 3 * x + (2 - ch)]  // top-down RGB
                              : bits[(thumb->biHeight - 1 - y) * thumbStride + 3 * x + ch];
                // Adds one per differing colour sample, so a single wrong pixel can count up to
                // three.
                differing += drawn != made;
              }
          r.Note("thumbnail size", std::to_string(thumb->biWidth) + "x" + std::to_string(thumb->biHeight));
          r.Note("pixels compared", compared);
          r.Note("samples differing", differing);
        },
        options);
    ExpectNoProblems(outcome);
    EXPECT_EQ(outcome.seen.Number("page shown"), 1);
    EXPECT_EQ(outcome.seen.Number("png saved"), 1) << png;
    EXPECT_EQ(outcome.seen.Text("thumbnail size"), "120x80");
    // Without this, a comparison that never ran over any pixels would also report no differences.
    EXPECT_GT(outcome.seen.Number("pixels compared"), 100);
    EXPECT_EQ(outcome.seen.Number("samples differing"), 0);
    if (hostKnown) {
      // Makes sure the pixels really came through the host's routine. A missing entry gives an
      // empty string, which atoi turns into 0, and so fails too.
      EXPECT_GT(std::atoi(outcome.Reported("display_calls").c_str()), 0) << "the host's routine drew nothing";
    }
  }
}

}  // namespace
