// The about box of the three modules, shown under a display: the test
// host's robot finds it, checks it and ends it with a left click or by
// closing it. Indexed colour does not stop the about selector.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_test_support.h"
#include "support/test_images.h"

namespace {

using shell_test::Field;
using shell_test::RunTestHost;

struct AboutCase {
  const char* host;
  const char* module;
  const char* robot;
  const char* mode;
};

TEST(AboutBox, OpensAndEndsOnAClickOrClose) {
  const AboutCase cases[] = {
      {"ombtesthost.exe", "OmbJPEGe.8be", "click", "rgb"},
      {"ombtesthost.exe", "OmbJPEGf.8bf", "click", "gray"},
      {"ombtesthost.exe", "OmbJPEGi.8bi", "click", "rgb"},
      {"ombtesthost.exe", "OmbJPEGe.8be", "close", "rgb"},
      {"ombtesthost.exe", "OmbJPEGi.8bi", "close", "indexed"},
      {"ombtesthost_unknown.exe", "OmbJPEGf.8bf", "click", "indexed"},
  };
  for (const AboutCase& test : cases) {
    SCOPED_TRACE(std::string(test.host) + " " + test.module + " " + test.robot + " " + test.mode);
    shell_test::HostRun run = RunTestHost(
        test.host, {test.module, "--mode", test.mode, "--robot", test.robot, "--call", "0"});
    std::vector<std::string> calls = run.LinesStartingWith("call ");
    std::vector<std::string> about = run.LinesStartingWith("about ");
    ASSERT_EQ(calls.size(), 1u) << run.Output();
    ASSERT_EQ(about.size(), 1u) << run.Output();
    EXPECT_EQ(Field(calls[0], "result"), "0");
    EXPECT_EQ(Field(about[0], "seen"), "1") << run.Output();
    EXPECT_EQ(Field(about[0], "closed"), "1");
    EXPECT_EQ(Field(about[0], "popup"), "1") << "a pop-up without a caption";
    EXPECT_EQ(Field(about[0], "size"), "1") << "186 x 111 dialog units";
    EXPECT_EQ(Field(about[0], "logo"), "1");
    EXPECT_EQ(Field(about[0], "owner"), "host") << "owned by the active window";
    EXPECT_EQ(Field(about[0], "text").rfind("Ombrel JPEG plug-in\\nversion 2.1", 0), 0u)
        << about[0];
  }
}

// The box as it is drawn: the robot saves it (test-output/about_box.bmp, to
// look at) and counts its colours; a blank or unpainted box has one or two.
TEST(AboutBox, IsPaintedWithItsLogoAndText) {
  const std::string shot = omb_test::OutputPath("about_box.bmp");
  shell_test::HostRun run = RunTestHost(
      "ombtesthost.exe", {"OmbJPEGe.8be", "--robot", "click", "--screenshot", shot, "--call", "0"});
  std::vector<std::string> about = run.LinesStartingWith("about ");
  ASSERT_EQ(about.size(), 1u) << run.Output();
  EXPECT_EQ(Field(about[0], "closed"), "1");
  const std::string size = Field(about[0], "shot");
  const int width = std::stoi(size.substr(0, size.find('x')));
  const int height = std::stoi(size.substr(size.find('x') + 1));
  EXPECT_GT(width, 186);  // at least a pixel per dialog unit
  EXPECT_GT(height, 111);
  EXPECT_GE(std::stoi(Field(about[0], "colours")), 16) << about[0];
  const std::vector<uint8_t> bmp = omb_test::ReadFileBytes(shot);
  ASSERT_GT(bmp.size(), 54u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
}

TEST(AboutBox, FormatModuleUnderAnUnknownHostShowsNone) {
  shell_test::HostRun run = RunTestHost(
      "ombtesthost_unknown.exe", {"OmbJPEGi.8bi", "--robot", "click", "--call", "0"});
  std::vector<std::string> about = run.LinesStartingWith("about ");
  ASSERT_EQ(about.size(), 1u) << run.Output();
  EXPECT_EQ(Field(about[0], "seen"), "0");
}

}  // namespace
