// Global memory and file calls of the native build. A block is a small record
// (the handle) that owns its storage; the storage starts with a pointer back
// to the record, so the handle of a locked pointer is found as on Windows.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace plat {
namespace {

// Emulates movable global memory on the C heap and wraps descriptor calls. MemAlloc returns a
// record as the handle, MemLock turns it into a data pointer, and MemHandleOf goes back through
// the pointer stored in the prefix. Handles pass through AsBlock, which checks the magic, before
// use. The testing hooks can refuse allocations or file writes, and are told of each change in
// block bytes.
constexpr uint32_t kBlockMagic = 0x4D424C4B;  // "MBLK"
constexpr size_t kPrefix = 16;                // keeps the data 16-byte aligned

struct Block {
  uint32_t magic;
  uint32_t size;
  unsigned flags;
  int locks;
  unsigned char* storage;  // kPrefix bytes, then the data
};

unsigned char* DataOf(Block* b) { return b->storage + kPrefix; }

// Image-sized blocks (coefficients, DIBs) are touched once from end to end
// right after allocation: huge pages spare most of their page faults.
void PreferHugePages(unsigned char* s, uint64_t bytes) {
  constexpr uint64_t kHugePage = 2u << 20;
  if (bytes < 4 * kHugePage) return;
  // Only whole 2 MiB pages inside the storage are advised: start rounds up, end rounds down. For 8
  // MiB at 0x300000 that is 0x400000 to 0xA00000, three pages.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(s) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(s) + bytes) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

bool AllocateStorage(Block* b, uint64_t bytes, bool zero) {
  auto* s = static_cast<unsigned char*>(zero ? std::calloc(1, kPrefix + bytes)
                                              : std::malloc(kPrefix + bytes));
  if (!s) return false;
  PreferHugePages(s, kPrefix + bytes);
  // Copies the record's address, not its contents. realloc carries these bytes along, so the way
  // back survives a move.
  std::memcpy(s, &b, sizeof b);
  b->storage = s;
  return true;
}

Block* AsBlock(MemHandle h) {
  auto* b = static_cast<Block*>(h);
  return (b && b->magic == kBlockMagic) ? b : nullptr;
}

}  // namespace

MemHandle MemAlloc(unsigned flags, uint64_t bytes) {
  // The size test comes first, so an oversized request uses up no allocation attempt, and the cast
  // to 32 bits below cannot lose bits.
  if (bytes > kMaxBlockSize || !testing::AllocationAllowed()) return nullptr;
  auto* b = new (std::nothrow) Block{kBlockMagic, static_cast<uint32_t>(bytes), flags, 0, nullptr};
  if (!b) return nullptr;
  if (!AllocateStorage(b, bytes, (flags & kMemZeroInit) != 0)) {
    delete b;
    return nullptr;
  }
  testing::CountBlockBytes(static_cast<int64_t>(bytes));
  return b;
}

void* MemLock(MemHandle block) {
  Block* b = AsBlock(block);
  if (!b) return nullptr;
  ++b->locks;
  return DataOf(b);
}

bool MemUnlock(MemHandle block) {
  Block* b = AsBlock(block);
  if (!b || b->locks == 0) return false;
  // True means still locked: two locks give true, then false. False also answers a block that was
  // not locked.
  return --b->locks > 0;
}

MemHandle MemReAlloc(MemHandle block, uint64_t bytes, unsigned flags) {
  Block* b = AsBlock(block);
  if (!b || bytes > kMaxBlockSize || !testing::AllocationAllowed()) return nullptr;
  // The storage may move, even while locked, so pointers from earlier MemLock calls must be
  // fetched again. The handle stays the same, and on failure the old storage is untouched.
  auto* s = static_cast<unsigned char*>(std::realloc(b->storage, kPrefix + bytes));
  if (!s) return nullptr;
  // Only the growth is cleared: from 100 to 150 bytes, the 50 bytes at offset 100.
  if (bytes > b->size && (flags & kMemZeroInit))
    std::memset(s + kPrefix + b->size, 0, bytes - b->size);
  b->storage = s;
  testing::CountBlockBytes(static_cast<int64_t>(bytes) - b->size);
  b->size = static_cast<uint32_t>(bytes);
  return b;
}

uint32_t MemSize(MemHandle block) {
  Block* b = AsBlock(block);
  return b ? b->size : 0;
}

MemHandle MemHandleOf(const void* lockedPointer) {
  if (!lockedPointer) return nullptr;
  Block* b;
  // Needs exactly the pointer MemLock gave; one further into the data would take data bytes for a
  // record address.
  std::memcpy(&b, static_cast<const unsigned char*>(lockedPointer) - kPrefix, sizeof b);
  return AsBlock(b);
}

void MemFree(MemHandle block) {
  Block* b = AsBlock(block);
  if (!b) return;
  testing::CountBlockBytes(-static_cast<int64_t>(b->size));
  std::free(b->storage);
  b->magic = 0;
  delete b;
}

FileHandle FileCreate(const char* path) {
  int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
  return fd < 0 ? kNoFile : fd;
}

FileHandle FileOpen(const char* path, unsigned mode) {
  // Only the two low bits choose the access; 0 and 3 both open read-only.
  int access = (mode & 3) == 1 ? O_WRONLY : (mode & 3) == 2 ? O_RDWR : O_RDONLY;
  int fd = ::open(path, access);
  return fd < 0 ? kNoFile : fd;
}

int32_t FileRead(FileHandle file, void* buffer, int32_t count) {
  ssize_t n = ::read(static_cast<int>(file), buffer, static_cast<size_t>(count));
  return n < 0 ? -1 : static_cast<int32_t>(n);
}

int32_t FileWrite(FileHandle file, const void* buffer, int32_t count) {
  // With 100 bytes asked and 30 allowed, 30 are passed on and the caller sees a short count.
  const int32_t allowed = testing::FileWriteAllowance(count);
  if (allowed == 0 && count > 0) {  // the simulated disk is full
    errno = ENOSPC;
    return -1;
  }
  ssize_t n = ::write(static_cast<int>(file), buffer, static_cast<size_t>(allowed));
  return n < 0 ? -1 : static_cast<int32_t>(n);
}

int32_t FileSeek(FileHandle file, int32_t offset, int origin) {
  off_t r = ::lseek(static_cast<int>(file), offset,
                    origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
  return r < 0 ? -1 : static_cast<int32_t>(r);
}

void FileClose(FileHandle file) { ::close(static_cast<int>(file)); }

}  // namespace plat
