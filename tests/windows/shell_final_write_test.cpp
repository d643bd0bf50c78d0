// The run's final write of the image in process: it encodes with an encoder
// of its own and leaves the globals' preview members, which only the
// compression dialog sets, as they were, whether it writes a file of its
// own or into a file the host opened.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "ombjplug/ombjplug.h"
#include "run_test_support.h"
#include "shell/final_write.h"
#include "shell/globals.h"
#include "shell/image_dib.h"

namespace {

using run_test::ScratchFolder;

// What the preview members held at every progress step of a write.
std::vector<const void*> encodersSeen;
void OMBJ_CDECL NoteEncoder(int, int) { encodersSeen.push_back(shell::globals->previewEncoder); }

struct WriteCase {
  const char* name;
  std::function<bool(const std::string& path)> write;
};

TEST(FinalWrite, LeavesTheDialogsPreviewMembersAlone) {
  const WriteCase cases[] = {
      {"a file of its own", [](const std::string& path) { return shell::WriteImageFile(path); }},
      {"a file the host opened",
       [](const std::string& path) {
         OFSTRUCT opened{};
         const HFILE file = OpenFile(path.c_str(), &opened, OF_CREATE | OF_WRITE);
         if (file == HFILE_ERROR) return false;
         const bool written = shell::WriteImageToHostFile(static_cast<int32_t>(file));
         _lclose(file);
         return written;
       }},
  };
  ScratchFolder folder("final_write_preview_members");
  TPluginGlobals globals{};
  TPluginGlobals* const before = shell::globals;
  shell::globals = &globals;
  globals.imageDib = shell::NewImageDib(host::kModeRGBColor, host::ImageSize{5, 6});
  ASSERT_TRUE(globals.imageDib);
  globals.previewBits = shell::NewPreviewBuffer(globals.imageDib);
  ASSERT_TRUE(globals.previewBits);
  uint8_t* pixels = shell::DibPixels(globals.imageDib);
  for (uint32_t i = 0; i < globals.imageDib->biSizeImage; ++i) pixels[i] = static_cast<uint8_t>(i * 37);
  globals.imageSettings.version = 1;
  globals.imageSettings.lumQuality = 20;
  globals.imageSettings.chromQuality = 20;

  for (const WriteCase& test : cases) {
    SCOPED_TRACE(test.name);
    encodersSeen.clear();
    ProgressData.progressCallback = NoteEncoder;
    ProgressData.enabled = 1;
    ProgressData.percent = 0;
    EXPECT_TRUE(test.write(folder / "image.jpg"));
    ProgressData.progressCallback = nullptr;
    ASSERT_FALSE(encodersSeen.empty()) << "the write reports its progress";
    for (const void* encoder : encodersSeen) EXPECT_EQ(encoder, nullptr) << "set while writing";
    EXPECT_EQ(globals.previewEncoder, nullptr);
    EXPECT_EQ(globals.previewStream, nullptr);
  }

  shell::FreePreviewBuffer(globals.previewBits);
  FreeDIB(globals.imageDib);
  shell::globals = before;
}

}  // namespace
