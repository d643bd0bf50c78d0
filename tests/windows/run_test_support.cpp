// Helpers for the run tests.
#include "run_test_support.h"

#include "ombjplug/settings_key.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace run_test {
namespace {

// Puts a backslash before each backslash and quote, so a quoted value in a recording does not end
// early: C:\a becomes C:\\a.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::vector<std::string> EncodeOptions(int lum, int chrom, int sharpen, bool progressive) {
  std::vector<std::string> options = {"--lum", std::to_string(lum), "--chrom", std::to_string(chrom),
                                      "--sharpen", std::to_string(sharpen)};
  if (progressive) options.push_back("--progressive");
  return options;
}

// Runs the encoder and hands back the bytes of the file it wrote, or nothing when it exits with an
// error.
std::vector<uint8_t> RunOmbjpeg(std::vector<std::string> arguments, const std::string& output) {
  shell_test::HostRun run = shell_test::RunTestHost("ombjpeg.exe", arguments);
  std::vector<uint8_t> bytes = omb_test::ReadFileBytes(output);
  // Deleted before the exit code is checked, so a failed run leaves no file either and the
  // reference never shows up in a later ScratchFolder::Files().
  DeleteFileA(output.c_str());
  if (run.exitCode != 0) return {};
  return bytes;
}

}  // namespace

// The process id keeps test programs that run at the same time apart. Within one process the same
// name gives the same folder, so two live objects must not share a name.
ScratchFolder::ScratchFolder(const std::string& name) {
  char temp[MAX_PATH] = {};
  GetTempPathA(sizeof temp, temp);
  path_ = std::string(temp) + "omb-run-" + name + "-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() {
  for (const std::string& name : Files()) {
    std::string file = *this / name;
    // DeleteFileA refuses a read-only file, and one file left behind would make RemoveDirectoryA
    // fail, as it removes only empty folders.
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(file.c_str());
  }
  RemoveDirectoryA(path_.c_str());
}

// Lists plain files only; the directory test also drops the "." and ".." entries. A folder that
// cannot be searched gives an empty list.
std::vector<std::string> ScratchFolder::Files() const {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path_ + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  // The search order depends on the file system, and tests compare the whole list.
  std::sort(names.begin(), names.end());
  return names;
}

void WritePatternImage(const std::string& path, int width, int height, bool gray) {
  // Binary mode matters: in text mode Windows would write a sample of value 10 as two bytes and
  // shift the pixels after it.
  std::ofstream out(path, std::ios::binary);
  out << (gray ? "P5\n" : "P6\n") << width << ' ' << height << "\n255\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      omb_test::Rgb p = omb_test::PatternPixel(x, y, width, height);
      if (gray) {
        // A gray file takes the green sample alone, one byte a pixel, so 10 x 3 gives 30 bytes
        // after the header where RGB gives 90.
        out.put(static_cast<char>(p.g));
      } else {
        out.put(static_cast<char>(p.r)).put(static_cast<char>(p.g)).put(static_cast<char>(p.b));
      }
    }
  }
}

// True for a folder as well, since only the attributes are asked for.
bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Flags print as 0 or 1. 'Texp' has to stay the last line, because WithoutExpansion in the
// thumbnail name tests cuts the text from there to the end.
std::string Recording(const Settings& s, const std::string& path) {
  std::ostringstream out;
  if (!path.empty()) out << "'Fpin' TEXT \"" << Escaped(path) << "\"\n";
  out << "'Lmnc' long " << s.lum << "\n'Chrm' long " << s.chrom << "\n'Prgr' bool "
      << s.progressive << "\n'Shrp' long " << s.sharpen << "\n'Tmb ' bool " << s.thumbnail
      << "\n'Tlum' long " << s.thumbLum << "\n'Tchr' long " << s.thumbChrom << "\n'Tprg' bool "
      << s.thumbProgressive << "\n'Tmbw' long " << s.thumbWidth << "\n'Tmbh' long "
      << s.thumbHeight << "\n'Tshr' long " << s.thumbSharpen << "\n'Tfit' bool " << s.fit
      << "\n'Tcut' bool " << s.smartCut << "\n'Tscv' long " << s.cutPosition
      << "\n'Texp' TEXT \"" << Escaped(s.suffix) << "\" size 200\n";
  return out.str();
}

std::vector<uint8_t> ReferenceJpeg(const std::string& image, const Settings& s,
                                   const std::string& scratch) {
  const std::string output = scratch + "\\reference.jpg";
  std::vector<std::string> arguments = {"encode", image, output};
  for (const std::string& option : EncodeOptions(s.lum, s.chrom, s.sharpen, s.progressive)) {
    arguments.push_back(option);
  }
  return RunOmbjpeg(arguments, output);
}

std::vector<uint8_t> ReferenceThumbnail(const std::string& image, const Settings& s,
                                        const std::string& scratch) {
  const std::string output = scratch + "\\reference-thumbnail.jpg";
  // smartCut counts only while fit is set; without fit the mode is "none" whatever smartCut says.
  const char* fit = !s.fit ? "none" : s.smartCut ? "smartcut" : "stretch";
  std::vector<std::string> arguments = {
      "thumbnail", image, output, "--size",
      std::to_string(s.thumbWidth) + "x" + std::to_string(s.thumbHeight), "--fit", fit,
      "--position", std::to_string(s.cutPosition)};
  for (const std::string& option :
       EncodeOptions(s.thumbLum, s.thumbChrom, s.thumbSharpen, s.thumbProgressive)) {
    arguments.push_back(option);
  }
  return RunOmbjpeg(arguments, output);
}

// The parentheses are part of the search, so "start" does not match a "(write-start)" line. The
// first matching call decides.
int ResultOf(const shell_test::HostRun& run, const std::string& selectorName) {
  for (const std::string& line : run.LinesStartingWith("call ")) {
    if (line.find("(" + selectorName + ")") != std::string::npos) {
      return std::stoi(shell_test::Field(line, "result"));
    }
  }
  return -999999;  // the selector was not called
}

std::vector<std::string> Messages(const shell_test::HostRun& run) {
  std::vector<std::string> texts;
  for (const std::string& line : run.LinesStartingWith("messagebox ")) {
    texts.push_back(shell_test::Field(line, "text"));
  }
  return texts;
}

shell_test::HostRun RunModule(const std::string& module, const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {shell_test::BinPath(module), "--answer"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return shell_test::RunTestHost("ombtesthost.exe", all);
}

using ombj::kSettingsKey;

// Reads the whole record, changes two bytes and writes it back, so the other stored values
// survive. If the key cannot be opened or created, nothing is stored.
void StoreLuminance(int lum) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  // Used as the record when none is stored yet, because the query then leaves the buffer alone.
  BYTE value[32] = {1, 0, 0, 0, 0, 0, 100, 0, 100, 0};
  DWORD size = sizeof value;
  RegQueryValueExA(key, "Image parameters", nullptr, nullptr, value, &size);
  // Low byte first: 300 is stored as 0x2C, 0x01. StoredLuminance reads the same two bytes.
  value[16] = static_cast<BYTE>(lum);
  value[17] = static_cast<BYTE>(lum >> 8);
  RegSetValueExA(key, "Image parameters", 0, REG_BINARY, value, sizeof value);
  RegCloseKey(key);
}

int StoredLuminance() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return -1;
  }
  BYTE value[32] = {};
  DWORD size = sizeof value;
  LONG status = RegQueryValueExA(key, "Image parameters", nullptr, nullptr, value, &size);
  RegCloseKey(key);
  // Both bytes of the quality, at 16 and 17, must have been read; a shorter record counts as none.
  if (status != ERROR_SUCCESS || size < 18) return -1;
  return static_cast<int16_t>(value[16] | (value[17] << 8));
}

std::vector<uint8_t> StoredValue(const std::string& name) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  // A value longer than this buffer makes the query fail and comes back empty, just like a missing
  // one.
  std::vector<uint8_t> value(4096);
  DWORD size = static_cast<DWORD>(value.size());
  const LONG status = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, value.data(), &size);
  RegCloseKey(key);
  value.resize(status == ERROR_SUCCESS ? size : 0);
  return value;
}

// The bytes go in as given, with no terminator added, so a REG_SZ caller must supply the zero
// itself, as StoredText does.
void StoreValue(const std::string& name, unsigned long type, const std::vector<uint8_t>& bytes) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExA(key, name.c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
  RegCloseKey(key);
}

// Takes the key with all its values, not just the image settings. A key that is already missing is
// no error here.
void ForgetStoredSettings() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSettingsKey); }


std::string RunSelector(const std::string& module) {
  return module == kFormat ? "write-start" : "start";
}

std::vector<std::string> SilentTo(const std::string& module, const std::string& target,
                                  const Settings& settings, const ScratchFolder& scratch) {
  const std::string replay = scratch / "replay.txt";
  const bool format = module == kFormat;
  // For the format the recording carries no path; the target goes to the host through --output
  // below.
  WriteText(replay, Recording(settings, format ? std::string() : target));
  std::vector<std::string> arguments = {"--play", "2", "--replay", replay,
                                        "--record", scratch / "recorded.txt"};
  if (format) {
    arguments.push_back("--output");
    arguments.push_back(target);
  }
  return arguments;
}

// The first list is taken by value, so the caller's own list stays unchanged.
std::vector<std::string> With(std::vector<std::string> arguments, const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

bool Recorded(const shell_test::HostRun& run) { return !run.LinesStartingWith("record keys=0").size(); }

std::string RecordedText(const ScratchFolder& scratch) {
  std::vector<uint8_t> bytes = omb_test::ReadFileBytes(scratch / "recorded.txt");
  return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> StoredText(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  // Pads with zeros: "_thumbnail" is 10 characters and 190 zeros. Text must stay under 200
  // characters, or it is cut and has no terminating zero.
  bytes.resize(200, 0);
  return bytes;
}

}  // namespace run_test
