// Byte streams the encoder writes into, and the buffered byte layer between
// the encoder and a stream. Sizes, counts and positions are signed 32-bit.
// Read, Write and Seek never throw; they return counts. The helpers built on
// them throw TStreamError with the codes of errors.h.
#pragma once

#include <cstdint>

#include "ombjplug/errors.h"
#include "ombjplug/export.h"

class OMBJ_API TOmbrelStream {
 public:
  virtual ~TOmbrelStream();
  virtual int32_t Read(void* buffer, int32_t count);
  virtual int32_t Write(const void* buffer, int32_t count);
  // origin: 0 from the start, 1 from the current position, 2 from the end.
  virtual int32_t Seek(int32_t offset, unsigned origin);

  int32_t GetPosition();
  void SetPosition(int32_t pos);
  int32_t GetSize();  // leaves the position where it was
  void ReadBuffer(void* buffer, int32_t count);         // 2000 on a short read
  void WriteBuffer(const void* buffer, int32_t count);  // 2001 on a short write
  // Copies count bytes from source's position to ours; 0 copies all of source
  // from its start. Returns the count.
  int32_t CopyFrom(TOmbrelStream& source, int32_t count);

  TOmbrelStream() = default;
  TOmbrelStream(const TOmbrelStream&) = delete;
  TOmbrelStream& operator=(const TOmbrelStream&) = delete;
};

class OMBJ_API TFileStream : public TOmbrelStream {
 public:
  static constexpr unsigned kCreate = 0x1000;  // OF_CREATE: create or truncate
  static constexpr unsigned kRead = 0x0000;    // OF_READ
  static constexpr unsigned kWrite = 0x0001;   // OF_WRITE
  static constexpr unsigned kReadWrite = 0x0002;

  // Opens (mode without kCreate: TStreamError 2003 on failure) or creates
  // (mode with kCreate: 2004) the file; the stream owns the handle.
  TFileStream(const char* path, unsigned mode);
  // Wraps a handle somebody else opened; it is never closed here.
  explicit TFileStream(void* handle);
  ~TFileStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, unsigned origin) override;

 private:
  intptr_t handle;  // -1: no file
  bool borrowed;
};

class OMBJ_API TMemoryStream : public TOmbrelStream {
 public:
  enum Mode : unsigned {
    msKeepBlock = 1,    // never free the block; shrink it to size at destruction
    msCopyBlock = 2,    // copy a block handed to the constructor instead of adopting it
    msFixed = 4,        // capacity never changes and Write writes nothing
    msUnlockBlock = 8,  // unlock the block once at destruction
  };
  static constexpr unsigned kDefaultAllocFlags = 0x42;  // moveable, zero-filled
  static constexpr int32_t kDefaultDelta = 8192;

  explicit TMemoryStream(unsigned mode = 0, unsigned allocFlags = kDefaultAllocFlags,
                         int32_t delta = kDefaultDelta);
  // Adopts (or with msCopyBlock copies) a locked global memory block; its
  // size is read from the block. A null block throws TStreamError 2002.
  TMemoryStream(void* block, unsigned mode, unsigned allocFlags = kDefaultAllocFlags,
                int32_t delta = kDefaultDelta);
  ~TMemoryStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, unsigned origin) override;

  void LoadFromStream(TOmbrelStream& source);
  void LoadFromFile(const char* path);
  void SaveToStream(TOmbrelStream& target);
  void SaveToFile(const char* path);
  // Empties the stream but keeps the block, so the next writes reuse it.
  void Flush();
  operator void*() const { return memory; }

  int32_t Capacity() const { return capacity; }

 private:
  void SetCapacity(int32_t n);
  void Clear();
  void SetSize(int32_t n);

  unsigned char* memory;
  int32_t size;
  int32_t capacity;
  int32_t position;
  int32_t delta;
  unsigned allocFlags;
  unsigned mode;
};

// Owner of the stream that all buffered I/O goes through.
class OMBJ_API TIOBase {
 public:
  enum TOpenMode { omRead = 0, omWrite = 1 };

  TIOBase();
  TIOBase(const char* path, TOpenMode mode);
  explicit TIOBase(void* handle);            // wraps a borrowed file handle
  explicit TIOBase(TOmbrelStream* stream);   // takes ownership of stream
  virtual ~TIOBase();

  void SetDeleteMode(bool deleteIt) { deleteStream = deleteIt; }
  int32_t GetDataSize();

  TIOBase(const TIOBase&) = delete;
  TIOBase& operator=(const TIOBase&) = delete;

 protected:
  int32_t ioRead(void* buffer, int32_t count);          // -1 without a stream
  int32_t ioWrite(const void* buffer, int32_t count);   // -1 without a stream
  int32_t ioSeek(int32_t offset, int origin);           // -1 without a stream
  // Opens path as a new file stream: TOBError 1003 when opening for reading
  // fails, 1004 when creating for writing fails.
  bool ioOpen(const char* path, TOpenMode mode);
  void ioClose();  // deletes the stream whatever the delete mode says

  TOmbrelStream* stream;
  bool deleteStream;
};

// One input and one output buffer over a TIOBase stream.
class OMBJ_API TImageIO : public TIOBase {
 public:
  static constexpr uint16_t kNamedBufferSize = 8000;
  static constexpr uint16_t kStreamBufferSize = 16000;

  TImageIO();
  TImageIO(const char* path, TOpenMode mode);
  TImageIO(void* handle, TOpenMode mode);
  explicit TImageIO(TOmbrelStream* stream);
  ~TImageIO() override;

 protected:
  void PUTC(int c) {
    if (count >= bufSize) flush_bytes();
    outBuf[count++] = static_cast<unsigned char>(c);
  }
  void flush_bytes();  // TOBError 1004 when the stream takes fewer bytes than given
  int GETC();          // -1 at the end of the data
  int read_data();     // refills the input buffer; TOBError 1000 on a read error
  bool ReadOK(unsigned char* dst, int32_t n);
  void adjust_input_buffer(int n);

  uint16_t bufSize;
  unsigned char* inBuf;
  unsigned char* inNext;
  unsigned char* inEnd;
  unsigned char* outBuf;
  int32_t count;
  int32_t inPos;

 private:
  void AllocateBuffers(bool input, bool output);
};
