// Files by name on POSIX systems.
#include "platform/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace plat {

// Thin wrappers over POSIX calls. Those taking an error pointer copy errno into it only on
// failure, or a code chosen here, and leave it alone on success. The code predicates and
// DescribeError then sort such codes. Name lookups go through stat, so a link is judged by its
// target and a dangling one counts as missing.
PathKind KindOf(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return PathKind::kMissing;
  if (S_ISREG(st.st_mode)) return PathKind::kRegular;
  if (S_ISDIR(st.st_mode)) return PathKind::kFolder;
  return PathKind::kSpecial;
}

FileHandle CreateNewFile(const char* path, SystemError* error) {
  // O_EXCL fails on any existing name, a link included; O_NOFOLLOW says so twice.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) *error = static_cast<SystemError>(errno);
  return fd < 0 ? kNoFile : fd;
}

FileHandle OpenSpecialFile(const char* path, SystemError* error) {
  // Without O_CREAT a missing name fails instead of being created. O_NOCTTY keeps a terminal
  // opened here from becoming the process's controlling terminal.
  const int fd = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = static_cast<SystemError>(errno);
    return kNoFile;
  }
  struct stat st;
  // Checks the opened descriptor rather than the name, so the answer holds for what will be
  // written. The open did not truncate, so a regular file is closed unchanged.
  if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
    ::close(fd);
    *error = EEXIST;  // it was swapped for a regular file after KindOf
    return kNoFile;
  }
  return fd;
}

bool WriteAll(FileHandle file, const void* data, size_t bytes, SystemError* error) {
  const char* p = static_cast<const char*>(data);
  // A write may take only part: if 4 of 10 bytes go out, p moves on by 4 and 6 remain. Zero bytes
  // succeed without a call.
  while (bytes > 0) {
    const ssize_t n = ::write(static_cast<int>(file), p, bytes);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as a full disk; otherwise the loop could spin forever.
    if (n <= 0) {
      *error = n < 0 ? static_cast<SystemError>(errno) : ENOSPC;
      return false;
    }
    p += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

bool FlushToDisk(FileHandle file, SystemError* error) {
  if (::fsync(static_cast<int>(file)) == 0) return true;
  // Devices and pipes have nothing to make durable.
  if (errno == EINVAL || errno == EROFS || errno == ENOTSUP) return true;
  *error = static_cast<SystemError>(errno);
  return false;
}

bool CloseFile(FileHandle file, SystemError* error) {
  // After EINTR Linux has already released the descriptor, and closing again could hit one another
  // thread has just opened.
  if (::close(static_cast<int>(file)) == 0 || errno == EINTR) return true;
  *error = static_cast<SystemError>(errno);
  return false;
}

bool MoveIntoPlace(const char* from, const char* to, SystemError* error) {
  if (std::rename(from, to) == 0) return true;
  *error = static_cast<SystemError>(errno);
  return false;
}

bool RemoveFile(const char* path) { return ::unlink(path) == 0; }

SystemError LastError() { return static_cast<SystemError>(errno); }

bool IsNameTaken(SystemError error) { return error == EEXIST || error == ELOOP || error == EISDIR; }

bool IsNotFound(SystemError error) { return error == ENOENT; }

bool IsDiskFull(SystemError error) { return error == ENOSPC || error == EDQUOT; }

std::string DescribeError(SystemError error) {
  if (IsDiskFull(error)) return "disk full";
  if (error == EACCES || error == EPERM) return "permission denied";
  return std::strerror(static_cast<int>(error));
}

bool IdentityOf(const char* path, FileIdentity* identity) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  identity->volume = static_cast<uint64_t>(st.st_dev);
  identity->index = static_cast<uint64_t>(st.st_ino);
  return true;
}

}  // namespace plat
