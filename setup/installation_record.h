// Where the installation is recorded under HKEY_LOCAL_MACHINE: written by
// the setup program, read by it and by the uninstaller, removed by the
// uninstaller's setup information file. The product key is also where the
// plug-ins keep their settings.
#pragma once

#include "ombjplug/settings_key.h"

namespace setup {

inline constexpr auto& kProductKey = ombj::kSettingsKey;
inline constexpr char kAppPathValue[] = "AppPath";
inline constexpr char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ombrel JPEG plug-in";

}  // namespace setup
