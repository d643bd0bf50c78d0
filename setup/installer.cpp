// What the setup program does to the system; see installer.h.
#include "installer.h"

#include "folder_path.h"
#include "installation_store.h"
#include "setup_resource_ids.h"
#include "setup_system.h"
#include "uninstall_plan.h"
#include "uninstall_paths.h"

namespace setup {

namespace {

constexpr char kDisplayName[] = "Ombrel JPEG plug-in";

}  // namespace

Installer::Installer(HMODULE resources, std::string setupFolder, InstallerUi ui)
    : resources_(resources), setupFolder_(std::move(setupFolder)), ui_(std::move(ui)) {}

const std::vector<UINT>& Installer::PackageFiles() {
  static const std::vector<UINT> files = {
      IDS_FILE_FORMAT_PLUGIN, IDS_FILE_EXPORT_PLUGIN,    IDS_FILE_FILTER_PLUGIN, IDS_FILE_LIBRARY,
      IDS_FILE_UNINSTALLER,   IDS_FILE_HELP,             IDS_FILE_INF,           IDS_FILE_RUNTIME_UNWINDER,
      IDS_FILE_RUNTIME_CXX,   IDS_FILE_RUNTIME_THREADS,
  };
  return files;
}

std::string Installer::FileName(UINT id) const { return LoadText(id, resources_); }

bool Installer::CheckComponents() const {
  for (UINT id : PackageFiles()) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((setupFolder_ + FileName(id)).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
  }
  return true;
}

bool Installer::CopyWithRetry(HWND owner, const std::string& source, const std::string& target) {
  while (!CopyFileA(source.c_str(), target.c_str(), FALSE)) {
    if (ui_.copyFailed(owner, target) != IDRETRY) return false;
  }
  return true;
}

bool Installer::CopyPackageFile(HWND owner, UINT id, const std::string& targetFolder) {
  const std::string name = FileName(id);
  const std::string target = targetFolder + name;
  if (!CopyWithRetry(owner, setupFolder_ + name, target)) return false;
  if (!uninstall::Contains(copied_, target)) copied_.push_back(target);
  return true;
}

bool Installer::RecordInstallation(const std::string& folder) {
  std::vector<std::string> files = copied_;
  std::vector<std::string> folders;
  for (const std::string& file : copied_) folders.push_back(uninstall::FolderOfProgram(file));
  std::vector<std::string> earlier;
  if (ReadInstalledFiles(&earlier)) {
    for (const std::string& file : earlier)
      if (uninstall::Contains(folders, uninstall::FolderOfProgram(file)) && !uninstall::Contains(files, file))
        files.push_back(file);
  }
  const bool recorded = WriteInstalledFiles(files);
  return WriteMachineString(kProductKey, kAppPathValue, folder) && recorded;
}

bool Installer::RegisterUninstaller(HWND owner) {
  const std::string infFolder = WithTrailingBackslash(WindowsFolder()) + "inf\\";
  bool ok = CopyPackageFile(owner, IDS_FILE_INF, infFolder);
  ok = WriteMachineString(kUninstallKey, "DisplayName", kDisplayName) && ok;
  const std::string command = WithTrailingBackslash(SystemFolder()) + FileName(IDS_FILE_UNINSTALLER);
  ok = WriteMachineString(kUninstallKey, "UninstallString", command) && ok;
  return ok;
}

bool Installer::InstallFiles(HWND owner, const std::string& folder, const Components& components) {
  copied_.clear();
  const std::string destination = WithTrailingBackslash(folder);
  bool ok = RegisterUninstaller(owner);
  const struct {
    bool chosen;
    UINT id;
  } modules[] = {
      {components.format, IDS_FILE_FORMAT_PLUGIN},
      {components.exportPlugin, IDS_FILE_EXPORT_PLUGIN},
      {components.filter, IDS_FILE_FILTER_PLUGIN},
  };
  for (const auto& module : modules) {
    if (module.chosen) ok = CopyPackageFile(owner, module.id, destination) && ok;
  }
  // The library, the uninstaller and the help file, then the runtime the
  // library and the modules load: where a host process finds them.
  const std::string systemFolder = WithTrailingBackslash(SystemFolder());
  for (UINT id : {IDS_FILE_LIBRARY, IDS_FILE_UNINSTALLER, IDS_FILE_HELP, IDS_FILE_RUNTIME_UNWINDER,
                  IDS_FILE_RUNTIME_CXX, IDS_FILE_RUNTIME_THREADS})
    ok = CopyPackageFile(owner, id, systemFolder) && ok;
  if (!RecordInstallation(folder)) ui_.registryDenied(owner);
  return ok;
}

bool IsInstalled() {
  std::string folder;
  return ReadMachineString(kProductKey, kAppPathValue, &folder);
}

bool RunUninstaller() {
  std::string command;
  if (!ReadMachineString(kUninstallKey, "UninstallString", &command)) return false;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace setup
