// Host identification: the table of internal names, and the real thing
// through test host builds whose version information names a known host
// ("Photoshp", "pHOTOshp") or not ("Photoshop"). Under an unknown host the
// format module serves nothing and leaves the result as the host passed it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/host_api.h"
#include "shell/host_identity.h"
#include "shell_test_support.h"

namespace {

using shell_test::Field;
using shell_test::RunTestHost;

// Packs the letters with the first one in the highest byte, so "8BIM" becomes 0x3842494D. An empty
// text never enters the loop and gives 0, the value the name table test expects for a name that
// belongs to no host. The cast to an unsigned byte keeps a negative char from spreading its sign
// over the letters already packed.
uint32_t Code(const char* text) {
  uint32_t code = 0;
  for (int i = 0; text[i]; ++i) code = (code << 8) | static_cast<uint8_t>(text[i]);
  return code;
}

struct NameCase {
  const wchar_t* name;
  const char* code;  // "" when no host
};

TEST(HostIdentity, InternalNamesOfTheTable) {
  const NameCase cases[] = {
      {L"Adobe After Effects", "FXTC"},
      {L"Adobe Illustrator", "ART5"},
      {L"PM5", "ALD5"},
      {L"PM6", "ALD6"},
      {L"PM65", "AD65"},
      {L"PhotoDeluxe", "PHUT"},
      {L"Photoshp", "8BIM"},
      {L"Adobe Premiere", "PrMr"},
      // Letters compare without case, everything else exactly.
      {L"pHOTOshp", "8BIM"},
      {L"PHOTOSHP", "8BIM"},
      {L"pm65", "AD65"},
      {L"adobe after effects", "FXTC"},
      {L"Photoshop", ""},
      {L"Photoshp ", ""},
      {L" Photoshp", ""},
      {L"Photosh", ""},
      {L"PM", ""},
      {L"PM 6", ""},
      {L"Adobe_Illustrator", ""},
      {L"", ""},
      {L"Photoshp\u00e9", ""},
      {L"Ph\u00d6toshp", ""},
  };
  for (const NameCase& test : cases) {
    // The length goes to the lookup along with the pointer, so the trailing space of "Photoshp "
    // takes part in the comparison.
    std::wstring name(test.name);
    // Narrowing each wide character may lose its upper bits. That is harmless here because the
    // result only labels a failure; the lookup below gets the wide name.
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    EXPECT_EQ(shell::HostCodeForInternalName(name.c_str(), name.size()), Code(test.code));
  }
}

TEST(HostIdentity, EveryTableCodeIsAcceptedAndNothingElse) {
  for (const char* code : {"FXTC", "ART5", "ALD5", "ALD6", "AD65", "PHUT", "8BIM", "PrMr"}) {
    EXPECT_TRUE(shell::IsAcceptedHostCode(Code(code))) << code;
  }
  // Zero is what the lookup returns for an unknown name, so accepting it would turn every
  // unidentified program into a known host.
  EXPECT_FALSE(shell::IsAcceptedHostCode(0));
  EXPECT_FALSE(shell::IsAcceptedHostCode(host::FourCC("8BIF")));
}

TEST(HostIdentity, ThisProgramIsAKnownHost) {
  // Its version information carries InternalName "Photoshp".
  EXPECT_TRUE(shell::IdentifyHost());
}

// The expected flag is text because Field hands back the printed value as a string.
struct HostBuildCase {
  const char* host;
  const char* hostKnown;
};

TEST(HostIdentity, TestHostBuildsAreToldApart) {
  const HostBuildCase cases[] = {
      {"ombtesthost.exe", "1"},          // "Photoshp"
      {"ombtesthost_mixed.exe", "1"},    // "pHOTOshp"
      {"ombtesthost_unknown.exe", "0"},  // "Photoshop"
  };
  for (const HostBuildCase& test : cases) {
    for (const char* module : {"OmbJPEGe.8be", "OmbJPEGf.8bf"}) {
      SCOPED_TRACE(std::string(test.host) + " " + module);
      // Each pairing of host and module is a run of its own with a single call, hence the one
      // "globals " line demanded before globals[0] is read.
      shell_test::HostRun run =
          RunTestHost(test.host, {module, "--no-window", "--globals", "--call", "2"});
      std::vector<std::string> globals = run.LinesStartingWith("globals ");
      ASSERT_EQ(globals.size(), 1u) << run.Output();
      EXPECT_EQ(Field(globals[0], "hostKnown"), test.hostKnown);
      // The exit code must be 0 under the unknown host too: not being recognized is no failure of
      // the run.
      EXPECT_EQ(run.exitCode, 0u) << run.Output();
    }
  }
}

TEST(HostIdentity, FormatModuleUnderAnUnknownHostServesNothing) {
  // Every selector, the about box included: the result stays as passed and
  // the globals handle keeps its zeroed block.
  std::string selectors = "0";
  // Extends "0" to "0,1,...,17", which makes 18 calls and accounts for the two counts of 18 below.
  for (int selector = 1; selector <= 17; ++selector) selectors += "," + std::to_string(selector);
  // The initial 777 is a marker: a module that wrote 0 for success or some other code would
  // replace it and show up in the "result" field.
  shell_test::HostRun run =
      RunTestHost("ombtesthost_unknown.exe", {"OmbJPEGi.8bi", "--no-window", "--globals",
                                              "--initial-result", "777", "--call", selectors});
  std::vector<std::string> calls = run.LinesStartingWith("call ");
  std::vector<std::string> globals = run.LinesStartingWith("globals ");
  // Both counts are asserted first because the loop reads the two lists with one index.
  ASSERT_EQ(calls.size(), 18u) << run.Output();
  ASSERT_EQ(globals.size(), 18u) << run.Output();
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(Field(calls[i], "result"), "777") << calls[i];
    EXPECT_EQ(Field(globals[i], "hostRecord"), "null") << globals[i];
    EXPECT_EQ(Field(globals[i], "hostKnown"), "0") << globals[i];
  }
}

TEST(HostIdentity, FormatModuleUnderAKnownHostServesItsSelectors) {
  // Starts from the same marker 777 as the unknown host test, so a result of 0 shows that the
  // module itself wrote it.
  shell_test::HostRun run =
      RunTestHost("ombtesthost_mixed.exe", {"OmbJPEGi.8bi", "--no-window", "--globals",
                                            "--initial-result", "777", "--output",
                                            "known-host.jpg", "--call", "6,10"});
  std::vector<std::string> calls = run.LinesStartingWith("call ");
  std::vector<std::string> globals = run.LinesStartingWith("globals ");
  ASSERT_EQ(calls.size(), 2u) << run.Output();
  ASSERT_EQ(globals.size(), 2u) << run.Output();
  EXPECT_EQ(Field(calls[0], "result"), "0");
  EXPECT_EQ(Field(calls[1], "result"), "0");
  // Reads the line of the second call and searches for the name within the value, so a folder in
  // front of it does not matter.
  EXPECT_NE(Field(globals[1], "outputPath").find("known-host.jpg"), std::string::npos)
      << globals[1];
}

}  // namespace
