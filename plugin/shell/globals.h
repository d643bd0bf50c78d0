// The globals block of a module (TPluginGlobals), the one module-wide
// pointer every part of the shell and the dialog reaches it through, and the
// handle in which the block survives between host calls.
#pragma once

#include <cstdint>

#include "ombjplug/win_types.h"
#include "ombjplug/write_info.h"
#include "shell/host_api.h"

class TConfigParam;
class TNim;
class TMemoryStream;

constexpr int kOutputPathSize = 4096;

// Zero when a module is first called. Members that point to memory are only
// valid within the call that set them; outputPath carries the format
// module's file name from its options call to its write call.
struct TPluginGlobals {
  int16_t result;        // handed to the host when the call ends; 0 at its start
  void* hostRecord;      // ExportRecord, FilterRecord or FormatRecord of the call
  host::Handle pathHandle;  // output path text for recording and playback; null: none
  char outputPath[kOutputPathSize];
  TWriteInfo imageSettings;
  TWriteInfo thumbSettings;
  TConfigParam* config;
  BITMAPINFOHEADER* imageDib;      // packed DIB of the acquired image
  void* previewBits;               // reconstruction buffer, which also holds the preview encoder's coefficients
  // The preview members: thumbDib, thumbPreviewBits, thumbResampled,
  // previewEncoder and previewStream are made, used and freed only by the
  // compression dialog (dialog::TPreviewMembers) and null outside it; the
  // run's final thumbnail write uses thumbDib and thumbResampled only
  // within its own call.
  BITMAPINFOHEADER* thumbDib;      // thumbnail being shown or written
  void* thumbPreviewBits;          // reconstruction buffer of the thumbnail
  BITMAPINFOHEADER* thumbResampled;  // resampled image before cutting
  TNim* previewEncoder;
  TMemoryStream* previewStream;
  uint8_t hostKnown;               // 1: the host application was identified
};

namespace shell {

// The module's own copy of the block for the current call.
extern TPluginGlobals* globals;

// The second word of a globals handle: 'FOTO' as a little-endian integer.
constexpr uint32_t kGlobalsHandleTag = host::FourCC("FOTO");

// A globals handle in the two-word layout: the address of a block of two
// 32-bit words, the first pointing to a data block of sizeof(TPluginGlobals)
// bytes, the second kGlobalsHandleTag. Both blocks are movable global memory,
// zero-filled and locked. Null when either allocation fails. Never freed.
intptr_t AllocateGlobalsHandle();

// The data block of a globals handle; null for any value that is not one
// (the two words must lie in a global block, carry the tag and point to a
// global block large enough for the globals). Safe for arbitrary values.
TPluginGlobals* GlobalsBlockOf(intptr_t globalsHandle);

}  // namespace shell
