// Whole runs of the three modules through the test host: silent playbacks
// that must write exactly what ombjpeg writes, thumbnails, the save dialog,
// recorded folders, and every failure that must leave the user's files as
// they were.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "run_test_support.h"
#include "support/jpeg_markers.h"

namespace {

using omb_test::ReadFileBytes;
using run_test::FileExists;
using run_test::Messages;
using run_test::Recording;
using run_test::ResultOf;
using run_test::RunModule;
using run_test::ScratchFolder;
using run_test::Settings;
using run_test::WriteText;
using shell_test::HostRun;

// The selector whose call does the run, per module.
std::string RunSelector(const std::string& module) {
  return module == run_test::kFormat ? "write-start" : "start";
}

// Arguments that make a module write `target` in a silent playback: the
// recorded path for export and filter, the host's file for the format.
std::vector<std::string> SilentTo(const std::string& module, const std::string& target,
                                  const Settings& settings, const ScratchFolder& scratch) {
  const std::string replay = scratch / "replay.txt";
  const bool format = module == run_test::kFormat;
  WriteText(replay, Recording(settings, format ? std::string() : target));
  std::vector<std::string> arguments = {"--play", "2", "--replay", replay,
                                        "--record", scratch / "recorded.txt"};
  if (format) {
    arguments.push_back("--output");
    arguments.push_back(target);
  }
  return arguments;
}

std::vector<std::string> With(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

bool Recorded(const HostRun& run) { return !run.LinesStartingWith("record keys=0").size(); }

std::string RecordedText(const ScratchFolder& scratch) {
  std::vector<uint8_t> bytes = ReadFileBytes(scratch / "recorded.txt");
  return std::string(bytes.begin(), bytes.end());
}

// What the settings hold before a run that must not store them.
constexpr int kUnchanged = 7;

const char* const kModules[] = {run_test::kExport, run_test::kFilter, run_test::kFormat};

TEST(SilentRun, WritesWhatOmbjpegWritesForEveryModule) {
  const struct {
    const char* name;
    int width, height;
    bool gray;
    Settings settings;
    const char* padding;  // bytes after each delivered row
  } cases[] = {
      {"one-pixel", 1, 1, false, Settings{}, "3"},
      {"odd-gray", 17, 9, true, Settings{40, 40, 20, false}, "3"},
      {"padded-rows", 6, 5, false, Settings{0, 0, 0, false}, "5"},
      {"progressive", 33, 18, false, Settings{60, 90, 50, true}, "0"},
  };
  for (const auto& test : cases) {
    ScratchFolder scratch(test.name);
    const std::string image = scratch / (std::string(test.name) + (test.gray ? ".pgm" : ".ppm"));
    run_test::WritePatternImage(image, test.width, test.height, test.gray);
    const std::vector<uint8_t> reference = run_test::ReferenceJpeg(image, test.settings, scratch.path());
    ASSERT_FALSE(reference.empty()) << test.name;
    for (const char* module : kModules) {
      SCOPED_TRACE(std::string(test.name) + " through " + module);
      const std::string target = scratch / "out.jpg";
      HostRun run = RunModule(module, With(SilentTo(module, target, test.settings, scratch),
                                           {"--image", image, "--row-padding", test.padding}));
      EXPECT_EQ(ResultOf(run, RunSelector(module)), 0) << run.Output();
      EXPECT_TRUE(Messages(run).empty()) << run.Output();
      EXPECT_EQ(ReadFileBytes(target), reference);
      EXPECT_TRUE(Recorded(run));
      EXPECT_EQ(run.LinesStartingWith("handles live=0").size(), 1u) << run.Output();
      EXPECT_EQ(run.LinesStartingWith("handles live=0 bad-disposals=0 document-writes=0 document-changed=0").size(),
                1u) << run.Output();
      DeleteFileA(target.c_str());
    }
    // Nothing but the image and the run's own files: no temporary file left.
    EXPECT_EQ(scratch.Files(),
              (std::vector<std::string>{std::string(test.name) + (test.gray ? ".pgm" : ".ppm"),
                                        "recorded.txt", "replay.txt"}));
  }
}

TEST(SilentRun, PhotographsWithTheHostsProgressProcedure) {
  const struct {
    const char* file;
    const char* module;
    Settings settings;
  } cases[] = {
      {"dogs-1000x1502.ppm", run_test::kExport, Settings{25, 35, 10, true}},
      {"pier-gray-1600x1000.pgm", run_test::kFormat, Settings{50, 50, 0, false}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.file);
    ScratchFolder scratch("photo");
    const std::string photo = std::string(OMB_TESTDATA_DIR) + "/photos/" + test.file;
    const std::string target = scratch / "photo.jpg";
    HostRun run = RunModule(test.module, With(SilentTo(test.module, target, test.settings, scratch),
                                              {"--image", photo}));
    EXPECT_EQ(ResultOf(run, RunSelector(test.module)), 0) << run.Output();
    EXPECT_EQ(ReadFileBytes(target), run_test::ReferenceJpeg(photo, test.settings, scratch.path()));
    // The final write reported its progress to the host up to the end.
    const auto progress = run.LinesStartingWith("progress calls=");
    ASSERT_FALSE(progress.empty()) << run.Output();
    EXPECT_EQ(shell_test::Field(progress.back(), "last"), "100/100");
    EXPECT_GT(std::stoi(shell_test::Field(progress.back(), "calls")), 5);
    EXPECT_TRUE(run.LinesStartingWith("warning:").empty()) << run.Output();
  }
}

TEST(SilentRun, ThumbnailBesideTheImageAndRecordingsOfFilterAndFormatAskForNone) {
  const struct {
    const char* module;
    const char* imageName;
    const char* suffix;
    const char* thumbnailName;
    const char* recordedThumbnail;
  } cases[] = {
      {run_test::kExport, "photo.final.jpg", "_thumbnail", "photo_thumbnail.jpg", "'Tmb ' bool 1"},
      {run_test::kFilter, "photo.jpg", "-small", "photo-small.jpg", "'Tmb ' bool 0"},
      {run_test::kFormat, "photo.jpg", "_thumbnail", "photo_thumbnail.jpg", "'Tmb ' bool 0"},
      // An empty expansion would name the image itself: the default is used.
      {run_test::kExport, "photo.jpg", "", "photo_thumbnail.jpg", "'Tmb ' bool 1"},
      // Another extension keeps the names apart even with an empty expansion.
      {run_test::kFormat, "photo.jpeg", "", "photo.jpg", "'Tmb ' bool 0"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.module) + " " + test.imageName + " '" + test.suffix + "'");
    ScratchFolder scratch("thumb");
    const std::string image = scratch / "source.ppm";
    run_test::WritePatternImage(image, 64, 40, false);
    Settings settings;
    settings.thumbnail = true;
    settings.suffix = test.suffix;
    settings.cutPosition = 30;
    const std::string target = scratch / test.imageName;
    HostRun run = RunModule(test.module, With(SilentTo(test.module, target, settings, scratch),
                                              {"--image", image}));
    EXPECT_EQ(ResultOf(run, RunSelector(test.module)), 0) << run.Output();
    EXPECT_EQ(ReadFileBytes(target), run_test::ReferenceJpeg(image, settings, scratch.path()));
    const std::vector<uint8_t> thumbnail = ReadFileBytes(scratch / test.thumbnailName);
    EXPECT_EQ(thumbnail, run_test::ReferenceThumbnail(image, settings, scratch.path()));
    omb_test::ParsedJpeg parsed = omb_test::ParseJpegSegments(thumbnail);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const auto frames = parsed.All(0xC0);
    ASSERT_EQ(frames.size(), 1u);
    const std::vector<uint8_t>& sof = frames[0]->payload;
    EXPECT_EQ((sof[1] << 8) | sof[2], settings.thumbHeight);
    EXPECT_EQ((sof[3] << 8) | sof[4], settings.thumbWidth);
    EXPECT_NE(RecordedText(scratch).find(test.recordedThumbnail), std::string::npos)
        << RecordedText(scratch);
  }
}

// The recording without its 'Texp' line: the stored expansion stays.
std::string WithoutExpansion(const std::string& recording) {
  const size_t line = recording.find("'Texp'");
  return line == std::string::npos ? recording : recording.substr(0, line);
}

std::vector<uint8_t> StoredText(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.resize(200, 0);
  return bytes;
}

TEST(ThumbnailName, AnExpansionIsANameFragmentWhetherRecordedOrStored) {
  const struct {
    const char* name;
    bool stored;  // in the registry and not in the recording
    const char* imageName;
    const char* expansion;
    const char* thumbnailName;  // in the image's folder
    const char* fragment;       // what the run stores
  } cases[] = {
      {"recorded, resolving to the image", false, "small.jpg", "\\..\\small", "smallsmall.jpg", "small"},
      {"stored, resolving to the image", true, "small.jpg", "\\..\\small", "smallsmall.jpg", "small"},
      {"recorded, outside the folder", false, "photo.jpg", "\\..\\..\\escaped", "photoescaped.jpg",
       "escaped"},
      {"stored, outside the folder", true, "photo.jpg", "\\..\\..\\escaped", "photoescaped.jpg", "escaped"},
      {"a drive and a stream", false, "photo.jpg", "C:\\x:y", "photoCxy.jpg", "Cxy"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    run_test::ForgetStoredSettings();
    ScratchFolder scratch("thumb-name");
    const std::string outside = scratch.path() + "\\..\\escaped.jpg";
    DeleteFileA(outside.c_str());
    const std::string image = scratch / "source.ppm";
    run_test::WritePatternImage(image, 64, 40, false);
    Settings settings;
    settings.thumbnail = true;
    settings.suffix = test.expansion;
    const std::string target = scratch / test.imageName;
    std::vector<std::string> arguments =
        With(SilentTo(run_test::kExport, target, settings, scratch), {"--image", image});
    if (test.stored) {
      WriteText(scratch / "replay.txt", WithoutExpansion(Recording(settings, target)));
      run_test::StoreValue("Thumbnail name expansion", REG_SZ, StoredText(test.expansion));
    }
    HostRun run = RunModule(run_test::kExport, arguments);
    EXPECT_EQ(ResultOf(run, "start"), 0) << run.Output();
    EXPECT_EQ(ReadFileBytes(target), run_test::ReferenceJpeg(image, settings, scratch.path()));
    EXPECT_EQ(ReadFileBytes(scratch / test.thumbnailName),
              run_test::ReferenceThumbnail(image, settings, scratch.path()));
    EXPECT_FALSE(FileExists(outside));
    DeleteFileA(outside.c_str());
    const std::vector<uint8_t> stored = run_test::StoredValue("Thumbnail name expansion");
    EXPECT_STREQ(reinterpret_cast<const char*>(stored.data()), test.fragment);
  }
  run_test::ForgetStoredSettings();
}

TEST(StoredSettings, ValuesNoDialogAllowsAreLimitedAndTheDialogStillOpens) {
  // A scripted run may store a 65535 x 65535 thumbnail; a hand-edited
  // registry any byte as a flag.
  run_test::ForgetStoredSettings();
  ScratchFolder scratch("stored-limits");
  const std::string image = scratch / "source.ppm";
  run_test::WritePatternImage(image, 64, 40, false);
  std::vector<uint8_t> parameters = {1, 0, 0, 0, 0x61, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  parameters.resize(32, 0);
  parameters[24] = 0xFF;  // progressive
  run_test::StoreValue("Image parameters", REG_BINARY, parameters);
  parameters[4] = 0xFF;
  run_test::StoreValue("Thumbnail parameters", REG_BINARY, parameters);
  WriteText(scratch / "start.txt", "'Lmnc' long 12\n'Chrm' long 34\n");
  const std::string target = scratch / "chosen.jpg";
  HostRun run = RunModule(run_test::kExport,
                          {"--image", image, "--play", "1", "--replay", scratch / "start.txt",
                           "--dialog", "ok", "--save-as", target});
  EXPECT_EQ(ResultOf(run, "start"), 0) << run.Output();
  EXPECT_TRUE(Messages(run).empty()) << run.Output();
  EXPECT_EQ(run.LinesStartingWith("compression answer=ok").size(), 1u) << run.Output();
  EXPECT_TRUE(FileExists(target));
  // No larger than the image, which the thumbnail fits inside.
  const std::vector<uint8_t> thumbnail = ReadFileBytes(scratch / "chosen_thumbnail.jpg");
  omb_test::ParsedJpeg parsed = omb_test::ParseJpegSegments(thumbnail);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  const auto frames = parsed.All(0xC2);
  ASSERT_EQ(frames.size(), 1u) << "a progressive thumbnail";
  const std::vector<uint8_t>& sof = frames[0]->payload;
  EXPECT_EQ((sof[1] << 8) | sof[2], 40);
  EXPECT_EQ((sof[3] << 8) | sof[4], 64);
  // What OK stored: the flags as 0 or 1, the sides within the image.
  const std::vector<uint8_t> storedImage = run_test::StoredValue("Image parameters");
  const std::vector<uint8_t> storedThumb = run_test::StoredValue("Thumbnail parameters");
  ASSERT_EQ(storedImage.size(), 32u);
  ASSERT_EQ(storedThumb.size(), 32u);
  EXPECT_EQ(storedImage[4], 1);
  EXPECT_EQ(storedImage[24], 1);
  EXPECT_EQ(storedThumb[4], 1);
  EXPECT_EQ(storedThumb[24], 1);
  EXPECT_EQ(storedThumb[6] | (storedThumb[7] << 8), 64);
  EXPECT_EQ(storedThumb[8] | (storedThumb[9] << 8), 40);
  run_test::ForgetStoredSettings();
}

TEST(SilentRun, RecordedFolderReceivesTheDocumentsBaseName) {
  ScratchFolder scratch("folder");
  const std::string image = scratch / "source.ppm";
  run_test::WritePatternImage(image, 9, 7, false);
  const Settings settings;
  // The export names the file after the record's file name, the filter
  // after the document title.
  const struct {
    const char* module;
    std::vector<std::string> name;
    const char* written;
  } cases[] = {
      {run_test::kExport, {"--filename", "C:\\elsewhere\\photo.final.psd"}, "photo.jpg"},
      {run_test::kExport, {"--filename", ""}, "Untitled.jpg"},
      {run_test::kFilter, {"--title", "holiday.psd"}, "holiday.jpg"},
      {run_test::kFilter, {"--no-properties"}, "Untitled.jpg"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.written);
    std::string folder = scratch.path() + "\\";
    HostRun run = RunModule(test.module, With(With(SilentTo(test.module, folder, settings, scratch),
                                                   {"--image", image}),
                                              test.name));
    EXPECT_EQ(ResultOf(run, "start"), 0) << run.Output();
    EXPECT_EQ(ReadFileBytes(scratch / test.written),
              run_test::ReferenceJpeg(image, settings, scratch.path()));
    DeleteFileA((scratch / test.written).c_str());
  }
}

TEST(SaveDialog, ProposesANameFromTheDocumentAndCancelWritesNothingButRecordsAndStores) {
  ScratchFolder scratch("save");
  const std::string image = scratch / "source.ppm";
  run_test::WritePatternImage(image, 8, 8, false);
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
    ASSERT_EQ(dialogs.size(), 1u) << run.Output();
    EXPECT_EQ(shell_test::Field(dialogs[0], "proposed"), test.proposed);
    EXPECT_EQ(scratch.Files(), (std::vector<std::string>{"recorded.txt", "replay.txt", "source.ppm"}));
    // Recorded without a path, so playing it back asks again.
    const std::string recorded = RecordedText(scratch);
    EXPECT_EQ(recorded.find("'Fpin'"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("'Lmnc' long " + std::to_string(lum)), std::string::npos) << recorded;
    EXPECT_EQ(run_test::StoredLuminance(), lum);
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
  for (char c : target) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_NE(RecordedText(scratch).find("'Fpin' TEXT \"" + escaped + "\""), std::string::npos)
      << RecordedText(scratch);
  EXPECT_EQ(run.LinesStartingWith("handles live=0 ").size(), 1u) << run.Output();
}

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

TEST(FailedWrite, ShowsTheMessageAndLeavesTheUsersFilesAsTheyWere) {
  const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  const struct {
    const char* name;
    const char* target;  // within the scratch folder
    bool existing;       // a file of that name is there before
    bool readOnly;
    std::vector<std::string> fault;
  } cases[] = {
      {"missing-folder", "no such folder\\out.jpg", false, false, {}},
      {"read-only-target", "out.jpg", true, true, {}},
      {"disk-full", "out.jpg", true, false, {"--disk-full-after", "300"}},
      {"no-memory-for-the-encoder", "out.jpg", true, false, {"--fail-allocation-after", "1"}},
  };
  for (const auto& test : cases) {
    for (const char* module : {run_test::kExport, run_test::kFilter}) {
      SCOPED_TRACE(std::string(test.name) + " through " + module);
      ScratchFolder scratch(test.name);
      const std::string image = scratch / "source.ppm";
      run_test::WritePatternImage(image, 40, 30, false);
      const std::string target = scratch / test.target;
      if (test.existing) {
        WriteText(target, std::string(earlier.begin(), earlier.end()));
        if (test.readOnly) SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
      }
      const std::vector<std::string> before = scratch.Files();
      Settings settings;
      settings.thumbnail = true;
      settings.lum = 201;
      run_test::StoreLuminance(kUnchanged);
      HostRun run = RunModule(module, With(With(SilentTo(module, target, settings, scratch),
                                                {"--image", image}),
                                           test.fault));
      EXPECT_EQ(ResultOf(run, "start"), module == run_test::kFilter ? -128 : 30000) << run.Output();
      EXPECT_EQ(Messages(run), std::vector<std::string>{"Error writing image."}) << run.Output();
      EXPECT_FALSE(Recorded(run));
      EXPECT_EQ(run_test::StoredLuminance(), kUnchanged);
      if (test.existing) {
        EXPECT_EQ(ReadFileBytes(target), earlier);
      }
      // No partial file, no thumbnail, no temporary file.
      std::vector<std::string> after = scratch.Files();
      after.erase(std::remove(after.begin(), after.end(), "replay.txt"), after.end());
      EXPECT_EQ(after, before);
      EXPECT_EQ(run.LinesStartingWith("handles live=0 ").size(), 1u) << run.Output();
    }
  }
}

TEST(FailedWrite, ThumbnailFailureKeepsTheImageAndEndsTheRun) {
  ScratchFolder scratch("thumb-full");
  const std::string image = scratch / "source.ppm";
  run_test::WritePatternImage(image, 40, 30, false);
  Settings settings;
  settings.thumbnail = true;
  settings.lum = 202;
  run_test::StoreLuminance(kUnchanged);
  const std::vector<uint8_t> reference = run_test::ReferenceJpeg(image, settings, scratch.path());
  for (const char* module : {run_test::kExport, run_test::kFilter}) {
    SCOPED_TRACE(module);
    const std::string target = scratch / "out.jpg";
    // The disk is full exactly when the image is complete.
    HostRun run = RunModule(module, With(SilentTo(module, target, settings, scratch),
                                         {"--image", image, "--disk-full-after",
                                          std::to_string(reference.size())}));
    EXPECT_EQ(ResultOf(run, "start"), std::string(module) == run_test::kFilter ? -128 : 30000)
        << run.Output();
    EXPECT_EQ(Messages(run), std::vector<std::string>{"Error writing thumbnail."});
    EXPECT_EQ(ReadFileBytes(target), reference);
    EXPECT_FALSE(FileExists(scratch / "out_thumbnail.jpg"));
    EXPECT_FALSE(Recorded(run));
    EXPECT_EQ(run_test::StoredLuminance(), kUnchanged);
    EXPECT_EQ(scratch.Files(), (std::vector<std::string>{"out.jpg", "replay.txt", "source.ppm"}));
    DeleteFileA(target.c_str());
  }
}

TEST(FailedWrite, FormatWriteFailureIsShownAndTheHostsFileStaysOpen) {
  ScratchFolder scratch("format-full");
  const std::string image = scratch / "source.ppm";
  run_test::WritePatternImage(image, 40, 30, false);
  HostRun run = RunModule(run_test::kFormat,
                          With(SilentTo(run_test::kFormat, scratch / "out.jpg", Settings{}, scratch),
                               {"--image", image, "--disk-full-after", "500"}));
  EXPECT_EQ(ResultOf(run, "write-start"), 30000) << run.Output();
  EXPECT_EQ(Messages(run), std::vector<std::string>{"Error writing image."});
  EXPECT_EQ(run.LinesStartingWith("output dataFork=open").size(), 1u) << run.Output();
  EXPECT_FALSE(Recorded(run));
}

TEST(FailedRun, HostAndImageProblems) {
  ScratchFolder scratch("problems");
  const std::string image = scratch / "source.ppm";
  run_test::WritePatternImage(image, 12, 10, false);
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int result;
    std::vector<std::string> messages;
    const char* call;  // the call whose result is checked
  } cases[] = {
      {"advanceState error", {"--advance-error", "-99"}, -99,
       {"Not enough memory to perform operation."}, nullptr},
      {"indexed colour", {"--mode", "indexed"}, -50, {}, "prepare"},
      {"bitmap mode", {"--mode", "0"}, 30000, {"Unsupported image format."}, nullptr},
      {"no memory for the image", {"--fail-allocation-after", "0"}, 30000,
       {"Not enough memory to perform operation."}, nullptr},
  };
  for (const auto& test : cases) {
    for (const char* module : kModules) {
      SCOPED_TRACE(std::string(test.name) + " through " + module);
      const std::string target = scratch / "out.jpg";
      HostRun run = RunModule(module, With(With(SilentTo(module, target, Settings{}, scratch),
                                                {"--image", image}),
                                           test.arguments));
      const bool filter = std::string(module) == run_test::kFilter;
      int expected = test.result == 30000 && filter ? -128 : test.result;
      const std::string call =
          test.call ? (std::string(module) == run_test::kFormat ? "options-prepare" : test.call)
                    : RunSelector(module);
      if (std::string(module) == run_test::kFilter && test.call) {
        EXPECT_EQ(ResultOf(run, "parameters"), expected) << run.Output();
      } else {
        EXPECT_EQ(ResultOf(run, call), expected) << run.Output();
      }
      EXPECT_EQ(Messages(run), test.messages) << run.Output();
      EXPECT_FALSE(FileExists(target));
      EXPECT_FALSE(Recorded(run));
      EXPECT_EQ(run.LinesStartingWith("handles live=0 ").size(), 1u) << run.Output();
    }
  }
}

TEST(FilterRun, ReadsTheWholeImageAndNeverChangesTheDocument) {
  ScratchFolder scratch("filter");
  const std::string image = scratch / "source.ppm";
  run_test::WritePatternImage(image, 21, 13, false);
  HostRun run = RunModule(run_test::kFilter,
                          With(SilentTo(run_test::kFilter, scratch / "out.jpg", Settings{}, scratch),
                               {"--image", image}));
  EXPECT_EQ(ResultOf(run, "start"), 0) << run.Output();
  const auto requests = run.LinesStartingWith("advanceState inRect=");
  ASSERT_EQ(requests.size(), 1u) << run.Output();
  EXPECT_EQ(shell_test::Field(requests[0], "inRect"), "0,0,13,21");
  EXPECT_EQ(run.LinesStartingWith("advanceState outRect=").size(), 0u);
  EXPECT_EQ(run.LinesStartingWith("handles live=0 bad-disposals=0 document-writes=0 document-changed=0")
                .size(),
            1u)
      << run.Output();
}

TEST(Batch, OneRecordingExportsEveryImageIntoAFolder) {
  ScratchFolder scratch("batch");
  ScratchFolder out("batch-out");
  const std::string first = scratch / "first.ppm", second = scratch / "second.pgm";
  run_test::WritePatternImage(first, 16, 12, false);
  run_test::WritePatternImage(second, 7, 19, true);
  Settings settings;
  settings.lum = 70;
  WriteText(scratch / "replay.txt", Recording(settings, "C:\\recorded\\elsewhere.jpg"));
  HostRun run = RunModule(run_test::kExport,
                          {"--play", "2", "--replay", scratch / "replay.txt", "--output-folder",
                           out.path(), "--image", first, "--image", second});
  EXPECT_EQ(run.exitCode, 0u) << run.Output();
  EXPECT_EQ(out.Files(), (std::vector<std::string>{"first.jpg", "second.jpg"}));
  EXPECT_EQ(ReadFileBytes(out / "first.jpg"), run_test::ReferenceJpeg(first, settings, scratch.path()));
  EXPECT_EQ(ReadFileBytes(out / "second.jpg"), run_test::ReferenceJpeg(second, settings, scratch.path()));
}

TEST(LargeImage, HundredMegapixelsExportAndOneTooLargeFailsCleanly) {
  ScratchFolder scratch("large");
  const struct {
    const char* size;
    int width, height;
    bool exports;
  } cases[] = {
      {"12500x8000", 12500, 8000, true},
      {"32767x32767", 32767, 32767, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.size);
    const std::string target = scratch / "large.jpg";
    HostRun run = RunModule(run_test::kExport,
                            With(SilentTo(run_test::kExport, target, Settings{}, scratch),
                                 {"--generated", test.size}));
    EXPECT_EQ(run.LinesStartingWith("handles live=0 ").size(), 1u) << run.Output();
    if (test.exports) {
      EXPECT_EQ(ResultOf(run, "start"), 0) << run.Output();
      EXPECT_TRUE(Messages(run).empty());
      omb_test::ParsedJpeg parsed = omb_test::ParseJpegSegments(ReadFileBytes(target));
      ASSERT_TRUE(parsed.ok) << parsed.error;
      const std::vector<uint8_t>& sof = parsed.All(0xC0).at(0)->payload;
      EXPECT_EQ((sof[1] << 8) | sof[2], test.height);
      EXPECT_EQ((sof[3] << 8) | sof[4], test.width);
      DeleteFileA(target.c_str());
    } else {
      EXPECT_EQ(ResultOf(run, "start"), 30000) << run.Output();
      EXPECT_EQ(Messages(run), std::vector<std::string>{"Not enough memory to perform operation."});
      EXPECT_FALSE(FileExists(target));
    }
  }
}

}  // namespace
