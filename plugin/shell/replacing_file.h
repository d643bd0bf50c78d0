// A file written under a temporary name in the target's folder and moved
// over the target only once it is complete: a write that fails half-way
// leaves any earlier file of that name untouched and no partial file behind.
#pragma once

#include <string>

namespace shell {

class ReplacingFile {
 public:
  // Reserves a new, empty temporary file beside target; TempPath() is
  // empty when the folder does not exist or cannot be written, or when
  // target is a read-only file or a folder.
  explicit ReplacingFile(const std::string& target);
  // Deletes the temporary file unless Commit succeeded.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  const std::string& TempPath() const { return temp_; }
  // Moves the finished temporary file over the target (replacing an
  // existing one); false when that fails, the target then unchanged.
  bool Commit();

 private:
  std::string target_;
  std::string temp_;
  bool committed_ = false;
};

}  // namespace shell
