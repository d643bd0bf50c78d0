// The portable rules of the setup program and the uninstaller over a small
// in-memory file system: the levels CreateFolderPath creates for local and
// network paths, the host's plug-in folder from its registration and its
// settings file, and the uninstaller's paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "folder_path.h"
#include "host_folder.h"
#include "uninstall_paths.h"
#include "uninstall_plan.h"

namespace {

struct FakeFolders {
  std::set<std::string> existing;
  std::set<std::string> refused;  // creating these fails
  std::vector<std::string> created;

  // The functions hold a pointer to this object, so it has to outlive the FolderOps and stay where
  // it is.
  setup::FolderOps Ops() {
    setup::FolderOps ops;
    ops.isFolder = [this](const std::string& p) { return existing.count(p) > 0; };
    ops.createFolder = [this](const std::string& p) {
      if (refused.count(p)) return false;
      created.push_back(p);
      existing.insert(p);
      return true;
    };
    return ops;
  }
};

TEST(CreateFolderPath, CreatesEveryMissingLevelOfLocalAndNetworkPaths) {
  struct Case {
    const char* name;
    std::string path;
    std::set<std::string> existing;
    std::vector<std::string> created;
  } cases[] = {
      {"three new levels", "C:\\Plugins\\New\\Deeper", {"C:\\"},
       {"C:\\Plugins\\", "C:\\Plugins\\New\\", "C:\\Plugins\\New\\Deeper"}},
      {"blanks at both ends are trimmed", " \tC:\\Plugins\\New  \r\n", {"C:\\", "C:\\Plugins\\"},
       {"C:\\Plugins\\New"}},
      {"drive itself is tested like any level", "Q:\\a", {}, {"Q:\\", "Q:\\a"}},
      {"forward slashes separate too", "C:/x/y", {"C:/"}, {"C:/x/", "C:/x/y"}},
      {"a trailing backslash is one level", "C:\\x\\", {"C:\\"}, {"C:\\x\\"}},
      {"relative path", "new\\sub", {}, {"new\\", "new\\sub"}},
      {"server and share are skipped", "\\\\server\\share\\dir\\sub", {},
       {"\\\\server\\share\\dir\\", "\\\\server\\share\\dir\\sub"}},
      {"share without a folder", "\\\\server\\share", {}, {"\\\\server\\share"}},
      {"server alone", "\\\\server", {}, {"\\\\server"}},
      {"share with a trailing backslash", "\\\\server\\share\\", {}, {}},
      {"the first double backslash starts the root", "D:\\x\\\\srv\\share\\y", {}, {"D:\\x\\\\srv\\share\\y"}},
  };
  for (Case& c : cases) {
    FakeFolders fs;
    fs.existing = c.existing;
    std::vector<std::string> reported;
    EXPECT_TRUE(setup::CreateFolderPath(c.path, fs.Ops(), &reported)) << c.name;
    EXPECT_EQ(fs.created, c.created) << c.name;
    EXPECT_EQ(reported, c.created) << c.name;
  }
}

TEST(CreateFolderPath, FailsOnEmptyPathsAndAtTheFirstLevelThatCannotBeMade) {
  FakeFolders empty;
  EXPECT_FALSE(setup::CreateFolderPath("", empty.Ops()));
  EXPECT_FALSE(setup::CreateFolderPath("  \t ", empty.Ops()));
  EXPECT_TRUE(empty.created.empty());

  FakeFolders refusing;
  refusing.existing = {"C:\\"};
  refusing.refused = {"C:\\a\\b\\"};
  std::vector<std::string> reported;
  EXPECT_FALSE(setup::CreateFolderPath("C:\\a\\b\\c", refusing.Ops(), &reported));
  EXPECT_EQ(refusing.created, (std::vector<std::string>{"C:\\a\\"}));  // nothing after the failure
  EXPECT_EQ(reported, refusing.created);  // for the caller to remove again

  FakeFolders present;
  present.existing = {"C:\\Plugins"};
  present.refused = {"C:\\"};  // an existing folder is not walked at all
  // The walk would begin with C:\, which is not marked as existing and would be refused. Success
  // therefore proves that the whole path is tested first, and that its trailing blank is trimmed
  // before that.
  EXPECT_TRUE(setup::CreateFolderPath("C:\\Plugins ", present.Ops()));
}

// A path is absolute when it does not depend on the current folder or drive. C:Plugins follows the
// current folder of drive C and \Plugins the current drive, so both are false. A drive must be a
// letter followed by a colon and a separator, and a network path needs a server name right after
// its two backslashes.
TEST(SetupPaths, AbsolutePathsNameTheirDriveOrShare) {
  const struct {
    const char* path;
    bool absolute;
  } cases[] = {
      {"C:\\Plugins", true},  {"c:/plugins", true},   {"Q:\\", true},         {"\\\\server\\share", true},
      {"RelPlugins", false},   {"new\\sub", false},   {"C:Plugins", false},     {"\\Plugins", false},
      {".\\Plugins", false}, {"..\\Plugins", false}, {"C:", false},            {"\\\\", false},
      {"\\\\\\x", false},      {"", false},             {"1:\\x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(setup::IsAbsolutePath(c.path), c.absolute) << c.path;
}

TEST(SetupPaths, LongPathsWrapAfterSeparatorsOrInsideLongNames) {
  const struct {
    const char* name;
    std::string path;
    size_t width;
    std::string wrapped;
  } cases[] = {
      {"fits", "C:\\Plugins\\New", 16, "C:\\Plugins\\New"},
      {"exactly the width", "C:\\abcd\\efgh", 12, "C:\\abcd\\efgh"},
      {"after the last separator that fits", "C:\\abcd\\efgh\\ijkl", 12, "C:\\abcd\\\nefgh\\ijkl"},
      {"every line", "C:\\aaa\\bbb\\ccc\\ddd\\eee", 8, "C:\\aaa\\\nbbb\\ccc\\\nddd\\eee"},
      {"a name longer than a line is cut", "C:\\abcdefghijklmnop\\x", 8, "C:\\\nabcdefgh\nijklmnop\n\\x"},
      {"forward slashes too", "C:/abcd/efgh/ijkl", 12, "C:/abcd/\nefgh/ijkl"},
      {"no separator at all", "abcdefghij", 4, "abcd\nefgh\nij"},
  };
  for (const auto& c : cases) {
    // With width 12 the first twelve characters of C:\abcd\efgh\ijkl end in efgh, so the break
    // goes back to the separator at character eight. With width 8 the name abcdefghijklmnop has no
    // separator within reach and is cut every eight characters; the backslash after it then starts
    // the next line.
    const std::string wrapped = setup::WrapPath(c.path, c.width);
    EXPECT_EQ(wrapped, c.wrapped) << c.name;
    size_t lineStart = 0;
    for (size_t newline = wrapped.find('\n'); newline != std::string::npos; newline = wrapped.find('\n', lineStart)) {
      EXPECT_LE(newline - lineStart, c.width) << c.name;
      lineStart = newline + 1;
    }
    // Breaks are added and no character is dropped for them, so taking the newlines out must give
    // back the path. This works because no path in the table holds a newline.
    std::string joined = wrapped;
    joined.erase(std::remove(joined.begin(), joined.end(), '\n'), joined.end());
    EXPECT_EQ(joined, c.path) << c.name << ": nothing lost";
  }
}

TEST(SetupPaths, TrimmingAndTrailingBackslashes) {
  EXPECT_EQ(setup::TrimBlanks("  C:\\Program Files\\Host  "), "C:\\Program Files\\Host");
  EXPECT_EQ(setup::TrimBlanks("\t\r\n"), "");
  EXPECT_EQ(setup::TrimBlanks("x"), "x");
  EXPECT_EQ(setup::WithTrailingBackslash("C:\\a"), "C:\\a\\");
  EXPECT_EQ(setup::WithTrailingBackslash("C:\\a\\"), "C:\\a\\");
  EXPECT_EQ(setup::WithTrailingBackslash(""), "\\");
}

// The host's registration, its files and its settings, in memory.
struct FakeHost {
  bool registered = true;
  std::string programFolder = "C:\\Host";
  std::map<std::string, std::string> firstMatch;  // pattern -> file name
  std::map<std::string, std::string> pluginDirectory;  // settings file -> value
  std::vector<std::string> patterns;  // searched, in order

  setup::HostFolderOps Ops() {
    setup::HostFolderOps ops;
    ops.readProgramFolder = [this](std::string* folder) {
      if (registered) *folder = programFolder;
      return registered;
    };
    ops.findFirstFile = [this](const std::string& pattern, std::string* name) {
      // Logged before the lookup, so that searches without a match appear in the list too.
      patterns.push_back(pattern);
      auto it = firstMatch.find(pattern);
      if (it == firstMatch.end()) return false;
      *name = it->second;
      return true;
    };
    ops.readProfileString = [this](const std::string& file, const char* section, const char* key,
                                   const std::string& fallback) {
      // These checks run at each read, so a wrong section or key fails the calling test even where
      // the value would have come out right.
      EXPECT_STREQ(section, "Photoshop");
      EXPECT_STREQ(key, "PlugInDirectory");
      auto it = pluginDirectory.find(file);
      return it == pluginDirectory.end() ? fallback : it->second;
    };
    return ops;
  }
};

TEST(FindPluginFolder, FollowsTheRegistrationAndTheFirstSettingsFile) {
  // The search goes from the registration to a settings file to its value. Without a registration
  // or a settings file the result is empty; with a settings file that lacks the value it is
  // Plugins below the program folder. firstMatch gives a bare file name and pluginDirectory is
  // looked up by full path, so the folder of the match has to be joined to the name. A result that
  // is not empty ends in a backslash, added to D:\Filters\Plug-ins and not doubled in E:\One\.
  struct Case {
    const char* name;
    bool registered;
    std::string programFolder;
    std::map<std::string, std::string> firstMatch;
    std::map<std::string, std::string> pluginDirectory;
    std::string expected;
  } cases[] = {
      {"host not registered", false, "C:\\Host", {}, {}, ""},
      {"no settings file in any subfolder", true, "C:\\Host", {}, {}, ""},
      {"settings only in the second subfolder", true, "C:\\Host",
       {{"C:\\Host\\Adobe Photoshop Settings\\Photo*.ini", "Photos40.ini"}},
       {{"C:\\Host\\Adobe Photoshop Settings\\Photos40.ini", "D:\\Filters\\Plug-ins"}},
       "D:\\Filters\\Plug-ins\\"},
      {"the first subfolder wins", true, "C:\\Host",
       {{"C:\\Host\\Prefs\\Photo*.ini", "Photo1.ini"}, {"C:\\Host\\Settings\\Photo*.ini", "Photo2.ini"}},
       {{"C:\\Host\\Prefs\\Photo1.ini", "E:\\One\\"}, {"C:\\Host\\Settings\\Photo2.ini", "E:\\Two\\"}},
       "E:\\One\\"},
      {"the last subfolder is searched too", true, "C:\\Host",
       {{"C:\\Host\\Preferences\\Photo*.ini", "Photoshp.ini"}},
       {{"C:\\Host\\Preferences\\Photoshp.ini", "F:\\P"}}, "F:\\P\\"},
      {"no PlugInDirectory: the program folder's Plugins", true, "C:\\Host",
       {{"C:\\Host\\Settings\\Photo*.ini", "Photo.ini"}}, {}, "C:\\Host\\Plugins\\"},
      {"the program folder is used as stored", true, "C:\\Host\\",
       {{"C:\\Host\\\\Prefs\\Photo*.ini", "Photo.ini"}}, {}, "C:\\Host\\\\Plugins\\"},
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.registered = c.registered;
    host.programFolder = c.programFolder;
    host.firstMatch = c.firstMatch;
    host.pluginDirectory = c.pluginDirectory;
    EXPECT_EQ(setup::FindPluginFolder(host.Ops()), c.expected) << c.name;
  }
}

TEST(FindPluginFolder, SearchesTheFourSubfoldersInOrder) {
  FakeHost host;
  // With no match anywhere, all four places are searched before the empty result, and the log
  // shows the order of preference.
  EXPECT_EQ(setup::FindHostSettingsFile("C:\\Host", host.Ops()), "");
  EXPECT_EQ(host.patterns, (std::vector<std::string>{
                               "C:\\Host\\Prefs\\Photo*.ini",
                               "C:\\Host\\Adobe Photoshop Settings\\Photo*.ini",
                               "C:\\Host\\Settings\\Photo*.ini",
                               "C:\\Host\\Preferences\\Photo*.ini",
                           }));
}

TEST(UninstallPaths, OwnerWindowFromTheCommandLine) {
  EXPECT_EQ(uninstall::OwnerFromCommandLine(""), 0u);
  EXPECT_EQ(uninstall::OwnerFromCommandLine("C:\\windows\\system32\\ombjuns.exe"), 0u);
  // The digits are hexadecimal in either case, and the quoted program path with a blank in it must
  // not disturb the search for the switch.
  EXPECT_EQ(uninstall::OwnerFromCommandLine("\"C:\\a b\\ombjuns.exe\" /owner:1F2e"), 0x1F2Eu);
  EXPECT_EQ(uninstall::OwnerFromCommandLine("ombjuns.exe /owner:"), 0u);
  EXPECT_EQ(uninstall::OwnerFromCommandLine("ombjuns.exe /owner:zz"), 0u);
  // Reading stops at the first character that is no digit: 40 is taken and the rest ignored.
  EXPECT_EQ(uninstall::OwnerFromCommandLine("ombjuns.exe /owner:40 more"), 0x40u);
  // Seventeen hexadecimal digits are one more than 64 bits can hold, so the result is 0 rather
  // than a cut value.
  EXPECT_EQ(uninstall::OwnerFromCommandLine("ombjuns.exe /owner:11112222333344445"), 0u);
}

TEST(UninstallPaths, InfFileAndProgramFolder) {
  EXPECT_EQ(uninstall::InfFilePath("C:\\windows"), "C:\\windows\\inf\\ombjplug.inf");
  EXPECT_EQ(uninstall::InfFilePath("C:\\"), "C:\\inf\\ombjplug.inf");
  EXPECT_EQ(uninstall::FolderOfProgram("C:\\windows\\system32\\ombjuns.exe"), "C:\\windows\\system32");
  // The last backslash goes too, even after a drive. Without a backslash there is no folder to
  // name and the result is empty.
  EXPECT_EQ(uninstall::FolderOfProgram("C:\\ombjuns.exe"), "C:");
  EXPECT_EQ(uninstall::FolderOfProgram("ombjuns.exe"), "");
  EXPECT_EQ(uninstall::InstalledUninstallerPath("C:\\windows\\system32"), "C:\\windows\\system32\\ombjuns.exe");
  EXPECT_EQ(uninstall::InstalledUninstallerPath("C:\\"), "C:\\ombjuns.exe");
}

// The uninstaller's check of its section against the installation record.
TEST(UninstallPlan, RunsOnlyASectionThatRemovesWhatTheRecordLists) {
  const std::vector<std::string> recorded = {"C:\\Plugins\\OmbJPEGe.8be", "C:\\windows\\system32\\ombjplug.dll",
                                             "C:\\windows\\inf\\ombjplug.inf"};
  const std::vector<std::string> ownKeys = {"HKLM\\Software\\Ombrel\\2.1", "HKLM\\Software\\Uninstall\\Ombrel"};
  uninstall::SectionPlan good;
  good.directives = {"DelFiles", "DelReg"};
  // OmbJPEGi.8bi is not in the record but lies in C:\Plugins, a folder the record does name, so
  // deleting it is allowed. The system path and one key are written in other case, because paths
  // and keys compare without regard to it.
  good.deletions = {"C:\\Plugins\\OmbJPEGe.8be", "C:\\Plugins\\OmbJPEGi.8bi", "c:\\WINDOWS\\system32\\ombjplug.dll",
                    "C:\\windows\\inf\\ombjplug.inf"};
  good.registryKeys = {"HKLM\\software\\ombrel\\2.1", "HKLM\\Software\\Uninstall\\Ombrel"};

  struct Case {
    const char* name;
    void (*damage)(uninstall::SectionPlan*);
    bool runs;
  } cases[] = {
      {"as written, with a module that was not chosen", [](uninstall::SectionPlan*) {}, true},
      {"a section it names is missing", [](uninstall::SectionPlan* p) { p->complete = false; }, false},
      {"it also copies", [](uninstall::SectionPlan* p) { p->directives.push_back("CopyFiles"); }, false},
      {"a recorded file is left out (a cut file)", [](uninstall::SectionPlan* p) { p->deletions.pop_back(); }, false},
      {"the modules' folder is another one",
       [](uninstall::SectionPlan* p) {
         // The recorded module in C:\Plugins would now stay behind, and no recorded file lies
         // directly in C:\windows.
         p->deletions[0] = "C:\\windows\\OmbJPEGe.8be";
         p->deletions[1] = "C:\\windows\\OmbJPEGi.8bi";
       },
       false},
      {"a module named in the system folder too",
       [](uninstall::SectionPlan* p) { p->deletions.push_back("C:\\windows\\system32\\OmbJPEGe.8be"); }, true},
      {"a file in a folder the record does not hold",
       [](uninstall::SectionPlan* p) { p->deletions.push_back("C:\\Host\\Plug-ins\\OmbJPEGe.8be"); }, false},
      {"another product's key",
       [](uninstall::SectionPlan* p) { p->registryKeys.push_back("HKLM\\Software\\Another"); }, false},
      {"the same key under another root",
       [](uninstall::SectionPlan* p) { p->registryKeys.push_back("HKCU\\Software\\Ombrel\\2.1"); }, false},
  };
  for (const Case& c : cases) {
    uninstall::SectionPlan plan = good;
    c.damage(&plan);
    // PlanProblem returns the reason not to run the section, and an empty text means it may run.
    EXPECT_EQ(uninstall::PlanProblem(plan, recorded, ownKeys).empty(), c.runs) << c.name;
  }
  // An empty record gives nothing to compare the section with, so even the good plan is refused.
  EXPECT_FALSE(uninstall::PlanProblem(good, {}, ownKeys).empty()) << "a record without files";
}

TEST(UninstallPlan, PathsAndKeys) {
  EXPECT_EQ(uninstall::JoinPath("C:\\Plugins", "a.8be"), "C:\\Plugins\\a.8be");
  EXPECT_EQ(uninstall::JoinPath("C:\\", "a.8be"), "C:\\a.8be");
  EXPECT_TRUE(uninstall::SamePath("C:\\Windows\\A.DLL", "c:\\windows\\a.dll"));
  EXPECT_FALSE(uninstall::SamePath("C:\\Windows\\A.DLL", "C:\\Windows\\A.DL"));
  // Root names are brought to one short form, so keys written in different ways can be compared as
  // text. HKR also becomes HKLM.
  EXPECT_EQ(uninstall::RegistryKeyName("HKEY_LOCAL_MACHINE", "Software\\X"), "HKLM\\Software\\X");
  EXPECT_EQ(uninstall::RegistryKeyName("HKR", "Software\\X"), "HKLM\\Software\\X");
  EXPECT_EQ(uninstall::RegistryKeyName("HKCU", "Software\\X"), "HKCU\\Software\\X");
}

}  // namespace
