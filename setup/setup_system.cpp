// The Windows services of the setup program; see setup_system.h.
#include "setup_system.h"

#include <vector>

#include "setup_error.h"

namespace setup {

namespace {

// Both queries return the length without the NUL on success, the needed size when the buffer is
// too short, and 0 on failure. A length of 1024 or more therefore means that nothing usable was
// written, and a failed query is reported with the same message.
std::string WithSize(UINT(WINAPI* query)(LPSTR, UINT)) {
  char buffer[kMaxPath];
  const UINT length = query(buffer, sizeof buffer);
  if (length == 0 || length >= sizeof buffer) throw CVException(kBufferTooSmall);
  return std::string(buffer, length);
}

// Owns one open key under HKEY_LOCAL_MACHINE for the length of a scope. A failed open or create
// does not throw but leaves get() null, so callers test it before use. Copying is deleted because
// two owners would close the same handle twice.
class MachineKey {
 public:
  MachineKey(const char* name, REGSAM access, bool create) {
    const LONG status =
        create ? RegCreateKeyExA(HKEY_LOCAL_MACHINE, name, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                 &key_, nullptr)
               : RegOpenKeyExA(HKEY_LOCAL_MACHINE, name, 0, access, &key_);
    if (status != ERROR_SUCCESS) key_ = nullptr;
  }
  ~MachineKey() {
    if (key_) RegCloseKey(key_);
  }
  MachineKey(const MachineKey&) = delete;
  MachineKey& operator=(const MachineKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

std::string SetupFolder() {
  char path[kMaxPath];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // On truncation the call returns the buffer size itself, so a length equal to the size is a cut
  // path, not a full one.
  if (length == 0 || length >= sizeof path) throw CVException(kInvalidModuleHandle);
  std::string folder(path, length);
  // Keeps the backslash: "C:\pkg\setup.exe" has its last one at index 6, so erasing from 7 leaves
  // "C:\pkg\".
  folder.erase(folder.find_last_of('\\') + 1);
  return folder;
}

std::string SystemFolder() { return WithSize(GetSystemDirectoryA); }
std::string WindowsFolder() { return WithSize(GetWindowsDirectoryA); }

std::string LoadText(UINT id, HMODULE module) {
  if (!module) module = GetModuleHandleA(nullptr);
  char buffer[kMaxPath];
  const int length = LoadStringA(module, id, buffer, sizeof buffer);
  // LoadStringA returns 0 for a missing string, so an empty text in the table counts as missing
  // too.
  if (length <= 0) throw CVException(kInvalidResource);
  return std::string(buffer, length);
}

bool ReadMachineString(const char* key, const char* name, std::string* value, DWORD capacity) {
  MachineKey open(key, KEY_READ, false);
  if (!open.get()) return false;
  // One zeroed byte more than the call is told about, so that even a value filling the whole
  // capacity without a NUL ends as a C string.
  std::vector<char> buffer(capacity + 1, '\0');
  DWORD size = capacity;
  DWORD type = 0;
  // A value longer than `capacity` fails here with ERROR_MORE_DATA; `*value` is then left as it
  // was.
  if (RegQueryValueExA(open.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
      ERROR_SUCCESS)
    return false;
  *value = buffer.data();  // a stored text need not end with a NUL
  return true;
}

bool WriteMachineString(const char* key, const char* name, const std::string& value) {
  MachineKey open(key, KEY_SET_VALUE, true);
  if (!open.get()) return false;
  // The size of a REG_SZ value includes its terminating NUL, hence the + 1.
  return RegSetValueExA(open.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so the directory bit alone would make a missing path
  // look like a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

FolderOps DiskFolderOps() {
  FolderOps ops;
  ops.isFolder = IsFolder;
  // Creates only the last folder of the path, and fails when the parent is missing or the name
  // already exists.
  ops.createFolder = [](const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != FALSE; };
  return ops;
}

HostFolderOps SystemHostFolderOps() {
  HostFolderOps ops;
  ops.readProgramFolder = [](std::string* folder) {
    return ReadMachineString(kHostAppPathKey, "Path", folder, 4096);
  };
  ops.findFirstFile = [](const std::string& pattern, std::string* name) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    // Only the first match is wanted, so the search is closed at once. The name handed back is
    // bare, without the folder of the pattern.
    FindClose(search);
    *name = found.cFileName;
    return true;
  };
  ops.readProfileString = [](const std::string& file, const char* section, const char* key,
                             const std::string& fallback) {
    char buffer[kMaxPath];
    // Gives `fallback` when the file, section or key is missing, and ends the buffer with a NUL in
    // either case.
    GetPrivateProfileStringA(section, key, fallback.c_str(), buffer, sizeof buffer, file.c_str());
    return std::string(buffer);
  };
  return ops;
}

}  // namespace setup
