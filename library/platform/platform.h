// The only part of the library that knows the operating system: global
// memory blocks and the old-style file calls. The Windows build forwards to
// the real Win32 functions; the native build implements the behaviour the
// library relies on (a block knows its size; the handle of a block is found
// from its locked pointer; -1 is "no file").
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

typedef void* MemHandle;     // null: no block
typedef intptr_t FileHandle; // kNoFile: no file
constexpr FileHandle kNoFile = -1;

constexpr unsigned kMemFixed = 0x0000;
constexpr unsigned kMemMoveable = 0x0002;
constexpr unsigned kMemZeroInit = 0x0040;
constexpr unsigned kMemDiscardable = 0x0100;

// Requests above this size fail in both builds, as they would in a 32-bit
// process; sizes are computed in 64 bits and checked against it.
constexpr uint64_t kMaxBlockSize = 0x7FFFFFF0u;

MemHandle MemAlloc(unsigned flags, uint64_t bytes);
void* MemLock(MemHandle block);
bool MemUnlock(MemHandle block);
// Null on failure; the old block then stays valid.
MemHandle MemReAlloc(MemHandle block, uint64_t bytes, unsigned flags);
uint32_t MemSize(MemHandle block);
MemHandle MemHandleOf(const void* lockedPointer);
void MemFree(MemHandle block);

// Allocates and locks a block in one step; null on failure.
void* MemAllocLocked(unsigned flags, uint64_t bytes);
// Unlocks and frees the block that holds a locked pointer; null is ignored.
void MemFreeLocked(void* lockedPointer);

FileHandle FileCreate(const char* path);            // _lcreat(path, 0)
FileHandle FileOpen(const char* path, unsigned mode); // _lopen
int32_t FileRead(FileHandle file, void* buffer, int32_t count);         // _hread, -1 on error
int32_t FileWrite(FileHandle file, const void* buffer, int32_t count);  // _hwrite, -1 on error
int32_t FileSeek(FileHandle file, int32_t offset, int origin);          // _llseek, -1 on error
void FileClose(FileHandle file);                    // _lclose

namespace testing {
// Makes the allocation after `after` further successful ones fail (MemAlloc,
// MemReAlloc and the library's small-buffer allocations); -1 disables.
void FailAllocationAfter(int after);
// Consumes one allocation attempt; false when it is to fail.
bool AllocationAllowed();

// Simulates a full disk: FileWrite writes at most `bytes` more bytes in
// all, answering a write that does not fit with a short count and every
// later one with -1 and the system's disk-full error; -1 disables.
void FailFileWritesAfter(int64_t bytes);
// The part of a write of count bytes that may still be written.
int32_t FileWriteAllowance(int32_t count);

// Bytes held in global memory blocks now, and the most held since the last
// ResetPeakBlockBytes: what benchmarks report as an encoder's peak memory.
uint64_t LiveBlockBytes();
uint64_t PeakBlockBytes();
void ResetPeakBlockBytes();
void CountBlockBytes(int64_t delta);  // called by the platform implementations
}  // namespace testing

}  // namespace plat
