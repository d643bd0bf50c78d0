// The host's plug-in folder; see host_folder.h.
#include "host_folder.h"

#include "folder_path.h"

namespace setup {

// Finds the host's plug-in folder in steps, each needing the one before: program folder, settings
// file, then the folder entry in that file.
const char* const kHostSettingsFolders[4] = {"Prefs", "Adobe Photoshop Settings", "Settings", "Preferences"};

std::string FindHostSettingsFile(const std::string& programFolder, const HostFolderOps& ops) {
  for (const char* name : kHostSettingsFolders) {
    const std::string folder = programFolder + "\\" + name + "\\";
    std::string found;
    // The search yields a bare name, so the folder goes back in front.
    if (ops.findFirstFile(folder + "Photo*.ini", &found)) return folder + found;
  }
  return std::string();
}

std::string FindPluginFolder(const HostFolderOps& ops) {
  std::string programFolder;
  if (!ops.readProgramFolder(&programFolder)) return std::string();
  const std::string settingsFile = FindHostSettingsFile(programFolder, ops);
  if (settingsFile.empty()) return std::string();
  // A settings file without the entry still gives a folder, "Plugins" under the program folder.
  const std::string folder =
      ops.readProfileString(settingsFile, "Photoshop", "PlugInDirectory", programFolder + "\\Plugins\\");
  return WithTrailingBackslash(folder);
}

}  // namespace setup
