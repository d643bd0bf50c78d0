// The ranges of the dialog's numeric settings and how typed text is read.
// Portable: no window code, tested natively.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TWriteInfo;

namespace dialog {

constexpr int kQualityMin = 0;
constexpr int kQualityMax = 255;
constexpr int kSharpenMax = 100;
constexpr int32_t kPreviewDelayMin = 1;
constexpr int32_t kPreviewDelayMax = 1000000;
constexpr int32_t kCutPositionMax = 100;

// Text read as a signed decimal number: optional blanks, an optional sign,
// digits; anything after the digits is ignored. No digits read as 0; values
// beyond the 32-bit range saturate, so an overlong number still reads as
// "too large" rather than as garbage.
int32_t ParseSigned(const char* text);
// The same without a sign: text that does not start with a digit reads as 0.
uint32_t ParseUnsigned(const char* text);

int ClampQuality(int32_t value);       // 0 .. 255
int ClampSharpen(uint32_t value);      // .. 100
int32_t ClampPreviewDelay(int32_t value);  // 1 .. 1000000

// A record that came from a script or the stored settings, limited to what
// the dialog lets a user choose: qualities 0..255, sharpen 0..100 and the
// flags as 0 or 1. The fields no one edits stay as they are.
void LimitToDialog(TWriteInfo& settings);
// The thumbnail's sides of a record from 10 (the image's side when that is
// smaller) to the image's side, as the thumbnail page limits typed sides.
void LimitThumbnailSides(TWriteInfo& settings, int32_t imageWidth, int32_t imageHeight);
int32_t ClampCutPosition(int32_t value);  // 0 .. 100
uint8_t AsFlag(uint8_t value);            // 0 or 1

// Index of the first entry that begins with the decimal text of speed,
// letters compared without case; -1 when none does.
int FindModemSpeedEntry(const std::vector<std::string>& entries, int32_t speed);

}  // namespace dialog
