// Numbers of the uninstaller's strings. Shared by uninstall.rc and the code.
#pragma once

#define IDS_CONFIRM 1
#define IDS_CONFIRM_CAPTION 2
#define IDS_CANNOT_OPEN_INF 3
#define IDS_ERROR_CAPTION 4
#define IDS_NOT_REMOVED 5
#define IDS_NOT_REMOVED_ADVICE 6
