// The package's registry key under HKEY_LOCAL_MACHINE: the plug-ins' stored
// settings (TConfigParam) and the installation record that setup writes and
// the uninstaller reads. The one definition for the library, setup, the
// uninstaller and the tests; registry key names are compared without case.
#pragma once

namespace ombj {

inline constexpr char kSettingsKey[] = "software\\Ombrel Technologies\\Ombrel JPEG plug-in\\2.1";

}  // namespace ombj
