// Failures of the compression dialog: a preview that fails ends the dialog
// with its error and leaves nothing allocated, a set-up that fails shows the
// memory message and counts as a cancel, and ombdialoghost reports both to
// another process.
#include <gtest/gtest.h>

#include <windows.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dialog_fixture.h"
#include "dialog_robot.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "shell_test_support.h"

namespace dialog_test {
namespace {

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

// An encoder that cannot be made: the dialog does not open, the memory
// message is shown and the run sees a cancel, with nothing left allocated.
TEST_F(CompressionDialog, ASetUpFailureShowsTheMemoryMessageAndCancels) {
  dialoghost::SessionOptions options = PatternOptions();
  options.failAllocAfter = 1;
  options.globalBytes = true;
  dialoghost::DialogSession session;
  std::string error;
  ASSERT_TRUE(session.Prepare(options, &error)) << error;
  const DWORD dialogThread = GetCurrentThreadId();
  std::string text;
  std::thread robot([&] {
    HWND box = WaitForWindow(dialogThread, "Error!");
    if (!box) return;
    text = TextOf(box, 0xFFFF);
    Click(box, IDOK);
  });
  std::ostringstream out;
  session.Run(out);
  robot.join();
  const Report report = ParseReport(out.str());
  EXPECT_EQ(text, "Not enough memory to perform operation.");
  EXPECT_EQ(report.at("result"), "1");
  EXPECT_EQ(report.at("global_bytes_after"), report.at("global_bytes_before"));
  ExpectUnchangedSettings(report);
}

// ombdialoghost as another process sees it: its report, the dump of the
// preview and the failure injection from its command line.
// Set-up takes two allocations (the encoder's buffers; its coefficients go
// into the run's reconstruction buffer); the third is the first block of
// the first preview's output stream, whose failure inside the encoder
// reaches the run as TOBError 1005.
TEST(DialogHostProgram, ReportsAFailingFirstPreviewWithoutALeak) {
  const std::string image = PatternFile(97, 61);
  shell_test::HostRun run = shell_test::RunTestHost(
      "ombdialoghost.exe", {image, "--fail-alloc-after", "2", "--global-bytes"});
  ASSERT_FALSE(run.lines.empty()) << run.errors;
  EXPECT_EQ(run.lines.front(), "result=-1") << run.Output();
  const Report report = ParseReport(run.Output());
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
}  // namespace dialog_test
