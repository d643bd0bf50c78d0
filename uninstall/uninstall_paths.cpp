// Paths of the uninstaller; see uninstall_paths.h.
#include "uninstall_paths.h"

namespace uninstall {

std::string InfFilePath(const std::string& windowsFolder) {
  const bool hasBackslash = !windowsFolder.empty() && windowsFolder.back() == '\\';
  return windowsFolder + (hasBackslash ? "inf\\" : "\\inf\\") + "ombjplug.inf";
}

std::string InstalledUninstallerPath(const std::string& systemFolder) {
  const bool hasBackslash = !systemFolder.empty() && systemFolder.back() == '\\';
  return systemFolder + (hasBackslash ? "" : "\\") + "ombjuns.exe";
}

std::string FolderOfProgram(const std::string& programPath) {
  const size_t slash = programPath.find_last_of("\\/");
  if (slash == std::string::npos) return std::string();
  return programPath.substr(0, slash);
}

}  // namespace uninstall
