// Path text of the setup program; see folder_path.h.
#include "folder_path.h"

#include <cctype>

namespace setup {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string TrimBlanks(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// "C:" and "C:name" are refused because they depend on the drive's current folder. The cast keeps
// isalpha defined for characters above 127, which are negative where char is signed.
bool IsAbsolutePath(const std::string& path) {
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                     IsSeparator(path[2]);
  const bool share = path.size() >= 3 && path[0] == '\\' && path[1] == '\\' && !IsSeparator(path[2]);
  return drive || share;
}

std::string WithTrailingBackslash(const std::string& folder) {
  if (!folder.empty() && folder.back() == '\\') return folder;
  return folder + '\\';
}

// For "\\srv\pub\app" the server starts at 2, the share at 6 and the result is 10, so neither
// server nor share is later tested or created as a folder.
size_t FolderScanStart(const std::string& path) {
  const size_t root = path.find("\\\\");
  if (root == std::string::npos) return 0;
  const size_t server = root + 2;
  const size_t afterServer = path.find('\\', server);
  if (afterServer == std::string::npos) return server;  // "\\server": nothing to skip
  const size_t share = afterServer + 1;
  const size_t afterShare = path.find('\\', share);
  if (afterShare == std::string::npos) return share;  // "\\server\share"
  return afterShare + 1;                              // "\\server\share\..."
}

// "C:\a\b" gives "C:\", "C:\a\" and "C:\a\b"; the end-of-text test adds the last level when no
// separator closes it.
std::vector<std::string> FolderLevels(const std::string& path) {
  std::vector<std::string> levels;
  for (size_t i = FolderScanStart(path); i < path.size(); ++i) {
    if (IsSeparator(path[i]) || i + 1 == path.size()) levels.push_back(path.substr(0, i + 1));
  }
  return levels;
}

// Width 0 must return early, since no line could then advance. With width 5, "C:\ab\cd" breaks
// after "C:\" and leaves "ab\cd", which fits.
std::string WrapPath(const std::string& path, size_t width) {
  if (width == 0) return path;
  std::string wrapped;
  size_t lineStart = 0;
  while (path.size() - lineStart > width) {
    // The last separator within the width ends the line; without one the
    // name is cut at the width.
    size_t end = lineStart + width;
    // Stopping above lineStart makes each line at least one character long, so the outer loop
    // ends.
    for (size_t i = lineStart + width; i > lineStart; --i) {
      if (IsSeparator(path[i - 1])) {
        end = i;
        break;
      }
    }
    wrapped += path.substr(lineStart, end - lineStart) + '\n';
    lineStart = end;
  }
  return wrapped + path.substr(lineStart);
}

bool CreateFolderPath(const std::string& path, const FolderOps& ops, std::vector<std::string>* created) {
  const std::string folder = TrimBlanks(path);
  if (folder.empty()) return false;
  if (ops.isFolder(folder)) return true;
  for (const std::string& level : FolderLevels(folder)) {
    if (ops.isFolder(level)) continue;
    if (!ops.createFolder(level)) return false;
    // Recorded right after its creation, so a failure at a deeper level still leaves the caller a
    // list of what to remove.
    if (created) created->push_back(level);
  }
  return true;
}

}  // namespace setup
