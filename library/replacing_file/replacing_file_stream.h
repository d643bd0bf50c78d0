// The encoder's stream over a ReplacingFile: writes go through the
// library's own file calls (so its fault injection reaches them), a short
// write is retried for the rest, and a failure records the system's reason
// in the file, which then refuses to commit. Header only, so that the
// writer's library does not depend on which form of ombjplug links it.
#pragma once

#include <cstdint>

#include "ombjplug/streams.h"
#include "replacing_file/replacing_file.h"

namespace omb {

class ReplacingFileStream : public TOmbrelStream {
 public:
  explicit ReplacingFileStream(ReplacingFile& file)
      : file_(file), stream_(reinterpret_cast<void*>(file.Handle())) {}

  int32_t Read(void* buffer, int32_t count) override { return stream_.Read(buffer, count); }

  int32_t Write(const void* buffer, int32_t count) override {
    const char* bytes = static_cast<const char*>(buffer);
    int32_t done = 0;
    while (done < count) {
      const int32_t n = stream_.Write(bytes + done, count - done);
      if (n <= 0) {
        file_.NoteFailedWrite(plat::LastError());
        break;
      }
      done += n;
    }
    position_ += done;
    if (position_ > size_) size_ = position_;
    return done;
  }

  int32_t Seek(int32_t offset, unsigned origin) override {
    // A pipe cannot seek; the encoder's seek to the start before it writes
    // anything needs none.
    if (origin == 0 && offset == position_) return position_;
    const int32_t at = stream_.Seek(offset, origin);
    if (at >= 0) position_ = at;
    return at;
  }

  // The bytes written (the file's size when it is a new one).
  int64_t BytesWritten() const { return size_; }

 private:
  ReplacingFile& file_;
  TFileStream stream_;  // borrows the handle
  int64_t position_ = 0;
  int64_t size_ = 0;
};

}  // namespace omb
