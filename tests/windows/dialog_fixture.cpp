/*
 * Runs the compression dialog on the calling thread while a second thread operates its windows,
 * then returns what the session reported. RunSession does the work: it prepares the session,
 * starts the driver thread, blocks in session.Run until the dialog has ended, joins the driver and
 * only then inspects and parses. Run adds the demand that the dialog opened. The stored settings
 * are deleted around each test, so one test's changes do not reach the next.
 */
#include "dialog_fixture.h"

#include <atomic>
#include <sstream>
#include <thread>

#include "dialog/image_page.h"
#include "dialog_robot.h"
#include "image_files.h"
#include "resources/resource_ids.h"
#include "support/test_images.h"

namespace dialog_test {

// The size is part of the name (97 by 61 gives dialog_pattern_97x61.ppm), so a repeated call
// rewrites the same file. A failed write marks the test as failed but still returns the path.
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

std::string Photo(const char* name) { return std::string(OMB_TESTDATA_DIR) + "/photos/" + name; }

dialog::TCompressionDialog& DialogOf(HWND frame) {
  dialog::TCompressionDialog* dialog = dialog::TCompressionDialog::Of(frame);
  if (!dialog) {
    ADD_FAILURE() << "no dialog object behind the frame";
    // The function returns a reference, so without an object there is nothing it could return.
    std::abort();
  }
  return *dialog;
}

void DialogFixture::SetUp() { DeleteStoredSettings(); }
void DialogFixture::TearDown() { DeleteStoredSettings(); }
void DialogFixture::DeleteStoredSettings() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSettingsKey); }

DialogRun DialogFixture::RunSession(const dialoghost::SessionOptions& options,
                                    const std::function<void(HWND)>& robot,
                                    const std::function<void(TPluginGlobals&)>& adjust,
                                    const std::function<void(dialoghost::DialogSession&)>& inspect,
                                    int closeWith) {
  DialogRun run;
  dialoghost::DialogSession session;
  std::string error;
  if (!session.Prepare(options, &error)) {
    ADD_FAILURE() << error;
    return run;
  }
  if (adjust) adjust(session.Globals());
  const DWORD dialogThread = GetCurrentThreadId();
  // Lets the driver stop looking for a frame when the dialog ended before it was seen.
  std::atomic<bool> ended{false};
  std::thread driver([&] {
    HWND frame = nullptr;
    WaitFor([&] { return (frame = FindWindowOf(dialogThread, kFrameTitle)) != nullptr || ended; });
    if (!frame) return;
    run.opened = true;
    robot(frame);
    // Posted, not sent, so the driver does not wait for the dialog thread to handle the close.
    if (IsWindow(frame)) PostMessageA(frame, WM_COMMAND, MAKEWPARAM(closeWith, BN_CLICKED), 0);
  });
  std::ostringstream out;
  run.result = session.Run(out);
  // Must precede the join: a driver still waiting for a frame would otherwise hold it up.
  ended = true;
  driver.join();
  // After the join the robot no longer runs, so inspect has the session to itself.
  if (inspect) inspect(session);
  run.text = out.str();
  run.report = ParseReport(run.text);
  return run;
}

Report DialogFixture::Run(const dialoghost::SessionOptions& options, const std::function<void(HWND)>& robot,
                          const std::function<void(TPluginGlobals&)>& adjust,
                          const std::function<void(dialoghost::DialogSession&)>& inspect) {
  const DialogRun run = RunSession(options, robot, adjust, inspect);
  EXPECT_TRUE(run.opened) << "the dialog did not open";
  return run.report;
}

dialoghost::SessionOptions DialogFixture::PatternOptions(int width, int height) {
  dialoghost::SessionOptions options;
  options.imagePath = PatternFile(width, height);
  return options;
}

bool DialogFixture::WaitForPreview(HWND frame) {
  HWND page = PageOf(frame, 0);
  return WaitFor([&] { return !TextOf(page, IDC_COMPRESSED_SIZE).empty(); });
}

HWND DialogFixture::ImagePane(HWND frame, SIZE* client) {
  HWND pane = DialogOf(frame).ImagePage().Pane();
  RECT r{};
  GetClientRect(pane, &r);
  *client = SIZE{r.right, r.bottom};
  return pane;
}

void DialogFixture::ExpectUnchangedSettings(const Report& report) {
  for (const auto& [key, value] : report) {
    // Each "start.x" is held against "x"; at() throws when the end value is missing, which fails
    // the test too.
    if (key.rfind("start.", 0) != 0) continue;
    const std::string field = key.substr(6);
    if (field.rfind("config.", 0) == 0) continue;  // the options dialog may change these
    EXPECT_EQ(report.at(field), value) << field;
  }
}

bool DialogFixture::SizeInDialogUnits(HWND dialog, int width, int height) {
  RECT expected{0, 0, width, height};
  // Converts dialog units to pixels with the dialog's own font, so the expected size follows font
  // and DPI.
  MapDialogRect(dialog, &expected);
  RECT client{};
  GetClientRect(dialog, &client);
  return client.right == expected.right && client.bottom == expected.bottom;
}

}  // namespace dialog_test
