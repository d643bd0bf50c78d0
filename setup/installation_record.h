// Where the installation is recorded under HKEY_LOCAL_MACHINE: written by
// the setup program, read by it and by the uninstaller, removed by the
// uninstaller's setup information file. The product key is also where the
// plug-ins keep their settings.
#pragma once

namespace setup {

inline constexpr char kProductKey[] = "Software\\Ombrel Technologies\\Ombrel JPEG plug-in\\2.1";
inline constexpr char kAppPathValue[] = "AppPath";
inline constexpr char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ombrel JPEG plug-in";

}  // namespace setup
