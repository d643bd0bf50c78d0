// Temporary file beside the target, moved into place when complete.
#include "shell/replacing_file.h"

#include <windows.h>

namespace shell {
namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

// A read-only file or a folder of that name is not ours to replace.
bool Replaceable(const std::string& target) {
  DWORD attributes = GetFileAttributesA(target.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ||
         !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
}

}  // namespace

ReplacingFile::ReplacingFile(const std::string& target) : target_(target) {
  if (target.empty() || !Replaceable(target)) return;
  char temp[MAX_PATH + 1] = {};
  // Creates the file, so the name stays ours until we delete or move it.
  if (GetTempFileNameA(FolderOf(target).c_str(), "omb", 0, temp)) temp_ = temp;
}

ReplacingFile::~ReplacingFile() {
  if (!committed_ && !temp_.empty()) DeleteFileA(temp_.c_str());
}

bool ReplacingFile::Commit() {
  if (temp_.empty() || !Replaceable(target_)) return false;
  committed_ = MoveFileExA(temp_.c_str(), target_.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
  return committed_;
}

}  // namespace shell
