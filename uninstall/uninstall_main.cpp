// ombjuns: removes the package by running the "Uninstall" section of its
// setup information file in the Windows "inf" folder. Its file and registry
// operations address the plug-in modules' folder ("AppPath") as directory
// 40001 and the system folder as 11; 40000, the uninstaller's own folder, is
// set too but names nothing to delete. No arguments; exit code 0.
#include <windows.h>

#include <setupapi.h>

#include <string>

#include "installation_record.h"
#include "uninstall_paths.h"
#include "uninstall_resource_ids.h"

namespace {

constexpr DWORD kMaxPath = 1024;
constexpr DWORD kUninstallerFolderId = 40000;
constexpr DWORD kPluginFolderId = 40001;

std::string Text(UINT id) {
  char buffer[256] = {};
  LoadStringA(GetModuleHandleA(nullptr), id, buffer, sizeof buffer);
  return buffer;
}

bool ReadAppPath(std::string* folder) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, setup::kProductKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char buffer[kMaxPath + 1] = {};
  DWORD size = kMaxPath;
  const bool ok = RegQueryValueExA(key, setup::kAppPathValue, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                                   &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (ok) *folder = buffer;
  return ok;
}

void Uninstall() {
  if (MessageBoxA(nullptr, Text(IDS_CONFIRM).c_str(), Text(IDS_CONFIRM_CAPTION).c_str(), MB_YESNO | MB_ICONQUESTION) !=
      IDYES)
    return;

  char program[kMaxPath];
  const DWORD programLength = GetModuleFileNameA(nullptr, program, sizeof program);
  char windows[kMaxPath];
  const UINT windowsLength = GetWindowsDirectoryA(windows, sizeof windows);
  if (programLength == 0 || programLength >= sizeof program || windowsLength == 0 || windowsLength >= sizeof windows)
    return;
  const std::string uninstallerFolder = uninstall::FolderOfProgram(std::string(program, programLength));
  const std::string infPath = uninstall::InfFilePath(std::string(windows, windowsLength));
  if (infPath.size() >= kMaxPath) return;

  std::string pluginFolder;
  if (!ReadAppPath(&pluginFolder)) return;  // nothing is installed

  HINF inf = SetupOpenInfFileA(infPath.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
  if (inf == INVALID_HANDLE_VALUE) {
    const std::string message = infPath + Text(IDS_CANNOT_OPEN_INF);
    MessageBoxA(nullptr, message.c_str(), Text(IDS_ERROR_CAPTION).c_str(), MB_OK | MB_ICONERROR);
    return;
  }
  SetupSetDirectoryIdA(inf, kUninstallerFolderId, uninstallerFolder.c_str());
  SetupSetDirectoryIdA(inf, kPluginFolderId, pluginFolder.c_str());
  void* queueContext = SetupInitDefaultQueueCallback(nullptr);
  SetupInstallFromInfSectionA(nullptr, inf, "Uninstall", SPINST_FILES | SPINST_REGISTRY, HKEY_LOCAL_MACHINE,
                              nullptr, SP_COPY_WARNIFSKIP, SetupDefaultQueueCallbackA, queueContext, nullptr,
                              nullptr);
  SetupTermDefaultQueueCallback(queueContext);
  SetupCloseInfFile(inf);
  // The section cannot delete the running uninstaller when it is the
  // installed copy; the system removes that file when it next starts. A
  // copy started from anywhere else is not ours to delete.
  char system[kMaxPath];
  const UINT systemLength = GetSystemDirectoryA(system, sizeof system);
  if (systemLength == 0 || systemLength >= sizeof system) return;
  const std::string installedCopy = uninstall::InstalledUninstallerPath(std::string(system, systemLength));
  if (lstrcmpiA(installedCopy.c_str(), program) == 0 && GetFileAttributesA(program) != INVALID_FILE_ATTRIBUTES)
    MoveFileExA(program, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Uninstall();
  return 0;
}
