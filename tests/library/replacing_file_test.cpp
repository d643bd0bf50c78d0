// The replace-when-complete writer: whatever happens (two writers at once,
// links planted at every name it may use, a full disk, the process killed
// in the middle), its target is either the earlier file or the whole new
// one, and no other file changes. Devices and pipes are written in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ombjplug/fault_hooks.h"
#include "replacing_file/replacing_file.h"
#include "replacing_file/replacing_file_stream.h"
#include "support/folder_contents.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

using omb_test::FolderContents;

std::string Read(const fs::path& path) { return omb_test::ReadWhole(path); }
void Put(const fs::path& path, const std::string& bytes) { omb_test::WriteWhole(path, bytes); }
fs::path Scratch(const std::string& name) { return omb_test::EmptyFolder("replacing-" + name); }

// A payload that tells a complete write from a cut one.
std::string Payload(char fill, size_t bytes) {
  // bytes must be at least 1, because back() on an empty string is undefined. The last byte
  // differs from the fill, so a copy that lacks its end differs in content as well as in length.
  std::string s(bytes, fill);
  s.back() = '$';
  return s;
}

class ReplacingFileTest : public ::testing::Test {
 protected:
  // A test that fixes the seed for temporary names must not pass it on to tests that run later in
  // the same process, so it goes back to 0 after each one, failed or not.
  void TearDown() override { omb::testing::UseNameSeed(0); }
};

// The commit that comes last decides the content: b replaces the earlier file while a is still
// writing, then a replaces b's result. Neither open writer may block the other or touch its
// temporary file.
TEST_F(ReplacingFileTest, TwoWritersToOneTargetAtOnce) {
  const fs::path folder = Scratch("two-writers");
  const std::string target = (folder / "out.jpg").string();
  Put(target, "earlier");
  const std::string first = Payload('a', 300000), second = Payload('b', 1000);
  {
    omb::ReplacingFile a(target), b(target);
    ASSERT_TRUE(a.IsOpen()) << a.Error();
    ASSERT_TRUE(b.IsOpen()) << b.Error();
    EXPECT_NE(a.TempPath(), b.TempPath());
    // Interleaved writes: each writer's file stays its own.
    for (size_t at = 0; at < first.size(); at += 50000) {
      ASSERT_TRUE(a.Write(first.data() + at, std::min<size_t>(50000, first.size() - at)));
      // By now a has written 100000 of its 300000 bytes, so b writes and commits wholly inside a's
      // work. The target must then hold b's 1000 bytes and nothing of a's.
      if (at == 50000) {
        ASSERT_TRUE(b.Write(second.data(), second.size()));
        ASSERT_TRUE(b.Commit()) << b.Error();
        EXPECT_EQ(Read(target), second);
      }
    }
    ASSERT_TRUE(a.Commit()) << a.Error();
  }
  // Comparing the whole folder also shows that neither temporary file is left behind. It comes
  // after the inner block, when both writers are destroyed.
  EXPECT_EQ(FolderContents(folder), (std::map<std::string, std::string>{{"out.jpg", omb_test::Digest(first)}}));
}

TEST_F(ReplacingFileTest, LongestNamesGetATemporaryName) {
  const fs::path folder = Scratch("long");
#if defined(_WIN32)
  // The whole path of an ANSI call (with its drive) stays below MAX_PATH.
  const size_t longest = std::min<size_t>(255, 259 - folder.string().size() - 3);
#else
  const size_t longest = 255;
#endif
  // Off Windows the lengths are 248 and 255. A temporary name formed by adding anything to the
  // 255-character target would be too long to create, so the writer has to shape it differently.
  for (size_t length : {longest - 7, longest}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".jpg";
    omb::ReplacingFile file((folder / name).string());
    ASSERT_TRUE(file.IsOpen()) << file.Error();
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Commit()) << file.Error();
    EXPECT_EQ(Read(folder / name), "new");
  }
  EXPECT_EQ(FolderContents(folder).size(), 2u);
}

// What cannot be written is refused before anything is, with the reason.
TEST_F(ReplacingFileTest, RefusalsSayWhy) {
  const fs::path folder = Scratch("refusals");
  fs::create_directories(folder / "folder.jpg");
  struct Case {
    std::string target;
    std::string error;
  };
  // The targets fail for different reasons: a folder already has the name, the parent folder does
  // not exist or, off Windows, 252 letters and .jpg make a name of 256 characters, one above the
  // limit of 255.
  std::vector<Case> cases = {
      {(folder / "folder.jpg").string(), "cannot be written: it is a folder"},
#if defined(_WIN32)
      {(folder / "missing" / "out.jpg").string(), "cannot be created: " + plat::DescribeError(ERROR_PATH_NOT_FOUND)},
#else
      {(folder / "missing" / "out.jpg").string(), "cannot be created: No such file or directory"},
      {(folder / (std::string(252, 'n') + ".jpg")).string(), "cannot be created: File name too long"},
#endif
  };
#if defined(_WIN32)
  const std::string readOnly = (folder / "locked.jpg").string();
  Put(readOnly, "keep");
  // The attribute comes after Put, since a read-only file can no longer be opened for writing.
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
  cases.push_back({readOnly, "cannot be replaced: permission denied (the file is read-only)"});
#endif
  const auto before = FolderContents(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    omb::ReplacingFile file(c.target);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Error(), c.error);
    EXPECT_FALSE(file.Commit());
  }
  EXPECT_EQ(FolderContents(folder), before);
#if defined(_WIN32)
  // Windows does not delete a read-only file, so the attribute has to go before the folder can be
  // emptied again.
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
}

// The full disk the library's fault injection simulates (both builds): the
// encoder's stream retries the short write and the writer says why.
TEST_F(ReplacingFileTest, InjectedFullDiskKeepsTheEarlierFile) {
  const fs::path folder = Scratch("injected-full");
  const std::string target = (folder / "out.jpg").string();
  Put(target, "earlier");
  {
    // The inner block ends the writer's life before the folder is compared, because an uncommitted
    // temporary file may exist until then.
    omb::ReplacingFile file(target);
    ASSERT_TRUE(file.IsOpen()) << file.Error();
    omb::ReplacingFileStream stream(file);
    const std::string data = Payload('x', 5000);
    // 5000 bytes are offered and 3000 let through, so the failure falls inside one Write call on
    // the stream.
    OmbjFailFileWritesAfter(3000);
    const int32_t written = stream.Write(data.data(), static_cast<int32_t>(data.size()));
    // Back to -1 before Commit: its refusal below must come from the write that failed earlier,
    // not from a limit still in force.
    OmbjFailFileWritesAfter(-1);
    EXPECT_EQ(written, 3000);
    EXPECT_EQ(file.Error(), "cannot be written: disk full");
    EXPECT_FALSE(file.Commit());
  }
  EXPECT_EQ(FolderContents(folder), (std::map<std::string, std::string>{{"out.jpg", omb_test::Digest("earlier")}}));
}

#if defined(_WIN32)

TEST_F(ReplacingFileTest, DeviceIsWrittenInPlace) {
  omb::ReplacingFile file("NUL");
  ASSERT_TRUE(file.IsOpen()) << file.Error();
  // An empty TempPath is how an open writer shows that it writes straight to the target.
  EXPECT_EQ(file.TempPath(), "");
  EXPECT_TRUE(file.Write("data", 4));
  EXPECT_TRUE(file.Commit()) << file.Error();
}

#else

TEST_F(ReplacingFileTest, LinksAtEveryNameItMayUseAreNeverFollowed) {
  const fs::path folder = Scratch("links");
  const fs::path victim = folder / "victim";
  Put(victim, "victim's own");
  const std::string target = (folder / "out.jpg").string();
  constexpr uint64_t kSeed = 12345;
  // With a fixed seed, TemporaryName gives the same names the writer will try, so the test can
  // occupy them beforehand. The seed must be set before the writer is made.
  omb::testing::UseNameSeed(kSeed);
  // The old fixed name and the first temporary names are links to the
  // victim; so is the target itself (the link is replaced, not followed).
  fs::create_symlink(victim, target + ".partial");
  fs::create_symlink(victim, target);
  // Attempts 0 to kNameAttempts - 2 are taken, which leaves the last one free. The writer must
  // step over the links and still open.
  for (int attempt = 0; attempt < omb::testing::kNameAttempts - 1; ++attempt)
    fs::create_symlink(victim, omb::testing::TemporaryName(target, kSeed, attempt));
  std::map<std::string, std::string> expected = FolderContents(folder);
  {
    omb::ReplacingFile file(target);
    ASSERT_TRUE(file.IsOpen()) << file.Error();
    EXPECT_EQ(file.TempPath(), omb::testing::TemporaryName(target, kSeed, omb::testing::kNameAttempts - 1));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Commit()) << file.Error();
  }
  expected["out.jpg"] = omb_test::Digest("new");
  EXPECT_EQ(FolderContents(folder), expected);
  EXPECT_FALSE(fs::is_symlink(target));

  // Every name taken: refused before anything is written.
  fs::create_symlink(victim, omb::testing::TemporaryName(target, kSeed, omb::testing::kNameAttempts - 1));
  // The commit moved the last temporary name away, which is why a link could be made there. The
  // seed is unchanged, so the writer meets the same names, now all taken.
  expected = FolderContents(folder);
  {
    omb::ReplacingFile file(target);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Error(), "cannot be created: no free temporary name beside it");
    EXPECT_FALSE(file.Write("new", 3));
    EXPECT_FALSE(file.Commit());
  }
  EXPECT_EQ(FolderContents(folder), expected);
}

TEST_F(ReplacingFileTest, DevicesAndPipesAreWrittenInPlace) {
  const fs::path folder = Scratch("devices");
  const omb_test::DeviceAndPipe special(folder);
  if (!special.Made()) GTEST_SKIP() << "cannot make a device node here";
  for (const std::string& target : {special.Device(), special.Pipe()}) {
    SCOPED_TRACE(target);
    omb::ReplacingFile file(target);
    ASSERT_TRUE(file.IsOpen()) << file.Error();
    EXPECT_EQ(file.TempPath(), "");
    ASSERT_TRUE(file.Write("through", 7));
    ASSERT_TRUE(file.Commit()) << file.Error();
  }
  EXPECT_EQ(special.Received(), "through");
  // Replacing by rename would have turned these names into regular files.
  EXPECT_TRUE(special.StillSpecial());
  EXPECT_EQ(FolderContents(folder).size(), 2u);
}

// A real full disk: a small tmpfs mounted below the build folder.
TEST_F(ReplacingFileTest, FullDiskKeepsTheEarlierFileAndSaysWhy) {
  const omb_test::SmallDisk disk("replacing-tmpfs", "64k");
  if (!disk.Mounted()) GTEST_SKIP() << disk.Problem();
  const fs::path folder = disk.Folder();
  const std::string target = (folder / "out.jpg").string();
  Put(target, "earlier");
  Put(folder / "other", "someone else's");
  const auto before = FolderContents(folder);
  {
    omb::ReplacingFile file(target);
    ASSERT_TRUE(file.IsOpen()) << file.Error();
    // 200000 bytes cannot fit on a disk of 64 KiB, so the write runs out of room partway without
    // any fault injection.
    const std::string data = Payload('x', 200000);
    EXPECT_FALSE(file.Write(data.data(), data.size()));
    EXPECT_EQ(file.Error(), "cannot be written: disk full");
    EXPECT_FALSE(file.Commit());
  }
  EXPECT_EQ(FolderContents(folder), before);
}

TEST_F(ReplacingFileTest, KilledInTheMiddleLeavesTheEarlierFile) {
  const fs::path folder = Scratch("killed");
  const std::string target = (folder / "out.jpg").string();
  Put(target, "earlier");
  Put(folder / "other", "someone else's");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writes a large file slowly enough to be caught in the middle.
    omb::ReplacingFile file(target);
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 512 && file.Write(block.data(), block.size()); ++i) {
      // The loop condition writes before the body runs, so at i == 2 three of the 512 blocks, 3
      // MiB, are written. The byte then tells the parent that it can kill the child.
      if (i == 2 && write(ready[1], "w", 1) != 1) _exit(2);
    }
    // _exit ends the child without running exit handlers or flushing buffers copied by fork, and
    // keeps it from going on with the parent's tests.
    _exit(file.Commit() ? 0 : 1);
  }
  // If the parent kept its own write end open, read would wait forever when the child died early.
  // With it closed, read returns 0 and the assertion fails.
  close(ready[1]);
  char written = 0;
  ASSERT_EQ(read(ready[0], &written, 1), 1);
  close(ready[0]);
  // SIGKILL cannot be caught, so no destructor in the child can clean up.
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Shows that the signal ended the child. Had it finished all its blocks first, the interrupted
  // case would not have been tested.
  ASSERT_TRUE(WIFSIGNALED(status));
  // The only addition is the killed writer's temporary file.
  auto after = FolderContents(folder);
  EXPECT_EQ(after["out.jpg"], omb_test::Digest("earlier"));
  EXPECT_EQ(after["other"], omb_test::Digest("someone else's"));
  after.erase("out.jpg");
  after.erase("other");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after.begin()->first.rfind("~omb", 0), 0u) << after.begin()->first;
}

#endif

TEST(SameFile, ComparesIdentityNotNames) {
  const fs::path folder = Scratch("identity");
  const std::string a = (folder / "a.ppm").string();
  Put(a, "a");
  Put(folder / "b.ppm", "b");
  fs::create_directories(folder / "sub");
  const std::string roundabout = (folder / "sub" / ".." / "a.ppm").string();
  EXPECT_TRUE(omb::IsSameFile(a, a));
  EXPECT_TRUE(omb::IsSameFile(a, roundabout));
  EXPECT_FALSE(omb::IsSameFile(a, (folder / "b.ppm").string()));
  EXPECT_FALSE(omb::IsSameFile(a, (folder / "missing.ppm").string()));
  // A missing file has no identity, so it does not even equal itself here. WouldBeSameFile covers
  // names that do not exist yet.
  EXPECT_FALSE(omb::IsSameFile((folder / "missing.ppm").string(), (folder / "missing.ppm").string()));
  fs::create_hard_link(a, folder / "hard.ppm");
  EXPECT_TRUE(omb::IsSameFile(a, (folder / "hard.ppm").string()));
}

TEST(SameFile, TwoNewNamesAreOneFileWhenTheyNameOneEntryOfOneFolder) {
  const fs::path folder = Scratch("new-identity");
  const std::string a = (folder / "a.ppm").string();
  Put(a, "a");
  fs::create_directories(folder / "sub");
  const std::string fresh = (folder / "new.jpg").string();
  struct Case {
    std::string first, second;
    bool same;
  };
  // Two absent names match when folder and last part both agree: sub/../new.jpg leads back to the
  // same folder, while sub/new.jpg has the same last part in another one. An absent name does not
  // match the existing a.ppm, and two spellings of an existing file still match.
  const Case cases[] = {
      {fresh, fresh, true},
      {fresh, (folder / "sub" / ".." / "new.jpg").string(), true},
      {fresh, (folder / "new.ppm").string(), false},
      {fresh, (folder / "sub" / "new.jpg").string(), false},
      {fresh, a, false},
      {a, (folder / "sub" / ".." / "a.ppm").string(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " / " + c.second);
    EXPECT_EQ(omb::WouldBeSameFile(c.first, c.second), c.same);
    EXPECT_EQ(omb::WouldBeSameFile(c.second, c.first), c.same);
  }
  EXPECT_FALSE(fs::exists(fresh));
}

}  // namespace
