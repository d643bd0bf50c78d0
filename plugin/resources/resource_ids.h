// Numbers of the modules' resources. Shared by the .rc files and the code.
#pragma once

// The controls with context help (the pages' quality, sharpen, statistics
// and thumbnail controls, the options dialog's controls) and the help
// contexts, shared with the library's help table: defined there.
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

// Bitmaps
#define IDB_LOGO 114
#define IDB_PAGE_LOGO 122

// Cursors of the preview pane
#define IDCUR_CLOSED_HAND 105
#define IDCUR_OPEN_HAND 107

// Controls of the about box
#define IDC_ABOUT_LOGO 1001
#define IDC_ABOUT_TEXT 1002

// Controls of the compression dialog's frame (dialog 125)
#define IDC_PREVIEW_PROGRESS 1021
#define IDC_STATUS_TEXT 1036
#define IDC_PREVIEW_BUTTON 1008
#define IDC_HELP_BUTTON 1009
#define IDC_OPTIONS_BUTTON 1061
#define IDC_PAGE_TABS 1074
#define IDC_PAGE_PLACE 1078

// Controls of the image and thumbnail pages (dialogs 115 and 126)
#define IDC_PANE_PLACE 1016
#define IDC_SINGLE_LOW_LABEL 1067
#define IDC_SINGLE_HIGH_LABEL 1068
#define IDC_PAGE_LOGO 1070
#define IDC_SHARPEN_SPIN 1080
#define IDC_DOWNLOAD_LABEL 1072

// Controls of the thumbnail page only (dialog 126)
#define IDC_THUMB_SUFFIX 1031
#define IDC_THUMB_SUFFIX_LABEL 1073
#define IDC_THUMB_WIDTH 1028
#define IDC_THUMB_HEIGHT 1029
#define IDC_THUMB_WIDTH_LABEL 1038
#define IDC_THUMB_HEIGHT_LABEL 1039
#define IDC_THUMB_WIDTH_SPIN 1005
#define IDC_THUMB_HEIGHT_SPIN 1006
#define IDC_FIT_THUMBNAIL 1082
#define IDC_DISCARD_ASPECT 1083
#define IDC_SMART_CUT 1084
#define IDC_CUT_SLIDER 1085
#define IDC_CUT_START_LABEL 1001
#define IDC_CUT_END_LABEL 1004

// Controls of the options dialog (dialog 117)
#define IDC_OPT_HELP 1009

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
#define IDS_INTERNAL_ERROR 16117
