// Numbers of the setup program's resources. Shared by setup.rc and the code.
#pragma once

// Dialogs
#define IDD_WELCOME 10001
#define IDD_COMPONENTS 10002
#define IDD_COMPLETE 107

// Bitmaps
#define IDB_SETUP_LOGO 106

// Controls of the welcome dialog
#define IDC_LICENSE 1000
#define IDC_UNINSTALL 1001

// Controls of the components and folder dialog (also IDC_LICENSE, IDHELP)
#define IDC_EXPORT_PLUGIN 1001
#define IDC_FORMAT_PLUGIN 1002
#define IDC_FILTER_PLUGIN 1003
#define IDC_FOLDER 1004
#define IDC_BROWSE 1005
#define IDC_FOLDER_HINT 1006

// The package's files, by the number the setup checks and copies them by
#define IDS_FILE_FORMAT_PLUGIN 1
#define IDS_FILE_EXPORT_PLUGIN 2
#define IDS_FILE_FILTER_PLUGIN 3
#define IDS_FILE_LIBRARY 4
#define IDS_FILE_UNINSTALLER 6
#define IDS_FILE_HELP 7
#define IDS_FILE_INF 8
// The compiler's runtime that the library and the modules load, under the
// package's own names
#define IDS_FILE_RUNTIME_UNWINDER 9
#define IDS_FILE_RUNTIME_CXX 10

// Texts
#define IDS_APP_TITLE 100
#define IDS_BACKGROUND_TITLE 101
#define IDS_BACKGROUND_FOOTER 102
#define IDS_COMPONENTS_MISSING 103
#define IDS_WARNING_CAPTION 104
#define IDS_SETUP_CAPTION 105
#define IDS_SETUP_ERROR_CAPTION 106
#define IDS_FILES_REMOVED 107
#define IDS_NO_HOST_HINT 108
#define IDS_CREATE_FOLDER 109
#define IDS_CANNOT_CREATE_FOLDER 110
#define IDS_IGNORE_ERRORS 111
#define IDS_CANNOT_COPY 112
#define IDS_REGISTRY_DENIED 113
#define IDS_BROWSE_TITLE 114
#define IDS_PRODUCT_NAME 115
#define IDS_WELCOME_TITLE 116
#define IDS_COMPONENTS_TITLE 117
#define IDS_COMPLETE_TITLE 118
#define IDS_FOLDER_NOT_ABSOLUTE 119
