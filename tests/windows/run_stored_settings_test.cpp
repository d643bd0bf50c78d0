// Runs that start from stored settings no dialog allows: the values are
// limited and the compression dialog still opens.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "run_test_support.h"
#include "support/jpeg_markers.h"

namespace run_test {
namespace {

using omb_test::ReadFileBytes;
using shell_test::HostRun;

TEST(StoredSettings, ValuesNoDialogAllowsAreLimitedAndTheDialogStillOpens) {
  // A scripted run may store a 65535 x 65535 thumbnail; a hand-edited
  // registry any byte as a flag.
  run_test::ForgetStoredSettings();
  ScratchFolder scratch("stored-limits");
  const std::string image = scratch / "source.ppm";
  run_test::WritePatternImage(image, 64, 40, false);
  std::vector<uint8_t> parameters = {1, 0, 0, 0, 0x61, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  parameters.resize(32, 0);
  parameters[24] = 0xFF;  // progressive
  run_test::StoreValue("Image parameters", REG_BINARY, parameters);
  parameters[4] = 0xFF;
  run_test::StoreValue("Thumbnail parameters", REG_BINARY, parameters);
  WriteText(scratch / "start.txt", "'Lmnc' long 12\n'Chrm' long 34\n");
  const std::string target = scratch / "chosen.jpg";
  HostRun run = RunModule(run_test::kExport,
                          {"--image", image, "--play", "1", "--replay", scratch / "start.txt",
                           "--dialog", "ok", "--save-as", target});
  EXPECT_EQ(ResultOf(run, "start"), 0) << run.Output();
  EXPECT_TRUE(Messages(run).empty()) << run.Output();
  EXPECT_EQ(run.LinesStartingWith("compression answer=ok").size(), 1u) << run.Output();
  EXPECT_TRUE(FileExists(target));
  // No larger than the image, which the thumbnail fits inside.
  const std::vector<uint8_t> thumbnail = ReadFileBytes(scratch / "chosen_thumbnail.jpg");
  omb_test::ParsedJpeg parsed = omb_test::ParseJpegSegments(thumbnail);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  const auto frames = parsed.All(0xC2);
  ASSERT_EQ(frames.size(), 1u) << "a progressive thumbnail";
  const std::vector<uint8_t>& sof = frames[0]->payload;
  EXPECT_EQ((sof[1] << 8) | sof[2], 40);
  EXPECT_EQ((sof[3] << 8) | sof[4], 64);
  // What OK stored: the flags as 0 or 1, the sides within the image.
  const std::vector<uint8_t> storedImage = run_test::StoredValue("Image parameters");
  const std::vector<uint8_t> storedThumb = run_test::StoredValue("Thumbnail parameters");
  ASSERT_EQ(storedImage.size(), 32u);
  ASSERT_EQ(storedThumb.size(), 32u);
  EXPECT_EQ(storedImage[4], 1);
  EXPECT_EQ(storedImage[24], 1);
  EXPECT_EQ(storedThumb[4], 1);
  EXPECT_EQ(storedThumb[24], 1);
  EXPECT_EQ(storedThumb[6] | (storedThumb[7] << 8), 64);
  EXPECT_EQ(storedThumb[8] | (storedThumb[9] << 8), 40);
  run_test::ForgetStoredSettings();
}

}  // namespace
}  // namespace run_test
