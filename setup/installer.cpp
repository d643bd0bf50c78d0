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
constexpr char kPublisher[] = "Ombrel Technologies";

std::string DwordData(DWORD value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

// The size of the files in kilobytes, rounded up, as the list of installed
// programs shows it.
DWORD SizeInKilobytes(const std::vector<std::string>& files) {
  unsigned long long bytes = 0;
  for (const std::string& file : files) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data))
      bytes += (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  return static_cast<DWORD>((bytes + 1023) / 1024);
}

}  // namespace

Installer::Installer(HMODULE resources, std::string setupFolder, InstallerUi ui)
    : resources_(resources), setupFolder_(std::move(setupFolder)), ui_(std::move(ui)) {}

const std::vector<UINT>& Installer::PackageFiles() {
  static const std::vector<UINT> files = {
      IDS_FILE_FORMAT_PLUGIN, IDS_FILE_EXPORT_PLUGIN,    IDS_FILE_FILTER_PLUGIN, IDS_FILE_LIBRARY,
      IDS_FILE_UNINSTALLER,   IDS_FILE_HELP,             IDS_FILE_INF,           IDS_FILE_RUNTIME_UNWINDER,
      IDS_FILE_RUNTIME_CXX,
  };
  return files;
}

// The string table holds bare file names; callers put the folder in front.
std::string Installer::FileName(UINT id) const { return LoadText(id, resources_); }

bool Installer::CheckComponents() const {
  for (UINT id : PackageFiles()) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((setupFolder_ + FileName(id)).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    // Only existence matters, so the search is closed at once; each successful search owns a
    // handle.
    FindClose(search);
  }
  return true;
}

Installer::CopyResult Installer::CopyWithRetry(HWND owner, const std::string& source, const std::string& target) {
  // A file that would be replaced is kept first, so that an undone
  // installation leaves the earlier one as it was.
  while (!journal_.BeforeCopy(target) || !CopyFileA(source.c_str(), target.c_str(), FALSE)) {
    switch (ui_.copyFailed(owner, target)) {
      case IDRETRY:
        continue;
      case IDABORT:
        return CopyResult::kAborted;
      default:
        return CopyResult::kSkipped;
    }
  }
  journal_.Copied(target);
  return CopyResult::kCopied;
}

Installer::CopyResult Installer::CopyPackageFile(HWND owner, UINT id, const std::string& targetFolder) {
  const std::string name = FileName(id);
  const std::string target = targetFolder + name;
  const CopyResult result = CopyWithRetry(owner, setupFolder_ + name, target);
  if (result == CopyResult::kCopied && !uninstall::Contains(copied_, target)) copied_.push_back(target);
  return result;
}

bool Installer::RecordInstallation(const std::string& folder) {
  std::vector<std::string> files = copied_;
  std::vector<std::string> folders;
  for (const std::string& file : copied_) folders.push_back(uninstall::FolderOfProgram(file));
  std::vector<std::string> earlier;
  if (ReadRecordList(kInstalledFilesValue, &earlier)) {
    for (const std::string& file : earlier)
      if (uninstall::Contains(folders, uninstall::FolderOfProgram(file)) && !uninstall::Contains(files, file))
        files.push_back(file);
  }
  // The folders made for this and for earlier installations: the
  // uninstaller removes those that are empty once their files are gone.
  std::vector<std::string> createdFolders;
  ReadRecordList(kCreatedFoldersValue, &createdFolders);
  for (const std::string& created : journal_.CreatedFolders())
    if (!uninstall::Contains(createdFolders, created)) createdFolders.push_back(created);
  bool recorded = journal_.WriteValue(kProductKey, kInstalledFilesValue, REG_MULTI_SZ, RecordListData(files));
  if (!createdFolders.empty())
    recorded = journal_.WriteValue(kProductKey, kCreatedFoldersValue, REG_MULTI_SZ, RecordListData(createdFolders)) &&
               recorded;
  return journal_.WriteValue(kProductKey, kAppPathValue, REG_SZ, folder) && recorded;
}

Installer::CopyResult Installer::RegisterUninstaller(HWND owner, bool* ok) {
  const std::string infFolder = WithTrailingBackslash(WindowsFolder()) + "inf\\";
  const CopyResult inf = CopyPackageFile(owner, IDS_FILE_INF, infFolder);
  if (inf == CopyResult::kAborted) return inf;
  *ok = inf == CopyResult::kCopied && *ok;
  *ok = journal_.WriteValue(kUninstallKey, "DisplayName", REG_SZ, kDisplayName) && *ok;
  const std::string command = WithTrailingBackslash(SystemFolder()) + FileName(IDS_FILE_UNINSTALLER);
  *ok = journal_.WriteValue(kUninstallKey, "UninstallString", REG_SZ, command) && *ok;
  // What the list of installed programs shows besides the name; none of the
  // package's files has an icon of its own, so the uninstaller's stands in.
  *ok = journal_.WriteValue(kUninstallKey, "DisplayVersion", REG_SZ, OMB_PRODUCT_VERSION) && *ok;
  *ok = journal_.WriteValue(kUninstallKey, "Publisher", REG_SZ, kPublisher) && *ok;
  *ok = journal_.WriteValue(kUninstallKey, "DisplayIcon", REG_SZ, command) && *ok;
  *ok = journal_.WriteValue(kUninstallKey, "NoModify", REG_DWORD, DwordData(1)) && *ok;
  *ok = journal_.WriteValue(kUninstallKey, "NoRepair", REG_DWORD, DwordData(1)) && *ok;
  return inf;
}

InstallOutcome Installer::InstallFiles(HWND owner, const std::string& folder, const Components& components) {
  copied_.clear();
  const std::string destination = WithTrailingBackslash(folder);
  const std::string systemFolder = WithTrailingBackslash(SystemFolder());
  struct Step {
    bool chosen;
    UINT id;
    const std::string& folder;
  };
  // The chosen modules, then the library, the uninstaller and the help
  // file, then the runtime the library and the modules load: where a host
  // process finds them.
  const Step steps[] = {
      {components.format, IDS_FILE_FORMAT_PLUGIN, destination},
      {components.exportPlugin, IDS_FILE_EXPORT_PLUGIN, destination},
      {components.filter, IDS_FILE_FILTER_PLUGIN, destination},
      {true, IDS_FILE_LIBRARY, systemFolder},
      {true, IDS_FILE_UNINSTALLER, systemFolder},
      {true, IDS_FILE_HELP, systemFolder},
      {true, IDS_FILE_RUNTIME_UNWINDER, systemFolder},
      {true, IDS_FILE_RUNTIME_CXX, systemFolder},
  };
  bool ok = true;
  CopyResult result = RegisterUninstaller(owner, &ok);
  for (const Step& step : steps) {
    if (result == CopyResult::kAborted) break;
    if (!step.chosen) continue;
    result = CopyPackageFile(owner, step.id, step.folder);
    ok = result == CopyResult::kCopied && ok;
  }
  if (result == CopyResult::kAborted) {
    journal_.Undo();
    return InstallOutcome::kAborted;
  }
  if (!RecordInstallation(folder)) ui_.registryDenied(owner);
  // Where the modules are and how much of the disk they take, once the
  // copies are done.
  ok = journal_.WriteValue(kUninstallKey, "InstallLocation", REG_SZ, folder) && ok;
  std::vector<std::string> installed;
  ReadRecordList(kInstalledFilesValue, &installed);
  if (installed.empty()) installed = copied_;  // the record could not be written
  ok = journal_.WriteValue(kUninstallKey, "EstimatedSize", REG_DWORD, DwordData(SizeInKilobytes(installed))) && ok;
  return ok ? InstallOutcome::kComplete : InstallOutcome::kFailed;
}

// Looks at the registry value only, not at the installed files; the folder read is dropped.
bool IsInstalled() {
  std::string folder;
  return ReadMachineString(kProductKey, kAppPathValue, &folder);
}

namespace {

// Waits for the process while the thread's windows go on painting and
// answering; a quit message ends the wait and is posted again.
void WaitHandlingMessages(HANDLE process) {
  for (;;) {
    if (MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0 + 1) return;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        return;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
}

}  // namespace

bool RunUninstaller(HWND owner) {
  std::string command;
  if (!ReadMachineString(kUninstallKey, "UninstallString", &command)) return false;
  char ownerArgument[32];
  wsprintfA(ownerArgument, " %s%lX", uninstall::kOwnerArgument,
            static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(owner)));
  command += ownerArgument;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  // The user answers the uninstaller, not this window, until it ends.
  const BOOL wasDisabled = EnableWindow(owner, FALSE);
  WaitHandlingMessages(process.hProcess);
  CloseHandle(process.hProcess);
  if (!wasDisabled) EnableWindow(owner, TRUE);
  SetForegroundWindow(owner);
  return true;
}

}  // namespace setup
