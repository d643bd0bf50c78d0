// Paths of the uninstaller. Portable, tested natively.
#pragma once

#include <string>

namespace uninstall {

// The package's setup information file in the "inf" folder of the Windows
// folder: windows + "\inf\" (or "inf\" after a trailing backslash) +
// "ombjplug.inf".
std::string InfFilePath(const std::string& windowsFolder);

// Where the setup puts the uninstaller: the system folder + "ombjuns.exe".
std::string InstalledUninstallerPath(const std::string& systemFolder);

// The setup starts the uninstaller with "/owner:HEX", the window its boxes
// belong to; the number from the command line, 0 when there is none.
inline constexpr char kOwnerArgument[] = "/owner:";
unsigned long long OwnerFromCommandLine(const std::string& commandLine);

// The folder of a program path: everything before its file name, without a
// trailing backslash; "" when the path names no folder.
std::string FolderOfProgram(const std::string& programPath);

}  // namespace uninstall
