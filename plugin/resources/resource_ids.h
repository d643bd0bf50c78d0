// Numbers of the modules' resources. Shared by the .rc files and the code.
#pragma once

// The controls with context help and the help contexts, shared with the
// library's help table.
#include "ombjplug/help_ids.h"

// Plug-in property list (type "PIPL") and scripting terminology (type "AETE").
#define IDR_PLUGIN_RESOURCES 16000

// Dialogs
#define IDD_ABOUT 110
#define IDD_IMAGE_PAGE 115
#define IDD_OPTIONS 117
#define IDD_COMPRESSION 125
#define IDD_THUMBNAIL_PAGE 126
#define IDD_PREVIEW_PANE 127

// Bitmaps and cursors
#define IDB_LOGO 114
#define IDB_PAGE_LOGO 122
#define IDC_CURSOR_CLOSED_HAND 105
#define IDC_CURSOR_OPEN_HAND 107

// Controls of the about box
#define IDC_ABOUT_LOGO 1001
#define IDC_ABOUT_TEXT 1002

// Strings
#define IDS_MODEM_33600 16102
#define IDS_MODEM_28800 16103
#define IDS_MODEM_14400 16104
#define IDS_MODEM_9600 16105
#define IDS_MODEM_2400 16106
#define IDS_TAB_IMAGE 16107
#define IDS_TAB_THUMBNAIL 16108
#define IDS_ERROR_CAPTION 16109
#define IDS_NO_MEMORY 16110
#define IDS_UNSUPPORTED_FORMAT 16111
#define IDS_WRITE_IMAGE_FAILED 16113
#define IDS_WRITE_THUMBNAIL_FAILED 16114
#define IDS_ASK_THUMBNAIL 16115
#define IDS_CONFIRM_CAPTION 16116
