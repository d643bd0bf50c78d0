// ombjuns: removes the package by running the "Uninstall" section of its
// setup information file in the Windows "inf" folder. Its file and registry
// operations address the plug-in modules' folder ("AppPath") as directory
// 40001 and the system folder as 11; 40000, the uninstaller's own folder, is
// set too but names nothing to delete. The section runs only when it removes
// exactly what the installation record lists, and only those files; what
// could not be removed is reported, and the record then stays so that the
// uninstaller can be run again. Exit code 0. The setup passes "/owner:HEX",
// its window, for the uninstaller's boxes; without it they have no owner.
#include <windows.h>

#include <setupapi.h>

#include <string>
#include <vector>

#include "installation_record.h"
#include "installation_store.h"
#include "uninstall_paths.h"
#include "uninstall_plan.h"
#include "uninstall_resource_ids.h"

namespace {

constexpr DWORD kMaxPath = 1024;
constexpr DWORD kUninstallerFolderId = 40000;
constexpr DWORD kPluginFolderId = 40001;
constexpr char kSection[] = "Uninstall";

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

std::string Field(INFCONTEXT* line, DWORD index) {
  char buffer[kMaxPath] = {};
  if (!SetupGetStringFieldA(line, index, buffer, sizeof buffer, nullptr)) return std::string();
  return buffer;
}

// Every line of `section`, in order; false when the file has no such
// section.
template <typename OnLine>
bool ForEachLine(HINF inf, const std::string& section, OnLine onLine) {
  const LONG count = SetupGetLineCountA(inf, section.c_str());
  if (count < 0) return false;
  for (LONG i = 0; i < count; ++i) {
    INFCONTEXT line;
    if (SetupGetLineByIndexA(inf, section.c_str(), i, &line)) onLine(&line);
  }
  return true;
}

// What the "Uninstall" section would delete, with the directory
// identifiers already set.
uninstall::SectionPlan ReadSectionPlan(HINF inf) {
  uninstall::SectionPlan plan;
  plan.complete = ForEachLine(inf, kSection, [&](INFCONTEXT* line) {
    const std::string directive = Field(line, 0);
    plan.directives.push_back(directive);
    const bool files = lstrcmpiA(directive.c_str(), "DelFiles") == 0;
    const bool registry = lstrcmpiA(directive.c_str(), "DelReg") == 0;
    const DWORD fields = SetupGetFieldCount(line);
    for (DWORD f = 1; f <= fields && (files || registry); ++f) {
      const std::string section = Field(line, f);
      if (files) {
        char folder[kMaxPath] = {};
        if (!SetupGetTargetPathA(inf, nullptr, section.c_str(), folder, sizeof folder, nullptr)) {
          plan.complete = false;
          continue;
        }
        plan.complete = ForEachLine(inf, section, [&](INFCONTEXT* entry) {
                          plan.deletions.push_back(uninstall::JoinPath(folder, Field(entry, 1)));
                        }) && plan.complete;
      } else {
        plan.complete = ForEachLine(inf, section, [&](INFCONTEXT* entry) {
                          plan.registryKeys.push_back(uninstall::RegistryKeyName(Field(entry, 1), Field(entry, 2)));
                        }) && plan.complete;
      }
    }
  });
  return plan;
}

// The queue callback: the system's default one, except that files the
// record does not list, the running uninstaller and the setup information
// file itself (removed last, once everything else is gone) are skipped, and
// a file that cannot be deleted is left for the report at the end.
struct QueueFilter {
  void* defaultContext;
  const std::vector<std::string>* recorded;
  std::string program;
  std::string infPath;
};

UINT CALLBACK FilterQueue(PVOID context, UINT notification, UINT_PTR param1, UINT_PTR param2) {
  auto* filter = static_cast<QueueFilter*>(context);
  if (notification == SPFILENOTIFY_STARTDELETE || notification == SPFILENOTIFY_DELETEERROR) {
    const std::string target = reinterpret_cast<const FILEPATHS_A*>(param1)->Target;
    if (notification == SPFILENOTIFY_DELETEERROR) return FILEOP_SKIP;
    if (!uninstall::Contains(*filter->recorded, target) || uninstall::SamePath(target, filter->program) ||
        uninstall::SamePath(target, filter->infPath))
      return FILEOP_SKIP;
  }
  return SetupDefaultQueueCallbackA(filter->defaultContext, notification, param1, param2);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The boxes belong to the window given on the command line (the setup's
// dialog that started the uninstaller), else to none.
HWND Owner() {
  const auto owner = reinterpret_cast<HWND>(static_cast<UINT_PTR>(uninstall::OwnerFromCommandLine(GetCommandLineA())));
  return owner && IsWindow(owner) ? owner : nullptr;
}

void Uninstall() {
  const HWND owner = Owner();
  if (MessageBoxA(owner, Text(IDS_CONFIRM).c_str(), Text(IDS_CONFIRM_CAPTION).c_str(), MB_YESNO | MB_ICONQUESTION) !=
      IDYES)
    return;

  char program[kMaxPath];
  const DWORD programLength = GetModuleFileNameA(nullptr, program, sizeof program);
  char windows[kMaxPath];
  const UINT windowsLength = GetWindowsDirectoryA(windows, sizeof windows);
  char system[kMaxPath];
  const UINT systemLength = GetSystemDirectoryA(system, sizeof system);
  if (programLength == 0 || programLength >= sizeof program || windowsLength == 0 || windowsLength >= sizeof windows ||
      systemLength == 0 || systemLength >= sizeof system)
    return;
  const std::string uninstallerFolder = uninstall::FolderOfProgram(std::string(program, programLength));
  const std::string infPath = uninstall::InfFilePath(std::string(windows, windowsLength));
  if (infPath.size() >= kMaxPath) return;

  std::string pluginFolder;
  if (!ReadAppPath(&pluginFolder)) return;  // nothing is installed

  const std::string cannotOpen = infPath + Text(IDS_CANNOT_OPEN_INF);
  auto refuse = [&] { MessageBoxA(owner, cannotOpen.c_str(), Text(IDS_ERROR_CAPTION).c_str(), MB_OK | MB_ICONERROR); };
  HINF inf = SetupOpenInfFileA(infPath.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
  if (inf == INVALID_HANDLE_VALUE) {
    refuse();
    return;
  }
  SetupSetDirectoryIdA(inf, kUninstallerFolderId, uninstallerFolder.c_str());
  SetupSetDirectoryIdA(inf, kPluginFolderId, pluginFolder.c_str());

  // A file that does not match the record (damaged, or not the one the
  // setup wrote) is treated as one that cannot be opened: nothing is
  // deleted on its word.
  std::vector<std::string> recorded;
  const std::vector<std::string> ownKeys = {uninstall::RegistryKeyName("HKLM", setup::kProductKey),
                                            uninstall::RegistryKeyName("HKLM", setup::kUninstallKey)};
  if (!setup::ReadRecordList(setup::kInstalledFilesValue, &recorded) ||
      !uninstall::PlanProblem(ReadSectionPlan(inf), recorded, ownKeys).empty()) {
    SetupCloseInfFile(inf);
    refuse();
    return;
  }

  const std::string installedCopy = uninstall::InstalledUninstallerPath(std::string(system, systemLength));
  const bool runningInstalledCopy = uninstall::SamePath(installedCopy, program);
  QueueFilter filter{SetupInitDefaultQueueCallback(owner), &recorded, runningInstalledCopy ? installedCopy : "",
                     infPath};
  SetupInstallFromInfSectionA(owner, inf, kSection, SPINST_FILES, HKEY_LOCAL_MACHINE, nullptr, SP_COPY_WARNIFSKIP,
                              FilterQueue, &filter, nullptr, nullptr);

  std::string remaining;
  for (const std::string& file : recorded) {
    const bool removedLater = uninstall::SamePath(file, infPath) || uninstall::SamePath(file, filter.program);
    if (!removedLater && Exists(file)) remaining += file + "\n";
  }
  if (!remaining.empty()) {
    SetupTermDefaultQueueCallback(filter.defaultContext);
    SetupCloseInfFile(inf);
    const std::string message = Text(IDS_NOT_REMOVED) + remaining + Text(IDS_NOT_REMOVED_ADVICE);
    MessageBoxA(owner, message.c_str(), Text(IDS_ERROR_CAPTION).c_str(), MB_OK | MB_ICONERROR);
    return;
  }
  std::vector<std::string> createdFolders;
  setup::ReadRecordList(setup::kCreatedFoldersValue, &createdFolders);
  SetupInstallFromInfSectionA(owner, inf, kSection, SPINST_REGISTRY, HKEY_LOCAL_MACHINE, nullptr, SP_COPY_WARNIFSKIP,
                              FilterQueue, &filter, nullptr, nullptr);
  SetupTermDefaultQueueCallback(filter.defaultContext);
  SetupCloseInfFile(inf);
  DeleteFileA(infPath.c_str());
  // What the setup made for the package goes when nothing else uses it: a
  // folder that holds a user's file stays, as do the keys of other
  // versions and other products.
  for (auto folder = createdFolders.rbegin(); folder != createdFolders.rend(); ++folder)
    RemoveDirectoryA(folder->c_str());
  setup::DeleteEmptyProductParents();
  // The running installed copy cannot delete itself; the system removes
  // its file when it next starts. A copy started from anywhere else is not
  // ours to delete.
  if (runningInstalledCopy && Exists(program)) MoveFileExA(program, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Uninstall();
  return 0;
}
