// The replace-when-complete writer.
#include "replacing_file/replacing_file.h"

#include <atomic>
#include <chrono>
#include <cstdio>

namespace omb {
namespace {

std::atomic<uint64_t> name_seed{0};
std::atomic<uint64_t> name_counter{0};

uint64_t Mix(uint64_t x) {  // splitmix64's finaliser
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// A seed of its own for each writer: time, counter and an address, so two
// writers (in one process or two) start from different names.
uint64_t NextSeed() {
  const uint64_t fixed = name_seed.load();
  if (fixed) return fixed;
  const uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const uint64_t wall = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  static const int anchor = 0;
  return Mix(now ^ Mix(wall) ^ Mix(name_counter.fetch_add(1) + reinterpret_cast<uintptr_t>(&anchor)));
}

// Everything up to and including the last separator (or a drive's colon on
// Windows): the temporary file goes into the target's own folder.
std::string FolderPrefixOf(const std::string& path) {
#if defined(_WIN32)
  const size_t end = path.find_last_of("\\/:");
#else
  const size_t end = path.find_last_of('/');
#endif
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// The name after the folder prefix, as the system compares names: on
// Windows without case and without the trailing dots and spaces it drops.
std::string ComparableLeafOf(const std::string& path) {
  std::string leaf = path.substr(FolderPrefixOf(path).size());
#if defined(_WIN32)
  while (!leaf.empty() && (leaf.back() == '.' || leaf.back() == ' ')) leaf.pop_back();
  for (char& c : leaf)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
  return leaf;
}

}  // namespace

namespace testing {
void UseNameSeed(uint64_t seed) { name_seed = seed; }

// A short name of fixed length, so a target of the longest name the system
// allows still gets one.
std::string TemporaryName(const std::string& target, uint64_t seed, int attempt) {
  char name[32];
  std::snprintf(name, sizeof name, "~omb%012llx.tmp",
                static_cast<unsigned long long>(Mix(seed + static_cast<uint64_t>(attempt)) & 0xffffffffffffull));
  return FolderPrefixOf(target) + name;
}
}  // namespace testing

ReplacingFile::ReplacingFile(const std::string& target) : target_(target) {
  if (target.empty()) {
    error_ = "cannot be created: the name is empty";
    return;
  }
  const plat::PathKind kind = plat::KindOf(target.c_str());
  if (kind == plat::PathKind::kFolder) {
    error_ = "cannot be written: it is a folder";
    return;
  }
  if (kind == plat::PathKind::kReadOnly) {
    error_ = "cannot be replaced: permission denied (the file is read-only)";
    return;
  }
  plat::SystemError error = 0;
  if (kind == plat::PathKind::kSpecial || kind == plat::PathKind::kMissing) {
    handle_ = plat::OpenSpecialFile(target.c_str(), &error);
    if (IsOpen()) return;
    if (kind == plat::PathKind::kSpecial) {
      Fail("cannot be opened", error);
      return;
    }
    // A name the system refuses (too long, not allowed) is refused now, not
    // after the whole file was written under the temporary name.
    if (!plat::IsNotFound(error)) {
      Fail("cannot be created", error);
      return;
    }
  }
  const uint64_t seed = NextSeed();
  for (int attempt = 0; attempt < testing::kNameAttempts; ++attempt) {
    const std::string temp = testing::TemporaryName(target, seed, attempt);
    handle_ = plat::CreateNewFile(temp.c_str(), &error);
    if (IsOpen()) {
      temp_ = temp;
      return;
    }
    if (!plat::IsNameTaken(error)) {
      Fail("cannot be created", error);
      return;
    }
  }
  error_ = "cannot be created: no free temporary name beside it";
}

ReplacingFile::~ReplacingFile() {
  CloseHandle();
  if (!committed_ && !temp_.empty()) plat::RemoveFile(temp_.c_str());
}

void ReplacingFile::Fail(const char* what, plat::SystemError error) {
  if (error_.empty()) error_ = std::string(what) + ": " + plat::DescribeError(error);
}

void ReplacingFile::CloseHandle() {
  if (!IsOpen()) return;
  plat::SystemError error = 0;
  if (!plat::CloseFile(handle_, &error)) Fail("cannot be written", error);
  handle_ = plat::kNoFile;
}

bool ReplacingFile::Write(const void* data, size_t bytes) {
  if (!IsOpen() || !error_.empty()) return false;
  plat::SystemError error = 0;
  if (plat::WriteAll(handle_, data, bytes, &error)) return true;
  Fail("cannot be written", error);
  return false;
}

void ReplacingFile::NoteFailedWrite(plat::SystemError error) { Fail("cannot be written", error); }

bool ReplacingFile::Commit() {
  if (!IsOpen() || !error_.empty()) return false;
  plat::SystemError error = 0;
  if (!temp_.empty() && !plat::FlushToDisk(handle_, &error)) Fail("cannot be written", error);
  CloseHandle();
  if (!error_.empty()) return false;
  if (temp_.empty()) return committed_ = true;
  // Whatever took the target's name meanwhile is not ours to replace.
  const plat::PathKind kind = plat::KindOf(target_.c_str());
  if (kind != plat::PathKind::kMissing && kind != plat::PathKind::kRegular) {
    error_ = "cannot be replaced: it is no longer a regular file";
    return false;
  }
  if (!plat::MoveIntoPlace(temp_.c_str(), target_.c_str(), &error)) {
    Fail("cannot be replaced", error);
    return false;
  }
  return committed_ = true;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  plat::FileIdentity first, second;
  return plat::IdentityOf(a.c_str(), &first) && plat::IdentityOf(b.c_str(), &second) && first == second;
}

bool WouldBeSameFile(const std::string& a, const std::string& b) {
  if (IsSameFile(a, b)) return true;
  if (plat::KindOf(a.c_str()) != plat::PathKind::kMissing || plat::KindOf(b.c_str()) != plat::PathKind::kMissing)
    return false;
  const std::string leaf = ComparableLeafOf(a);
  if (leaf.empty() || leaf != ComparableLeafOf(b)) return false;
  const std::string folderA = FolderPrefixOf(a), folderB = FolderPrefixOf(b);
  return IsSameFile(folderA.empty() ? "." : folderA, folderB.empty() ? "." : folderB);
}

}  // namespace omb
