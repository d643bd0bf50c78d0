// The save dialog of a run: the name it proposes, a typed name, and what
// a cancelled dialog records and stores.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "run_test_support.h"

namespace run_test {
namespace {

using omb_test::ReadFileBytes;
using shell_test::HostRun;

// Each case cancels the dialog, as no --save-as is given, and the run must still return 0. One
// scratch folder serves the four cases, so what a case leaves there is visible to the next.
TEST(SaveDialog, ProposesANameFromTheDocumentAndCancelWritesNothingButRecordsAndStores) {
  ScratchFolder scratch("save");
  const std::string image = scratch / "source.ppm";
  run_test::WritePatternImage(image, 8, 8, false);
  // The proposal drops the folder and cuts the name at its first dot, so photo.final.psd gives
  // photo.jpg and not photo.final.jpg. An empty name and no name both give Untitled.jpg.
  const struct {
    const char* module;
    std::vector<std::string> name;
    const char* proposed;
  } cases[] = {
      {run_test::kExport, {"--filename", scratch / "photo.final.psd"}, "photo.jpg"},
      {run_test::kExport, {"--filename", ""}, "Untitled.jpg"},
      {run_test::kFilter, {"--title", "photo.psd"}, "photo.jpg"},
      {run_test::kFilter, {"--no-properties"}, "Untitled.jpg"},
  };
  // Incremented before use, so the cases store 112 to 115 and a value left by the case before
  // cannot satisfy the StoredLuminance check.
  int lum = 111;
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.module) + " proposes " + test.proposed);
    Settings settings;
    settings.lum = ++lum;  // a value no other run stores
    const std::string replay = scratch / "replay.txt";
    WriteText(replay, Recording(settings));  // no 'Fpin': the save dialog is shown
    HostRun run = RunModule(test.module, With({"--image", image, "--play", "2", "--replay", replay,
                                               "--record", scratch / "recorded.txt"},
                                              test.name));
    EXPECT_EQ(ResultOf(run, "start"), 0) << run.Output();
    const auto dialogs = run.LinesStartingWith("savedialog ");
    // Stops here when the count is wrong, since dialogs[0] is read next.
    ASSERT_EQ(dialogs.size(), 1u) << run.Output();
    EXPECT_EQ(shell_test::Field(dialogs[0], "proposed"), test.proposed);
    // Files() is sorted, so this exact list also proves that no image or thumbnail was written.
    EXPECT_EQ(scratch.Files(), (std::vector<std::string>{"recorded.txt", "replay.txt", "source.ppm"}));
    // Recorded without a path, so playing it back asks again.
    const std::string recorded = RecordedText(scratch);
    EXPECT_EQ(recorded.find("'Fpin'"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("'Lmnc' long " + std::to_string(lum)), std::string::npos) << recorded;
    EXPECT_EQ(run_test::StoredLuminance(), lum);
    // Otherwise the next case could read this recording as its own; replay.txt needs no such care
    // because WriteText replaces it.
    DeleteFileA((scratch / "recorded.txt").c_str());
  }
}

TEST(SaveDialog, TypedNameIsWrittenAndRecorded) {
  ScratchFolder scratch("saveas");
  const std::string image = scratch / "source.pgm";
  run_test::WritePatternImage(image, 10, 3, true);
  const Settings settings;
  WriteText(scratch / "replay.txt", Recording(settings));
  const std::string target = scratch / "chosen.jpg";
  HostRun run = RunModule(run_test::kExport,
                          {"--image", image, "--play", "2", "--replay", scratch / "replay.txt",
                           "--save-as", target, "--record", scratch / "recorded.txt"});
  EXPECT_EQ(ResultOf(run, "start"), 0) << run.Output();
  EXPECT_EQ(ReadFileBytes(target), run_test::ReferenceJpeg(image, settings, scratch.path()));
  std::string escaped;
  // The recording doubles each backslash, so C:\a is looked for as C:\\a. Quotes need no handling
  // because a Windows file name cannot hold one.
  for (char c : target) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_NE(RecordedText(scratch).find("'Fpin' TEXT \"" + escaped + "\""), std::string::npos)
      << RecordedText(scratch);
  EXPECT_EQ(run.LinesStartingWith("handles live=0 ").size(), 1u) << run.Output();
}

}  // namespace
}  // namespace run_test
