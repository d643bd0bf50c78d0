// Global memory and file calls of the Windows build: the real Win32 functions.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"

namespace plat {

// Passes memory requests to the Win32 global heap and file requests to the old HFILE calls, with
// test hooks in between. The hooks can refuse an allocation or shorten a write, and they are told
// how many bytes the blocks take. That tally uses GlobalSize, not the requested size, so
// allocating, resizing and freeing must all measure the same way to balance.
MemHandle MemAlloc(unsigned flags, uint64_t bytes) {
  if (bytes > kMaxBlockSize || !testing::AllocationAllowed()) return nullptr;
  HGLOBAL block = GlobalAlloc(flags, static_cast<SIZE_T>(bytes));
  if (block) testing::CountBlockBytes(static_cast<int64_t>(GlobalSize(block)));
  return block;
}

void* MemLock(MemHandle block) { return block ? GlobalLock(block) : nullptr; }

// GlobalUnlock also returns zero when the last lock is released, so false does not by itself mean
// failure.
bool MemUnlock(MemHandle block) { return block && GlobalUnlock(block); }

MemHandle MemReAlloc(MemHandle block, uint64_t bytes, unsigned flags) {
  if (bytes > kMaxBlockSize || !testing::AllocationAllowed()) return nullptr;
  // Measured first, because the old handle may be invalid after a successful resize.
  const int64_t before = static_cast<int64_t>(GlobalSize(block));
  HGLOBAL resized = GlobalReAlloc(block, static_cast<SIZE_T>(bytes), flags);
  // Counts only the difference: 4096 to 6144 adds 2048, and shrinking subtracts. After a failure
  // the old block still stands and stays counted.
  if (resized) testing::CountBlockBytes(static_cast<int64_t>(GlobalSize(resized)) - before);
  return resized;
}

uint32_t MemSize(MemHandle block) { return static_cast<uint32_t>(GlobalSize(block)); }

MemHandle MemHandleOf(const void* lockedPointer) { return GlobalHandle(lockedPointer); }

void MemFree(MemHandle block) {
  if (!block) return;
  // The size can only be read while the block exists.
  testing::CountBlockBytes(-static_cast<int64_t>(GlobalSize(block)));
  GlobalFree(block);
}

FileHandle FileCreate(const char* path) {
  HFILE h = _lcreat(path, 0);
  return h == HFILE_ERROR ? kNoFile : static_cast<FileHandle>(h);
}

FileHandle FileOpen(const char* path, unsigned mode) {
  HFILE h = _lopen(path, static_cast<int>(mode));
  return h == HFILE_ERROR ? kNoFile : static_cast<FileHandle>(h);
}

int32_t FileRead(FileHandle file, void* buffer, int32_t count) {
  return _hread(static_cast<HFILE>(file), static_cast<LPVOID>(buffer), count);
}

int32_t FileWrite(FileHandle file, const void* buffer, int32_t count) {
  const int32_t allowed = testing::FileWriteAllowance(count);
  if (allowed == 0 && count > 0) {  // the simulated disk is full
    SetLastError(ERROR_DISK_FULL);
    // The same value _hwrite returns on an error.
    return -1;
  }
  return _hwrite(static_cast<HFILE>(file), static_cast<LPCCH>(buffer), allowed);
}

int32_t FileSeek(FileHandle file, int32_t offset, int origin) {
  return _llseek(static_cast<HFILE>(file), offset, origin);
}

void FileClose(FileHandle file) { _lclose(static_cast<HFILE>(file)); }

}  // namespace plat
