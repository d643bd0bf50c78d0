// The compression dialog of a run, answered by the host's robot or driven
// by ombrobot: Cancel, OK and its recording, every thumbnail-page control
// kept by OK, and no memory at any point of the dialog's set-up.
#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "run_test_support.h"

namespace run_test {
namespace {

using omb_test::ReadFileBytes;
using shell_test::HostRun;

TEST(CompressionDialog, CancelWritesNothingAndRecordsNothing) {
  ScratchFolder scratch("cancel");
  const std::string image = scratch / "source.ppm";
  run_test::WritePatternImage(image, 8, 8, false);
  for (const char* module : kModules) {
    SCOPED_TRACE(module);
    const std::string target = scratch / "out.jpg";
    HostRun run = RunModule(module, With(SilentTo(module, target, Settings{}, scratch),
                                         {"--image", image, "--play", "1", "--dialog", "cancel"}));
    // The format module tells the host that nothing was saved; the host
    // then drops the file it had created.
    EXPECT_EQ(ResultOf(run, RunSelector(module)), module == run_test::kFormat ? -128 : 0)
        << run.Output();
    EXPECT_TRUE(Messages(run).empty()) << run.Output();
    EXPECT_FALSE(FileExists(target));
    EXPECT_FALSE(Recorded(run));
    EXPECT_TRUE(run.LinesStartingWith("savedialog").empty());
  }
}

int RecordedKeys(const std::string& recording) {
  int keys = 0;
  std::istringstream lines(recording);
  for (std::string line; std::getline(lines, line);) keys += !line.empty() && line[0] == '\'';
  return keys;
}

TEST(CompressionDialog, OkWritesRecordsAndTheRecordingReplaysIdentically) {
  const struct {
    const char* module;
    int keys;  // the format module records no path: the host chose the file
  } cases[] = {{run_test::kExport, 16}, {run_test::kFilter, 16}, {run_test::kFormat, 15}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.module);
    const bool format = std::string(test.module) == run_test::kFormat;
    ScratchFolder scratch("dialog-ok");
    const std::string image = scratch / "source.ppm";
    run_test::WritePatternImage(image, 48, 32, false);
    Settings settings;
    settings.lum = 45;
    settings.chrom = 45;
    settings.thumbnail = true;
    WriteText(scratch / "start.txt", Recording(settings));
    const std::string target = scratch / "chosen.jpg";
    HostRun shown = RunModule(test.module,
                              {"--image", image, "--play", "1", "--replay", scratch / "start.txt",
                               "--dialog", "ok", format ? "--output" : "--save-as", target,
                               "--record", scratch / "recorded.txt"});
    EXPECT_EQ(ResultOf(shown, RunSelector(test.module)), 0) << shown.Output();
    EXPECT_EQ(shown.LinesStartingWith("compression answer=ok").size(), 1u) << shown.Output();
    EXPECT_TRUE(Messages(shown).empty()) << shown.Output();
    const std::vector<uint8_t> written = ReadFileBytes(target);
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(FileExists(scratch / "chosen_thumbnail.jpg"));
    const std::string recording = RecordedText(scratch);
    EXPECT_EQ(RecordedKeys(recording), test.keys) << recording;
    // The dialog started from the played values and OK kept them.
    EXPECT_NE(recording.find("'Lmnc' long 45\n'Chrm' long 45"), std::string::npos) << recording;
    EXPECT_NE(recording.find(format || std::string(test.module) == run_test::kFilter
                                 ? "'Tmb ' bool 0"
                                 : "'Tmb ' bool 1"),
              std::string::npos)
        << recording;

    // The recording played without the dialog writes the same file again.
    DeleteFileA(target.c_str());
    std::vector<std::string> replay = {"--image", image, "--play", "2", "--replay",
                                       scratch / "recorded.txt"};
    if (format) replay.insert(replay.end(), {"--output", target});
    HostRun played = RunModule(test.module, replay);
    EXPECT_EQ(ResultOf(played, RunSelector(test.module)), 0) << played.Output();
    EXPECT_TRUE(played.LinesStartingWith("compression").empty());
    EXPECT_TRUE(played.LinesStartingWith("savedialog").empty());
    EXPECT_EQ(ReadFileBytes(target), written);
  }
}

int16_t Word(const std::vector<uint8_t>& value, size_t offset) {
  return static_cast<int16_t>(value[offset] | (value[offset + 1] << 8));
}

TEST(CompressionDialog, OkKeepsEveryThumbnailPageControlForTheStoredSettingsAndTheThumbnail) {
  // Stored: thumbnails on, separate quality, no fitting, cut at 50, a 30 x
  // 20 thumbnail at 30/40, baseline, no sharpening.
  run_test::ForgetStoredSettings();
  ScratchFolder scratch("dialog-thumbnail-ok");
  const std::string image = scratch / "source.ppm";
  run_test::WritePatternImage(image, 64, 40, false);
  const std::vector<uint8_t> options = {0x64, 0, 0, 0, 0x40, 0x83, 0, 0, 50, 0, 0, 0,
                                        0,    0, 1, 1, 0,    0,    0, 0};
  run_test::StoreValue("Plugin options", REG_BINARY, options);
  std::vector<uint8_t> parameters(32, 0);
  parameters[0] = 1;
  parameters[4] = 1;
  parameters[6] = 30;
  parameters[8] = 20;
  parameters[16] = 30;
  parameters[18] = 40;
  run_test::StoreValue("Image parameters", REG_BINARY, parameters);
  run_test::StoreValue("Thumbnail parameters", REG_BINARY, parameters);
  run_test::StoreValue("Thumbnail name expansion", REG_SZ, StoredText("_thumbnail"));

  // Every control of the thumbnail page changed, then OK and Save.
  const std::string target = scratch / "chosen.jpg";
  const std::string script = scratch / "thumbnail_ok.robot";
  WriteText(script,
            "start ${BIN}/ombtesthost.exe ${BIN}/OmbJPEGe.8be --image ${IMAGE}\n"
            "wait-window \"Ombrel JPEG for Adobe Photoshop\"\n"
            "tab 1074 1\n"
            "expect-tab 1074 1\n"
            "check 1082 on\n"
            "check 1084 on\n"
            "slider 1085 20\n"
            // A typed expansion is kept as a name fragment.
            "type 1031 \\..\\_every\n"
            "type 1028 48\n"
            "type 1029 24\n"
            "type 1010 70\n"
            "type 1011 90\n"
            "type 1079 30\n"
            "check 1030 on\n"
            "click 1\n"
            "wait-window \"Save As\"\n"
            "set-text 1148 ${TARGET}\n"
            "click 1\n"
            "expect-exit 0\n");
  HostRun robot = shell_test::RunTestHost(
      "ombrobot.exe", {"--define", "BIN=" + shell_test::BinDir(), "--define", "IMAGE=" + image,
                       "--define", "TARGET=" + target, script});
  ASSERT_EQ(robot.exitCode, 0u) << robot.Output() << robot.errors;

  // The stored settings are the page's.
  const std::vector<uint8_t> storedOptions = run_test::StoredValue("Plugin options");
  const std::vector<uint8_t> storedThumb = run_test::StoredValue("Thumbnail parameters");
  const std::vector<uint8_t> storedSuffix = run_test::StoredValue("Thumbnail name expansion");
  ASSERT_EQ(storedOptions.size(), 20u);
  ASSERT_EQ(storedThumb.size(), 32u);
  ASSERT_FALSE(storedSuffix.empty());
  EXPECT_EQ(Word(storedOptions, 8), 20) << "smart-cut position";
  EXPECT_EQ(storedOptions[12], 1) << "fit to thumbnail size";
  EXPECT_EQ(storedOptions[13], 1) << "smart cut";
  EXPECT_STREQ(reinterpret_cast<const char*>(storedSuffix.data()), "_every");
  EXPECT_EQ(Word(storedThumb, 6), 48);
  EXPECT_EQ(Word(storedThumb, 8), 24);
  EXPECT_EQ(Word(storedThumb, 16), 70);
  EXPECT_EQ(Word(storedThumb, 18), 90);
  EXPECT_EQ(Word(storedThumb, 26), 30) << "sharpen";
  EXPECT_EQ(storedThumb[24], 1) << "progressive";
  EXPECT_EQ(storedThumb[4], 1) << "create thumbnail";

  // The thumbnail the run wrote is the one those values make.
  Settings page;
  page.thumbnail = true;
  page.thumbWidth = 48;
  page.thumbHeight = 24;
  page.thumbLum = 70;
  page.thumbChrom = 90;
  page.thumbSharpen = 30;
  page.thumbProgressive = true;
  page.fit = true;
  page.smartCut = true;
  page.cutPosition = 20;
  EXPECT_TRUE(FileExists(target));
  EXPECT_EQ(ReadFileBytes(scratch / "chosen_every.jpg"),
            run_test::ReferenceThumbnail(image, page, scratch.path()));
  EXPECT_FALSE(FileExists(scratch / "chosen_thumbnail.jpg"));
  run_test::ForgetStoredSettings();
}

TEST(CompressionDialog, NoMemoryAtAnyPointIsShownOnceAndEndsTheRunCleanly) {
  // The allocation that fails moves through the dialog's set-up and its
  // first previews until the dialog comes up whole: every failure must end
  // in one message, no file, no recording, no settings stored and nothing
  // left allocated.
  ScratchFolder scratch("dialog-memory");
  const std::string image = scratch / "source.ppm";
  run_test::WritePatternImage(image, 64, 48, false);
  Settings settings;
  settings.lum = 203;
  WriteText(scratch / "start.txt", Recording(settings));
  run_test::StoreLuminance(kUnchanged);
  int shownByTheDialog = 0, shownByTheRun = 0;
  bool dialogCameUp = false;
  for (int after = 1; after <= 16 && !dialogCameUp; ++after) {
    SCOPED_TRACE("allocation failing after " + std::to_string(after));
    HostRun run = RunModule(run_test::kExport,
                            {"--image", image, "--play", "1", "--replay", scratch / "start.txt",
                             "--dialog", "ok", "--fail-allocation-after", std::to_string(after),
                             "--record", scratch / "recorded.txt"});
    EXPECT_EQ(run.LinesStartingWith("handles live=0 ").size(), 1u) << run.Output();
    if (Messages(run).empty()) {
      // Everything came up: OK, then the save dialog is cancelled.
      dialogCameUp = true;
      EXPECT_EQ(run.LinesStartingWith("compression answer=ok").size(), 1u) << run.Output();
      break;
    }
    // Where the dialog's previews end depends on how soon the robot clicks
    // OK: the failing allocation may also be the final write's.
    const std::vector<std::string> messages = Messages(run);
    ASSERT_EQ(messages.size(), 1u) << run.Output();
    EXPECT_TRUE(messages[0] == "Not enough memory to perform operation." ||
                messages[0] == "Error writing image.")
        << run.Output();
    const int result = ResultOf(run, "start");
    // The dialog reports a set-up it could not finish itself and returns as
    // cancelled; a preview failure comes back to the run, which reports it.
    if (result == 0) {
      EXPECT_EQ(messages[0], "Not enough memory to perform operation.");
      ++shownByTheDialog;
    } else {
      EXPECT_EQ(result, 30000) << run.Output();
      ++shownByTheRun;
    }
    EXPECT_FALSE(Recorded(run));
    EXPECT_EQ(run_test::StoredLuminance(), kUnchanged);
    EXPECT_EQ(scratch.Files(), (std::vector<std::string>{"source.ppm", "start.txt"}));
  }
  EXPECT_TRUE(dialogCameUp);
  EXPECT_GT(shownByTheDialog, 0);
  EXPECT_GT(shownByTheRun, 0);
}

}  // namespace
}  // namespace run_test
