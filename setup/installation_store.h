// The installation record beside "AppPath" in the product key: the files
// the setup installed and the folders it created, written by the setup
// after an installation, read by the setup when it installs again and by
// the uninstaller, which removes only what they name. Also the removal of
// the record's keys once they are empty.
#pragma once

#include <string>
#include <vector>

namespace setup {

inline constexpr char kInstalledFilesValue[] = "InstalledFiles";  // full paths
inline constexpr char kCreatedFoldersValue[] = "CreatedFolders";  // parents first

// A list value of the product key; false when the record has none.
bool ReadRecordList(const char* value, std::vector<std::string>* items);
// The list as the REG_MULTI_SZ data the setup stores.
std::string RecordListData(const std::vector<std::string>& items);

// Deletes the HKEY_LOCAL_MACHINE key when it has no values and no subkeys.
void DeleteKeyIfEmpty(const std::string& key);
// Deletes the empty parents of the product key below "Software" (the
// product's key of all versions, then the company's), innermost first: a
// key that holds another version or another product stays.
void DeleteEmptyProductParents();

}  // namespace setup
