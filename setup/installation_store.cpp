// The installation record beside "AppPath"; see installation_store.h.
#include "installation_store.h"

#include <windows.h>

#include "installation_record.h"

namespace setup {

// Reads and formats the string lists of the installation record and deletes registry keys that
// hold nothing. RecordListData ends each string and then the list with a NUL; ReadRecordList
// splits such data at the NULs and stops at the first empty string. DeleteEmptyProductParents
// shortens the product key level by level and leaves the decision on each level to
// DeleteKeyIfEmpty.
bool ReadRecordList(const char* value, std::vector<std::string>* items) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = 0;
  // Without a buffer this query yields only type and size; on failure *items stays untouched.
  bool ok = RegQueryValueExA(key, value, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ;
  std::string data(size + 2, '\0');  // room for the terminators a stored list may lack
  ok = ok && RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (!ok) return false;
  items->clear();
  for (size_t begin = 0; begin < data.size();) {
    const size_t end = data.find('\0', begin);
    if (end == begin || end == std::string::npos) break;
    items->push_back(data.substr(begin, end - begin));
    begin = end + 1;
  }
  return !items->empty();
}

std::string RecordListData(const std::vector<std::string>& items) {
  std::string data;
  for (const std::string& item : items) data += item + '\0';
  return data + '\0';
}

void DeleteKeyIfEmpty(const std::string& key) {
  HKEY open;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &open) != ERROR_SUCCESS) return;
  DWORD subkeys = 0;
  DWORD values = 0;
  // A failed query counts as not empty.
  const bool empty = RegQueryInfoKeyA(open, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                      nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                     subkeys == 0 && values == 0;
  RegCloseKey(open);
  if (empty) RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
}

void DeleteEmptyProductParents() {
  std::string key = kProductKey;
  // Software\A\B\C gives Software\A\B, then Software\A; the loop stops before Software itself.
  for (size_t slash = key.rfind('\\'); slash != std::string::npos && key.find('\\') < slash; slash = key.rfind('\\')) {
    key.erase(slash);
    DeleteKeyIfEmpty(key);
  }
}

}  // namespace setup
