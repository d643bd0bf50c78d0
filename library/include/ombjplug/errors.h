// Every error code the library raises, with its meaning, and the two
// exception classes that carry them. Both are thrown by value.
#pragma once

#include "ombjplug/export.h"

namespace ombj {

enum ErrorCode : int {
  kErrReadFailed = 1000,         // reading from the stream failed
  kErrUnsupportedFormat = 1002,  // a DIB the encoder cannot read
  kErrOpenFailed = 1003,         // opening a file for reading failed
  kErrWriteFailed = 1004,        // creating a file or writing to the stream failed,
                                 // or the progressive coder met an invalid table
  kErrNoMemory = 1005,           // a required pointer was null or an allocation failed
  kErrHuffmanTooLong = 1020,     // thrown as a bare int by the Huffman table builder
  kErrCancelled = 1032,          // cancellation requested through ProgressData
};

enum StreamErrorCode : int {
  kStreamShortRead = 2000,       // ReadBuffer: fewer bytes read than requested
  kStreamShortWrite = 2001,      // WriteBuffer: fewer bytes written than requested
  kStreamNoMemory = 2002,        // a memory block could not be allocated or locked
  kStreamOpenFailed = 2003,      // opening a file failed
  kStreamCreateFailed = 2004,    // creating a file failed
};

// A short English description of a library or stream error code, for
// front ends that report errors in words. Unknown codes give "unknown error".
OMBJ_API const char* ErrorText(int code);

}  // namespace ombj

class OMBJ_API TOBError {
 public:
  explicit TOBError(int c) : code(c) {}
  virtual ~TOBError();
  operator int() const { return code; }
  int code;
};

class OMBJ_API TStreamError {
 public:
  explicit TStreamError(int c) : code(c) {}
  virtual ~TStreamError();
  int code;
};

namespace ombj {
[[noreturn]] OMBJ_API void ThrowError(int code);        // throws TOBError(code)
[[noreturn]] OMBJ_API void ThrowStreamError(int code);  // throws TStreamError(code)
}  // namespace ombj
