// The installation record's list of installed files; see
// installation_store.h.
#include "installation_store.h"

#include <windows.h>

#include "installation_record.h"

namespace setup {

bool ReadInstalledFiles(std::vector<std::string>* files) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = 0;
  bool ok = RegQueryValueExA(key, kInstalledFilesValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
            type == REG_MULTI_SZ;
  std::string data(size + 2, '\0');  // room for the terminators a stored list may lack
  ok = ok && RegQueryValueExA(key, kInstalledFilesValue, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]),
                              &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (!ok) return false;
  files->clear();
  for (size_t begin = 0; begin < data.size();) {
    const size_t end = data.find('\0', begin);
    if (end == begin || end == std::string::npos) break;
    files->push_back(data.substr(begin, end - begin));
    begin = end + 1;
  }
  return !files->empty();
}

std::string InstalledFilesData(const std::vector<std::string>& files) {
  std::string data;
  for (const std::string& file : files) data += file + '\0';
  return data + '\0';
}

}  // namespace setup
