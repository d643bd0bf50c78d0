// The default destination of the plug-in modules: the host's plug-in folder,
// found through the host's application-path registration and its settings
// file. Portable: the registry, the file search and the profile reading are
// reached through HostFolderOps, so the rules are tested natively.
#pragma once

#include <functional>
#include <string>

namespace setup {

struct HostFolderOps {
  // The "Path" value of the host's application-path key; false when the key
  // or the value cannot be read.
  std::function<bool(std::string*)> readProgramFolder;
  // The name (without folder) of the first file matching a pattern; false
  // when none matches.
  std::function<bool(const std::string& pattern, std::string*)> findFirstFile;
  // The profile string of a key, or the default when the key is absent.
  std::function<std::string(const std::string& file, const char* section, const char* key,
                            const std::string& fallback)>
      readProfileString;
};

// The settings subfolders of the host's program folder, in the order they
// are searched.
extern const char* const kHostSettingsFolders[4];

// The full path of the first "Photo*.ini" in the first settings subfolder
// that holds one, or "" when none does. The program folder is used as given.
std::string FindHostSettingsFile(const std::string& programFolder, const HostFolderOps& ops);

// The host's plug-in folder with a backslash at its end, or "" when the host
// is not registered or has no settings file.
std::string FindPluginFolder(const HostFolderOps& ops);

}  // namespace setup
