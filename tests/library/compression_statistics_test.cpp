// The statistics texts shared by the dialog and ombjpeg --report, for byte
// counts on each side of the unit changes and the download-time cases.
#include <gtest/gtest.h>

#include "compression_statistics.h"

namespace {

TEST(CompressionStatistics, SizesInDecimalThousands) {
  struct Case {
    uint32_t bytes;
    const char* original;
    const char* compressed;
  };
  const Case cases[] = {
      {0, "0 bytes ", "0 bytes "},
      {999, "999 bytes ", "999 bytes "},
      {1000, "1,000 Kb ", " 1,000 Kb "},
      {5007, "5,007 Kb ", " 5,007 Kb "},
      {12345, "12,345 Kb ", " 12,345 Kb "},
      {999999, "999,999 Kb ", " 999,999 Kb "},
      {1000000, "1,000 Mb ", " 1,000 Mb "},
      {1234567, "1,234 Mb ", " 1,234 Mb "},
      {36000999, "36,000 Mb ", " 36,000 Mb "},
      {4294967295u, "4294,967 Mb ", " 4294,967 Mb "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(omb_stats::OriginalSizeText(c.bytes), c.original);
    EXPECT_EQ(omb_stats::CompressedSizeText(c.bytes), c.compressed);
  }
}

TEST(CompressionStatistics, RatioAndDownloadTime) {
  EXPECT_EQ(omb_stats::RatioText(1000, 300), " 3.33");
  EXPECT_EQ(omb_stats::RatioText(36000000, 1234567), " 29.16");
  struct Case {
    uint32_t bytes, bps;
    const char* text;
  };
  const Case cases[] = {
      {200000, 28800, "55 sec "},             // T = 55
      {3000000, 2400, " 2 hours 46 min"},     // T = 10000
      {1000000, 2400, " 55 min 33 sec"},      // T = 3333
      {3000, 33600, "<1 sec "},               // T = 0
      {1000, 33600, "<1 sec "},
      {4200, 33600, "1 sec "},                // exactly one second
      {450000, 60000, " 1 min 0 sec"},        // exactly one minute
      {1350000, 3000, " 1 hours 0 min"},      // exactly one hour
      {600000000, 33600, " 39 hours 40 min"}, // bytes x 8 beyond 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " at " + std::to_string(c.bps));
    EXPECT_EQ(omb_stats::DownloadTimeText(c.bytes, c.bps), c.text);
  }
}

}  // namespace
