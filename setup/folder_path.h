// Path text of the setup program: trimming, backslashes, and the levels of a
// folder path that CreateFolderPath creates one by one. Portable: the file
// system is reached through FolderOps, so the parsing is tested natively.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace setup {

// White space (blank, tab, CR, LF, vertical tab, form feed) removed at both
// ends.
std::string TrimBlanks(const std::string& text);

// True for a path that names its drive ("C:\..." or "C:/...") or its
// network share ("\\server\share..."): one that means the same folder
// whatever the current folder is.
bool IsAbsolutePath(const std::string& path);

// The text with a backslash added when it has none at its end.
std::string WithTrailingBackslash(const std::string& folder);

// Where CreateFolderPath starts looking for separators: 0, or after the
// network root that follows the first "\\" of the path (server and share).
size_t FolderScanStart(const std::string& path);

// Every path CreateFolderPath tests and creates if missing, in order: the
// path up to and including each "\" or "/" from the scan start on, and the
// whole path (taken once when it ends with a separator).
std::vector<std::string> FolderLevels(const std::string& path);

// A path laid out for a message box, which does not break a word: lines of
// at most `width` characters, broken after a "\" or "/" where one lies
// within the width, else inside the name. A path that fits is unchanged.
inline constexpr size_t kMessagePathWidth = 60;
std::string WrapPath(const std::string& path, size_t width = kMessagePathWidth);

struct FolderOps {
  std::function<bool(const std::string&)> isFolder;     // exists and is a folder
  std::function<bool(const std::string&)> createFolder; // one level; true on success
};

// Creates the folder and every missing parent. The path is trimmed first; an
// empty path fails, an existing folder succeeds at once, the first level
// that cannot be created fails. `created`, when given, gets the levels it
// created, parents first (also when it fails later).
bool CreateFolderPath(const std::string& path, const FolderOps& ops, std::vector<std::string>* created = nullptr);

}  // namespace setup
