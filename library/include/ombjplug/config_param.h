// The settings that survive from one export to the next, kept in the
// registry under HKEY_LOCAL_MACHINE, and the context-help handler of the
// plug-ins' dialogs. Windows only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ombjplug/export.h"
#include "ombjplug/win_types.h"
#include "ombjplug/write_info.h"

// Constructing one loads the stored settings (defaults where none are
// stored); destroying it stores them all, changed or not. Registry failures
// are silent: the defaults stay, or the save is lost.
class OMBJ_API TConfigParam {
 public:
  TConfigParam();
  ~TConfigParam();
  TConfigParam& operator=(const TConfigParam& other);
  // A copy would store the settings a second time when it is destroyed.
  TConfigParam(const TConfigParam&) = delete;

  TWriteInfo imageParams;     // write parameters of the image
  TWriteInfo thumbParams;     // write parameters of the thumbnail
  char thumbnailSuffix[200];  // added to the image's base name; NUL-terminated
  // "Plugin options": these 20 bytes are stored as one value.
  int32_t previewDelay;       // auto-preview delay, milliseconds
  int32_t modemSpeed;         // bits per second, for the download-time estimate
  int32_t smartCutPosition;   // 0..100
  uint8_t fitThumbnail;       // "Fit to thumbnail size"
  uint8_t smartCut;           // "Smart cut" (else "Discard aspect ratio")
  uint8_t autoPreview;        // "Auto preview"
  uint8_t separateQuality;    // "Separate quality settings"
  uint8_t lockSliders;        // "Lock image && thumbnail sliders"
  uint8_t reservedOptions[3];

 private:
  void RestoreConfig();
  void SaveConfig();
  void ReadValue(HKEY key);
  void WriteValue(HKEY key);
};

// WM_HELP of every plug-in dialog: shows the pop-up help topic of the
// control the record names. Returns WinHelp's result; FALSE for a null record.
OMBJ_API BOOL OnHelpInfo(HELPINFO* info);
