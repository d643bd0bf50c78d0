// Folders for tests of what a program writes: an empty folder of a test's
// own, everything a folder holds (to show that no other file changed) and,
// natively, a small disk that fills up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "support/test_images.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace omb_test {

inline std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWhole(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// What FolderContents keeps of a file: its size and a hash of its bytes,
// short enough to read in a failure message.
inline std::string Digest(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return std::to_string(bytes.size()) + " bytes #" + std::to_string(hash % 1000000007);
}

// An empty folder below the test output folder.
inline std::filesystem::path EmptyFolder(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(OMB_TEST_OUTPUT_DIR) / name;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  return folder;
}

// Every entry of a folder (links not followed) with what it holds: a
// link's target, a regular file's Digest, "(special)" for the rest.
inline std::map<std::string, std::string> FolderContents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    entries[name] = entry.is_symlink()        ? "-> " + std::filesystem::read_symlink(entry.path()).string()
                    : entry.is_regular_file() ? Digest(ReadWhole(entry.path()))
                                              : "(special)";
  }
  return entries;
}

#if !defined(_WIN32)
// A tmpfs of `size` (mount's form, "64k") mounted on an empty folder for
// the fixture's lifetime; needs root. Mounted() false with Problem() when
// it cannot be mounted: the test then skips.
class SmallDisk {
 public:
  SmallDisk(const std::string& name, const char* size) : folder_(EmptyFolder(name)) {
    const std::string options = std::string("size=") + size;
    if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      problem_ = std::string("cannot mount a tmpfs here (needs root): ") + std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Problem() const { return problem_; }
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string problem_;
};

// A character device with the null device's numbers ("device") and a FIFO
// ("pipe") in folder. The FIFO is held open both ways, so that a writer
// need not wait for a reader and its bytes (fewer than a pipe holds) wait
// for Received(). Made() false when device nodes cannot be made (needs root).
class DeviceAndPipe {
 public:
  explicit DeviceAndPipe(const std::filesystem::path& folder)
      : device_((folder / "device").string()), pipe_((folder / "pipe").string()) {
    if (mknod(device_.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 || mkfifo(pipe_.c_str(), 0666) != 0) return;
    held_ = open(pipe_.c_str(), O_RDWR | O_NONBLOCK);
  }
  ~DeviceAndPipe() {
    if (held_ >= 0) close(held_);
  }
  DeviceAndPipe(const DeviceAndPipe&) = delete;
  DeviceAndPipe& operator=(const DeviceAndPipe&) = delete;

  bool Made() const { return held_ >= 0; }
  const std::string& Device() const { return device_; }
  const std::string& Pipe() const { return pipe_; }
  // What has been written into the pipe so far.
  std::string Received() const {
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = read(held_, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
  }
  // Both are still what they were made as.
  bool StillSpecial() const {
    struct stat device, pipe;
    return stat(device_.c_str(), &device) == 0 && S_ISCHR(device.st_mode) && stat(pipe_.c_str(), &pipe) == 0 &&
           S_ISFIFO(pipe.st_mode);
  }

 private:
  std::string device_, pipe_;
  int held_ = -1;
};
#endif

}  // namespace omb_test
