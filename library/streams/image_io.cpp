// TIOBase and TImageIO: the buffered byte layer the encoder writes through.
#include <cstring>
#include <new>

#include "ombjplug/streams.h"
#include "platform/platform.h"

using ombj::ThrowError;

// --- TIOBase -------------------------------------------------------------

TIOBase::TIOBase() : stream(nullptr), deleteStream(true) {}

TIOBase::TIOBase(const char* path, TOpenMode mode) : stream(nullptr), deleteStream(true) {
  ioOpen(path, mode);
}

TIOBase::TIOBase(void* handle) : stream(nullptr), deleteStream(true) {
  stream = new TFileStream(handle);
}

// The object takes over s: the destructor deletes it unless deleteStream has been cleared by then.
TIOBase::TIOBase(TOmbrelStream* s) : stream(s), deleteStream(true) {}

TIOBase::~TIOBase() {
  if (stream && deleteStream) delete stream;
}

int32_t TIOBase::GetDataSize() { return stream ? stream->GetSize() : 0; }

int32_t TIOBase::ioRead(void* buffer, int32_t n) { return stream ? stream->Read(buffer, n) : -1; }

int32_t TIOBase::ioWrite(const void* buffer, int32_t n) {
  // Without a stream the answer is -1 and not 0, so flush_bytes and read_data treat it as a
  // failure.
  return stream ? stream->Write(buffer, n) : -1;
}

int32_t TIOBase::ioSeek(int32_t offset, int origin) {
  return stream ? stream->Seek(offset, static_cast<unsigned>(origin)) : -1;
}

// The previous stream is closed first and stream is null during the open, so a failed open leaves
// no stream behind. Any mode other than omRead creates the file.
bool TIOBase::ioOpen(const char* path, TOpenMode mode) {
  ioClose();
  try {
    stream = new TFileStream(path, mode != omRead ? TFileStream::kCreate : TFileStream::kRead);
  } catch (const TStreamError& e) {
    ThrowError(e.code == ombj::kStreamOpenFailed ? ombj::kErrOpenFailed : ombj::kErrWriteFailed);
  }
  return true;
}

// deleteStream is not consulted here; the stream is deleted in either case.
void TIOBase::ioClose() {
  delete stream;
  stream = nullptr;
}

// --- TImageIO ------------------------------------------------------------

namespace {
// Returns null on failure, for real or simulated shortage alike, so that AllocateBuffers can clean
// up and raise the library's own error.
unsigned char* NewBuffer(uint16_t bytes) {
  if (!plat::testing::AllocationAllowed()) return nullptr;
  return new (std::nothrow) unsigned char[bytes];
}
}  // namespace

TImageIO::TImageIO()
    : bufSize(0), inBuf(nullptr), inNext(nullptr), inEnd(nullptr), outBuf(nullptr), count(0), inPos(0) {
  // A stream attached to an object built this way stays the property of whoever attached it.
  deleteStream = false;
}

TImageIO::TImageIO(const char* path, TOpenMode mode)
    : TIOBase(path, mode), bufSize(kNamedBufferSize), inBuf(nullptr), inNext(nullptr), inEnd(nullptr),
      outBuf(nullptr), count(0), inPos(0) {
  AllocateBuffers(mode == omRead, mode != omRead);
}

TImageIO::TImageIO(void* handle, TOpenMode mode)
    : TIOBase(handle), bufSize(kNamedBufferSize), inBuf(nullptr), inNext(nullptr), inEnd(nullptr),
      outBuf(nullptr), count(0), inPos(0) {
  AllocateBuffers(mode == omRead, mode != omRead);
}

TImageIO::TImageIO(TOmbrelStream* s)
    : TIOBase(s), bufSize(kStreamBufferSize), inBuf(nullptr), inNext(nullptr), inEnd(nullptr),
      outBuf(nullptr), count(0), inPos(0) {
  // Both buffers exist, but they share count: for input it is the number of unread bytes, for
  // output the number of pending ones. Reading and writing therefore cannot be interleaved without
  // a flush_bytes in between.
  AllocateBuffers(true, true);
}

void TImageIO::AllocateBuffers(bool input, bool output) {
  // A throwing constructor runs no destructor: release what was made here.
  auto fail = [this]() {
    delete[] inBuf;
    inBuf = nullptr;
    if (stream && deleteStream) delete stream;
    // The TIOBase part is complete by now and its destructor does run when the constructor throws;
    // the null keeps it from deleting the stream a second time.
    stream = nullptr;
    ThrowError(ombj::kErrNoMemory);
  };
  if (input) {
    inBuf = NewBuffer(bufSize);
    if (!inBuf) fail();
    inNext = inBuf;
    inEnd = inBuf + bufSize;
  }
  if (output) {
    outBuf = NewBuffer(bufSize);
    if (!outBuf) fail();
  }
}

// Nothing is written here. Bytes still pending in outBuf are lost unless flush_bytes was called
// before.
TImageIO::~TImageIO() {
  delete[] inBuf;
  delete[] outBuf;
}

void TImageIO::flush_bytes() {
  if (count > 0) {
    const int32_t pending = count;
    // Cleared before the write so that, if it throws, a later flush does not send the same bytes
    // again.
    count = 0;
    // A short count is a full disk as much as -1 is: the file is incomplete.
    if (ioWrite(outBuf, pending) != pending) ThrowError(ombj::kErrWriteFailed);
  }
  count = 0;
}

// With count at 1 the last buffered byte is returned and count becomes 0; the next call takes it
// to -1 and refills through read_data.
int TImageIO::GETC() {
  if (--count < 0) return read_data();
  return inBuf[inPos++];
}

int TImageIO::read_data() {
  inPos = 0;
  count = ioRead(inBuf, bufSize);
  if (count == -1) ThrowError(ombj::kErrReadFailed);
  // An empty read means end of data. count goes back to 0 so that the next GETC tries to read
  // again, and -1 cannot be confused with a byte, which is 0 to 255.
  if (--count < 0) {
    count = 0;
    return -1;
  }
  inPos = 1;
  return inBuf[0];
}

// Takes the buffered bytes first and then refills once, so n can exceed them by at most bufSize.
// With 4 bytes buffered and n 10, the missing 6 come from the new buffer and inPos ends at 6.
// Unlike GETC, a read error gives false here instead of an exception.
bool TImageIO::ReadOK(unsigned char* dst, int32_t n) {
  if (count >= n) {
    std::memcpy(dst, inBuf + inPos, static_cast<size_t>(n));
    count -= n;
    inPos += n;
    return true;
  }
  const int32_t buffered = count > 0 ? count : 0;
  std::memcpy(dst, inBuf + inPos, static_cast<size_t>(buffered));
  const int32_t rest = n - buffered;
  inPos = 0;
  count = ioRead(inBuf, bufSize);
  if (count < rest) {
    if (count > 0) std::memcpy(dst + buffered, inBuf, static_cast<size_t>(count));
    count = 0;
    return false;
  }
  std::memcpy(dst + buffered, inBuf, static_cast<size_t>(rest));
  count -= rest;
  inPos = rest;
  return true;
}

// Moves the n bytes at inNext to the front and reads new data behind them; the two ranges may
// overlap, hence memmove. count and inPos, which GETC and ReadOK use, are not touched.
void TImageIO::adjust_input_buffer(int n) {
  std::memmove(inBuf, inNext, static_cast<size_t>(n));
  ioRead(inBuf + n, bufSize - n);
  inNext = inBuf;
}
