// The settings record of one write and the process-wide progress record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ombjplug/export.h"

// 32 bytes, little-endian, stored whole in the registry: keep the layout.
#pragma pack(push, 1)
struct TWriteInfo {
  int32_t version;          // not read; 1 by default
  uint8_t createThumbnail;  // plug-ins: also write a thumbnail file
  uint8_t reserved5;
  uint16_t thumbWidth;      // plug-ins: default 100
  uint16_t thumbHeight;     // plug-ins: default 100
  uint8_t reserved10[2];
  int32_t finalWriteMark;   // not read; the export run stores 10 before its final writes
  int16_t lumQuality;       // 0 finest .. 255 coarsest
  int16_t chromQuality;     // same scale
  int16_t previewWord;      // not read by the encoder; cleared before a preview write
  uint8_t previewByte;      // not read by the encoder; cleared before a preview write
  uint8_t scriptedFlag;     // not read by the encoder; set by the scripting reader
  uint8_t progressive;      // non-zero: progressive
  uint8_t reserved25;
  int16_t sharpen;          // 0..100, detail preservation in the quantizer
  uint8_t reserved28[4];
};
#pragma pack(pop)

static_assert(sizeof(TWriteInfo) == 32, "TWriteInfo is 32 bytes");
static_assert(offsetof(TWriteInfo, createThumbnail) == 4, "layout");
static_assert(offsetof(TWriteInfo, thumbWidth) == 6, "layout");
static_assert(offsetof(TWriteInfo, thumbHeight) == 8, "layout");
static_assert(offsetof(TWriteInfo, finalWriteMark) == 12, "layout");
static_assert(offsetof(TWriteInfo, lumQuality) == 16, "layout");
static_assert(offsetof(TWriteInfo, chromQuality) == 18, "layout");
static_assert(offsetof(TWriteInfo, previewWord) == 20, "layout");
static_assert(offsetof(TWriteInfo, previewByte) == 22, "layout");
static_assert(offsetof(TWriteInfo, scriptedFlag) == 23, "layout");
static_assert(offsetof(TWriteInfo, progressive) == 24, "layout");
static_assert(offsetof(TWriteInfo, sharpen) == 26, "layout");

typedef void(OMBJ_CDECL* ProgressCallback)(int done, int total);

struct tagProgressData {
  ProgressCallback progressCallback;  // called with (percent, 100); null: no calls
  uint32_t reserved;
  int32_t percent;   // progress so far, normally 0..100
  int32_t enabled;   // steps happen only when non-zero
  uint8_t cancel;    // non-zero at a step: the running loop throws TOBError 1032
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(tagProgressData, percent) == 8, "layout");
static_assert(offsetof(tagProgressData, enabled) == 12, "layout");
static_assert(offsetof(tagProgressData, cancel) == 16, "layout");
#endif

extern "C" OMBJ_API tagProgressData ProgressData;
