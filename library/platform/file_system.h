// Files by name, for the replace-when-complete writer and the tools: the
// exclusive creation of a new file, the opening of an existing device or
// pipe, writing, the one call that moves a finished file into place, file
// identity and the text of a system error. Compiled into the writer's
// static library, not into ombjplug; the handles are the library's file
// handles, so a TFileStream can borrow them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace plat {

// What a name refers to, following links.
// On Windows a device or pipe may show as kMissing; OpenSpecialFile tells.
enum class PathKind {
  kMissing,   // nothing (also a link that leads nowhere)
  kRegular,   // a regular file we may replace
  kReadOnly,  // a regular file marked read-only (Windows)
  kFolder,
  kSpecial,   // a device, a pipe, a socket: written in place, never replaced
};
PathKind KindOf(const char* path);

// A system error code (errno natively, GetLastError on Windows).
typedef uint32_t SystemError;

// Creates `path` as a new empty file for writing; fails with the error
// when anything (a file, a link, a folder) already has that name.
FileHandle CreateNewFile(const char* path, SystemError* error);
// Opens an existing special file (device, pipe) for writing; kNoFile with
// the error when it cannot be opened or is a regular file or folder.
FileHandle OpenSpecialFile(const char* path, SystemError* error);
// Writes all of data; false with the error otherwise.
bool WriteAll(FileHandle file, const void* data, size_t bytes, SystemError* error);
// Makes the written data durable; false with the error.
bool FlushToDisk(FileHandle file, SystemError* error);
// Closes the handle; false with the error (a delayed write failure).
bool CloseFile(FileHandle file, SystemError* error);
// Moves the file `from` over `to` in one step, replacing a file `to`;
// both in one folder.
bool MoveIntoPlace(const char* from, const char* to, SystemError* error);
bool RemoveFile(const char* path);

// The error of the last failed call of this thread.
SystemError LastError();
// True when error says the name exists already (a file, link or folder).
bool IsNameTaken(SystemError error);
// True when error says only that the file (or its folder) does not exist.
bool IsNotFound(SystemError error);
// True when error says the disk (or the quota) is full.
bool IsDiskFull(SystemError error);
// "disk full", "permission denied" or the system's own text.
std::string DescribeError(SystemError error);

// The identity of an existing file (device and inode; volume serial and
// file index on Windows); false when the name cannot be opened.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
};
bool IdentityOf(const char* path, FileIdentity* identity);

}  // namespace plat
