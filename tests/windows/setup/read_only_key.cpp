// Makes the package's registry key readable but not writable for everyone,
// creating it when missing: a user without the rights to record the
// installation.
#include <windows.h>

#include <sddl.h>

#include "ombjplug/settings_key.h"

int main() {
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, ombj::kSettingsKey, 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return 1;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  bool ok = ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;KR;;;WD)", SDDL_REVISION_1, &descriptor,
                                                                 nullptr) &&
            RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
  LocalFree(descriptor);
  RegCloseKey(key);
  return ok ? 0 : 1;
}
