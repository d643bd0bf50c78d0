// Where a run writes the thumbnail: beside the image, named by the name
// expansion, which stays a name fragment whether recorded or stored.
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

// Both files are compared byte for byte with what ombjpeg.exe makes from the same settings. The
// recording is checked apart from that: filter and format write the thumbnail but record 'Tmb ' as
// 0.
TEST(SilentRun, ThumbnailBesideTheImageAndRecordingsOfFilterAndFormatAskForNone) {
  // The thumbnail name is the image name up to its first dot, then the expansion, then .jpg:
  // photo.final.jpg with _thumbnail gives photo_thumbnail.jpg.
  const struct {
    const char* module;
    const char* imageName;
    const char* suffix;
    const char* thumbnailName;
    const char* recordedThumbnail;
  } cases[] = {
      {run_test::kExport, "photo.final.jpg", "_thumbnail", "photo_thumbnail.jpg", "'Tmb ' bool 1"},
      {run_test::kFilter, "photo.jpg", "-small", "photo-small.jpg", "'Tmb ' bool 0"},
      {run_test::kFormat, "photo.jpg", "_thumbnail", "photo_thumbnail.jpg", "'Tmb ' bool 0"},
      // An empty expansion would name the image itself: the default is used.
      {run_test::kExport, "photo.jpg", "", "photo_thumbnail.jpg", "'Tmb ' bool 1"},
      // Another extension keeps the names apart even with an empty expansion.
      {run_test::kFormat, "photo.jpeg", "", "photo.jpg", "'Tmb ' bool 0"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.module) + " " + test.imageName + " '" + test.suffix + "'");
    ScratchFolder scratch("thumb");
    const std::string image = scratch / "source.ppm";
    run_test::WritePatternImage(image, 64, 40, false);
    Settings settings;
    settings.thumbnail = true;
    settings.suffix = test.suffix;
    // Differs from the default of 50, so a run that ignored the recorded position could not pass
    // unnoticed. The 64 x 40 image is wider in proportion than the 24 x 16 thumbnail, which gives
    // the cut something to place.
    settings.cutPosition = 30;
    const std::string target = scratch / test.imageName;
    HostRun run = RunModule(test.module, With(SilentTo(test.module, target, settings, scratch),
                                              {"--image", image}));
    EXPECT_EQ(ResultOf(run, RunSelector(test.module)), 0) << run.Output();
    EXPECT_EQ(ReadFileBytes(target), run_test::ReferenceJpeg(image, settings, scratch.path()));
    const std::vector<uint8_t> thumbnail = ReadFileBytes(scratch / test.thumbnailName);
    EXPECT_EQ(thumbnail, run_test::ReferenceThumbnail(image, settings, scratch.path()));
    omb_test::ParsedJpeg parsed = omb_test::ParseJpegSegments(thumbnail);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // 0xC0 marks a baseline frame, as thumbProgressive is left false; a progressive one would be
    // 0xC2.
    const auto frames = parsed.All(0xC0);
    ASSERT_EQ(frames.size(), 1u);
    const std::vector<uint8_t>& sof = frames[0]->payload;
    // The payload starts with the sample precision, then height and width, each high byte first:
    // 16 is 0x00, 0x10.
    EXPECT_EQ((sof[1] << 8) | sof[2], settings.thumbHeight);
    EXPECT_EQ((sof[3] << 8) | sof[4], settings.thumbWidth);
    EXPECT_NE(RecordedText(scratch).find(test.recordedThumbnail), std::string::npos)
        << RecordedText(scratch);
  }
}

// The recording without its 'Texp' line: the stored expansion stays.
std::string WithoutExpansion(const std::string& recording) {
  // Cuts from the key to the end of the text, which removes one line only because Recording writes
  // 'Texp' last.
  const size_t line = recording.find("'Texp'");
  return line == std::string::npos ? recording : recording.substr(0, line);
}

// Separators, dots and colons are dropped from the expansion and the rest is kept, so C:\x:y
// becomes Cxy. The run must use the reduced text for the file name and also store it.
TEST(ThumbnailName, AnExpansionIsANameFragmentWhetherRecordedOrStored) {
  // Taken literally, small.jpg with \..\small would give small\..\small.jpg, which is the image
  // itself. With the fragment the name is smallsmall.jpg.
  const struct {
    const char* name;
    bool stored;  // in the registry and not in the recording
    const char* imageName;
    const char* expansion;
    const char* thumbnailName;  // in the image's folder
    const char* fragment;       // what the run stores
  } cases[] = {
      {"recorded, resolving to the image", false, "small.jpg", "\\..\\small", "smallsmall.jpg", "small"},
      {"stored, resolving to the image", true, "small.jpg", "\\..\\small", "smallsmall.jpg", "small"},
      {"recorded, outside the folder", false, "photo.jpg", "\\..\\..\\escaped", "photoescaped.jpg",
       "escaped"},
      {"stored, outside the folder", true, "photo.jpg", "\\..\\..\\escaped", "photoescaped.jpg", "escaped"},
      {"a drive and a stream", false, "photo.jpg", "C:\\x:y", "photoCxy.jpg", "Cxy"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case starts without settings, so the fragment checked at the end cannot come from the
    // case before.
    run_test::ForgetStoredSettings();
    ScratchFolder scratch("thumb-name");
    // Where photo\..\..\escaped.jpg would land: one level above the scratch folder. A file left
    // there by an earlier run is deleted first, or the check below would fail for the wrong
    // reason.
    const std::string outside = scratch.path() + "\\..\\escaped.jpg";
    DeleteFileA(outside.c_str());
    const std::string image = scratch / "source.ppm";
    run_test::WritePatternImage(image, 64, 40, false);
    Settings settings;
    settings.thumbnail = true;
    settings.suffix = test.expansion;
    const std::string target = scratch / test.imageName;
    std::vector<std::string> arguments =
        With(SilentTo(run_test::kExport, target, settings, scratch), {"--image", image});
    if (test.stored) {
      // Replaces the replay.txt that SilentTo just wrote. Without 'Texp' in it, the expansion has
      // to come from the registry value stored next.
      WriteText(scratch / "replay.txt", WithoutExpansion(Recording(settings, target)));
      run_test::StoreValue("Thumbnail name expansion", REG_SZ, StoredText(test.expansion));
    }
    HostRun run = RunModule(run_test::kExport, arguments);
    EXPECT_EQ(ResultOf(run, "start"), 0) << run.Output();
    EXPECT_EQ(ReadFileBytes(target), run_test::ReferenceJpeg(image, settings, scratch.path()));
    EXPECT_EQ(ReadFileBytes(scratch / test.thumbnailName),
              run_test::ReferenceThumbnail(image, settings, scratch.path()));
    EXPECT_FALSE(FileExists(outside));
    // The scratch folder's destructor does not reach this path, so a file that did escape is
    // removed here.
    DeleteFileA(outside.c_str());
    const std::vector<uint8_t> stored = run_test::StoredValue("Thumbnail name expansion");
    // The comparison ends at the first zero byte, so padding after the fragment does not matter.
    EXPECT_STREQ(reinterpret_cast<const char*>(stored.data()), test.fragment);
  }
  // Leaves no odd expansion behind for tests that run later.
  run_test::ForgetStoredSettings();
}

}  // namespace
}  // namespace run_test
