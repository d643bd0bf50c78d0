// Files by name on Windows.
#include "platform/file_system.h"

#include <windows.h>

namespace plat {

// Wraps the ANSI Win32 file calls for a writer that fills a temporary file and then renames it
// over its target. A call that takes `error` writes the system's code there only when it fails,
// and returns kNoFile or false. That code then goes to the predicates, which steer the caller's
// next attempt, or to DescribeError for the message. Nothing is kept between calls, so the caller
// owns each handle until it passes it to CloseFile.
PathKind KindOf(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  // Devices such as NUL and pipes may have no attributes: the writer tries
  // to open a missing name as a special file before it creates one.
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
  // Tested before the read-only bit, so a folder that carries both is reported as a folder.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kFolder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::kSpecial;
  // A device name such as NUL can show the attributes of a plain file; the
  // type of an opened handle tells (no access asked, nothing changes).
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         0, nullptr);
  // When even this open fails, for example on a sharing conflict, the attributes alone decide.
  if (h != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    if (type != FILE_TYPE_DISK) return PathKind::kSpecial;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) return PathKind::kReadOnly;
  return PathKind::kRegular;
}

FileHandle CreateNewFile(const char* path, SystemError* error) {
  // CREATE_NEW fails on any existing name, a link included.
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(h);
}

// OPEN_EXISTING never creates anything: a missing name comes back as not found, which sends
// ReplacingFile on to its temporary file.
FileHandle OpenSpecialFile(const char* path, SystemError* error) {
  HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return kNoFile;
  }
  // An ordinary file must not be written in place, so it is closed untouched and reported as an
  // existing name.
  if (GetFileType(h) == FILE_TYPE_DISK) {
    CloseHandle(h);
    *error = ERROR_FILE_EXISTS;
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(h);
}

bool WriteAll(FileHandle file, const void* data, size_t bytes, SystemError* error) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    // WriteFile counts in a DWORD, while size_t can be wider. With pieces of at most 256 MiB, 600
    // MiB goes out as 256, 256 and 88.
    const DWORD chunk = bytes > 0x10000000u ? 0x10000000u : static_cast<DWORD>(bytes);
    DWORD written = 0;
    // A success that wrote nothing counts as a failure, since the loop would otherwise never end.
    if (!WriteFile(reinterpret_cast<HANDLE>(file), p, chunk, &written, nullptr) || written == 0) {
      *error = written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError();
      return false;
    }
    // Advances by what was really written, so a short write resumes at the first byte left over.
    p += written;
    bytes -= written;
  }
  return true;
}

bool FlushToDisk(FileHandle file, SystemError* error) {
  HANDLE h = reinterpret_cast<HANDLE>(file);
  // Only disk files are flushed; a device or pipe counts as done.
  if (GetFileType(h) != FILE_TYPE_DISK || FlushFileBuffers(h)) return true;
  *error = GetLastError();
  return false;
}

bool CloseFile(FileHandle file, SystemError* error) {
  if (CloseHandle(reinterpret_cast<HANDLE>(file))) return true;
  *error = GetLastError();
  return false;
}

bool MoveIntoPlace(const char* from, const char* to, SystemError* error) {
  // Same folder, so no copy: the target is replaced in one step or not at all.
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  *error = GetLastError();
  return false;
}

bool RemoveFile(const char* path) { return DeleteFileA(path) != 0; }

SystemError LastError() { return GetLastError(); }

// ReplacingFile tries its next temporary name on these codes and gives up on others.
bool IsNameTaken(SystemError error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

bool IsNotFound(SystemError error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

bool IsDiskFull(SystemError error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

std::string DescribeError(SystemError error) {
  if (IsDiskFull(error)) return "disk full";
  if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_WRITE_PROTECT)
    return "permission denied";
  char text[512] = {};
  // No arguments are passed, so inserts such as %1 must stay as text.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                           sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
  // Reached when the system has no text for the code, or when trimming left none.
  if (n == 0) return "system error " + std::to_string(error);
  return std::string(text, n);
}

bool IdentityOf(const char* path, FileIdentity* identity) {
  // No access is asked and all sharing is granted, so files in use can be identified too. Backup
  // semantics lets folders open, which WouldBeSameFile needs.
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!known) return false;
  identity->volume = info.dwVolumeSerialNumber;
  // Widened before the shift, which would otherwise lose the high half: high 1 and low 2 give
  // 0x100000002.
  identity->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace plat
