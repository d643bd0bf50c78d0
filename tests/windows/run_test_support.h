// Helpers for the tests of whole runs through the test host: a scratch
// folder per test, image and recording files, the reference encoder, and
// reading what a run printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell_test_support.h"
#include "support/test_images.h"

namespace run_test {

// A new empty folder under the temporary folder, removed with its files
// when the object goes.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }
  // The names of the files in it, sorted.
  std::vector<std::string> Files() const;

 private:
  std::string path_;
};

// A PPM (RGB) or PGM (gray) file of the test pattern.
void WritePatternImage(const std::string& path, int width, int height, bool gray);

bool FileExists(const std::string& path);
void WriteText(const std::string& path, const std::string& text);

// The settings of a silent playback, as the lines of a recording.
struct Settings {
  int lum = 10, chrom = 20, sharpen = 0;
  bool progressive = false;
  bool thumbnail = false;
  int thumbLum = 30, thumbChrom = 40, thumbSharpen = 0;
  bool thumbProgressive = false;
  int thumbWidth = 24, thumbHeight = 16;
  bool fit = true, smartCut = true;
  int cutPosition = 50;
  std::string suffix = "_thumbnail";
};
// Every key of a recording but 'Fpin', which is added when path is not empty.
std::string Recording(const Settings& settings, const std::string& path = std::string());

// ombjpeg.exe encode of the image with the settings' image values.
std::vector<uint8_t> ReferenceJpeg(const std::string& image, const Settings& settings,
                                   const std::string& scratch);
// ombjpeg.exe thumbnail of the image with the settings' thumbnail values.
std::vector<uint8_t> ReferenceThumbnail(const std::string& image, const Settings& settings,
                                        const std::string& scratch);

// The result of the call whose log line names the selector (e.g. "start").
int ResultOf(const shell_test::HostRun& run, const std::string& selectorName);
// The texts of the message boxes the robot answered.
std::vector<std::string> Messages(const shell_test::HostRun& run);

// The module files.
constexpr const char* kExport = "OmbJPEGe.8be";
constexpr const char* kFilter = "OmbJPEGf.8bf";
constexpr const char* kFormat = "OmbJPEGi.8bi";

// The test host playing the module silently with --answer, plus arguments.
shell_test::HostRun RunModule(const std::string& module, const std::vector<std::string>& arguments);

// The stored image settings' luminance quality (registry), -1 when none.
int StoredLuminance();
// Rewrites it in the stored settings (the other values as they are), so a
// test can tell whether a run stored its settings.
void StoreLuminance(int lum);

// A value of the stored settings ("Image parameters", ...) as its bytes,
// empty when there is none; and the same written (the key created when
// missing), so a test can start a run from stored values a user could not
// have chosen.
std::vector<uint8_t> StoredValue(const std::string& name);
void StoreValue(const std::string& name, unsigned long type, const std::vector<uint8_t>& bytes);
// Removes the stored settings: the next run starts from the defaults.
void ForgetStoredSettings();

// What a run test's silent playback needs, shared by the run test files.

// The selector whose call does the run, per module.
std::string RunSelector(const std::string& module);

// Arguments that make a module write `target` in a silent playback: the
// recorded path for export and filter, the host's file for the format.
// Writes scratch's replay.txt; the run records into scratch's recorded.txt.
std::vector<std::string> SilentTo(const std::string& module, const std::string& target,
                                  const Settings& settings, const ScratchFolder& scratch);

// The arguments followed by more.
std::vector<std::string> With(std::vector<std::string> arguments, const std::vector<std::string>& more);

// Whether the run recorded any key, and the text it recorded.
bool Recorded(const shell_test::HostRun& run);
std::string RecordedText(const ScratchFolder& scratch);

// A stored text value (the thumbnail name expansion) as its 200 bytes.
std::vector<uint8_t> StoredText(const std::string& text);

// What the settings hold before a run that must not store them.
constexpr int kUnchanged = 7;

constexpr const char* const kModules[] = {kExport, kFilter, kFormat};

}  // namespace run_test
