// Paths of the uninstaller; see uninstall_paths.h.
#include "uninstall_paths.h"

namespace uninstall {

namespace {

// Gives -1 for any other character, which ends the number in OwnerFromCommandLine.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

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
  // sizeof counts the terminating null, so taking 1 off lands on the first digit; "/owner:1A"
  // gives 1 * 16 + 10 = 26.
  for (size_t i = at + sizeof kOwnerArgument - 1; i < commandLine.size(); ++i) {
    const int digit = HexDigit(commandLine[i]);
    if (digit < 0) break;
    // Tested before the multiplication, which would push a nonzero top digit out of the 64 bits;
    // leading zeros do no harm.
    if (owner >> 60) return 0;  // more digits than any window handle has
    owner = owner * 16 + digit;
  }
  return owner;
}

std::string FolderOfProgram(const std::string& programPath) {
  // The last separator, of either kind, is dropped with the name, so "C:\a.exe" gives "C:" and not
  // "C:\".
  const size_t slash = programPath.find_last_of("\\/");
  if (slash == std::string::npos) return std::string();
  return programPath.substr(0, slash);
}

}  // namespace uninstall
