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

unsigned long long OwnerFromCommandLine(const std::string& commandLine) {
  const size_t at = commandLine.find(kOwnerArgument);
  if (at == std::string::npos) return 0;
  unsigned long long owner = 0;
  for (size_t i = at + sizeof kOwnerArgument - 1; i < commandLine.size(); ++i) {
    const char c = commandLine[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    if (owner >> 60) return 0;  // more digits than any window handle has
    owner = owner * 16 + digit;
  }
  return owner;
}

std::string FolderOfProgram(const std::string& programPath) {
  const size_t slash = programPath.find_last_of("\\/");
  if (slash == std::string::npos) return std::string();
  return programPath.substr(0, slash);
}

}  // namespace uninstall
