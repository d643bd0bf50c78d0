/*
 * Reads typed numbers without overflow and holds settings within their ranges. Both parsers skip
 * blanks and share ReadDigits, which saturates, so a clamp applied afterwards still sees an
 * overlong number as large.
 */
#include "dialog/value_limits.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace dialog {
namespace {

// Reads digits from text onwards into a value saturating at limit.
uint64_t ReadDigits(const char* text, uint64_t limit) {
  uint64_t value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    value = value * 10 + static_cast<uint64_t>(*text - '0');
    // Capping after each digit keeps the next step small: even 4294967295 * 10 + 9 fits in 64
    // bits.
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
  // The negative side reaches one further, to 2147483648, which is negated in 64 bits because it
  // does not fit int32_t as a positive number.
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

int FindModemSpeedEntry(const std::vector<std::string>& entries, int32_t speed) {
  const std::string wanted = std::to_string(speed);
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    // std::equal reads as many characters as wanted has, so shorter entries must be skipped first.
    if (entry.size() < wanted.size()) continue;
    const bool begins = std::equal(wanted.begin(), wanted.end(), entry.begin(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    // Only the beginning is compared, so 2400 also matches an entry starting with 24000; the
    // earlier entry wins.
    if (begins) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace dialog
