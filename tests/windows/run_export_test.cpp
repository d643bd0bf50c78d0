// Plain runs of the three modules through the test host: silent playbacks
// that must write exactly what ombjpeg writes, photographs with the host's
// progress procedure, recorded folders, the filter's reading of the
// document, batches and the largest images.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "run_test_support.h"
#include "support/jpeg_markers.h"

namespace run_test {
namespace {

using omb_test::ReadFileBytes;
using shell_test::HostRun;

// Runs the same picture and settings through each module and compares the files byte by byte with
// one reference, made once per case before the modules run. Any difference in how a module reads
// rows, handles gray or applies settings therefore shows up as a changed byte.
TEST(SilentRun, WritesWhatOmbjpegWritesForEveryModule) {
  const struct {
    const char* name;
    int width, height;
    bool gray;
    Settings settings;
    // Kept as text because it is handed on unchanged as the value of --row-padding.
    const char* padding;  // bytes after each delivered row
  } cases[] = {
      {"one-pixel", 1, 1, false, Settings{}, "3"},
      {"odd-gray", 17, 9, true, Settings{40, 40, 20, false}, "3"},
      {"padded-rows", 6, 5, false, Settings{0, 0, 0, false}, "5"},
      {"progressive", 33, 18, false, Settings{60, 90, 50, true}, "0"},
  };
  for (const auto& test : cases) {
    ScratchFolder scratch(test.name);
    // The extension follows the gray flag, and the list of expected files at the end of the loop
    // builds the same name again, so the two must change together.
    const std::string image = scratch / (std::string(test.name) + (test.gray ? ".pgm" : ".ppm"));
    run_test::WritePatternImage(image, test.width, test.height, test.gray);
    const std::vector<uint8_t> reference = run_test::ReferenceJpeg(image, test.settings, scratch.path());
    // Stops the test here, because an empty reference could match a run that wrote nothing.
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
      // The looser of two checks: it fails on handles left live, while the next one also fails on
      // bad disposals or a touched document. Seeing which of them failed tells the two kinds of
      // trouble apart.
      EXPECT_EQ(run.LinesStartingWith("handles live=0").size(), 1u) << run.Output();
      EXPECT_EQ(run.LinesStartingWith("handles live=0 bad-disposals=0 document-writes=0 document-changed=0").size(),
                1u) << run.Output();
      // The modules share one target name. Without this, a module that wrote nothing would be
      // compared with the file of the module before it, and out.jpg would also turn up in the
      // folder listing below.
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
    // The photograph is read where it lies in the test data; just the output and the run's own
    // files go to the scratch folder.
    const std::string photo = std::string(OMB_TESTDATA_DIR) + "/photos/" + test.file;
    const std::string target = scratch / "photo.jpg";
    HostRun run = RunModule(test.module, With(SilentTo(test.module, target, test.settings, scratch),
                                              {"--image", photo}));
    EXPECT_EQ(ResultOf(run, RunSelector(test.module)), 0) << run.Output();
    EXPECT_EQ(ReadFileBytes(target), run_test::ReferenceJpeg(photo, test.settings, scratch.path()));
    // The final write reported its progress to the host up to the end.
    const auto progress = run.LinesStartingWith("progress calls=");
    // Must stay an assertion that ends the test, since back() on an empty vector below is
    // undefined.
    ASSERT_FALSE(progress.empty()) << run.Output();
    EXPECT_EQ(shell_test::Field(progress.back(), "last"), "100/100");
    // More than five calls rules out a run that reports just its start and its end.
    EXPECT_GT(std::stoi(shell_test::Field(progress.back(), "calls")), 5);
    EXPECT_TRUE(run.LinesStartingWith("warning:").empty()) << run.Output();
  }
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
    // Host arguments that supply, blank out or withhold the name from which the written file's
    // name is built.
    std::vector<std::string> name;
    // Expected file name. The export case shows that the base name ends at the first dot:
    // photo.final.psd becomes photo.jpg, not photo.final.jpg.
    const char* written;
  } cases[] = {
      {run_test::kExport, {"--filename", "C:\\elsewhere\\photo.final.psd"}, "photo.jpg"},
      {run_test::kExport, {"--filename", ""}, "Untitled.jpg"},
      {run_test::kFilter, {"--title", "holiday.psd"}, "holiday.jpg"},
      {run_test::kFilter, {"--no-properties"}, "Untitled.jpg"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.written);
    // The trailing backslash makes the recorded target a folder instead of a file.
    std::string folder = scratch.path() + "\\";
    HostRun run = RunModule(test.module, With(With(SilentTo(test.module, folder, settings, scratch),
                                                   {"--image", image}),
                                              test.name));
    EXPECT_EQ(ResultOf(run, "start"), 0) << run.Output();
    EXPECT_EQ(ReadFileBytes(scratch / test.written),
              run_test::ReferenceJpeg(image, settings, scratch.path()));
    // Two cases expect Untitled.jpg, one from the export and one from the filter, so a file left
    // by the first would hide a failure of the second.
    DeleteFileA((scratch / test.written).c_str());
  }
}

// The host logs each rectangle it is asked for, so the log shows both how the filter reads and
// that it asks for nothing to write to.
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
  // Order is top, left, bottom, right: the picture is 21 wide and 13 high, so the bottom edge 13
  // comes before the right edge 21.
  EXPECT_EQ(shell_test::Field(requests[0], "inRect"), "0,0,13,21");
  EXPECT_EQ(run.LinesStartingWith("advanceState outRect=").size(), 0u);
  EXPECT_EQ(run.LinesStartingWith("handles live=0 bad-disposals=0 document-writes=0 document-changed=0")
                .size(),
            1u)
      << run.Output();
}

TEST(Batch, OneRecordingExportsEveryImageIntoAFolder) {
  ScratchFolder scratch("batch");
  // A folder of its own for the results, so the listing below holds exported files and not the
  // sources or replay.txt.
  ScratchFolder out("batch-out");
  const std::string first = scratch / "first.ppm", second = scratch / "second.pgm";
  run_test::WritePatternImage(first, 16, 12, false);
  run_test::WritePatternImage(second, 7, 19, true);
  Settings settings;
  settings.lum = 70;
  // The recorded path points elsewhere on purpose: the files must still land in the output folder,
  // each named after its own image.
  WriteText(scratch / "replay.txt", Recording(settings, "C:\\recorded\\elsewhere.jpg"));
  HostRun run = RunModule(run_test::kExport,
                          {"--play", "2", "--replay", scratch / "replay.txt", "--output-folder",
                           out.path(), "--image", first, "--image", second});
  EXPECT_EQ(run.exitCode, 0u) << run.Output();
  EXPECT_EQ(out.Files(), (std::vector<std::string>{"first.jpg", "second.jpg"}));
  EXPECT_EQ(ReadFileBytes(out / "first.jpg"), run_test::ReferenceJpeg(first, settings, scratch.path()));
  EXPECT_EQ(ReadFileBytes(out / "second.jpg"), run_test::ReferenceJpeg(second, settings, scratch.path()));
}

// The first size is exactly 100,000,000 pixels and must export; the second has over a thousand
// million and must end with a message and no file.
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
    // Checked ahead of the branch, since handles must be given back whether the run succeeds or
    // fails.
    EXPECT_EQ(run.LinesStartingWith("handles live=0 ").size(), 1u) << run.Output();
    if (test.exports) {
      EXPECT_EQ(ResultOf(run, "start"), 0) << run.Output();
      EXPECT_TRUE(Messages(run).empty());
      omb_test::ParsedJpeg parsed = omb_test::ParseJpegSegments(ReadFileBytes(target));
      ASSERT_TRUE(parsed.ok) << parsed.error;
      // The frame header holds the sample precision in byte 0, then height and width as two bytes
      // each, high byte first. For a height of 8000 they are 0x1F and 0x40, and 0x1F << 8 | 0x40
      // gives 8000 again. If there is no 0xC0 segment, at(0) throws and the test fails.
      const std::vector<uint8_t>& sof = parsed.All(0xC0).at(0)->payload;
      EXPECT_EQ((sof[1] << 8) | sof[2], test.height);
      EXPECT_EQ((sof[3] << 8) | sof[4], test.width);
      // The next case uses the same target name and expects no file there.
      DeleteFileA(target.c_str());
    } else {
      EXPECT_EQ(ResultOf(run, "start"), 30000) << run.Output();
      EXPECT_EQ(Messages(run), std::vector<std::string>{"Not enough memory to perform operation."});
      EXPECT_FALSE(FileExists(target));
    }
  }
}

}  // namespace
}  // namespace run_test
