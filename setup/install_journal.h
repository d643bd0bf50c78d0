// What one installation changed, so that an installation the user aborts
// or declines can be undone: the files it copied (with a copy of each file
// it replaced), the registry values it wrote (with their earlier data), and
// the keys and folders it created. Undo restores the system as it was;
// Keep drops the copies of replaced files.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace setup {

class InstallJournal {
 public:
  InstallJournal() = default;
  ~InstallJournal() { Keep(); }
  InstallJournal(const InstallJournal&) = delete;
  InstallJournal& operator=(const InstallJournal&) = delete;

  // Call before copying over `target`: keeps a copy of the file there, if
  // any, beside it. False when an existing file could not be kept.
  bool BeforeCopy(const std::string& target);
  // The copy to `target` succeeded.
  void Copied(const std::string& target);
  // Writes a string (REG_SZ), list (REG_MULTI_SZ, `value` holding the
  // terminators) or number value under HKEY_LOCAL_MACHINE, remembering what
  // was there; true on success.
  bool WriteValue(const char* key, const char* name, DWORD type, const std::string& value);
  // Folders created for this installation, parents first.
  void FoldersCreated(const std::vector<std::string>& folders);
  const std::vector<std::string>& CreatedFolders() const { return createdFolders_; }

  // Undoes everything, newest first; created folders and keys are removed
  // only when empty.
  void Undo();
  // Keeps the changes; the copies of replaced files are deleted, and the
  // created folders that stayed empty (every copy into them failed) go.
  void Keep();

 private:
  struct File {
    std::string target;
    std::string savedCopy;  // "" when there was no file before
    bool copied = false;
  };
  struct Value {
    std::string key;
    std::string name;
    bool existed = false;
    DWORD type = 0;
    std::string data;
  };

  void RemoveEmptyCreatedFolders();

  std::vector<File> files_;
  std::vector<Value> values_;
  std::vector<std::string> createdKeys_;  // outermost first
  std::vector<std::string> createdFolders_;
};

}  // namespace setup
