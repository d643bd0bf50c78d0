// The library's exception classes, throw helpers and error texts.
#include "ombjplug/errors.h"

TOBError::~TOBError() = default;
TStreamError::~TStreamError() = default;

namespace ombj {

// Control does not come back from here, so callers such as ReadableLayoutOf need no error path
// after the call.
void ThrowError(int code) { throw TOBError(code); }
void ThrowStreamError(int code) { throw TStreamError(code); }

// The texts are string literals, so they stay valid for the whole run and must not be freed. A
// text does not identify its code, because kErrOpenFailed and kStreamOpenFailed share one.
const char* ErrorText(int code) {
  switch (code) {
    case kErrReadFailed: return "reading from the stream failed";
    case kErrUnsupportedFormat: return "unsupported image format";
    case kErrOpenFailed: return "the file could not be opened";
    case kErrWriteFailed: return "the file could not be created or written";
    case kErrNoMemory: return "not enough memory";
    case kErrHuffmanTooLong: return "a Huffman code exceeds 32 bits";
    case kErrCancelled: return "cancelled";
    case kStreamShortRead: return "fewer bytes read than requested";
    case kStreamShortWrite: return "fewer bytes written than requested";
    case kStreamNoMemory: return "a memory block could not be allocated";
    case kStreamOpenFailed: return "the file could not be opened";
    case kStreamCreateFailed: return "the file could not be created";
    // Unlisted codes still get a text, so the result is never null.
    default: return "unknown error";
  }
}

}  // namespace ombj
