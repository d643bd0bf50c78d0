// TOmbrelStream and its two kinds: a file through the old-style file calls
// and a growable global memory block.
#include <algorithm>
#include <cstring>

#include "ombjplug/streams.h"
#include "platform/platform.h"

using ombj::ThrowStreamError;

// --- TOmbrelStream -------------------------------------------------------

TOmbrelStream::~TOmbrelStream() = default;
// The base class transfers nothing, so ReadBuffer and WriteBuffer throw on it for any count but
// zero.
int32_t TOmbrelStream::Read(void*, int32_t) { return 0; }
int32_t TOmbrelStream::Write(const void*, int32_t) { return 0; }
int32_t TOmbrelStream::Seek(int32_t, unsigned) { return 0; }

int32_t TOmbrelStream::GetPosition() { return Seek(0, 1); }
void TOmbrelStream::SetPosition(int32_t pos) { Seek(pos, 0); }

// The size is found by seeking to the end, so the position has to be saved and put back.
int32_t TOmbrelStream::GetSize() {
  int32_t saved = Seek(0, 1);
  int32_t size = Seek(0, 2);
  Seek(saved, 0);
  return size;
}

// Any count other than the full one throws, though the bytes that did arrive are already in the
// buffer and the position has moved.
void TOmbrelStream::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) ThrowStreamError(ombj::kStreamShortRead);
}

void TOmbrelStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) ThrowStreamError(ombj::kStreamShortWrite);
}

int32_t TOmbrelStream::CopyFrom(TOmbrelStream& source, int32_t count) {
  constexpr int32_t kMaxTransfer = 61440;
  // Zero means the whole source from its start; any other count copies from the source's current
  // position.
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  if (count <= 0) return count;
  const int32_t bufferSize = std::min(count, kMaxTransfer);
  void* buffer = plat::MemAllocLocked(plat::kMemFixed | plat::kMemZeroInit, bufferSize);
  if (!buffer) return count;  // nothing copied; callers see the requested count
  int32_t remaining = count;
  try {
    // A copy of 150000 bytes goes in pieces of 61440, 61440 and 27120.
    while (remaining > 0) {
      int32_t m = std::min(bufferSize, remaining);
      source.ReadBuffer(buffer, m);
      WriteBuffer(buffer, m);
      remaining -= m;
    }
  } catch (const TStreamError& e) {
    plat::MemFreeLocked(buffer);
    ThrowStreamError(e.code);
  }
  plat::MemFreeLocked(buffer);
  return count;
}

// --- TFileStream ---------------------------------------------------------

TFileStream::TFileStream(const char* path, unsigned mode) : handle(plat::kNoFile), borrowed(false) {
  // If either call fails, the constructor throws and no file is left open. Without kCreate, mode
  // goes to FileOpen unchanged.
  if (mode & kCreate) {
    handle = plat::FileCreate(path);
    if (handle == plat::kNoFile) ThrowStreamError(ombj::kStreamCreateFailed);
  } else {
    handle = plat::FileOpen(path, mode);
    if (handle == plat::kNoFile) ThrowStreamError(ombj::kStreamOpenFailed);
  }
}

// A borrowed handle is used but not closed by the destructor.
TFileStream::TFileStream(void* h)
    : handle(static_cast<intptr_t>(reinterpret_cast<uintptr_t>(h))), borrowed(true) {}

TFileStream::~TFileStream() {
  if (!borrowed && handle != plat::kNoFile) plat::FileClose(handle);
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  return handle == plat::kNoFile ? 0 : plat::FileRead(handle, buffer, count);
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  return handle == plat::kNoFile ? 0 : plat::FileWrite(handle, buffer, count);
}

int32_t TFileStream::Seek(int32_t offset, unsigned origin) {
  return handle == plat::kNoFile ? 0 : plat::FileSeek(handle, offset, static_cast<int>(origin));
}

// --- TMemoryStream -------------------------------------------------------

namespace {
// The mask works only when delta is a power of two. With delta 4096, 5000 becomes 8192 and 4096
// stays 4096.
int32_t RoundUpToDelta(int64_t n, int32_t delta) {
  return static_cast<int32_t>((n + delta - 1) & ~static_cast<int64_t>(delta - 1));
}
}  // namespace

// No memory is taken until the first Write or SetSize needs it.
TMemoryStream::TMemoryStream(unsigned m, unsigned flags, int32_t d)
    : memory(nullptr), size(0), capacity(0), position(0), delta(d), allocFlags(flags), mode(m) {}

TMemoryStream::TMemoryStream(void* block, unsigned m, unsigned flags, int32_t d)
    : memory(nullptr), size(0), capacity(0), position(0), delta(d), allocFlags(flags), mode(m) {
  if (!block) ThrowStreamError(ombj::kStreamNoMemory);
  // block must be the locked pointer of a global block, since its size is asked from its handle.
  const int32_t n = static_cast<int32_t>(plat::MemSize(plat::MemHandleOf(block)));
  if (mode & msCopyBlock) {
    // The copy gets room to grow up to the next multiple of delta, but size remains n, so the
    // spare bytes are not readable as data.
    const int32_t cap = (mode & msFixed) ? n : RoundUpToDelta(n, delta);
    auto* copy = static_cast<unsigned char*>(plat::MemAllocLocked(allocFlags, cap));
    if (!copy) ThrowStreamError(ombj::kStreamNoMemory);
    std::memcpy(copy, block, static_cast<size_t>(n));
    memory = copy;
    capacity = cap;
    size = n;
  } else {
    // The stream works in the given block itself. There is no spare room, so the first Write past
    // the end reallocates and may move it, which makes the old pointer invalid.
    memory = static_cast<unsigned char*>(block);
    size = capacity = n;
  }
}

TMemoryStream::~TMemoryStream() {
  // A block that outlives the stream is trimmed to the bytes in use. It is unlocked first so that
  // it may move, then locked again; if the resize fails, the old block is kept at its full
  // capacity.
  if ((mode & msKeepBlock) && memory && size < capacity) {
    plat::MemHandle h = plat::MemHandleOf(memory);
    plat::MemUnlock(h);
    plat::MemHandle resized = plat::MemReAlloc(h, static_cast<uint64_t>(size), allocFlags);
    memory = static_cast<unsigned char*>(plat::MemLock(resized ? resized : h));
  }
  // This has to precede Clear, which sets memory to null.
  if ((mode & msUnlockBlock) && memory) plat::MemUnlock(plat::MemHandleOf(memory));
  Clear();
}

int32_t TMemoryStream::Read(void* buffer, int32_t n) {
  if (position < 0 || n < 0) return 0;
  // Seek may have put the position past the end; the difference is then negative and nothing is
  // read.
  const int32_t available = size - position;
  if (available <= 0) return 0;
  const int32_t taken = std::min(n, available);
  std::memcpy(buffer, memory + position, static_cast<size_t>(taken));
  position += taken;
  return taken;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t n) {
  // An msFixed stream refuses every write, even one that would fit in its capacity.
  if ((mode & msFixed) || position < 0 || n < 0) return 0;
  // The sum is made in 64 bits, since a position near the 32-bit limit plus n would overflow.
  const int64_t end = static_cast<int64_t>(position) + n;
  if (end <= 0) return 0;
  // A position beyond size leaves a gap that is not filled here: with size 100, a write of 10
  // bytes at 200 makes size 210, and bytes 100 to 199 hold whatever the block held.
  if (end > size) {
    if (end > capacity) {
      // Subtracting delta leaves room for the rounding, which could otherwise carry the capacity
      // past the limit.
      if (end > static_cast<int64_t>(plat::kMaxBlockSize) - delta)
        ThrowStreamError(ombj::kStreamNoMemory);
      SetCapacity(RoundUpToDelta(end, delta));
    }
    size = static_cast<int32_t>(end);
  }
  std::memcpy(memory + position, buffer, static_cast<size_t>(n));
  position = static_cast<int32_t>(end);
  return n;
}

// The result is not checked against the size; Read and Write deal with positions outside it. An
// unknown origin leaves the position alone and just reports it.
int32_t TMemoryStream::Seek(int32_t offset, unsigned origin) {
  switch (origin) {
    case 0: position = offset; break;
    case 1: position += offset; break;
    case 2: position = size + offset; break;
    default: break;
  }
  return position;
}

void TMemoryStream::SetCapacity(int32_t n) {
  if (n == capacity) return;
  // This case comes before the msFixed test, so fixed streams can release their block too. With
  // msKeepBlock the pointer is only forgotten and the block lives on.
  if (n == 0) {
    if (!(mode & msKeepBlock) && memory) plat::MemFreeLocked(memory);
    memory = nullptr;
  } else {
    if (mode & msFixed) return;
    plat::MemHandle block;
    if (capacity == 0 || !memory) {
      block = plat::MemAlloc(allocFlags, static_cast<uint64_t>(n));
    } else {
      plat::MemHandle old = plat::MemHandleOf(memory);
      // A block that is still locked could not be moved to a larger place.
      plat::MemUnlock(old);
      block = plat::MemReAlloc(old, static_cast<uint64_t>(n), allocFlags);
      if (!block) {
        // The old block is intact: keep it usable and report the failure.
        memory = static_cast<unsigned char*>(plat::MemLock(old));
        ThrowStreamError(ombj::kStreamNoMemory);
      }
    }
    auto* locked = static_cast<unsigned char*>(plat::MemLock(block));
    // A failed MemAlloc also ends here, because MemLock and MemFree both accept null. No block is
    // left at this point, so all the fields are reset before the throw.
    if (!locked) {
      plat::MemFree(block);
      memory = nullptr;
      capacity = 0;
      size = position = 0;
      ThrowStreamError(ombj::kStreamNoMemory);
    }
    memory = locked;
  }
  capacity = n;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  position = 0;
  size = 0;
}

// The old contents are dropped, not resized, and the position returns to 0. Since Clear brings
// capacity to 0, a positive n on an msFixed stream ends in the exception below.
void TMemoryStream::SetSize(int32_t n) {
  Clear();
  SetCapacity(n);
  // A fixed stream keeps its capacity; never claim bytes it has no room for.
  if (n > capacity) ThrowStreamError(ombj::kStreamNoMemory);
  size = n;
}

void TMemoryStream::LoadFromStream(TOmbrelStream& source) {
  source.SetPosition(0);
  const int32_t n = source.GetSize();
  SetSize(n);
  // The data goes straight into the block, so the position stays at 0, ready for reading.
  if (n > 0) source.ReadBuffer(memory, n);
}

void TMemoryStream::LoadFromFile(const char* path) {
  // The file is opened before anything is cleared, so a failed open leaves the present contents
  // intact.
  TFileStream file(path, TFileStream::kRead);
  LoadFromStream(file);
}

// Writes all the contents whatever the position is, starting at the target's current position.
void TMemoryStream::SaveToStream(TOmbrelStream& target) {
  if (size > 0) target.WriteBuffer(memory, size);
}

void TMemoryStream::SaveToFile(const char* path) {
  TFileStream file(path, TFileStream::kCreate);
  SaveToStream(file);
}

// Empties the stream but keeps the block and its capacity, so it can be filled again without a new
// allocation; Clear gives the block up.
void TMemoryStream::Flush() {
  position = 0;
  size = 0;
}
