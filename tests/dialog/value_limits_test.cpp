// Reading typed numbers and the ranges of the dialog's settings.
#include "dialog/value_limits.h"

#include <gtest/gtest.h>

#include "ombjplug/write_info.h"

namespace {

// The text is also the failure message, so a failing row identifies itself.
struct ParseCase {
  const char* text;
  int32_t value;
};

// Leading blanks and one sign are accepted, and reading stops at the first character that is no
// digit, so "12abc" gives 12 and a lone "-" gives 0. Eleven nines exceed 2147483647 and stay at
// that limit.
TEST(ValueLimits, SignedTextSaturatesInsteadOfWrapping) {
  const ParseCase cases[] = {
      {"", 0},         {"abc", 0},      {"42", 42},           {"-7", -7},
      {"  12", 12},    {"300", 300},    {"12abc", 12},        {"99999999999", INT32_MAX},
      {"-99999999999", INT32_MIN},       {"+5", 5},            {"-", 0},
  };
  for (const ParseCase& test : cases) EXPECT_EQ(dialog::ParseSigned(test.text), test.value) << test.text;
  EXPECT_EQ(dialog::ParseSigned(nullptr), 0);
}

// A minus sign makes the whole text read as zero; the C library's strtoul would instead wrap "-5"
// to a huge number.
TEST(ValueLimits, UnsignedTextNotANumberReadsZero) {
  EXPECT_EQ(dialog::ParseUnsigned("250"), 250u);
  EXPECT_EQ(dialog::ParseUnsigned("-5"), 0u);
  EXPECT_EQ(dialog::ParseUnsigned("x1"), 0u);
  EXPECT_EQ(dialog::ParseUnsigned(""), 0u);
  EXPECT_EQ(dialog::ParseUnsigned("99999999999"), UINT32_MAX);
}

// Sharpening is checked at UINT32_MAX because the same bits taken as signed are -1, which would
// end at 0 instead of 100. The preview delay has a floor of 1, not 0.
TEST(ValueLimits, Ranges) {
  EXPECT_EQ(dialog::ClampQuality(300), 255);
  EXPECT_EQ(dialog::ClampQuality(-1), 0);
  EXPECT_EQ(dialog::ClampQuality(128), 128);
  EXPECT_EQ(dialog::ClampSharpen(250), 100);
  EXPECT_EQ(dialog::ClampSharpen(100), 100);
  EXPECT_EQ(dialog::ClampSharpen(0), 0);
  EXPECT_EQ(dialog::ClampSharpen(UINT32_MAX), 100);
  EXPECT_EQ(dialog::ClampPreviewDelay(0), 1) << "an empty box";
  EXPECT_EQ(dialog::ClampPreviewDelay(-50), 1);
  EXPECT_EQ(dialog::ClampPreviewDelay(2000000), 1000000);
  EXPECT_EQ(dialog::ClampPreviewDelay(1500), 1500);
}

// The stored number is compared as text with the start of each entry, so list order decides
// between several matches: 96 finds "9600" at index 3. No match, or an empty list, gives -1.
TEST(ValueLimits, ModemSpeedEntryThatBeginsWithTheStoredSpeed) {
  const std::vector<std::string> entries = {"33600", "28800", "14400", "9600", "2400"};
  EXPECT_EQ(dialog::FindModemSpeedEntry(entries, 33600), 0);
  EXPECT_EQ(dialog::FindModemSpeedEntry(entries, 2400), 4);
  EXPECT_EQ(dialog::FindModemSpeedEntry(entries, 9600), 3);
  EXPECT_EQ(dialog::FindModemSpeedEntry(entries, 57600), -1) << "added by the dialog";
  EXPECT_EQ(dialog::FindModemSpeedEntry(entries, 96), 3) << "the first entry that begins with it";
  EXPECT_EQ(dialog::FindModemSpeedEntry({"56K bps", "56k"}, 56), 0);
  EXPECT_EQ(dialog::FindModemSpeedEntry({}, 2400), -1);
}

}  // namespace

namespace {

// Unlike a typed side, a stored thumbnail side below ten is raised rather than ignored: 3 becomes
// 10. Flags become exactly 0 or 1, whichever nonzero byte was stored.
TEST(ValueLimits, RecordsFromScriptsAndTheRegistryAreLimitedToTheDialogs) {
  TWriteInfo settings{};
  settings.lumQuality = 4464;
  settings.chromQuality = -3;
  settings.sharpen = 300;
  settings.createThumbnail = 0x61;
  settings.progressive = 0xFF;
  settings.thumbWidth = 65535;
  settings.thumbHeight = 3;
  settings.finalWriteMark = 77;  // no one edits it: it stays
  dialog::LimitToDialog(settings);
  dialog::LimitThumbnailSides(settings, 640, 480);
  EXPECT_EQ(settings.lumQuality, 255);
  EXPECT_EQ(settings.chromQuality, 0);
  EXPECT_EQ(settings.sharpen, 100);
  EXPECT_EQ(settings.createThumbnail, 1);
  EXPECT_EQ(settings.progressive, 1);
  EXPECT_EQ(settings.thumbWidth, 640);
  EXPECT_EQ(settings.thumbHeight, 10);
  EXPECT_EQ(settings.finalWriteMark, 77);

  // An image narrower than ten limits the side to the image's.
  dialog::LimitThumbnailSides(settings, 6, 480);
  // This second call starts from the 640 left by the first, and the image's side wins over the
  // floor of ten.
  EXPECT_EQ(settings.thumbWidth, 6);
  EXPECT_EQ(dialog::ClampCutPosition(-70000), 0);
  EXPECT_EQ(dialog::ClampCutPosition(101), 100);
  EXPECT_EQ(dialog::AsFlag(0), 0);
  EXPECT_EQ(dialog::AsFlag(0xFF), 1);
}

}  // namespace
