// The statistics texts shared by the dialog's pages and ombjpeg --report,
// blanks included: byte counts on each side of the unit changes, the ratio
// and the download-time forms.
#include <gtest/gtest.h>

#include "compression_statistics.h"

namespace {

using omb_stats::CompressedSizeText;
using omb_stats::DownloadTimeText;
using omb_stats::OriginalSizeText;
using omb_stats::RatioText;

// The counts step by thousands, not 1024: below 1,000 the text is plain bytes, below 1,000,000 it
// is Kb with all digits, and from there Mb with the last three digits cut off, so 1234567 gives
// "1,234 Mb ". Only one comma is ever placed, hence "4294,967 Mb ". The compressed text differs by
// a leading blank, which the bytes form lacks.
TEST(CompressionStatistics, SizesInMillionsThousandsOrBytes) {
  struct Case {
    const char* name;
    uint64_t bytes;
    const char* original;
    const char* compressed;
  };
  const Case cases[] = {
      {"millions with the thousands group", 1234567, "1,234 Mb ", " 1,234 Mb "},
      {"thousands with the units group", 12345, "12,345 Kb ", " 12,345 Kb "},
      {"thousands keep their zeros", 5007, "5,007 Kb ", " 5,007 Kb "},
      {"plain bytes", 999, "999 bytes ", "999 bytes "},
      {"exactly a thousand", 1000, "1,000 Kb ", " 1,000 Kb "},
      {"the last thousands", 999999, "999,999 Kb ", " 999,999 Kb "},
      {"exactly a million", 1000000, "1,000 Mb ", " 1,000 Mb "},
      {"a million and some bytes drops them", 1000999, "1,000 Mb ", " 1,000 Mb "},
      {"nothing", 0, "0 bytes ", "0 bytes "},
      {"the largest 32-bit count", 4294967295u, "4294,967 Mb ", " 4294,967 Mb "},
      {"beyond 32 bits", 36000000000ull, "36000,000 Mb ", " 36000,000 Mb "},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(OriginalSizeText(test.bytes), test.original);
    EXPECT_EQ(CompressedSizeText(test.bytes), test.compressed);
  }
}

// The quotient is rounded, not cut: 6480000 / 1013000 is 6.3968 and must print as 6.40.
TEST(CompressionStatistics, RatioWithTwoDecimals) {
  EXPECT_EQ(RatioText(6480000, 1013000), " 6.40");
  EXPECT_EQ(RatioText(1000, 3000), " 0.33");
  EXPECT_EQ(RatioText(1000, 300), " 3.33");
  EXPECT_EQ(RatioText(36000000, 1234567), " 29.16");
  EXPECT_EQ(RatioText(5, 2), " 2.50");
  EXPECT_EQ(RatioText(1000, 0), " 0.00") << "no division by zero";
}

TEST(CompressionStatistics, DownloadTimeInWholeSeconds) {
  struct Case {
    const char* name;
    uint64_t bytes;
    int32_t speed;
    const char* text;
  };
  // Seconds are bytes * 8 / speed, cut to a whole number: 200000 * 8 / 28800 = 55.6 gives 55. Only
  // the two largest units are printed, so 10000 s loses its last 40 seconds. 600000000 bytes are
  // 4.8e9 bits, which would wrap in 32-bit arithmetic.
  const Case cases[] = {
      {"seconds only (55 s)", 200000, 28800, "55 sec "},
      {"hours and minutes (10000 s)", 3000000, 2400, " 2 hours 46 min"},
      {"minutes and seconds (3333 s)", 1000000, 2400, " 55 min 33 sec"},
      {"under a second", 3000, 33600, "<1 sec "},
      {"a thousand bytes", 1000, 33600, "<1 sec "},
      {"exactly one minute", 216000, 28800, " 1 min 0 sec"},
      {"exactly one minute, another speed", 450000, 60000, " 1 min 0 sec"},
      {"exactly one hour", 1080000, 2400, " 1 hours 0 min"},
      {"one second", 4200, 33600, "1 sec "},
      {"no overflow of the bit count", 600000000, 2400, " 555 hours 33 min"},
      {"bits beyond 32 at the default speed", 600000000, 33600, " 39 hours 40 min"},
      {"a speed of zero gives no estimate", 1000, 0, ""},
      {"a negative speed gives no estimate", 1000, -2400, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(DownloadTimeText(test.bytes, test.speed), test.text);
  }
  EXPECT_EQ(omb_stats::DownloadSeconds(1000000, 2400), 3333u);
  // A speed of zero also yields 0 seconds, so the text function must tell it apart from a real
  // time under a second: the one prints nothing, the other "<1 sec ".
  EXPECT_EQ(omb_stats::DownloadSeconds(1000000, 0), 0u);
}

TEST(CompressionStatistics, UnpaddedImageBytes) {
  // Here 3 * 1800 * 1200 = 6480000. The 8-bit case gives 5 * 3 = 15, where a stored DIB would take
  // 24 bytes because each row is padded to 8.
  EXPECT_EQ(omb_stats::UnpaddedImageBytes(24, 1800, 1200), 6480000u);
  EXPECT_EQ(omb_stats::UnpaddedImageBytes(8, 5, 3), 15u) << "no row padding";
  EXPECT_EQ(omb_stats::UnpaddedImageBytes(24, 32767, 32767), 3221028867ull) << "beyond 32 bits";
  EXPECT_EQ(omb_stats::UnpaddedImageBytes(24, 0, 10), 0u);
}

TEST(CompressionStatistics, DownloadLabel) {
  // The speed is written as plain digits, without the comma used in the size texts.
  EXPECT_EQ(omb_stats::DownloadLabelText(33600), "Download time (33600 bps):");
  EXPECT_EQ(omb_stats::DownloadLabelText(57600), "Download time (57600 bps):");
}

}  // namespace
