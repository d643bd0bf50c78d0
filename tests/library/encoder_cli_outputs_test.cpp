// What ombjpeg does to the files around its outputs (native build): links
// and a user's files at the names an output could use stay untouched, two
// runs to one target leave one whole file, devices and pipes are written in
// place, a full disk or a killed run leaves the earlier file, and no output
// may be the input or the other output.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "image_files.h"
#include "support/cli_runner.h"
#include "support/folder_contents.h"
#include "support/test_images.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using omb_test::FolderContents;
using omb_test::Quote;
using omb_test::ReadWhole;
using omb_test::RunOmbjpeg;
using omb_test::WriteWhole;

std::string WritePattern(const fs::path& path, int w, int h) {
  ombjpeg::Image image;
  image.width = w;
  image.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const omb_test::Rgb c = omb_test::PatternPixel(x, y, w, h);
      image.pixels.insert(image.pixels.end(), {c.r, c.g, c.b});
    }
  std::string error;
  EXPECT_TRUE(ombjpeg::WriteImageFile(path.string(), image, ombjpeg::ImageFileKind::kPpm, &error)) << error;
  return path.string();
}

// The bytes ombjpeg writes for these arguments into a plain new file.
std::string Reference(const fs::path& folder, const std::string& input, const std::string& options = "") {
  const std::string out = (folder / "reference.jpg").string();
  const auto r = RunOmbjpeg("encode " + Quote(input) + " " + Quote(out) + options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string bytes = ReadWhole(out);
  fs::remove(out);
  return bytes;
}

// Starts ombjpeg with these arguments; its process id.
pid_t StartOmbjpeg(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), OMBJPEG_PATH);
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t child = 0;
  EXPECT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  return child;
}

// Waits until the run has written part of a file in folder (a file other
// than those in `unchanged` whose size is not what it was); false when the
// run ended first.
bool WaitUntilWriting(pid_t run, const fs::path& folder, const std::map<std::string, uintmax_t>& unchanged) {
  int status = 0;
  while (waitpid(run, &status, WNOHANG) == 0) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::error_code gone;  // a temporary file may vanish meanwhile
      const uintmax_t size = fs::file_size(entry.path(), gone);
      if (gone || size == 0) continue;
      const auto known = unchanged.find(entry.path().filename().string());
      if (known == unchanged.end() || known->second != size) return true;
    }
  }
  return false;
}

TEST(OmbjpegOutputs, LinksAndFilesAtOtherNamesAreLeftAlone) {
  const fs::path folder = omb_test::EmptyFolder("outputs-links");
  const std::string in = WritePattern(folder / "in.ppm", 40, 30);
  const std::string expected = Reference(folder, in);
  const fs::path victim = folder / "victim";
  WriteWhole(victim, "victim's own");
  // The name the earlier ombjpeg used as its temporary file: a link to
  // another file, and a user's own file of that name.
  fs::create_symlink(victim, folder / "v.jpg.partial");
  WriteWhole(folder / "z.jpg.partial", "user's own");
  auto contents = FolderContents(folder);
  for (const char* out : {"v.jpg", "z.jpg"}) {
    SCOPED_TRACE(out);
    const auto r = RunOmbjpeg("encode " + Quote(in) + " " + Quote((folder / out).string()));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    contents[out] = omb_test::Digest(expected);
  }
  EXPECT_EQ(FolderContents(folder), contents);
}

// A small run to the target of a large one while the large one writes.
TEST(OmbjpegOutputs, TwoRunsToOneTargetLeaveOneWholeFile) {
  const fs::path folder = omb_test::EmptyFolder("outputs-two-runs");
  const std::string large = WritePattern(folder / "large.ppm", 2400, 1800);
  const std::string small = WritePattern(folder / "small.ppm", 40, 30);
  const std::string largeJpeg = Reference(folder, large), smallJpeg = Reference(folder, small);
  const std::string out = (folder / "out.jpg").string();
  const pid_t largeRun = StartOmbjpeg({"encode", large, out});
  ASSERT_TRUE(WaitUntilWriting(largeRun, folder, {{"large.ppm", fs::file_size(large)},
                                                  {"small.ppm", fs::file_size(small)}}))
      << "the large run ended before it was seen writing";
  const auto smallRun = RunOmbjpeg("encode " + Quote(small) + " " + Quote(out));
  EXPECT_EQ(smallRun.exit_code, 0) << smallRun.err;
  int status = 0;
  ASSERT_EQ(waitpid(largeRun, &status, 0), largeRun);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The large run ended last: its whole file.
  EXPECT_EQ(omb_test::Digest(ReadWhole(out)), omb_test::Digest(largeJpeg)) << "small: " << omb_test::Digest(smallJpeg);
  EXPECT_EQ(FolderContents(folder).size(), 3u);
}

TEST(OmbjpegOutputs, DevicesAndPipesAreWrittenInPlace) {
  const fs::path folder = omb_test::EmptyFolder("outputs-devices");
  const std::string in = WritePattern(folder / "in.ppm", 40, 30);
  const std::string expected = Reference(folder, in);
  const omb_test::DeviceAndPipe special(folder);
  if (!special.Made()) GTEST_SKIP() << "cannot make a device node here";
  for (const std::string& target : {special.Device(), special.Pipe()}) {
    const auto r = RunOmbjpeg("encode " + Quote(in) + " " + Quote(target));
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  // Output and preview both into the device: nothing to lose, so allowed.
  const auto twice =
      RunOmbjpeg("encode " + Quote(in) + " " + Quote(special.Device()) + " --preview " + Quote(special.Device()));
  EXPECT_EQ(twice.exit_code, 0) << twice.err;
  EXPECT_EQ(omb_test::Digest(special.Received()), omb_test::Digest(expected));
  EXPECT_TRUE(special.StillSpecial());
  EXPECT_EQ(FolderContents(folder).size(), 3u);
}

// Every command's output on a disk too small for it: the earlier file stays
// and the message says why.
TEST(OmbjpegOutputs, AFullDiskKeepsTheEarlierFileAndSaysSo) {
  const omb_test::SmallDisk disk("outputs-tmpfs", "32k");
  if (!disk.Mounted()) GTEST_SKIP() << disk.Problem();
  const fs::path inputs = omb_test::EmptyFolder("outputs-tmpfs-inputs");
  const std::string in = WritePattern(inputs / "in.ppm", 400, 300);
  const fs::path folder = disk.Folder();
  const std::string out = (folder / "out").string();
  struct Case {
    const char* name;
    std::string arguments;
    std::string failing;  // the output named in the message
  };
  const Case cases[] = {
      {"thumbnail ppm", "thumbnail " + Quote(in) + " " + Quote(out + ".ppm") + " --size 300x300",
       out + ".ppm"},
      {"encode", "encode " + Quote(in) + " " + Quote(out + ".jpg") + " --quality 0", out + ".jpg"},
      {"preview", "encode " + Quote(in) + " " + Quote(out + ".jpg") + " --quality 255 --preview " +
                      Quote(out + ".ppm"),
       out + ".ppm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteWhole(out + ".ppm", "earlier ppm");
    WriteWhole(out + ".jpg", "earlier jpg");
    const auto before = FolderContents(folder);
    const auto r = RunOmbjpeg(c.arguments);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.failing + ": cannot be written: disk full\n");
    EXPECT_EQ(FolderContents(folder), before);
  }
}

// A run killed while it writes a large file: the target is the earlier
// file; besides it only the run's temporary file is left.
TEST(OmbjpegOutputs, AKilledRunLeavesTheEarlierFile) {
  const fs::path folder = omb_test::EmptyFolder("outputs-killed");
  const std::string in = WritePattern(folder / "in.ppm", 64, 48);
  const std::string out = (folder / "out.ppm").string();
  WriteWhole(out, "earlier");
  const auto before = FolderContents(folder);
  const pid_t child = StartOmbjpeg({"thumbnail", in, out, "--size", "6000x6000"});
  ASSERT_TRUE(WaitUntilWriting(child, folder, {{"in.ppm", fs::file_size(in)}, {"out.ppm", fs::file_size(out)}}))
      << "the run ended before it was seen writing";
  int status = 0;
  kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  auto after = FolderContents(folder);
  for (const auto& [name, bytes] : before) EXPECT_EQ(after[name], bytes) << name;
  for (const auto& entry : after) {
    if (!before.count(entry.first)) {
      EXPECT_EQ(entry.first.rfind("~omb", 0), 0u) << entry.first;
    }
  }
  fs::remove_all(folder);  // the large cut file
}

TEST(OmbjpegOutputs, NoOutputMayBeTheInputOrTheOtherOutput) {
  const fs::path folder = omb_test::EmptyFolder("outputs-same");
  const std::string in = WritePattern(folder / "in.ppm", 40, 30);
  const std::string out = (folder / "out.jpg").string();
  WriteWhole(out, "earlier");
  fs::create_hard_link(in, folder / "hard.ppm");
  const std::string roundabout = (folder / "." / "in.ppm").string();
  struct Case {
    const char* name;
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"output is the input", "encode " + Quote(in) + " " + Quote(roundabout),
       roundabout + ": is the same file as the input\n"},
      {"output is a hard link of the input", "encode " + Quote(in) + " " + Quote((folder / "hard.ppm").string()),
       (folder / "hard.ppm").string() + ": is the same file as the input\n"},
      {"preview is the input", "encode " + Quote(in) + " " + Quote(out) + " --preview " + Quote(in),
       in + ": is the same file as the input\n"},
      {"preview is the output", "encode " + Quote(in) + " " + Quote(out) + " --preview " + Quote(out),
       out + ": is the same file as the output\n"},
      {"thumbnail is the input", "thumbnail " + Quote(in) + " " + Quote(in) + " --size 8x8",
       in + ": is the same file as the input\n"},
      {"preview is the new output by another path",
       "encode " + Quote(in) + " " + Quote((folder / "new.jpg").string()) + " --preview " +
           Quote((folder / "." / "new.jpg").string()),
       (folder / "." / "new.jpg").string() + ": is the same file as the output\n"},
  };
  const auto before = FolderContents(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = RunOmbjpeg(c.arguments);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(FolderContents(folder), before);
  }
  // A new output is no file yet, so it is no other file.
  const auto r = RunOmbjpeg("encode " + Quote(in) + " " + Quote((folder / "new.jpg").string()) + " --preview " +
                            Quote((folder / "new.ppm").string()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(OmbjpegOutputs, TheLongestNamesAreWritten) {
  const fs::path folder = omb_test::EmptyFolder("outputs-long");
  const std::string in = WritePattern(folder / "in.ppm", 40, 30);
  for (size_t length : {248u, 255u}) {
    SCOPED_TRACE(length);
    const std::string jpg = (folder / (std::string(length - 4, 'j') + ".jpg")).string();
    const std::string ppm = (folder / (std::string(length - 4, 'p') + ".ppm")).string();
    const std::string thumb = (folder / (std::string(length - 4, 't') + ".pgm")).string();
    auto r = RunOmbjpeg("encode " + Quote(in) + " " + Quote(jpg) + " --preview " + Quote(ppm));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = RunOmbjpeg("thumbnail " + Quote(ppm) + " " + Quote(thumb) + " --size 8x8");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(jpg) && fs::is_regular_file(ppm) && fs::is_regular_file(thumb));
  }
}

}  // namespace
