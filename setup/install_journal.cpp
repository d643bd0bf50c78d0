// What one installation changed; see install_journal.h.
#include "install_journal.h"

#include "installation_store.h"
#include "uninstall_paths.h"
#include "uninstall_plan.h"

namespace setup {

namespace {

// A key that cannot be opened for reading counts as missing, whatever the reason.
bool KeyExists(const std::string& key) {
  HKEY open;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &open) != ERROR_SUCCESS) return false;
  RegCloseKey(open);
  return true;
}

// The key and each of its parents, outermost first.
std::vector<std::string> KeyLevels(const std::string& key) {
  // For "A\B\C" the levels are "A", "A\B" and "A\B\C".
  std::vector<std::string> levels;
  for (size_t slash = key.find('\\'); slash != std::string::npos; slash = key.find('\\', slash + 1))
    levels.push_back(key.substr(0, slash));
  levels.push_back(key);
  return levels;
}

}  // namespace

// Only the first call for a target saves its file: a second copy would hold what this installation
// put there, not the earlier file.
bool InstallJournal::BeforeCopy(const std::string& target) {
  for (const File& file : files_)
    if (uninstall::SamePath(file.target, target)) return true;  // kept already
  File file{target, "", false};
  if (GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    char saved[MAX_PATH] = {};
    const std::string folder = uninstall::FolderOfProgram(target);
    if (!GetTempFileNameA(folder.c_str(), "omb", 0, saved)) return false;
    // GetTempFileNameA has already created the file, so the copy must be allowed to overwrite it.
    if (!CopyFileA(target.c_str(), saved, FALSE)) {
      DeleteFileA(saved);
      return false;
    }
    file.savedCopy = saved;
  }
  files_.push_back(file);
  return true;
}

void InstallJournal::Copied(const std::string& target) {
  for (File& file : files_)
    if (uninstall::SamePath(file.target, target)) file.copied = true;
}

bool InstallJournal::WriteValue(const char* key, const char* name, DWORD type, const std::string& value) {
  // Must run before RegCreateKeyExA, which creates missing parents too; afterwards every level
  // would exist and none would be recorded.
  for (const std::string& level : KeyLevels(key))
    if (!KeyExists(level)) createdKeys_.push_back(level);
  HKEY open;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE | KEY_SET_VALUE,
                      nullptr, &open, nullptr) != ERROR_SUCCESS)
    return false;
  Value earlier{key, name, false, 0, std::string()};
  DWORD size = 0;
  // The first query only learns the size, the second fetches the data. A missing value leaves
  // existed false, which makes Undo delete it.
  if (RegQueryValueExA(open, name, nullptr, &earlier.type, nullptr, &size) == ERROR_SUCCESS) {
    earlier.data.resize(size);
    earlier.existed = RegQueryValueExA(open, name, nullptr, &earlier.type, reinterpret_cast<BYTE*>(&earlier.data[0]),
                                       &size) == ERROR_SUCCESS;
    earlier.data.resize(size);
  }
  // Recorded before the write. A value written twice gets two entries, and Undo, going backwards,
  // ends with the oldest data.
  values_.push_back(earlier);
  // A REG_SZ size counts the terminator, so "abc" is stored as 4 bytes; other types are written
  // exactly as passed.
  const std::string data = type == REG_SZ ? value + '\0' : value;
  const bool ok = RegSetValueExA(open, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
  RegCloseKey(open);
  return ok;
}

void InstallJournal::FoldersCreated(const std::vector<std::string>& folders) {
  createdFolders_.insert(createdFolders_.end(), folders.begin(), folders.end());
}

void InstallJournal::RemoveEmptyCreatedFolders() {
  // Parents were listed first, so going backwards empties a parent of its subfolders before its
  // own turn.
  for (auto folder = createdFolders_.rbegin(); folder != createdFolders_.rend(); ++folder)
    RemoveDirectoryA(folder->c_str());  // fails, as it should, on a folder with files
  createdFolders_.clear();
}

// Values go before keys and files before folders, because keys and folders are removed only once
// empty.
void InstallJournal::Undo() {
  for (auto value = values_.rbegin(); value != values_.rend(); ++value) {
    HKEY open;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, value->key.c_str(), 0, KEY_SET_VALUE, &open) != ERROR_SUCCESS) continue;
    if (value->existed)
      RegSetValueExA(open, value->name.c_str(), 0, value->type, reinterpret_cast<const BYTE*>(value->data.data()),
                     static_cast<DWORD>(value->data.size()));
    else
      RegDeleteValueA(open, value->name.c_str());
    RegCloseKey(open);
  }
  for (auto key = createdKeys_.rbegin(); key != createdKeys_.rend(); ++key) DeleteKeyIfEmpty(*key);
  for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
    // A saved copy goes back even if the new file was never marked copied, since a failed copy may
    // have damaged the target. Without one, only a target marked copied is deleted.
    if (!file->savedCopy.empty()) {
      MoveFileExA(file->savedCopy.c_str(), file->target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
    } else if (file->copied) {
      DeleteFileA(file->target.c_str());
    }
  }
  values_.clear();
  createdKeys_.clear();
  files_.clear();
  RemoveEmptyCreatedFolders();
}

// Also run by the destructor, so a journal dropped without Undo makes the installation permanent.
// After Undo the lists are empty and this does nothing.
void InstallJournal::Keep() {
  for (const File& file : files_)
    if (!file.savedCopy.empty()) DeleteFileA(file.savedCopy.c_str());
  files_.clear();
  values_.clear();
  createdKeys_.clear();
  RemoveEmptyCreatedFolders();
}

}  // namespace setup
