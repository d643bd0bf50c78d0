// ombjpeg's target size and report give, natively, what the Windows build
// must give too (support/ombjpeg_cross_build_runs.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/cli_runner.h"
#include "support/ombjpeg_cross_build_runs.h"

namespace {

using omb_test::Quote;

// Every run goes through the command line: its generated pixels are written to a file, encoded
// with its own options, and the printed report, the JPEG's length and its checksum are compared
// with the pinned values.
TEST(OmbjpegCrossBuild, TargetSizeAndReportAsPinned) {
  for (const omb_test::CrossBuildRun& run : omb_test::CrossBuildRuns()) {
    SCOPED_TRACE(run.name);
    const std::string in = omb_test::OutputPath(run.gray ? "cross-build.pgm" : "cross-build.ppm");
    const std::string out = omb_test::OutputPath("cross-build.jpg");
    const std::vector<uint8_t> input = omb_test::CrossBuildInput(run.gray);
    std::FILE* f = std::fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
    std::string arguments = "encode " + Quote(in) + " " + Quote(out);
    for (const std::string& option : run.options) arguments += " " + Quote(option);
    const auto r = omb_test::RunOmbjpeg(arguments);
    // The output path is the same for every run, so a failed encode ends the test before a JPEG
    // left by an earlier run could be compared.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, run.standardOutput);
    const std::vector<uint8_t> jpeg = omb_test::ReadFileBytes(out);
    EXPECT_EQ(jpeg.size(), run.jpegBytes);
    // The checksum found is printed in hexadecimal when it differs.
    EXPECT_EQ(omb_test::FileCrc(jpeg), run.jpegCrc) << std::hex << omb_test::FileCrc(jpeg);
  }
}

}  // namespace
