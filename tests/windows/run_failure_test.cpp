// Runs that fail: a write that cannot finish, a thumbnail or format write
// that fails, host and image problems. Each shows its message and leaves
// the user's files as they were.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_test_support.h"

namespace run_test {
namespace {

using omb_test::ReadFileBytes;
using shell_test::HostRun;

// Each fault meets a fresh scratch folder, once through the export and once through the filter.
// The folder's listing, the earlier file's bytes and the stored luminance are fixed before the run
// and compared after it, so any trace a failed run leaves is noticed.
TEST(FailedWrite, ShowsTheMessageAndLeavesTheUsersFilesAsTheyWere) {
  const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  const struct {
    const char* name;
    const char* target;  // within the scratch folder
    bool existing;       // a file of that name is there before
    bool readOnly;
    // Extra host arguments that bring the failure about; empty where the target itself is the
    // obstacle.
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
        // Set after the text is written, because a read-only file could not be filled any more.
        if (test.readOnly) SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
      }
      // Taken once the source and any earlier target are in place but before the replay file is,
      // which is why replay.txt is dropped from the later listing.
      const std::vector<std::string> before = scratch.Files();
      Settings settings;
      // Asked for so that the listing afterwards also proves that no thumbnail is written once the
      // image has failed.
      settings.thumbnail = true;
      settings.lum = 201;
      // Plants a known value that differs from the run's own 201, so a failed run that stored its
      // settings would be caught.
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
      // Just replay.txt is taken out. A recorded.txt stays in the list and would make the
      // comparison fail.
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
  // Needed before the runs, since its length sets the point at which the disk fills up.
  const std::vector<uint8_t> reference = run_test::ReferenceJpeg(image, settings, scratch.path());
  for (const char* module : {run_test::kExport, run_test::kFilter}) {
    SCOPED_TRACE(module);
    const std::string target = scratch / "out.jpg";
    // The disk is full exactly when the image is complete.
    HostRun run = RunModule(module, With(SilentTo(module, target, settings, scratch),
                                         {"--image", image, "--disk-full-after",
                                          std::to_string(reference.size())}));
    // The same failure has two results: the filter gives -128 where the export gives 30000.
    EXPECT_EQ(ResultOf(run, "start"), std::string(module) == run_test::kFilter ? -128 : 30000)
        << run.Output();
    EXPECT_EQ(Messages(run), std::vector<std::string>{"Error writing thumbnail."});
    EXPECT_EQ(ReadFileBytes(target), reference);
    EXPECT_FALSE(FileExists(scratch / "out_thumbnail.jpg"));
    EXPECT_FALSE(Recorded(run));
    EXPECT_EQ(run_test::StoredLuminance(), kUnchanged);
    EXPECT_EQ(scratch.Files(), (std::vector<std::string>{"out.jpg", "replay.txt", "source.ppm"}));
    // Keeps the export's image from standing in for one the filter failed to write.
    DeleteFileA(target.c_str());
  }
}

// A silent export encodes the host's rows and makes the whole image only
// for the thumbnail, after the image is written: the allocation that fails
// moves through the image's write and the thumbnail's, down to that copy.
// Each failure is one message; a failure after the image leaves it written.
TEST(FailedWrite, NoMemoryAtAnyPointOfASilentExportWithAThumbnail) {
  ScratchFolder scratch("silent-memory");
  const std::string image = scratch / "source.ppm";
  run_test::WritePatternImage(image, 40, 30, false);
  Settings settings;
  settings.thumbnail = true;
  settings.lum = 204;
  const std::vector<uint8_t> reference = run_test::ReferenceJpeg(image, settings, scratch.path());
  int imageFailures = 0, thumbnailFailures = 0;
  bool completed = false;
  // Starts with the very first allocation failing and moves the failure one further each round,
  // until a run gets through. The limit of 64 ends the loop if none ever does, and the check on
  // completed then reports it.
  for (int after = 0; after <= 64 && !completed; ++after) {
    SCOPED_TRACE("allocation failing after " + std::to_string(after));
    const std::string target = scratch / "out.jpg";
    HostRun run = RunModule(run_test::kExport, With(SilentTo(run_test::kExport, target, settings, scratch),
                                                    {"--image", image, "--fail-allocation-after",
                                                     std::to_string(after)}));
    EXPECT_EQ(run.LinesStartingWith("handles live=0 ").size(), 1u) << run.Output();
    const std::vector<std::string> messages = Messages(run);
    // A run without a message is taken as the one that needed no further allocation, so it must
    // also return 0 and have its thumbnail.
    if (messages.empty()) {
      completed = true;
      EXPECT_EQ(ResultOf(run, "start"), 0) << run.Output();
      EXPECT_TRUE(FileExists(scratch / "out_thumbnail.jpg"));
    } else {
      // Ends the test unless there is exactly one message, as messages[0] is read below.
      ASSERT_EQ(messages.size(), 1u) << run.Output();
      EXPECT_EQ(ResultOf(run, "start"), 30000) << run.Output();
      EXPECT_FALSE(Recorded(run));
      EXPECT_FALSE(FileExists(scratch / "out_thumbnail.jpg"));
      if (messages[0] == "Error writing thumbnail.") {
        ++thumbnailFailures;
        // A thumbnail failure comes after the image is finished, so the image must be complete to
        // the last byte.
        EXPECT_EQ(ReadFileBytes(target), reference);
      } else if (messages[0] != "Not enough memory to perform operation.") {  // the image's header
        EXPECT_EQ(messages[0], "Error writing image.");
        ++imageFailures;
        EXPECT_FALSE(FileExists(target));
      }
    }
    // Both outputs go after every round, so that the next round's file checks speak of that round
    // alone.
    DeleteFileA(target.c_str());
    DeleteFileA((scratch / "out_thumbnail.jpg").c_str());
  }
  EXPECT_TRUE(completed);
  // With the next check, proves that the moving failure really struck both writes; otherwise the
  // branches above might never have been entered.
  EXPECT_GT(imageFailures, 0);
  EXPECT_GT(thumbnailFailures, 0);
}

// The format module writes into a file the host has opened, so after a failure the host must still
// find its data fork open. What was written before the limit of 500 bytes is not checked.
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
    // Null stands for the module's main call, as RunSelector names it.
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
      // Just 30000 is translated for the filter, to -128. Other codes pass through unchanged: -99
      // from advanceState is expected as -99 from all three modules.
      int expected = test.result == 30000 && filter ? -128 : test.result;
      // The early check has a different name in each module: prepare in the export,
      // options-prepare in the format and parameters in the filter, which the branch below handles
      // by itself.
      const std::string call =
          test.call ? (std::string(module) == run_test::kFormat ? "options-prepare" : test.call)
                    : RunSelector(module);
      if (std::string(module) == run_test::kFilter && test.call) {
        EXPECT_EQ(ResultOf(run, "parameters"), expected) << run.Output();
      } else {
        EXPECT_EQ(ResultOf(run, call), expected) << run.Output();
      }
      // Indexed colour expects an empty list: the module returns its error code and shows no
      // message of its own.
      EXPECT_EQ(Messages(run), test.messages) << run.Output();
      EXPECT_FALSE(FileExists(target));
      EXPECT_FALSE(Recorded(run));
      EXPECT_EQ(run.LinesStartingWith("handles live=0 ").size(), 1u) << run.Output();
    }
  }
}

}  // namespace
}  // namespace run_test
