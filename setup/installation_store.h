// The installation record's list of installed files, kept beside "AppPath"
// in the product key: written by the setup after an installation, read by
// the setup when it installs again and by the uninstaller, which removes
// only what it names.
#pragma once

#include <string>
#include <vector>

namespace setup {

inline constexpr char kInstalledFilesValue[] = "InstalledFiles";

// The full paths of the installed files; false when the record has none.
bool ReadInstalledFiles(std::vector<std::string>* files);
// The list as the REG_MULTI_SZ data the setup stores.
std::string InstalledFilesData(const std::vector<std::string>& files);

}  // namespace setup
