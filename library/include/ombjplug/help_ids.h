// The controls of the plug-ins' dialogs that have context help, and the help
// contexts of Ombrel.hlp. Shared by the dialog templates and the dialogs
// (plugin/resources), the library's help table (OnHelpInfo) and the help
// file's generator (tools/helpfile), which reads the IDH_ numbers from here.
// Plain #defines so that the resource compiler can read the file too.
#pragma once

// Options dialog
#define IDC_OPT_LOCK_SLIDERS 1000
#define IDC_OPT_AUTO_PREVIEW 1055
#define IDC_OPT_DELAY 1056
#define IDC_OPT_SEPARATE_QUALITY 1057
#define IDC_OPT_MODEM_SPEED 1059

// Image page
#define IDC_CHROM_SLIDER 1002
#define IDC_LUM_SLIDER 1003
#define IDC_LUM_EDIT 1010
#define IDC_CHROM_EDIT 1011
#define IDC_CREATE_THUMBNAIL 1017
#define IDC_ORIGINAL_SIZE 1022
#define IDC_COMPRESSED_SIZE 1023
#define IDC_RATIO 1024
#define IDC_PROGRESSIVE 1030
#define IDC_CHROM_LABEL 1037
#define IDC_DOWNLOAD_TIME 1052
#define IDC_LUM_LABEL 1062
#define IDC_SINGLE_SLIDER 1064
#define IDC_SINGLE_EDIT 1065
#define IDC_SHARPEN_EDIT 1079

// Thumbnail page
#define IDC_THUMB_WIDTH 1028
#define IDC_THUMB_HEIGHT 1029
#define IDC_THUMBNAIL_SUFFIX 1031
#define IDC_THUMBNAIL_SUFFIX_LABEL 1073
#define IDC_FIT_THUMBNAIL 1082
#define IDC_DISCARD_ASPECT 1083
#define IDC_SMART_CUT 1084
#define IDC_SMART_CUT_POSITION 1085

// Help contexts: the topics the programs open by number
#define IDH_LOGO 1
#define IDH_OPTIONS 4
#define IDH_LICENSE 5
// Pop-up topics of the controls above
#define IDH_QUALITY 100
#define IDH_THUMBNAIL_SUFFIX 101
#define IDH_THUMB_WIDTH 104
#define IDH_THUMB_HEIGHT 105
#define IDH_ORIGINAL_SIZE 106
#define IDH_COMPRESSED_SIZE 107
#define IDH_COMPRESSION_RATIO 108
#define IDH_DOWNLOAD_TIME 109
#define IDH_FIT_THUMBNAIL 110
#define IDH_DISCARD_ASPECT 111
#define IDH_SMART_CUT 112
#define IDH_SMART_CUT_POSITION 113
#define IDH_PROGRESSIVE 114
#define IDH_CREATE_THUMBNAIL 115
#define IDH_SHARPEN 117
#define IDH_SEPARATE_QUALITY 118
#define IDH_LOCK_SLIDERS 119
#define IDH_AUTO_PREVIEW 120
#define IDH_MODEM_SPEED 121
