// The Windows services of the setup program: its folders, its texts, the
// registry values of the installation, and the Win32 forms of the portable
// folder rules (folder_path.h, host_folder.h).
#pragma once

#include <windows.h>

#include <string>

#include "folder_path.h"
#include "host_folder.h"
#include "installation_record.h"

namespace setup {

constexpr size_t kMaxPath = 1024;

// The host's application-path registration (HKEY_LOCAL_MACHINE).
inline constexpr char kHostAppPathKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\photoshp.exe";

// The folder of the running program, with a backslash at its end. Throws
// CVException when the module file name cannot be had.
std::string SetupFolder();
// The system folder and the Windows folder as the system reports them.
// Throws CVException when the name does not fit.
std::string SystemFolder();
std::string WindowsFolder();

// A string of the string table of `module` (the setup program's own when
// null). Throws CVException when it is missing.
std::string LoadText(UINT id, HMODULE module = nullptr);

// A string value under HKEY_LOCAL_MACHINE; false when the key or the value
// cannot be read. `capacity` is the size of the buffer it is read into.
bool ReadMachineString(const char* key, const char* name, std::string* value, DWORD capacity = kMaxPath);
// Creates the key when missing and sets the value; true on success.
bool WriteMachineString(const char* key, const char* name, const std::string& value);

bool IsFolder(const std::string& path);
FolderOps DiskFolderOps();
HostFolderOps SystemHostFolderOps();

}  // namespace setup
