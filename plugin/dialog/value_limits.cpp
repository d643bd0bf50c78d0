/*
 * Reads numbers from text and forces settings into the ranges the dialog offers. Out-of-range
 * input is moved to the nearest bound rather than reported, so callers get a usable value without
 * an error path. The functions share no state and can be called in any order.
 */
#include "dialog/value_limits.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "dialog/thumbnail_rules.h"
#include "ombjplug/write_info.h"

namespace dialog {
namespace {

// Reads digits from text onwards into a value saturating at limit.
uint64_t ReadDigits(const char* text, uint64_t limit) {
  uint64_t value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    value = value * 10 + static_cast<uint64_t>(*text - '0');
    // Held at limit after each digit, value never exceeds 32 bits before the next multiplication,
    // so the 64-bit product cannot wrap however long the text is.
    if (value > limit) value = limit;
  }
  return value;
}

const char* SkipBlanks(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  return text;
}

}  // namespace

int32_t ParseSigned(const char* text) {
  if (!text) return 0;
  text = SkipBlanks(text);
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  // Negated in 64 bits because 2147483648 has no positive int32_t form: "-3000000000" gives
  // -2147483648.
  if (negative) return static_cast<int32_t>(-static_cast<int64_t>(ReadDigits(text, 0x80000000u)));
  return static_cast<int32_t>(ReadDigits(text, INT32_MAX));
}

uint32_t ParseUnsigned(const char* text) {
  if (!text) return 0;
  return static_cast<uint32_t>(ReadDigits(SkipBlanks(text), UINT32_MAX));
}

int ClampQuality(int32_t value) { return static_cast<int>(std::clamp<int32_t>(value, kQualityMin, kQualityMax)); }

int ClampSharpen(uint32_t value) { return static_cast<int>(std::min<uint32_t>(value, kSharpenMax)); }

int32_t ClampPreviewDelay(int32_t value) {
  return std::clamp<int32_t>(value, kPreviewDelayMin, kPreviewDelayMax);
}

namespace {

uint16_t LimitSide(uint16_t side, int32_t imageSide) {
  // The image's side wins over the minimum: a stored 4 with an image side of 6 is raised to 10,
  // then cut to 6. The upper bound keeps the cast to uint16_t lossless.
  const int32_t largest = std::clamp<int32_t>(imageSide, 1, UINT16_MAX);
  return static_cast<uint16_t>(std::min<int32_t>(std::max<int32_t>(side, kMinThumbnailSide), largest));
}

}  // namespace

void LimitToDialog(TWriteInfo& settings) {
  settings.lumQuality = static_cast<int16_t>(ClampQuality(settings.lumQuality));
  settings.chromQuality = static_cast<int16_t>(ClampQuality(settings.chromQuality));
  // Clamped as a signed value: through ClampSharpen's unsigned parameter -1 would turn into
  // 4294967295 and come out as 100 instead of 0.
  settings.sharpen = static_cast<int16_t>(std::clamp<int>(settings.sharpen, 0, kSharpenMax));
  settings.createThumbnail = AsFlag(settings.createThumbnail);
  settings.progressive = AsFlag(settings.progressive);
}

void LimitThumbnailSides(TWriteInfo& settings, int32_t imageWidth, int32_t imageHeight) {
  settings.thumbWidth = LimitSide(settings.thumbWidth, imageWidth);
  settings.thumbHeight = LimitSide(settings.thumbHeight, imageHeight);
}

int32_t ClampCutPosition(int32_t value) { return std::clamp<int32_t>(value, 0, kCutPositionMax); }

uint8_t AsFlag(uint8_t value) { return value ? 1 : 0; }

int FindModemSpeedEntry(const std::vector<std::string>& entries, int32_t speed) {
  const std::string wanted = std::to_string(speed);
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    // std::equal below reads wanted.size() characters of entry, so shorter entries must be skipped
    // first.
    if (entry.size() < wanted.size()) continue;
    const bool begins = std::equal(wanted.begin(), wanted.end(), entry.begin(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    if (begins) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace dialog
