// The robot's failures: every script below goes wrong at a known line, and
// the robot must stop there with exit code 1, name the line and the
// command, say what it found, and end the program it started.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "shell_test_support.h"
#include "support/test_images.h"

namespace {

// Runs ombrobot.exe on small scripts and checks its exit code and report: 1 for a script that
// fails, 2 for a call it cannot use, 0 for a script that runs through. A table pairs each failing
// script with its failing line and a fragment of the message; the loop writes the script to disk,
// runs the robot on it and searches the output. Rows that need a program start the fixture and
// quote its control numbers and texts, so a change to the fixture's dialog can break rows here.
struct FailureCase {
  const char* name;
  std::string script;
  // Counted from 1, with comments and blank lines included: in "# comment", an empty line, then
  // "sleep", the failure is at 3.
  int line;             // the failing line
  // Searched for as a substring, so a row may quote just the part of the message that identifies
  // the failure.
  const char* message;  // part of the failure report
};

const char kStart[] = "start ${BIN}/robot_fixture.exe\nwait-window \"Robot fixture\"\nsettle 300\n";

TEST(RobotFailures, StopAtTheFailingLineAndSayWhy) {
  const std::string start = kStart;
  // In "wrong slider", for example, the start lines are 1 to 3, "slider 103 9" succeeds at 4 and
  // "expect-slider 103 10" fails at 5. The crash row's 3221225477 is 0xC0000005, the access
  // violation status, read as an unsigned exit code.
  const FailureCase cases[] = {
      {"unknown command", "echo fine\nfrobnicate 1\n", 2, "unknown command frobnicate"},
      {"missing argument", "# comment\n\nsleep\n", 3, "usage: sleep MS"},
      {"unterminated quote", "echo \"open\n", 1, "unterminated quote"},
      {"unknown variable", "echo ${nothing}\n", 1, "no variable nothing"},
      {"window never appears", start + "wait-window \"No such window\" 300\n", 4,
       "no window \"No such window\": visible windows: \"Robot fixture\""},
      {"wrong text", (start + "expect-text 102 \"changes 5\"\n"), 4,
       "expected \"changes 5\", found \"changes 0\""},
      {"wrong number", (start + "expect-number 102 7\n"), 4, "expected the number 7, found \"changes 0\""},
      {"disabled control", (start + "click 115\n"), 4, "control 115 is disabled"},
      {"hidden control", (start + "set-text 116 x\n"), 4, "control 116 is hidden"},
      {"no such control", (start + "click 999\n"), 4, "no control 999"},
      {"no such tab", (start + "tab 107 3\n"), 4, "no tab 3 (3 tabs)"},
      {"wrong tab", (start + "expect-tab 107 1\n"), 4, "expected tab 1, found tab 0"},
      {"wrong check", (start + "expect-checked 105 on\n"), 4, "expected on, found off"},
      {"wrong slider", (start + "slider 103 9\nexpect-slider 103 10\n"), 5,
       "expected position 10, found 9"},
      {"missing entry", (start + "select 113 Purple\n"), 4, "no entry \"Purple\""},
      {"wrong entries", (start + "expect-items 113 Red Blue\n"), 4, "found \"Red\" \"Green\" \"Blue\""},
      {"no message box", (start + "timeout 300\nanswer-message \"Fixture message\" ok\n"), 5,
       "no message box \"Fixture message\""},
      {"wrong message text",
       (start + "click 109\nanswer-message \"Fixture message\" ok \"Goodbye\"\n"), 5,
       "expected the text \"Goodbye\", found \"Hello from the fixture.\\nAnswer me.\""},
      {"wrong exit code", (start + "key Escape\nexpect-exit 0\n"), 5, "expected exit code 0, found 1"},
      {"still running", (start + "wait-exit 300\n"), 4, "the program still runs after 300 ms"},
      {"missing output", (start + "expect-output \"result=\"\n"), 4, "expected a line with \"result=\""},
      {"wrong output count", (start + "expect-output-count \"event ready\" 2\n"), 4,
       "expected 2 lines with \"event ready\", found 1"},
      {"shown picture differs",
       "start ${BIN}/robot_fixture.exe --dump-picture ${OUTPUT}/robot_failure_pattern.bmp\n"
       "wait-window \"Robot fixture\"\nsettle 300\n"
       "expect-image at:111 ${OUTPUT}/robot_failure_pattern.bmp 1 0\n",
       4, "pixels differ by more than 0"},
      {"the program crashes", (start + "click 120\nexpect-exit 0\n"), 5,
       "expected exit code 0, found 3221225477"},
      {"unequal values", "set a 1\nexpect-equal ${a} 2\n", 2, "expected \"2\", found \"1\""},
      {"picture of one colour",
       "start ${BIN}/robot_fixture.exe --blank\nwait-window \"Blank fixture\"\ntimeout 500\n"
       "screenshot ${OUTPUT}/robot_failure_blank.png\n",
       4, "the window showed one colour only: not painted, or covered by another window"},
  };
  // Every wait that is meant to fail names its own short time; the others
  // (the fixture starting, a message box opening, the program ending) may
  // take long on a loaded machine, so the scripts' default is generous.
  const std::string bin = shell_test::BinDir();
  const std::string output = OMB_TEST_OUTPUT_DIR;
  // Every case reuses the same script file, which the stream truncates on opening, so the cases
  // depend on running one after the other.
  for (const FailureCase& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string path = omb_test::OutputPath("robot_failure.robot");
    {
      // Binary mode keeps each "\n" a single byte. The enclosing block closes the stream, and so
      // flushes the script, before the robot opens it.
      std::ofstream script(path, std::ios::binary);
      script << test.script;
    }
    shell_test::HostRun run = shell_test::RunTestHost(
        "ombrobot.exe", {"--define", "BIN=" + bin, "--define", "OUTPUT=" + output, "--timeout", "60000", path});
    const std::string report = run.Output();
    EXPECT_EQ(run.exitCode, 1u) << report;
    const std::string where = path + ":" + std::to_string(test.line) + ": ";
    EXPECT_NE(report.find(where), std::string::npos) << "expected " << where << " in\n" << report;
    EXPECT_NE(report.find(test.message), std::string::npos) << "expected " << test.message << " in\n" << report;
    // The report names the failure once and runs no later line.
    EXPECT_EQ(report.find("all "), std::string::npos) << report;
    // A script that starts nothing leaves no program to end, and in the two cases excluded by name
    // the fixture has already ended, by Escape or by its crash. Renaming either case means
    // changing this condition as well.
    if (test.script.find("start ") != std::string::npos &&
        std::string(test.name) != "wrong exit code" && std::string(test.name) != "the program crashes") {
      EXPECT_NE(report.find("the program still runs; ending it"), std::string::npos) << report;
    }
  }
}

// Covers no arguments, a define without "=", a timeout that is not a number and a script that does
// not exist. Exit code 2 keeps these apart from a script that ran and failed, which gives 1.
TEST(RobotFailures, BadCallsExitWithTwo) {
  const std::vector<std::vector<std::string>> calls = {
      {}, {"--define", "novalue", "x.robot"}, {"--timeout", "soon", "x.robot"}, {"no-such-script.robot"}};
  for (const std::vector<std::string>& call : calls) {
    shell_test::HostRun run = shell_test::RunTestHost("ombrobot.exe", call);
    EXPECT_EQ(run.exitCode, 2u) << run.Output() << run.errors;
  }
}

TEST(RobotFailures, AWholeScriptSucceedsWithZero) {
  const std::string path = omb_test::OutputPath("robot_success.robot");
  {
    std::ofstream script(path, std::ios::binary);
    // x is 3, so y becomes 3*2 and the comparison with 6 holds; with three commands the report
    // must count 3 lines.
    script << "set x 3\ncalc y ${x}*2\nexpect-equal ${y} 6\n";
  }
  shell_test::HostRun run = shell_test::RunTestHost("ombrobot.exe", {path});
  EXPECT_EQ(run.exitCode, 0u) << run.Output();
  // This closing message is what the failure test rules out by searching for "all ", so rewording
  // it would leave that check with nothing to detect.
  EXPECT_NE(run.Output().find("all 3 lines done"), std::string::npos) << run.Output();
}

}  // namespace
