// The one writer of finished files for the plug-in runs and ombjpeg: a file
// written under a new temporary name beside its target and moved over the
// target in one step once it is complete, so the target is always either
// the earlier file or the whole new one. The temporary name is unique and
// created exclusively (never through a link, never an existing file), and
// it is removed on every way out short of the process being killed. An
// existing device or pipe (a character device, a FIFO, /dev/null, NUL) is
// written in place and never replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace omb {

class ReplacingFile {
 public:
  // Opens the way to target: the device or pipe itself, or a new temporary
  // file. IsOpen() is false with Error() set when target is a folder or a
  // read-only file, its folder does not exist or cannot be written, or no
  // temporary name is free.
  explicit ReplacingFile(const std::string& target);
  // Closes the file and, unless Commit succeeded, removes the temporary one.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  bool IsOpen() const { return handle_ != plat::kNoFile; }
  // The open file, for a TFileStream to borrow; it stays this object's.
  plat::FileHandle Handle() const { return handle_; }
  // The temporary file's name; empty when target is written in place or
  // nothing was opened.
  const std::string& TempPath() const { return temp_; }
  // Why opening, writing or Commit failed, as a phrase that follows the
  // target's name: "cannot be written: disk full".
  const std::string& Error() const { return error_; }

  // Writes all of data; false (Error() set) on failure, and Commit will fail.
  bool Write(const void* data, size_t bytes);
  // A write through Handle() failed with the system's error.
  void NoteFailedWrite(plat::SystemError error);
  // Closes the complete file and moves it over the target. False (Error()
  // set, the target unchanged, the temporary file removed) when a write
  // failed or the move did.
  bool Commit();

 private:
  void Fail(const char* what, plat::SystemError error);
  void CloseHandle();

  std::string target_;
  std::string temp_;
  std::string error_;
  plat::FileHandle handle_ = plat::kNoFile;
  bool committed_ = false;
};

// True when both names exist and are one file (also through links or hard
// links); a name that does not exist is no file.
bool IsSameFile(const std::string& a, const std::string& b);
// True when writing a and writing b would write one file: IsSameFile, or
// neither exists yet and both are the same name in one folder (the folder
// compared by identity), so the second write would replace the first.
bool WouldBeSameFile(const std::string& a, const std::string& b);

namespace testing {
// How many temporary names the writer tries before it gives up.
constexpr int kNameAttempts = 16;
// Makes the temporary names predictable: seed 0 restores random ones.
void UseNameSeed(uint64_t seed);
// The attempt'th temporary name the writer tries for target with seed.
std::string TemporaryName(const std::string& target, uint64_t seed, int attempt);
}  // namespace testing

}  // namespace omb
