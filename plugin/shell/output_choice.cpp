// The output file of the export and filter runs.
#include "shell/output_choice.h"

#include <windows.h>
#include <commdlg.h>

#include <cstring>

#include "shell/globals.h"
#include "shell/host_handles.h"
#include "shell/host_record.h"
#include "shell/script_params.h"

namespace shell {
namespace {

// Settles the output path and leaves it in globals->outputPath. A name proposed from the document
// serves as the file name for a recorded folder and as the dialog's starting text. When a script
// supplies a path and asks for no dialog, that path is used directly; otherwise the user chooses,
// and the choice is copied into pathHandle for the recording.
constexpr char kUntitled[] = "Untitled.jpg";
// The filter's description and pattern, each zero-terminated, then an empty entry.
constexpr char kSaveFilter[] = "Ombrel JPEG export (*.jpg)\0*.jpg;*.jpeg;*.jpe\0";

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void SetOutputPath(const std::string& path) {
  size_t length = path.size() < kOutputPathSize - 1 ? path.size() : kOutputPathSize - 1;
  std::memcpy(globals->outputPath, path.data(), length);
  globals->outputPath[length] = 0;
}

// The text of pathHandle: up to the handle's size or its first zero byte.
std::string RecordedPath() {
  HostHandles handles = CurrentHostHandles();
  HostHandleLock lock(handles, globals->pathHandle);
  if (!lock.address()) return std::string();
  const char* text = static_cast<const char*>(lock.address());
  size_t size = static_cast<size_t>(handles.Size(globals->pathHandle));
  return std::string(text, strnlen(text, size));
}

int16_t PlayInfo() {
  host::DescriptorParameters* parameters = CurrentDescriptorParameters();
  return parameters ? parameters->playInfo : host::kPlayShowDialog;
}

bool AskForOutputFile(void* owner) {
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = static_cast<HWND>(owner);
  dialog.lpstrFilter = kSaveFilter;
  dialog.nFilterIndex = 1;
  // The dialog edits this buffer in place: it shows the proposed name and the chosen path replaces
  // it, so SetOutputPath must run first.
  dialog.lpstrFile = globals->outputPath;
  dialog.nMaxFile = kOutputPathSize;
  dialog.lpstrDefExt = "jpg";
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_LONGNAMES;
  return GetSaveFileNameA(&dialog) != 0;
}

// pathHandle holds outputPath in 4096 bytes, so the recording carries it.
void KeepPathForRecording() {
  HostHandles handles = CurrentHostHandles();
  // The whole buffer is copied below, so the handle needs kOutputPathSize bytes before it is
  // locked; if resizing fails, nothing is copied.
  if (!globals->pathHandle) {
    globals->pathHandle = handles.New(kOutputPathSize);
  } else if (!handles.SetSize(globals->pathHandle, kOutputPathSize)) {
    return;
  }
  HostHandleLock lock(handles, globals->pathHandle);
  if (lock.address()) std::memcpy(lock.address(), globals->outputPath, kOutputPathSize);
}

}  // namespace

std::string FullPathOf(const std::string& path) {
  if (path.empty()) return path;
  std::string full(kOutputPathSize, '\0');
  DWORD length = GetFullPathNameA(path.c_str(), kOutputPathSize, &full[0], nullptr);
  // A buffer that is too small makes the call return the size it needs, so a length at or above
  // kOutputPathSize counts as failure.
  if (length == 0 || length >= kOutputPathSize) return path;
  full.resize(length);
  return full;
}

namespace {

// Volume and file index of an existing file; false when it cannot be opened.
bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION* identity) {
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(file, identity) != 0;
  CloseHandle(file);
  return known;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  if (lstrcmpiA(a.c_str(), b.c_str()) == 0) return true;
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  return FileIdentity(a, &first) && FileIdentity(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

std::string FolderPart(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string FileNamePart(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DefaultOutputPath(const std::string& documentPath) {
  std::string full = FullPathOf(documentPath);
  std::string name = FileNamePart(full);
  if (name.empty()) return kUntitled;
  return full.substr(0, full.size() - name.size()) + name.substr(0, name.find('.')) + ".jpg";
}

bool ChooseOutputFile(const std::string& documentPath, void* owner) {
  const std::string proposed = DefaultOutputPath(documentPath);
  if (globals->pathHandle && DescriptorsAvailable() && PlayInfo() != host::kPlayShowDialog) {
    std::string recorded = RecordedPath();
    if (!recorded.empty()) {
      std::string full = FullPathOf(recorded);
      if (EndsWithSeparator(full)) {
        full += FileNamePart(proposed);
      } else if (IsFolder(full)) {
        full += "\\" + FileNamePart(proposed);
      }
      SetOutputPath(full);
      return true;
    }
  }
  SetOutputPath(proposed);
  if (!AskForOutputFile(owner)) return false;
  KeepPathForRecording();
  return true;
}

}  // namespace shell
