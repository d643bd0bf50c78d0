// The output file pieces of the runs in process: the proposed name and the
// file that replaces its target only when complete.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>

#include "run_test_support.h"
#include "shell/output_choice.h"
#include "replacing_file/replacing_file.h"

namespace {

using omb_test::ReadFileBytes;
using run_test::ScratchFolder;

// Only dots after the last backslash count, so "photo.final.psd" loses both endings and becomes
// "photo.jpg". With no file name left, the proposal is a bare "Untitled.jpg" without the folder.
TEST(DefaultOutputPath, CutsTheNameAtItsFirstDot) {
  const struct {
    const char* document;
    const char* proposed;
  } cases[] = {
      {"C:\\pictures\\photo.final.psd", "C:\\pictures\\photo.jpg"},
      {"C:\\pictures\\photo", "C:\\pictures\\photo.jpg"},
      {"C:\\pic.tures\\photo.psd", "C:\\pic.tures\\photo.jpg"},  // dots of folders stay
      {"C:\\pictures\\", "Untitled.jpg"},
      {"", "Untitled.jpg"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(shell::DefaultOutputPath(test.document), test.proposed) << test.document;
  }
  // A bare name lies in the current folder.
  char current[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof current, current);
  std::string folder = current;
  // Windows returns the current folder without a closing backslash, except for the root of a drive
  // such as "C:\".
  if (folder.back() != '\\') folder += '\\';
  EXPECT_EQ(shell::DefaultOutputPath("holiday.psd"), folder + "holiday.jpg");
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // The stream is a temporary that closes at the end of this statement, so the bytes are in the
  // file before the next step reads or replaces it.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ReplacingFile, TargetChangesOnlyOnCommit) {
  ScratchFolder scratch("replacing");
  const std::string target = scratch / "image.jpg";
  WriteBytes(target, "earlier");
  {
    omb::ReplacingFile file(target);
    ASSERT_FALSE(file.TempPath().empty());
    ASSERT_TRUE(file.Write("half", 4));
    // Not committed: a failed write.
  }
  EXPECT_EQ(ReadFileBytes(target), std::vector<uint8_t>({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
  EXPECT_EQ(scratch.Files(), std::vector<std::string>{"image.jpg"});
  {
    omb::ReplacingFile file(target);
    ASSERT_TRUE(file.Write("new", 3));
    EXPECT_TRUE(file.Commit());
  }
  EXPECT_EQ(ReadFileBytes(target), std::vector<uint8_t>({'n', 'e', 'w'}));
  EXPECT_EQ(scratch.Files(), std::vector<std::string>{"image.jpg"});
}

TEST(ReplacingFile, RefusesWhatIsNotOursToReplace) {
  ScratchFolder scratch("refusing");
  const std::string readOnly = scratch / "locked.jpg";
  WriteBytes(readOnly, "keep");
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
  const std::string folder = scratch / "folder.jpg";
  CreateDirectoryA(folder.c_str(), nullptr);
  for (const std::string& target : {readOnly, folder, scratch / "missing\\image.jpg"}) {
    omb::ReplacingFile file(target);
    EXPECT_TRUE(file.TempPath().empty()) << target;
    EXPECT_FALSE(file.Commit()) << target;
  }
  RemoveDirectoryA(folder.c_str());
  EXPECT_EQ(ReadFileBytes(readOnly), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
  EXPECT_EQ(scratch.Files(), std::vector<std::string>{"locked.jpg"});
}

}  // namespace
